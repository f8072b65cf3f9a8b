// Busy-wait delays on the system counter.
#pragma once

#include "hal_types.h"

// Ticks per microsecond: the counter's 99999908 Hz rounded to 100 per microsecond.
inline constexpr u64 COUNTS_PER_USECOND = 100U;

// Waits at least (the low 32 bits of) useconds x 100 counter ticks.
void usleep(unsigned long useconds);
