// Memory test primitives: write an incrementing sequence into a stretch of memory at one
// access width and read it back.
#pragma once

#include "hal_types.h"

// Subtest codes. Only the incrementing-value test exists; codes 2 to 5 run nothing.
inline constexpr u8 HAL_TESTMEM_ALLMEMTESTS = 0x00U;
inline constexpr u8 HAL_TESTMEM_INCREMENT = 0x01U;
inline constexpr u8 HAL_TESTMEM_WALKONES = 0x02U;
inline constexpr u8 HAL_TESTMEM_WALKZEROS = 0x03U;
inline constexpr u8 HAL_TESTMEM_INVERSEADDR = 0x04U;
inline constexpr u8 HAL_TESTMEM_FIXEDPATTERN = 0x05U;
inline constexpr u8 HAL_TESTMEM_MAXTEST = HAL_TESTMEM_FIXEDPATTERN;

// The first value the incrementing-value test writes.
inline constexpr u32 HAL_TESTMEM_INIT_VALUE = 1U;

// Each routine writes element i of Words elements with (i + 1) truncated to its width, all
// writes first in ascending order, then reads them back in the same order. Result 0 when
// every element reads back right (or when Subtest runs no test), -1 at the first element
// that does not; the rest is then not read. Pattern is not used. Words = 0 and Subtest above
// HAL_TESTMEM_MAXTEST stop the core in Hal_Assert.
s32 Hal_TestMem32(u32 *Addr, u32 Words, u32 Pattern, u8 Subtest);
s32 Hal_TestMem16(u16 *Addr, u32 Words, u16 Pattern, u8 Subtest);
s32 Hal_TestMem8(u8 *Addr, u32 Words, u8 Pattern, u8 Subtest);
