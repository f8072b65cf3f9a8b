#include "code_coverage/image_lines.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "code_coverage/line_coverage.h"

namespace vb {

namespace {

// A file name of the image as an absolute path: the image names them relative to its
// compilation directory, which is the project root.
std::string absolute(const char *Name)
{
	const std::filesystem::path P(Name);
	return (P.is_absolute() ? P : std::filesystem::path(source_root()) / P).lexically_normal().string();
}

// One compilation unit of the image at a time, into Out.
struct Reader {
	ImageLines &out;
	std::map<std::pair<std::string, u32>, u32> index; // of out.lines
	std::map<std::string, u32> functions;              // the functions copied, by name and place
	Dwarf_Die unit;
	Dwarf_Files *files = nullptr;

	// Adds File:Line to the instructions of [From, To).
	void mark(const char *File, int Line, u64 From, u64 To)
	{
		const u64 Low = std::max<u64>(From, out.first);
		const u64 High = std::min<u64>(To, out.first + 4 * out.lines_of.size());
		const std::string Path = File != nullptr ? absolute(File) : "";
		// Rows of no length, and those of code the link left out (at address 0), hold nothing.
		if (Line <= 0 || Low >= High || !firmware_source(Path)) {
			return;
		}
		const auto [It, New] = index.emplace(std::pair{Path, static_cast<u32>(Line)}, static_cast<u32>(out.lines.size()));
		if (New) {
			out.lines.emplace_back(Path, static_cast<u32>(Line));
		}
		for (u64 A = Low; A < High; A += 4) {
			std::vector<u32> &Of = out.lines_of[(A - out.first) / 4];
			if (std::find(Of.begin(), Of.end(), It->second) == Of.end()) {
				Of.push_back(It->second);
			}
		}
	}

	// Each row of a sequence holds from its address up to the next row's.
	void rows()
	{
		Dwarf_Lines *Lines = nullptr;
		size_t Count = 0;
		if (dwarf_getsrclines(&unit, &Lines, &Count) != 0) {
			return;
		}
		for (size_t i = 0; i + 1 < Count; ++i) {
			Dwarf_Line *Row = dwarf_onesrcline(Lines, i);
			bool End = false;
			Dwarf_Addr From = 0, To = 0;
			int Line = 0;
			if (dwarf_lineendsequence(Row, &End) == 0 && !End && dwarf_lineaddr(Row, &From) == 0 &&
			    dwarf_lineaddr(dwarf_onesrcline(Lines, i + 1), &To) == 0 && dwarf_lineno(Row, &Line) == 0) {
				mark(dwarf_linesrc(Row, nullptr, nullptr), Line, From, To);
			}
		}
	}

	// A file of the unit by its number in a DIE's attribute (decl_file, call_file).
	const char *file(Dwarf_Die *Die, unsigned Attr)
	{
		Dwarf_Attribute A;
		Dwarf_Word Index = 0;
		if (files == nullptr || dwarf_formudata(dwarf_attr_integrate(Die, Attr, &A), &Index) != 0) {
			return nullptr;
		}
		return dwarf_filesrc(files, Index, nullptr, nullptr);
	}

	// The instructions of a function's code, or of one inlined call, as a copy of their own
	// (inner copies, met later, take their instructions over).
	void copy(Dwarf_Die *Die)
	{
		Dwarf_Attribute A;
		int Line = 0;
		const char *Name = dwarf_formstring(dwarf_attr_integrate(Die, DW_AT_linkage_name, &A));
		Name = Name != nullptr ? Name : dwarf_formstring(dwarf_attr_integrate(Die, DW_AT_name, &A));
		const char *File = file(Die, DW_AT_decl_file);
		static_cast<void>(dwarf_decl_line(Die, &Line));
		const std::string Key = std::string(Name != nullptr ? Name : "") + "@" + (File != nullptr ? File : "") + ":" + std::to_string(Line);
		const auto [Function, New] = functions.emplace(Key, out.functions_copied);
		out.functions_copied += New ? 1 : 0;
		const auto Id = static_cast<u32>(out.function_of_copy.size());
		out.function_of_copy.push_back(Function->second);
		Dwarf_Addr Base = 0, From = 0, To = 0;
		for (ptrdiff_t Off = 0; (Off = dwarf_ranges(Die, Off, &Base, &From, &To)) > 0;) {
			for (u64 A = std::max<u64>(From, out.first); A < To && (A - out.first) / 4 < out.copy_of.size(); A += 4) {
				out.copy_of[(A - out.first) / 4] = Id;
			}
		}
	}

	// The code of each inlined call belongs to the call's line too; every function with code
	// of its own is listed.
	void scopes(Dwarf_Die *Parent)
	{
		Dwarf_Die Die;
		for (int Ok = dwarf_child(Parent, &Die); Ok == 0; Ok = dwarf_siblingof(&Die, &Die)) {
			const int Tag = dwarf_tag(&Die);
			if (Tag == DW_TAG_inlined_subroutine || Tag == DW_TAG_subprogram) {
				copy(&Die);
			}
			if (Tag == DW_TAG_inlined_subroutine) {
				Dwarf_Attribute A;
				Dwarf_Word Line = 0;
				if (dwarf_formudata(dwarf_attr(&Die, DW_AT_call_line, &A), &Line) == 0) {
					Dwarf_Addr Base = 0, From = 0, To = 0;
					for (ptrdiff_t Off = 0; (Off = dwarf_ranges(&Die, Off, &Base, &From, &To)) > 0;) {
						mark(file(&Die, DW_AT_call_file), static_cast<int>(Line), From, To);
					}
				}
			} else if (Tag == DW_TAG_subprogram) {
				function(&Die);
			}
			if (dwarf_haschildren(&Die) > 0) {
				scopes(&Die);
			}
		}
	}

	void function(Dwarf_Die *Die)
	{
		Dwarf_Addr Entry = 0;
		int Line = 0;
		const char *File = file(Die, DW_AT_decl_file);
		if (dwarf_entrypc(Die, &Entry) != 0 || dwarf_decl_line(Die, &Line) != 0 || File == nullptr) {
			return; // a declaration, or no code of its own
		}
		Dwarf_Attribute Attr;
		const char *Name = dwarf_formstring(dwarf_attr_integrate(Die, DW_AT_linkage_name, &Attr));
		Name = Name != nullptr ? Name : dwarf_diename(Die);
		const std::string Path = absolute(File);
		if (Name != nullptr && firmware_source(Path)) {
			out.functions.push_back(ImageLines::Function{Name, Path, static_cast<u32>(Line), Entry});
		}
	}
};

} // namespace

ImageLines read_image_lines(const std::string &Path, u64 First, size_t Count)
{
	ImageLines Out;
	Out.first = First;
	Out.lines_of.resize(Count);
	Out.copy_of.assign(Count, ImageLines::kNone);
	const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
	if (Fd < 0) {
		throw std::runtime_error(Path + ": cannot be read for its line table");
	}
	Dwarf *Dw = dwarf_begin(Fd, DWARF_C_READ);
	if (Dw == nullptr) {
		::close(Fd);
		throw std::runtime_error(Path + ": no debug information (build the image with -g): " + dwarf_errmsg(-1));
	}
	Reader R{Out, {}, {}, {}, nullptr};
	Dwarf_CU *Cu = nullptr;
	while (dwarf_get_units(Dw, Cu, &Cu, nullptr, nullptr, &R.unit, nullptr) == 0) {
		if (dwarf_tag(&R.unit) != DW_TAG_compile_unit) {
			continue;
		}
		size_t Files = 0;
		if (dwarf_getsrcfiles(&R.unit, &R.files, &Files) != 0) {
			R.files = nullptr;
		}
		R.rows();
		R.scopes(&R.unit);
	}
	dwarf_end(Dw);
	::close(Fd);
	if (Out.lines.empty()) {
		throw std::runtime_error(Path + ": its line table names no line of the firmware's sources");
	}
	return Out;
}

} // namespace vb
