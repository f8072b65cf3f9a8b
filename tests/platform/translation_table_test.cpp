// The translation tables the image carries, walked as the MMU walks them: each address ends in
// the descriptor its range of the memory map asks for, with the address mapped to itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "translation_table.h"

namespace {

struct Walked {
	u64 descriptor;
	int level; // 1: a 1 GB block, 2: a 2 MB block
	std::string error;
};

// Index of the table at Base among Count tables placed from First; -1 if it is none of them.
long TableIndex(u64 Base, u64 First, u32 Count)
{
	if (Base < First || (Base - First) % QMMU_TABLE_BYTES != 0 || (Base - First) / QMMU_TABLE_BYTES >= Count) {
		return -1;
	}
	return static_cast<long>((Base - First) / QMMU_TABLE_BYTES);
}

Walked Walk(u64 Addr)
{
	const u64 D0 = MMUTableL0.Entry[Addr >> 39];
	const long T1 = TableIndex(D0 & QMMU_NEXT_LEVEL_MASK, QMMU_TABLE_L1_ADDR, QMMU_L1_TABLES);
	if ((D0 & 0x3) != QMMU_TABLE_DESCRIPTOR || T1 < 0) {
		return {D0, 0, "level-0 entry is not a table descriptor of a level-1 table"};
	}
	const u64 D1 = MMUTableL1.Entry[T1 * QMMU_ENTRIES_PER_TABLE + ((Addr >> 30) & 511)];
	if ((D1 & 0x3) != QMMU_TABLE_DESCRIPTOR) {
		return {D1, 1, ""};
	}
	const long T2 = TableIndex(D1 & QMMU_NEXT_LEVEL_MASK, QMMU_TABLE_L2_ADDR, QMMU_L2_TABLES);
	if (T2 < 0) {
		return {D1, 1, "level-1 table descriptor points at no level-2 table"};
	}
	const u64 D2 = MMUTableL2.Entry[T2 * QMMU_ENTRIES_PER_TABLE + ((Addr >> 21) & 511)];
	if ((D2 & 0x3) == QMMU_TABLE_DESCRIPTOR) {
		return {D2, 2, "level-2 entry is a table descriptor"};
	}
	return {D2, 2, ""};
}

// The descriptor an identity block of the given level holding Addr must have.
u64 Expected(u64 Addr, int Level, MemType Type)
{
	const u64 Block = Addr & ~((Level == 1 ? QMMU_L1_SPAN : QMMU_L2_SPAN) - 1);
	switch (Type) {
	case MemType::Memory: return Block | 0x705;
	case MemType::Device: return Block | 0x0060000000000409;
	case MemType::Invalid: break;
	}
	return Block;
}

std::string Hex(u64 V)
{
	char Text[24];
	std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(V));
	return Text;
}

void ExpectMapping(u64 Addr, MemType Type)
{
	const Walked W = Walk(Addr);
	ASSERT_EQ(W.error, "") << "at " << Hex(Addr);
	// 2 MB blocks below 5 GB, 1 GB blocks from there up.
	EXPECT_EQ(W.level, Addr < 5 * QMMU_L1_SPAN ? 2 : 1) << "at " << Hex(Addr);
	EXPECT_EQ(Hex(W.descriptor), Hex(Expected(Addr, W.level, Type))) << "at " << Hex(Addr);
}

struct EdgeCase {
	u64 addr;
	MemType type;
	const char *what;
};

void PrintTo(const EdgeCase &C, std::ostream *Os) { *Os << Hex(C.addr) << " (" << C.what << ")"; }

class TranslationEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(TranslationEdge, MapsAsTheBoardNeeds) { ExpectMapping(GetParam().addr, GetParam().type); }

INSTANTIATE_TEST_SUITE_P(
	Addresses, TranslationEdge,
	testing::Values(EdgeCase{0x0ULL, MemType::Memory, "DDR_0 start"},
			EdgeCase{0x7FFFFFFFULL, MemType::Memory, "DDR_0 end"},
			EdgeCase{0x800000000ULL, MemType::Memory, "DDR_1 start"},
			EdgeCase{0x97FFFFFFFULL, MemType::Memory, "DDR_1 end"},
			EdgeCase{0x50000000000ULL, MemType::Memory, "DDR_CH_1 start"},
			EdgeCase{0xFFFC0000ULL, MemType::Memory, "on-chip memory with the program"},
			EdgeCase{0xF1110054ULL, MemType::Device, "request register"},
			EdgeCase{0xF12A0000ULL, MemType::Device, "RTC"},
			EdgeCase{0xF9000000ULL, MemType::Device, "interrupt controller"},
			EdgeCase{0xFF000000ULL, MemType::Device, "console UART"},
			EdgeCase{0xA4000000ULL, MemType::Device, "PL UART"},
			EdgeCase{0xA0000000ULL, MemType::Invalid, "hole below the PL"},
			EdgeCase{0x980000000ULL, MemType::Invalid, "past DDR_1"}),
	[](const testing::TestParamInfo<EdgeCase> &I) { return "At" + Hex(I.param.addr).substr(2); });

// Both ends of every range of the map.
TEST(TranslationTables, EveryRangeBoundaryMapsAsItsRange)
{
	for (const MemRange &Range : QMemoryMap) {
		ExpectMapping(Range.First, Range.Type);
		ExpectMapping(Range.Last, Range.Type);
	}
}

// Every block of the tables: one range of the map holds the whole block, and the descriptor is
// that range's.
TEST(TranslationTables, EveryBlockIsExactlyItsRange)
{
	u32 Mismatches = 0;
	for (u64 Addr = 0; Addr < QMEMORY_MAP_END;) {
		const Walked W = Walk(Addr);
		const u64 Span = W.level == 1 ? QMMU_L1_SPAN : QMMU_L2_SPAN;
		const MemType Type = QMemoryMap_TypeOf(Addr);
		if (!W.error.empty() || QMemoryMap_TypeOf(Addr + Span - 1) != Type ||
		    W.descriptor != Expected(Addr, W.level, Type)) {
			if (++Mismatches <= 5) {
				ADD_FAILURE() << "block at " << Hex(Addr) << ": descriptor " << Hex(W.descriptor) << " " << W.error;
			}
		}
		Addr += Span;
	}
	EXPECT_EQ(Mismatches, 0U);
}

TEST(TranslationTables, LevelZeroAndFirstLevelOneEntriesAreTableDescriptors)
{
	for (u32 i = 0; i < QMMU_L0_ENTRIES; ++i) {
		EXPECT_EQ(Hex(MMUTableL0.Entry[i]), Hex(0xFFFD1000ULL + i * 0x1000ULL + 3)) << "level-0 entry " << i;
	}
	for (u32 i = 0; i < QMMU_L2_TABLES; ++i) {
		EXPECT_EQ(Hex(MMUTableL1.Entry[i]), Hex(0xFFFF1000ULL + i * 0x1000ULL + 3)) << "level-1 entry " << i;
	}
	EXPECT_EQ(sizeof MMUTableL0, 0x100U);
	EXPECT_EQ(sizeof MMUTableL1, 0x20000U);
	EXPECT_EQ(sizeof MMUTableL2, 0x5000U);
}

} // namespace
