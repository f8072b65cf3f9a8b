// The board image's line table and functions, read from its DWARF debug information with
// elfutils' reader: the firmware source lines of each instruction of its code, and where each
// function starts. An instruction belongs to the line the line table gives it and, where it
// is code of a function inlined into another, to the line of each call it was inlined for:
// that call ran when the instruction ran, as the host build counts it. Files are named as the
// image names them (relative to the project root), made absolute under this build's root.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hal_types.h"

namespace vb {

struct ImageLines {
	static constexpr u32 kNone = ~0U;

	u64 first = 0;                                  // the first instruction's address
	std::vector<std::vector<u32>> lines_of;         // per instruction from first: indices into lines
	std::vector<std::pair<std::string, u32>> lines; // each firmware source line (file, line) once
	// Per instruction, the copy of a function it is code of: a function's own code, or one
	// call it was inlined for (the innermost); kNone outside every function. Each copy's
	// function, by the function's name and place, whichever unit the copy is in.
	std::vector<u32> copy_of;
	std::vector<u32> function_of_copy;
	u32 functions_copied = 0;
	struct Function {
		std::string name; // the linkage (mangled) name, or the plain one of a C function
		std::string file;
		u32 line = 0;
		u64 entry = 0;
	};
	std::vector<Function> functions; // those defined in a firmware source
};

// The lines of the Count instructions from First of the image in the ELF file Path. Throws
// std::runtime_error when it cannot be read or has no line table (an image built without -g).
ImageLines read_image_lines(const std::string &Path, u64 First, size_t Count);

} // namespace vb
