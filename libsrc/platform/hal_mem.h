// Copies whose access widths are part of the contract, for device windows as well as memory.
#pragma once

#include "hal_types.h"

// Copies cnt bytes in ascending order: cnt / 4 words, then a half-word if 2 or 3 bytes
// remain, then a byte if one remains. The regions must not overlap.
void Hal_MemCpy(void *dst, const void *src, u32 cnt);
