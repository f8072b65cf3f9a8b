// Cache control: the exact operation sequences of the enable, disable and invalidate
// routines and of the range operation, against a recording bus that answers CCSIDR_EL1 with
// small geometries; then the full walks and the interrupt masks on the core model.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "host_board.h"
#include "core/board.h"
#include "hal_cache.h"
#include "support/expect_seams.h"

namespace {

using Kind = vb::Core::Op::Kind;

// Level 1: 2 ways of 2 sets of 64-byte lines. Level 2: 4 ways of 2 sets of 128-byte lines.
constexpr u64 kL1 = vb::ccsidr(6, 2, 2);
constexpr u64 kL2 = vb::ccsidr(7, 4, 2);
const std::vector<u64> kL1Operands = {0x00000000, 0x00000040, 0x80000000, 0x80000040};
const std::vector<u64> kL2Operands = {0x00000002, 0x00000082, 0x40000002, 0x40000082,
				      0x80000002, 0x80000082, 0xC0000002, 0xC0000082};

void expect_walk(qt::ExpectSeams &Bus, CacheOp Op)
{
	Bus.syswrite(SysReg::CSSELR_EL1, 0).fence(Barrier::ISB).sysread(SysReg::CCSIDR_EL1, kL1);
	for (u64 Operand : kL1Operands) {
		Bus.cache(Op, Operand);
	}
	Bus.fence(Barrier::DSB_SY);
	Bus.syswrite(SysReg::CSSELR_EL1, 2).fence(Barrier::ISB).sysread(SysReg::CCSIDR_EL1, kL2);
	for (u64 Operand : kL2Operands) {
		Bus.cache(Op, Operand);
	}
	Bus.fence(Barrier::DSB_SY);
}

void expect_icache_invalidate(qt::ExpectSeams &Bus, u64 Daif)
{
	Bus.sysread(SysReg::DAIF, Daif).syswrite(SysReg::DAIF, Daif | 0xC0);
	Bus.syswrite(SysReg::CSSELR_EL1, 1).fence(Barrier::DSB_SY).cache(CacheOp::IC_IALLU).fence(Barrier::DSB_SY);
	Bus.syswrite(SysReg::DAIF, Daif);
}

TEST(CacheEnable, AlreadyOnIsASingleRead)
{
	for (const auto &[Routine, Control] : std::vector<std::pair<void (*)(), u64>>{
		     {Hal_DCacheEnable, 0x100D}, {Hal_DCacheEnable, 0x4}, {Hal_ICacheEnable, 0x100D}, {Hal_ICacheEnable, 0x1000}}) {
		qt::ExpectSeams Bus;
		Bus.sysread(SysReg::SCTLR_EL3, Control);
		EXPECT_TRUE(Bus.run(Routine));
	}
}

// Off: invalidate both levels by set and way with the interrupts masked, then set bit 2 in
// a 32-bit write (the upper half of what was read is dropped), with no barrier after it.
TEST(CacheEnable, DataCacheOffInvalidatesThenSetsTheBit)
{
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::SCTLR_EL3, 0xFFFFFFFF00001009ULL).sysread(SysReg::DAIF, 0x200).syswrite(SysReg::DAIF, 0x2C0);
	expect_walk(Bus, CacheOp::DC_ISW);
	Bus.syswrite(SysReg::DAIF, 0x200).syswrite(SysReg::SCTLR_EL3, 0x100D);
	EXPECT_TRUE(Bus.run(Hal_DCacheEnable));
}

TEST(CacheEnable, InstructionCacheOffInvalidatesThenSetsTheBit)
{
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::SCTLR_EL3, 0x9);
	expect_icache_invalidate(Bus, 0x0);
	Bus.syswrite(SysReg::SCTLR_EL3, 0x1009);
	EXPECT_TRUE(Bus.run(Hal_ICacheEnable));
}

// Bit 2 off first, then clean and invalidate both levels, then the TLBs; the masks are not
// touched, and the routine does all of it whatever the state it finds.
TEST(CacheDisable, DataCacheCleansBothLevelsAfterClearingTheBit)
{
	for (const auto &[Before, After] : std::vector<std::pair<u64, u64>>{{0x100D, 0x1009}, {0x1009, 0x1009}}) {
		qt::ExpectSeams Bus;
		Bus.fence(Barrier::DSB_SY).sysread(SysReg::SCTLR_EL3, Before).syswrite(SysReg::SCTLR_EL3, After);
		Bus.fence(Barrier::DSB_SY);
		expect_walk(Bus, CacheOp::DC_CISW);
		Bus.cache(CacheOp::TLBI_ALLE3).fence(Barrier::DSB_SY).fence(Barrier::ISB);
		EXPECT_TRUE(Bus.run(Hal_DCacheDisable));
	}
}

TEST(CacheDisable, InstructionCacheInvalidatesEvenWhenOff)
{
	for (const auto &[Before, After] : std::vector<std::pair<u64, u64>>{{0x100D, 0x000D}, {0x0009, 0x0009}}) {
		qt::ExpectSeams Bus;
		Bus.sysread(SysReg::SCTLR_EL3, Before);
		expect_icache_invalidate(Bus, 0x3C0);
		Bus.syswrite(SysReg::SCTLR_EL3, After);
		EXPECT_TRUE(Bus.run(Hal_ICacheDisable));
	}
}

struct RangeCase {
	const char *name;
	INTPTR adr;
	INTPTR len;
	std::vector<u64> lines;
};

void PrintTo(const RangeCase &C, std::ostream *Os) { *Os << C.name; }

class InvalidateRange : public ::testing::TestWithParam<RangeCase> {};

// Every 64-byte line holding a byte of [adr, adr + len), then the barrier, inside the masks.
TEST_P(InvalidateRange, CleansEachLineOfTheRangeOnce)
{
	const RangeCase &C = GetParam();
	for (u64 Daif : {0x0ULL, 0x2C0ULL, 0x3C0ULL}) {
		qt::ExpectSeams Bus;
		Bus.sysread(SysReg::DAIF, Daif).syswrite(SysReg::DAIF, Daif | 0xC0);
		for (u64 Line : C.lines) {
			Bus.cache(CacheOp::DC_CIVAC, Line);
		}
		Bus.fence(Barrier::DSB_SY).syswrite(SysReg::DAIF, Daif);
		EXPECT_TRUE(Bus.run([&] { Hal_DCacheInvalidateRange(C.adr, C.len); }));
	}
}

INSTANTIATE_TEST_SUITE_P(
	Ranges, InvalidateRange,
	::testing::Values(RangeCase{"unaligned_start_spans_two", 0x1003, 0x40, {0x1000, 0x1040}},
			  RangeCase{"aligned_line", 0x1000, 0x40, {0x1000}},
			  RangeCase{"empty", 0x1000, 0, {}},
			  RangeCase{"last_byte_of_a_line", 0x103F, 1, {0x1000}},
			  RangeCase{"one_byte_over", 0x1000, 0x41, {0x1000, 0x1040}},
			  RangeCase{"ends_on_a_line_boundary", 0x1FC0, 0x80, {0x1FC0, 0x2000}}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(CacheFlush, IsTheRangeOperation)
{
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::DAIF, 0).syswrite(SysReg::DAIF, 0xC0).cache(CacheOp::DC_CIVAC, 0x2000);
	Bus.fence(Barrier::DSB_SY).syswrite(SysReg::DAIF, 0);
	EXPECT_TRUE(Bus.run([] { Hal_DCacheFlushRange(0x2000, 0x10); }));
}

// With the board's geometry each walk names every set and way of its level exactly once:
// 2 x 256 lines at level 1, 16 x 1024 at level 2; a second disable does it all again.
TEST(CacheModel, DisableTwiceWalksEveryLineOfBothLevelsEachTime)
{
	vb::HostBoard B;
	B.core().record_ops(true);
	for (int Call = 0; Call < 2; ++Call) {
		B.core().ops().clear();
		Hal_DCacheDisable();
		std::set<u64> L1;
		std::set<u64> L2;
		int Tlbi = 0;
		for (const auto &Op : B.core().ops()) {
			if (Op.kind == Kind::Cache && Op.what == static_cast<u32>(CacheOp::DC_CISW)) {
				EXPECT_TRUE((Op.value & 0xE) == 0 ? L1.insert(Op.value).second : L2.insert(Op.value).second);
			}
			Tlbi += Op.kind == Kind::Cache && Op.what == static_cast<u32>(CacheOp::TLBI_ALLE3);
		}
		EXPECT_EQ(L1.size(), 512U);
		EXPECT_EQ(L2.size(), 16384U);
		EXPECT_EQ(*L1.rbegin(), 0x80003FC0U); // way 1, set 255
		EXPECT_EQ(*L2.rbegin(), 0xF000FFC2U); // way 15, set 1023, level 2
		EXPECT_EQ(Tlbi, 1);
	}
	EXPECT_EQ(B.core().sysreg(SysReg::SCTLR_EL3), 0x1009U);
}

// Whatever the routine, the interrupt masks are those it found.
TEST(CacheModel, InterruptMasksComeBackUnchanged)
{
	const std::vector<std::pair<const char *, std::function<void()>>> Routines = {
		{"DCacheEnable", Hal_DCacheEnable},   {"DCacheDisable", Hal_DCacheDisable},
		{"DCacheInvalidate", Hal_DCacheInvalidate}, {"ICacheEnable", Hal_ICacheEnable},
		{"ICacheDisable", Hal_ICacheDisable}, {"ICacheInvalidate", Hal_ICacheInvalidate},
		{"DCacheInvalidateRange", [] { Hal_DCacheInvalidateRange(0x1003, 0x40); }},
	};
	for (const auto &[Name, Routine] : Routines) {
		for (u64 Daif : {0x0ULL, 0x2C0ULL, 0x340ULL}) {
			vb::HostBoard B;
			Hal_ICacheDisable();
			Hal_DCacheDisable(); // the enables then do their whole work
			B.core().sysreg(SysReg::DAIF) = Daif;
			Routine();
			EXPECT_EQ(B.core().sysreg(SysReg::DAIF), Daif) << Name;
		}
	}
}

} // namespace
