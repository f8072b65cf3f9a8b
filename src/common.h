// Constants shared by the runner and the board tests.
#pragma once

#include "hal_types.h"

inline constexpr int TEST_PASSED = 0;
inline constexpr int TEST_FAILED = 1;

// Time units, in microseconds.
inline constexpr u32 _uSecs = 1U;
inline constexpr u32 _mSecs = 1000U;
inline constexpr u32 _Secs = 1000000U;
