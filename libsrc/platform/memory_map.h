// The chip's address map as the translation tables describe it: every range of the 44-bit
// physical address space, with both ends included, and how it is mapped.
#pragma once

#include "hal_types.h"

enum class MemType : u8 {
	Memory,  // normal memory, write-back cacheable
	Device,  // Device-nGnRnE
	Invalid, // no mapping: any access faults
};

struct MemRange {
	u64 First;
	u64 Last;
	MemType Type;
};

inline constexpr MemRange QMemoryMap[] = {
	{0x0ULL, 0x7FFFFFFFULL, MemType::Memory},             // DDR_0
	{0x80000000ULL, 0x9FFFFFFFULL, MemType::Device},
	{0xA0000000ULL, 0xA3FFFFFFULL, MemType::Invalid},
	{0xA4000000ULL, 0xF91FFFFFULL, MemType::Device},       // PL and PS peripherals, GIC
	{0xF9200000ULL, 0xFBFFFFFFULL, MemType::Invalid},
	{0xFC000000ULL, 0xFFDFFFFFULL, MemType::Device},
	{0xFFE00000ULL, 0xFFFFFFFFULL, MemType::Memory},       // on-chip memory
	{0x100000000ULL, 0x11FFFFFFFULL, MemType::Device},
	{0x120000000ULL, 0x1FFFFFFFFULL, MemType::Invalid},
	{0x200000000ULL, 0x2FFFFFFFFULL, MemType::Device},
	{0x300000000ULL, 0x3FFFFFFFFULL, MemType::Invalid},
	{0x400000000ULL, 0x7FFFFFFFFULL, MemType::Device},
	{0x800000000ULL, 0x97FFFFFFFULL, MemType::Memory},     // DDR_1
	{0x980000000ULL, 0x3FFFFFFFFFULL, MemType::Invalid},
	{0x4000000000ULL, 0xBFFFFFFFFFULL, MemType::Device},
	{0xC000000000ULL, 0x1FFFFFFFFFFULL, MemType::Invalid},
	{0x20000000000ULL, 0x4FFFFFFFFFFULL, MemType::Device},
	{0x50000000000ULL, 0x500FFFFFFFFULL, MemType::Memory}, // DDR_CH_1
	{0x50100000000ULL, 0x7FFFFFFFFFFULL, MemType::Invalid},
	{0x80000000000ULL, 0xFFFFFFFFFFFULL, MemType::Device},
};

inline constexpr u64 QMEMORY_MAP_END = 0x100000000000ULL; // first address past the map

// The type of the range holding Addr; addresses past the map are Invalid.
constexpr MemType QMemoryMap_TypeOf(u64 Addr)
{
	for (const MemRange &Range : QMemoryMap) {
		if (Addr >= Range.First && Addr <= Range.Last) {
			return Range.Type;
		}
	}
	return MemType::Invalid;
}

// The ranges tile the whole space in ascending order, with no gap.
constexpr bool QMemoryMap_IsContiguous()
{
	u64 Next = 0U;
	for (const MemRange &Range : QMemoryMap) {
		if (Range.First != Next || Range.Last < Range.First) {
			return false;
		}
		Next = Range.Last + 1U;
	}
	return Next == QMEMORY_MAP_END;
}
static_assert(QMemoryMap_IsContiguous(), "the memory map must cover the address space without gaps");
