// A board image as its ELF file holds it: the bytes to load, the entry and the symbols.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hal_types.h"

namespace vb {

struct ImageError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

class ElfImage {
public:
	struct Segment {
		u64 addr;
		std::vector<u8> bytes; // what the file holds
		u64 mem_size;          // bytes the segment takes once loaded (the rest reads 0)
		bool executable;
	};
	struct Symbol {
		std::string name; // as a person writes it: demangled, without the parameter list
		u64 addr;
		u64 size;
		bool function;
	};

	// Reads an AArch64 executable; throws ImageError naming what is wrong with it.
	static ElfImage load(const std::string &Path);

	const std::string &path() const { return path_; }
	u64 entry() const { return entry_; }
	const std::vector<Segment> &segments() const { return segments_; }
	// The symbol of that name (functions by their unqualified name, "Hal_PollIn32").
	std::optional<Symbol> find(const std::string &Name) const;
	// "name+0xOFF (0xADDR)" for the symbol holding Addr, or just the address.
	std::string describe(u64 Addr) const;
	// Whether one segment holds all of the Len bytes from Addr once loaded.
	bool holds(u64 Addr, u64 Len) const;
	// The loaded bytes at Addr (false where no segment holds them all).
	bool read(u64 Addr, void *Out, size_t Len) const;

private:
	std::string path_;
	u64 entry_ = 0;
	std::vector<Segment> segments_;
	std::vector<Symbol> symbols_; // sorted by address
};

} // namespace vb
