// Cache control at EL3: the level 1 instruction cache and the data caches of both levels.
#pragma once

#include "hal_types.h"

inline constexpr u32 QREG_CONTROL_DCACHE_BIT = 0x4U;    // SCTLR_EL3.C
inline constexpr u32 QREG_CONTROL_ICACHE_BIT = 0x1000U; // SCTLR_EL3.I

// Data caches: enable (invalidating first), disable (cleaning after), invalidate without
// cleaning, and clean-and-invalidate every 64-byte line holding a byte of [adr, adr + len).
void Hal_DCacheEnable(void);
void Hal_DCacheDisable(void);
void Hal_DCacheInvalidate(void);
void Hal_DCacheInvalidateRange(INTPTR adr, INTPTR len);

// The range operation cleans as well as invalidates, so flushing is the same operation.
inline void Hal_DCacheFlushRange(INTPTR adr, INTPTR len) { Hal_DCacheInvalidateRange(adr, len); }

void Hal_ICacheEnable(void);
void Hal_ICacheDisable(void);
void Hal_ICacheInvalidate(void);
