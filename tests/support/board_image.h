// The board image in tests: the project's own build/target/qmb512-boardtest.elf, read once,
// and the changes tests make to it to provoke what an image under development does, either
// in the on-chip memory of a board the engine has loaded it onto or in a copy of the file for
// the programs. No patched image is kept in the sources: each test makes its own. Tests that
// need the image skip without it, and fail without it when QMB_REQUIRE_IMAGE is set (CI).
#pragma once

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/board.h"
#include "devices/sparse_memory.h"
#include "engines/image/elf_image.h"
#include "support/files.h"

namespace qt {

inline const vb::ElfImage *board_image()
{
	static const std::optional<vb::ElfImage> Image = []() -> std::optional<vb::ElfImage> {
		try {
			return vb::ElfImage::load(QMB_TARGET_IMAGE);
		} catch (const vb::ImageError &) {
			return std::nullopt;
		}
	}();
	return Image ? &*Image : nullptr;
}

class BoardImageTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (board_image() == nullptr) {
			if (std::getenv("QMB_REQUIRE_IMAGE") != nullptr) {
				FAIL() << "no board image at " << QMB_TARGET_IMAGE;
			}
			GTEST_SKIP() << "no board image at " << QMB_TARGET_IMAGE << " (build the target preset)";
		}
	}
};

inline u64 image_symbol(const char *Name)
{
	const auto S = board_image()->find(Name);
	EXPECT_TRUE(S.has_value()) << Name;
	return S ? S->addr : 0;
}

constexpr u64 kOcm = 0xFFFC0000;

inline vb::SparseMemory &ocm(vb::Board &B) { return dynamic_cast<vb::SparseMemory &>(*B.bus().find(kOcm)); }

template <class T> T peek(vb::Board &B, u64 Addr)
{
	T Value;
	std::memcpy(&Value, ocm(B).bytes(Addr - kOcm), sizeof Value);
	return Value;
}

template <class T> void poke(vb::Board &B, u64 Addr, T Value) { std::memcpy(ocm(B).bytes(Addr - kOcm), &Value, sizeof Value); }

inline void patch(vb::Board &B, u64 Addr, const std::vector<u32> &Code)
{
	for (size_t i = 0; i < Code.size(); ++i) {
		poke<u32>(B, Addr + 4 * i, Code[i]);
	}
}

// A64 instruction words for the patches.
namespace a64 {
constexpr u32 b(u64 From, u64 To) { return 0x14000000U | (static_cast<u32>((To - From) / 4) & 0x3FFFFFFU); }
constexpr u32 kSelf = 0x14000000U; // b .
constexpr u32 br(u32 Xn) { return 0xD61F0000U | Xn << 5; }
constexpr u32 movz(u32 Xd, u32 Imm16, u32 Shift = 0) { return 0xD2800000U | (Shift / 16) << 21 | Imm16 << 5 | Xd; }
constexpr u32 movk(u32 Xd, u32 Imm16, u32 Shift) { return 0xF2800000U | (Shift / 16) << 21 | Imm16 << 5 | Xd; }
// Xd = Value, in up to four instructions.
inline std::vector<u32> mov(u32 Xd, u64 Value)
{
	std::vector<u32> Code{movz(Xd, static_cast<u32>(Value & 0xFFFF))};
	for (u32 Shift = 16; Shift < 64; Shift += 16) {
		if (((Value >> Shift) & 0xFFFF) != 0) {
			Code.push_back(movk(Xd, static_cast<u32>((Value >> Shift) & 0xFFFF), Shift));
		}
	}
	return Code;
}
constexpr u32 sysreg(u32 Op0, u32 Op1, u32 Crn, u32 Crm, u32 Op2) { return (Op0 - 2) << 19 | Op1 << 16 | Crn << 12 | Crm << 8 | Op2 << 5; }
constexpr u32 mrs(u32 Xt, u32 Reg) { return 0xD5300000U | Reg | Xt; }
constexpr u32 msr(u32 Reg, u32 Xt) { return 0xD5100000U | Reg | Xt; }
constexpr u32 kMidr = sysreg(3, 0, 0, 0, 0), kDczid = sysreg(3, 3, 0, 0, 7), kCtr = sysreg(3, 3, 0, 0, 1);
constexpr u32 kPfr0 = sysreg(3, 0, 0, 4, 0), kMmfr0 = sysreg(3, 0, 0, 7, 0), kReservedId = sysreg(3, 0, 0, 7, 7);
constexpr u32 kTpidrEl0 = sysreg(3, 3, 13, 0, 2), kTpidrEl3 = sysreg(3, 6, 13, 0, 2), kSctlrEl1 = sysreg(3, 0, 1, 0, 0);
constexpr u32 kVbarEl1 = sysreg(3, 0, 12, 0, 0), kCpacrEl1 = sysreg(3, 0, 1, 0, 2), kSpsel = sysreg(3, 0, 4, 2, 0);
constexpr u32 kSpEl0 = sysreg(3, 0, 4, 1, 0), kNzcv = sysreg(3, 3, 4, 2, 0), kCurrentEl = sysreg(3, 0, 4, 2, 2);
constexpr u32 kElrEl3 = sysreg(3, 6, 4, 0, 1), kSpsrEl3 = sysreg(3, 6, 4, 0, 0), kEsrEl3 = sysreg(3, 6, 5, 2, 0);
constexpr u32 kSctlrEl3 = sysreg(3, 6, 1, 0, 0);
constexpr u32 kScrEl3 = sysreg(3, 6, 1, 1, 0), kCptrEl3 = sysreg(3, 6, 1, 1, 2), kVbarEl3 = sysreg(3, 6, 12, 0, 0);
constexpr u32 kCnthctlEl2 = sysreg(3, 4, 14, 1, 0), kVmpidrEl2 = sysreg(3, 4, 0, 0, 5), kMpidrEl1 = sysreg(3, 0, 0, 0, 5);
constexpr u32 kCntkctlEl1 = sysreg(3, 0, 14, 1, 0), kPmcrEl0 = sysreg(3, 3, 9, 12, 0), kRvbarEl3 = sysreg(3, 6, 12, 0, 1);
constexpr u32 kDcZva = 0xD50B7420U; // dc zva, x0 (add the register)
constexpr u32 kEret = 0xD69F03E0U, kWfi = 0xD503207FU, kWfe = 0xD503205FU, kSev = 0xD503209FU, kUdf = 0;
constexpr u32 svc(u32 Imm) { return 0xD4000001U | Imm << 5; }
constexpr u32 hvc(u32 Imm) { return 0xD4000002U | Imm << 5; }
constexpr u32 smc(u32 Imm) { return 0xD4000003U | Imm << 5; }
constexpr u32 kFmovD0X1 = 0x9E670020U; // fmov d0, x1
} // namespace a64

// Runs Code at the start of Function and then Function itself: Code, the function's first
// instruction and a branch back go to the vector table's unused slots (from 0xFFFC0080, the
// vectors of interrupts on SP_EL0, which nothing takes), and the function's entry branches
// there.
inline void detour(vb::Board &B, const char *Function, std::vector<u32> Code)
{
	constexpr u64 kScratch = kOcm + 0x80;
	const u64 Entry = image_symbol(Function);
	Code.push_back(peek<u32>(B, Entry));
	Code.push_back(a64::b(kScratch + 4 * Code.size(), Entry + 4));
	ASSERT_LE(Code.size(), 96U) << "the unused vector slots hold 96 instructions";
	patch(B, kScratch, Code);
	patch(B, Entry, {a64::b(Entry, kScratch)});
}

// A copy of the image file in Dir, with Code at Addr (through the segment that loads it) and
// each (offset, bytes) change made.
inline std::string patched_image_file(const std::string &Dir, const std::string &Name, u64 Addr, const std::vector<u32> &Code,
				      const std::vector<std::pair<u64, std::string>> &Changes = {})
{
	std::string File = read_file(QMB_TARGET_IMAGE);
	Elf64_Ehdr Eh;
	std::memcpy(&Eh, File.data(), sizeof Eh);
	for (u32 i = 0; i < Eh.e_phnum && !Code.empty(); ++i) {
		Elf64_Phdr Ph;
		std::memcpy(&Ph, File.data() + Eh.e_phoff + i * sizeof Ph, sizeof Ph);
		if (Ph.p_type == PT_LOAD && Addr >= Ph.p_paddr && Addr + 4 * Code.size() <= Ph.p_paddr + Ph.p_filesz) {
			std::memcpy(File.data() + Ph.p_offset + (Addr - Ph.p_paddr), Code.data(), 4 * Code.size());
		}
	}
	for (const auto &[Offset, Bytes] : Changes) {
		File.replace(Offset, Bytes.size(), Bytes);
	}
	const std::string Path = Dir + Name;
	write_file(Path, File);
	return Path;
}

// The file offset of the symbol table entry of Name in the image file.
inline u64 symbol_entry_offset(const char *Name)
{
	const std::string File = read_file(QMB_TARGET_IMAGE);
	Elf64_Ehdr Eh;
	std::memcpy(&Eh, File.data(), sizeof Eh);
	for (u32 i = 0; i < Eh.e_shnum; ++i) {
		Elf64_Shdr Sh, Str;
		std::memcpy(&Sh, File.data() + Eh.e_shoff + i * sizeof Sh, sizeof Sh);
		if (Sh.sh_type != SHT_SYMTAB) {
			continue;
		}
		std::memcpy(&Str, File.data() + Eh.e_shoff + Sh.sh_link * sizeof Str, sizeof Str);
		for (u64 Off = Sh.sh_offset; Off < Sh.sh_offset + Sh.sh_size; Off += sizeof(Elf64_Sym)) {
			Elf64_Sym Sym;
			std::memcpy(&Sym, File.data() + Off, sizeof Sym);
			if (std::strcmp(File.c_str() + Str.sh_offset + Sym.st_name, Name) == 0) {
				return Off;
			}
		}
	}
	ADD_FAILURE() << "no symbol " << Name;
	return 0;
}

template <class T> std::string bytes_of(T Value) { return std::string(reinterpret_cast<const char *>(&Value), sizeof Value); }

} // namespace qt
