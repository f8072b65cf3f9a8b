// Parts of the reset path that are plain code: the data-cache clean and invalidate that runs
// before the MMU is switched on, and the clearing of the zero-initialised data.
#pragma once

#include "hal_types.h"
#include "qparameters.h"

// APU registers: the reset vector base of core n (64 bits) at QBOOT_RVBAR_BASE + 8 n, and a
// register whose bit n, when set, tells the start-up of core n to leave .sbss and .bss alone.
inline constexpr UINTPTR QBOOT_RVBAR_BASE = QPAR_PSK_APU_0_S_AXI_BASEADDR + 0x40U;
inline constexpr UINTPTR QBOOT_KEEP_ZERO_DATA_REG = QPAR_PSK_APU_0_S_AXI_BASEADDR + 0x90U;

// Cleans and invalidates, by set and way, every data or unified cache level below the level
// of coherence that CLIDR_EL1 reports: sets from the highest down, ways from the highest down
// within each set. The caller issues DSB SY and ISB afterwards.
extern "C" void invalidate_dcaches(void);

// Unless this core's bit in QBOOT_KEEP_ZERO_DATA_REG is set, writes zeros over
// [SbssStart, SbssEnd) and then [BssStart, BssEnd), eight bytes at a time. The bounds are
// 8-byte aligned.
void Hal_ClearZeroData(UINTPTR SbssStart, UINTPTR SbssEnd, UINTPTR BssStart, UINTPTR BssEnd);
