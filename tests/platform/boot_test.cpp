// The plain-code parts of the reset path: the data-cache clean and invalidate before the MMU
// goes on, and the clearing of the zero-initialised data.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "boot.h"
#include "support/expect_seams.h"

namespace {

struct Level {
	u32 ctype;  // CLIDR_EL1 cache type of the level
	u64 ccsidr; // geometry, when the level holds data
	std::vector<u64> operands; // the DC CISW operands, in order
};

struct DcacheCase {
	const char *name;
	u32 loc;
	std::vector<Level> levels;
};

constexpr u64 Geometry(u32 LineLog2, u32 Ways, u32 Sets)
{
	return (static_cast<u64>(Sets - 1) << 13) | (static_cast<u64>(Ways - 1) << 3) | (LineLog2 - 4);
}

// Sets from the highest down, ways from the highest down within each set; the way in the top
// bits (clz of ways - 1), the set above the line offset, the level in bits 3..1.
const DcacheCase kDcacheCases[] = {
	{"no level of coherence: nothing to do", 0, {{3, 0, {}}}},
	{"two ways, two sets, then a unified level of four ways and one set",
	 2,
	 {{3, Geometry(6, 2, 2), {0x80000040, 0x00000040, 0x80000000, 0x00000000}},
	  {4, Geometry(7, 4, 1), {0xC0000002, 0x80000002, 0x40000002, 0x00000002}}}},
	{"an instruction-only level and a level without cache are skipped",
	 3,
	 {{1, 0, {}}, {0, 0, {}}, {2, Geometry(4, 3, 1), {0x80000004, 0x40000004, 0x00000004}}}},
	{"one way: the operand has no way bits", 1, {{2, Geometry(4, 1, 3), {0x20, 0x10, 0x00}}}},
};

void PrintTo(const DcacheCase &C, std::ostream *Os) { *Os << C.name; }

class InvalidateDcaches : public testing::TestWithParam<DcacheCase> {};

TEST_P(InvalidateDcaches, CleansAndInvalidatesEveryDataLevelBelowCoherence)
{
	const DcacheCase &C = GetParam();
	u64 Clidr = static_cast<u64>(C.loc) << 24;
	for (size_t L = 0; L < C.levels.size(); ++L) {
		Clidr |= static_cast<u64>(C.levels[L].ctype) << (3 * L);
	}
	qt::ExpectSeams Bus;
	Bus.fence(Barrier::DMB_ISH).sysread(SysReg::CLIDR_EL1, Clidr);
	for (size_t L = 0; L < C.levels.size() && L < C.loc; ++L) {
		if (C.levels[L].ctype < 2) {
			continue;
		}
		Bus.syswrite(SysReg::CSSELR_EL1, L * 2).fence(Barrier::ISB).sysread(SysReg::CCSIDR_EL1, C.levels[L].ccsidr);
		for (u64 Operand : C.levels[L].operands) {
			Bus.cache(CacheOp::DC_CISW, Operand);
		}
	}
	EXPECT_TRUE(Bus.run([] { invalidate_dcaches(); }));
}

INSTANTIATE_TEST_SUITE_P(Geometries, InvalidateDcaches, testing::ValuesIn(kDcacheCases));

constexpr u64 KEEP_REG = 0xFD5C0090;
constexpr u64 MPIDR_CORE0 = 0x80000000;
constexpr u64 MPIDR_CORE1 = 0x80000001;

// .sbss first, then .bss, eight bytes at a time.
void ExpectZeroing(qt::ExpectSeams &Bus)
{
	for (u64 A : {0x1000ULL, 0x1008ULL, 0x2000ULL, 0x2008ULL, 0x2010ULL}) {
		Bus.write(A, 0, 8);
	}
}

TEST(ClearZeroData, ZeroesBothRegionsUnlessTheCoresBitIsSet)
{
	const struct {
		u32 keep;
		u64 mpidr;
		bool zeroed;
	} Cases[] = {
		{0x0, MPIDR_CORE0, true},
		{0x1, MPIDR_CORE0, false},
		{0x1, MPIDR_CORE1, true},  // another core's bit
		{0x2, MPIDR_CORE1, false},
		{0xFFFFFFFE, MPIDR_CORE0, true},
	};
	for (const auto &C : Cases) {
		SCOPED_TRACE(testing::Message() << "keep 0x" << std::hex << C.keep << " mpidr 0x" << C.mpidr);
		qt::ExpectSeams Bus;
		Bus.read(KEEP_REG, C.keep).sysread(SysReg::MPIDR_EL1, C.mpidr);
		if (C.zeroed) {
			ExpectZeroing(Bus);
		}
		EXPECT_TRUE(Bus.run([] { Hal_ClearZeroData(0x1000, 0x1010, 0x2000, 0x2018); }));
	}
}

TEST(ClearZeroData, EmptySbssWritesOnlyBss)
{
	qt::ExpectSeams Bus;
	Bus.read(KEEP_REG, 0).sysread(SysReg::MPIDR_EL1, MPIDR_CORE0).write(0x2000, 0, 8);
	EXPECT_TRUE(Bus.run([] { Hal_ClearZeroData(0x1000, 0x1000, 0x2000, 0x2008); }));
}

} // namespace
