#include "engines/image/elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "core/text.h"

namespace vb {

namespace {

// The file's bytes, with every read checked against its end: a truncated or damaged file is
// refused, never read past.
class Bytes {
public:
	Bytes(std::vector<u8> Data, std::string Path) : data_(std::move(Data)), path_(std::move(Path)) {}

	template <class T> T at(u64 Offset) const
	{
		T Value;
		std::memcpy(&Value, span(Offset, sizeof(T)), sizeof(T));
		return Value;
	}
	const u8 *span(u64 Offset, u64 Len) const
	{
		if (Offset > data_.size() || Len > data_.size() - Offset) {
			throw ImageError(path_ + ": not a complete ELF file (data past its end)");
		}
		return data_.data() + Offset;
	}
	// The NUL-terminated string at Offset of a string table of Size bytes.
	std::string string(u64 Table, u64 Size, u64 Offset) const
	{
		if (Offset >= Size) {
			return {};
		}
		const char *Text = reinterpret_cast<const char *>(span(Table, Size));
		return std::string(Text + Offset, strnlen(Text + Offset, Size - Offset));
	}

private:
	std::vector<u8> data_;
	std::string path_;
};

// The demangled name without its parameter list and, for a template, its return type:
// "QTime_WaitUntil" for "_Z15QTime_WaitUntilm", "(anonymous namespace)::RunPass" for a
// function of an anonymous namespace. C names stay as they are.
std::string plain_name(const std::string &Raw)
{
	int Status = 0;
	std::unique_ptr<char, decltype(&std::free)> Demangled(abi::__cxa_demangle(Raw.c_str(), nullptr, nullptr, &Status),
								&std::free);
	if (Status != 0 || !Demangled) {
		return Raw;
	}
	const std::string Name = Demangled.get();
	// The parameter list is the last group in parentheses outside any brackets, "(anonymous
	// namespace)" aside; the name starts after the last space outside them before it (a
	// template's return type).
	constexpr std::string_view kAnonymous = "(anonymous namespace)";
	size_t Open = std::string::npos, Start = 0, Depth = 0;
	for (size_t i = 0; i < Name.size(); ++i) {
		const char C = Name[i];
		if (Depth == 0 && Name.compare(i, kAnonymous.size(), kAnonymous) == 0) {
			i += kAnonymous.size() - 1;
		} else if (C == '(' || C == '<') {
			Open = Depth++ == 0 && C == '(' ? i : Open;
		} else if ((C == ')' || C == '>') && Depth > 0) {
			--Depth;
		} else if (C == ' ' && Depth == 0 && Open == std::string::npos) {
			Start = i + 1;
		}
	}
	const size_t End = Open == std::string::npos ? Name.size() : Open;
	return Name.substr(Start, End - Start);
}

// An image file is a few hundred KiB; anything past this is not one (and a device that never
// ends, such as /dev/zero, is not read for ever).
constexpr size_t kMaxFileBytes = 64U << 20;

// The file's first bytes: a 64-bit little-endian ELF executable for AArch64, or ImageError
// saying what it is not.
void check_header(const std::vector<u8> &Data, const std::string &Path)
{
	if (Data.size() < sizeof(Elf64_Ehdr) || std::memcmp(Data.data(), ELFMAG, SELFMAG) != 0 ||
	    Data[EI_CLASS] != ELFCLASS64 || Data[EI_DATA] != ELFDATA2LSB) {
		throw ImageError(Path + ": not a 64-bit little-endian ELF file");
	}
	Elf64_Ehdr Eh;
	std::memcpy(&Eh, Data.data(), sizeof Eh);
	if (Eh.e_machine != EM_AARCH64 || Eh.e_type != ET_EXEC) {
		throw ImageError(Path + ": not an AArch64 executable");
	}
}

std::vector<u8> read_file(const std::string &Path)
{
	std::error_code Ec;
	if (std::filesystem::is_directory(Path, Ec)) {
		throw ImageError("cannot read image '" + Path + "': it is a directory");
	}
	std::ifstream In(Path, std::ios::binary);
	if (!In) {
		throw ImageError("cannot read image '" + Path + "'");
	}
	std::vector<u8> Data;
	constexpr size_t kPiece = 65536;
	for (;;) {
		const size_t Had = Data.size();
		Data.resize(Had + kPiece);
		In.read(reinterpret_cast<char *>(Data.data() + Had), kPiece);
		Data.resize(Had + static_cast<size_t>(In.gcount()));
		if (In.gcount() == 0) {
			break;
		}
		if (Data.size() > kMaxFileBytes) {
			if (std::memcmp(Data.data(), ELFMAG, SELFMAG) == 0) {
				check_header(Data, Path); // an ELF file of another kind is named so
			}
			throw ImageError(Path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, not a board image");
		}
	}
	if (In.bad()) {
		throw ImageError("cannot read image '" + Path + "'");
	}
	return Data;
}

} // namespace

ElfImage ElfImage::load(const std::string &Path)
{
	std::vector<u8> Data = read_file(Path);
	check_header(Data, Path);
	const Bytes File(std::move(Data), Path);
	const auto Eh = File.at<Elf64_Ehdr>(0);
	ElfImage Image;
	Image.path_ = Path;
	Image.entry_ = Eh.e_entry;
	// Headers may point many times at the same bytes of the file: what is read out of it
	// (segments, symbol tables and names together) is bounded as the file itself is.
	u64 Copied = 0;
	const auto Copy = [&](u64 Bytes) {
		Copied += std::min<u64>(Bytes, kMaxFileBytes + 1);
		if (Copied > kMaxFileBytes) {
			throw ImageError(Path + ": its segments and symbols hold more than " + std::to_string(kMaxFileBytes >> 20) +
					 " MiB together, not a board image");
		}
	};
	for (u32 i = 0; i < Eh.e_phnum; ++i) {
		const auto Ph = File.at<Elf64_Phdr>(Eh.e_phoff + static_cast<u64>(i) * sizeof(Elf64_Phdr));
		if (Ph.p_type != PT_LOAD || Ph.p_memsz == 0) {
			continue;
		}
		if (Ph.p_filesz > Ph.p_memsz) {
			throw ImageError(Path + ": a segment holds more bytes than it occupies");
		}
		const u8 *Data = File.span(Ph.p_offset, Ph.p_filesz);
		Copy(Ph.p_filesz);
		Image.segments_.push_back(
			Segment{Ph.p_paddr, std::vector<u8>(Data, Data + Ph.p_filesz), Ph.p_memsz, (Ph.p_flags & PF_X) != 0});
	}
	for (u32 i = 0; i < Eh.e_shnum; ++i) {
		const auto Sh = File.at<Elf64_Shdr>(Eh.e_shoff + static_cast<u64>(i) * sizeof(Elf64_Shdr));
		if (Sh.sh_type != SHT_SYMTAB || Sh.sh_link >= Eh.e_shnum) {
			continue;
		}
		const auto Str = File.at<Elf64_Shdr>(Eh.e_shoff + static_cast<u64>(Sh.sh_link) * sizeof(Elf64_Shdr));
		Copy(Sh.sh_size);
		for (u64 s = 0; s < Sh.sh_size / sizeof(Elf64_Sym); ++s) {
			const auto Sym = File.at<Elf64_Sym>(Sh.sh_offset + s * sizeof(Elf64_Sym));
			const u8 Type = ELF64_ST_TYPE(Sym.st_info);
			if ((Type != STT_FUNC && Type != STT_OBJECT && Type != STT_NOTYPE) || Sym.st_shndx == SHN_UNDEF) {
				continue;
			}
			const std::string Raw = File.string(Str.sh_offset, Str.sh_size, Sym.st_name);
			Copy(Raw.size());
			if (Raw.empty() || Raw[0] == '$') { // mapping symbols mark code and data, they name nothing
				continue;
			}
			Image.symbols_.push_back(Symbol{plain_name(Raw), Sym.st_value, Sym.st_size, Type == STT_FUNC});
		}
	}
	if (Image.segments_.empty()) {
		throw ImageError(Path + ": no segment to load");
	}
	std::stable_sort(Image.symbols_.begin(), Image.symbols_.end(),
			 [](const Symbol &A, const Symbol &B) { return A.addr < B.addr; });
	return Image;
}

std::optional<ElfImage::Symbol> ElfImage::find(const std::string &Name) const
{
	for (const Symbol &S : symbols_) {
		if (S.name == Name) {
			return S;
		}
	}
	return std::nullopt;
}

std::string ElfImage::describe(u64 Addr) const
{
	const Symbol *Best = nullptr;
	for (const Symbol &S : symbols_) {
		if (S.addr > Addr) {
			break;
		}
		if (S.size == 0 ? S.addr == Addr : Addr - S.addr < S.size) {
			Best = &S;
		}
	}
	if (Best == nullptr) {
		return hex(Addr);
	}
	const std::string Offset = Addr == Best->addr ? "" : "+" + hex(Addr - Best->addr);
	return Best->name + Offset + " (" + hex(Addr) + ")";
}

bool ElfImage::holds(u64 Addr, u64 Len) const
{
	for (const Segment &S : segments_) {
		if (Addr >= S.addr && Len <= S.mem_size && Addr - S.addr <= S.mem_size - Len) {
			return true;
		}
	}
	return false;
}

bool ElfImage::read(u64 Addr, void *Out, size_t Len) const
{
	for (const Segment &S : segments_) {
		if (Addr >= S.addr && Len <= S.mem_size && Addr - S.addr <= S.mem_size - Len) {
			u8 *To = static_cast<u8 *>(Out);
			for (size_t i = 0; i < Len; ++i) {
				const u64 Off = Addr - S.addr + i;
				To[i] = Off < S.bytes.size() ? S.bytes[Off] : 0;
			}
			return true;
		}
	}
	return false;
}

} // namespace vb
