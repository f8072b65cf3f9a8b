// The translation tables: a fixed identity map of the 44-bit address space (4 KB granule),
// computed at compile time from the memory map. Level 0 has 32 table descriptors of 512 GB,
// each pointing at a level-1 table; the first five level-1 entries (0 to 5 GB) point at the
// five level-2 tables of 2 MB blocks; every other entry is a block or an invalid entry.
#pragma once

#include "hal_types.h"
#include "memory_map.h"

// Block attributes (ORed with the block's address).
inline constexpr u64 QMMU_MEMORY = 0x705ULL;               // normal write-back (attr 1), inner shareable, AF
inline constexpr u64 QMMU_DEVICE = 0x0060000000000409ULL;  // Device-nGnRnE (attr 2), AF, PXN and UXN
inline constexpr u64 QMMU_RESERVED = 0x0ULL;               // invalid: any access faults
inline constexpr u64 QMMU_TABLE_DESCRIPTOR = 0x3ULL;
inline constexpr u64 QMMU_NEXT_LEVEL_MASK = 0x0000FFFFFFFFF000ULL; // address of the next-level table

// Where the image places the tables (the linker script checks these addresses).
inline constexpr UINTPTR QMMU_TABLE_L0_ADDR = 0xFFFD0000U;
inline constexpr UINTPTR QMMU_TABLE_L1_ADDR = 0xFFFD1000U;
inline constexpr UINTPTR QMMU_TABLE_L2_ADDR = 0xFFFF1000U;

inline constexpr u32 QMMU_ENTRIES_PER_TABLE = 512U;
inline constexpr u32 QMMU_TABLE_BYTES = QMMU_ENTRIES_PER_TABLE * 8U;
inline constexpr u32 QMMU_L0_ENTRIES = 32U;
inline constexpr u32 QMMU_L1_TABLES = QMMU_L0_ENTRIES;
inline constexpr u32 QMMU_L2_TABLES = 5U;
inline constexpr u64 QMMU_L0_SPAN = 1ULL << 39; // 512 GB
inline constexpr u64 QMMU_L1_SPAN = 1ULL << 30; // 1 GB
inline constexpr u64 QMMU_L2_SPAN = 1ULL << 21; // 2 MB
inline constexpr u64 QMMU_L2_LIMIT = QMMU_L2_TABLES * QMMU_L1_SPAN; // mapped in 2 MB blocks below this

static_assert(QMMU_L0_ENTRIES * QMMU_L0_SPAN == QMEMORY_MAP_END, "level 0 covers the whole map");

struct QMmuL0Table {
	u64 Entry[QMMU_L0_ENTRIES];
};
struct QMmuL1Tables {
	u64 Entry[QMMU_L1_TABLES * QMMU_ENTRIES_PER_TABLE];
};
struct QMmuL2Tables {
	u64 Entry[QMMU_L2_TABLES * QMMU_ENTRIES_PER_TABLE];
};

extern "C" {
extern const QMmuL0Table MMUTableL0;
extern const QMmuL1Tables MMUTableL1;
extern const QMmuL2Tables MMUTableL2;
}

constexpr u64 QMmu_BlockDescriptor(u64 Addr, MemType Type)
{
	switch (Type) {
	case MemType::Memory: return Addr | QMMU_MEMORY;
	case MemType::Device: return Addr | QMMU_DEVICE;
	case MemType::Invalid: break;
	}
	return Addr | QMMU_RESERVED;
}

// Every range of the map starts on a block boundary: 2 MB below QMMU_L2_LIMIT, 1 GB above,
// so that each block lies in one range.
constexpr bool QMmu_MapFitsBlocks()
{
	for (const MemRange &Range : QMemoryMap) {
		const u64 Block = (Range.First < QMMU_L2_LIMIT) ? QMMU_L2_SPAN : QMMU_L1_SPAN;
		if (Range.First % Block != 0U) {
			return false;
		}
	}
	return true;
}
static_assert(QMmu_MapFitsBlocks(), "a range of the memory map does not start on a block boundary");

// Descriptors of Count consecutive blocks of Span bytes from First, walking the map once.
template <u32 Count> constexpr void QMmu_FillBlocks(u64 (&Entry)[Count], u64 First, u64 Span, u32 From)
{
	u32 Range = 0U;
	for (u32 i = From; i < Count; ++i) {
		const u64 Addr = First + static_cast<u64>(i) * Span;
		while (Addr > QMemoryMap[Range].Last) {
			++Range;
		}
		Entry[i] = QMmu_BlockDescriptor(Addr, QMemoryMap[Range].Type);
	}
}

constexpr QMmuL0Table QMmu_BuildL0()
{
	QMmuL0Table T{};
	for (u32 i = 0U; i < QMMU_L0_ENTRIES; ++i) {
		T.Entry[i] = (QMMU_TABLE_L1_ADDR + static_cast<u64>(i) * QMMU_TABLE_BYTES) | QMMU_TABLE_DESCRIPTOR;
	}
	return T;
}

constexpr QMmuL1Tables QMmu_BuildL1()
{
	QMmuL1Tables T{};
	for (u32 i = 0U; i < QMMU_L2_TABLES; ++i) {
		T.Entry[i] = (QMMU_TABLE_L2_ADDR + static_cast<u64>(i) * QMMU_TABLE_BYTES) | QMMU_TABLE_DESCRIPTOR;
	}
	QMmu_FillBlocks(T.Entry, 0U, QMMU_L1_SPAN, QMMU_L2_TABLES);
	return T;
}

constexpr QMmuL2Tables QMmu_BuildL2()
{
	QMmuL2Tables T{};
	QMmu_FillBlocks(T.Entry, 0U, QMMU_L2_SPAN, 0U);
	return T;
}
