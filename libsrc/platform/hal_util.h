// Bounded register polls.
#pragma once

#include "hal_types.h"

// Reads RegAddr up to Timeout times, 1 us apart, until (value & EventMask) == Event.
// QST_SUCCESS at the first match (no delay after it), QST_FAILURE after Timeout misses or at
// once when Timeout is 0.
u32 Hal_WaitForEvent(UINTPTR RegAddr, u32 EventMask, u32 Event, u32 Timeout);
