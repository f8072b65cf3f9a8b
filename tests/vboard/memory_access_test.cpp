// What a watchpoint is checked against: the memory an instruction will access, worked out
// before it runs. Each form of the load and store class is run on the CPU emulation library
// against a window that records every access; the bytes it touched, and whether it read or
// wrote them, must be what the decoder said beforehand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engines/image/alignment.h"
#include "engines/image/emulator.h"
#include "engines/image/memory_access.h"

namespace {

constexpr u64 kCode = 0x10000;
constexpr u64 kWindow = 0x100000;
constexpr u64 kBase = kWindow + 0x800; // x1, and the stack pointer
constexpr u64 kIndex = 0x10;           // x2
constexpr u64 kNegative = ~u64{0x3};   // x4: -4, as SXTW sees its low half
constexpr u32 kBranchSelf = 0x14000000;

struct Seen {
	u64 first = ~0ULL, end = 0;
	bool read = false, write = false;
};

struct Row {
	const char *text;
	u32 insn;
};

constexpr Row kRows[] = {
	{"ldr w3, [x1, #8]", 0xB9400823},
	{"ldr x3, [x1, #16]", 0xF9400823},
	{"str w3, [x1, #4]", 0xB9000423},
	{"ldrb w3, [x1, #3]", 0x39400C23},
	{"strh w3, [x1, #6]", 0x79000C23},
	{"ldursw x3, [x1, #-4]", 0xB89FC023},
	{"stur x3, [x1, #-8]", 0xF81F8023},
	{"str w3, [x1, #16]!", 0xB8010C23},
	{"ldr x3, [x1], #8", 0xF8408423},
	{"ldr w3, [x1, x2, lsl #2]", 0xB8627823},
	{"ldr x3, [x1, w4, sxtw #3]", 0xF864D823},
	{"ldrb w3, [x1, x2]", 0x38626823},
	{"ldp x3, x4, [x1, #16]", 0xA9411023},
	{"stp w3, w4, [x1, #-8]!", 0x29BF1023},
	{"ldp x3, x4, [x1], #32", 0xA8C21023},
	{"ldpsw x3, x4, [x1, #8]", 0x69411023},
	{"ldr q0, [x1, #32]", 0x3DC00820},
	{"str d0, [x1, #8]", 0xFD000420},
	{"ldp q0, q1, [x1, #-32]", 0xAD7F0420},
	{"str s0, [sp, #4]", 0xBD0007E0},
	{"ld1 {v0.16b}, [x1]", 0x4C407020},
	{"st1 {v0.4s, v1.4s}, [x1], #32", 0x4C9FA820},
	{"ld1 {v0.s}[1], [x1]", 0x0D409020},
	{"ld2 {v0.8h, v1.8h}, [x1]", 0x4C408420},
	{"ldxr w3, [x1]", 0x885F7C23},
	{"ldaxp x3, x4, [x1]", 0xC87F9023},
	{"stlr w3, [x1]", 0x889FFC23},
};

u64 window_read(void *Context, u64 Addr, unsigned Size)
{
	auto &S = *static_cast<Seen *>(Context);
	S.first = std::min(S.first, Addr);
	S.end = std::max(S.end, Addr + Size);
	S.read = true;
	return 0;
}

void window_write(void *Context, u64 Addr, unsigned Size, u64)
{
	auto &S = *static_cast<Seen *>(Context);
	S.first = std::min(S.first, Addr);
	S.end = std::max(S.end, Addr + Size);
	S.write = true;
}

u64 reg(unsigned N)
{
	switch (N) {
	case 1:
	case 31: return kBase;
	case 2: return kIndex;
	case 4: return kNegative;
	default: return 0;
	}
}

// What the library did with Insn against the window.
Seen run(u32 Insn)
{
	std::vector<u8> Ram(0x1000);
	const u32 Program[] = {Insn, kBranchSelf};
	std::memcpy(Ram.data(), Program, sizeof Program);
	Seen S;
	vb::Emulator Emu;
	Emu.map_ram(kCode, Ram.size(), Ram.data());
	Emu.map_mmio(kWindow, 0x1000, window_read, window_write, &S);
	for (unsigned N = 1; N < 31; ++N) {
		Emu.set_x(N, reg(N));
	}
	Emu.set_sp(kBase);
	Emu.on_code(kCode + 4, kCode + 4, [&](u64) { Emu.stop(); });
	Emu.run(kCode);
	return S;
}

TEST(MemoryAccess, EachFormAccessesWhatTheDecoderSaid)
{
	for (const Row &R : kRows) {
		const auto A = vb::a64::memory_access(R.insn, kCode, reg);
		const Seen S = run(R.insn);
		ASSERT_TRUE(A.has_value()) << R.text;
		EXPECT_EQ(A->addr, S.first) << R.text;
		EXPECT_EQ(A->addr + A->bytes, S.end) << R.text;
		EXPECT_EQ(A->read, S.read) << R.text;
		EXPECT_EQ(A->write, S.write) << R.text;
	}
}

// The library makes no access for these: a store-exclusive without a load-exclusive before it
// fails, a literal load reads the code page (no window), DC ZVA is the image engine's own.
TEST(MemoryAccess, StoreExclusivesAndLiteralsAndInstructionsThatAccessNothing)
{
	const auto Exclusive = vb::a64::memory_access(0xC8057C23, kCode, reg); // stxr w5, x3, [x1]
	ASSERT_TRUE(Exclusive.has_value());
	EXPECT_EQ(Exclusive->addr, kBase);
	EXPECT_EQ(Exclusive->bytes, 8U);
	EXPECT_TRUE(Exclusive->write && !Exclusive->read);
	const auto Literal = vb::a64::memory_access(0x18000203, kCode, reg); // ldr w3, .+64
	ASSERT_TRUE(Literal.has_value());
	EXPECT_EQ(Literal->addr, kCode + 64);
	EXPECT_EQ(Literal->bytes, 4U);
	EXPECT_TRUE(Literal->read && !Literal->write);
	// DC ZVA, which the image engine carries out itself: the whole block of x1 is written.
	const auto Zero = vb::a64::memory_access(0xD50B7421, kCode, reg); // dc zva, x1
	ASSERT_TRUE(Zero.has_value());
	EXPECT_EQ(Zero->addr, kBase & ~u64{63});
	EXPECT_EQ(Zero->bytes, 64U);
	EXPECT_TRUE(Zero->write && !Zero->read);
	for (const u32 None : {0xF9800020U /* prfm pldl1keep, [x1] */, 0x91000421U /* add x1, x1, #1 */,
			       0x14000000U /* b . */, 0xD5033F9FU /* dsb sy */}) {
		EXPECT_FALSE(vb::a64::memory_access(None, kCode, reg).has_value()) << std::hex << None;
	}
}

} // namespace

namespace {

// The stack pointer's writes that may leave it off 16 bytes, and what they write (x1 = kBase,
// x2 = kIndex, x9 = an odd address, the stack pointer kBase).
TEST(StackPointerWrite, WhatEachFormWrites)
{
	const auto Reg = [](unsigned N) { return N == 9 ? u64{0x1234567} : reg(N); };
	struct Case {
		const char *text;
		u32 insn;
		std::optional<vb::a64::SpWrite> write;
	};
	const Case Cases[] = {
		{"and sp, x9, #~63", 0x927AE53F, vb::a64::SpWrite{true, 0x1234540}},
		{"mov sp, x9", 0x9100013F, vb::a64::SpWrite{true, 0x1234567}},
		{"sub sp, sp, #4", 0xD10013FF, vb::a64::SpWrite{true, kBase - 4}},
		{"add sp, sp, #1, lsl #12", 0x914007FF, std::nullopt},
		{"sub sp, sp, #0x40", 0xD10103FF, std::nullopt},
		{"add sp, sp, x2, uxtw #2", 0x8B224BFF, vb::a64::SpWrite{true, kBase + 4 * kIndex}},
		{"str x3, [sp, #-8]!", 0xF81F8FE3, vb::a64::SpWrite{true, kBase - 8}},
		{"stp x29, x30, [sp, #-16]!", 0xA9BF7BFD, std::nullopt},
		{"ldp x3, x4, [sp], #24", 0xA8C193E3, vb::a64::SpWrite{true, kBase + 24}},
		{"msr spsel, #0", 0xD50040BF, vb::a64::SpWrite{false, 0}},
		{"msr spsel, x1", 0xD5184201, vb::a64::SpWrite{false, 0}},
		{"add x1, sp, #4", 0x910013E1, std::nullopt},
		{"ldr x3, [x1], #8", 0xF8408423, std::nullopt},
	};
	for (const Case &C : Cases) {
		const auto W = vb::a64::sp_write(C.insn, Reg);
		ASSERT_EQ(W.has_value(), C.write.has_value()) << C.text;
		if (W) {
			EXPECT_EQ(W->known, C.write->known) << C.text;
			EXPECT_EQ(W->value, C.write->value) << C.text;
		}
	}
}

} // namespace
