// Virtual time: what each kind of access costs, in ticks of the system counter. The
// firmware's own instructions take no time; only what crosses a seam does.
#pragma once

#include <cmath>

#include "hal_types.h"

namespace vb {

inline constexpr u64 kTicksPerSecond = 99'999'908ULL;

inline constexpr u64 kDeviceAccessTicks = 10; // a device register access (100 ns)
inline constexpr u64 kMemoryAccessTicks = 1;  // an access to DRAM or to the core's own memory
inline constexpr u64 kCounterReadTicks = 1;   // a read of CNTPCT_EL0
inline constexpr u64 kCpuOpTicks = 1;         // a system register access, barrier or maintenance op

inline constexpr u64 kNever = ~0ULL;

// The longest virtual time a run may be given, in seconds (the scenario's and the command line's).
inline constexpr double kMaxSeconds = 1e9;

inline double seconds(u64 Ticks) { return static_cast<double>(Ticks) / static_cast<double>(kTicksPerSecond); }
inline u64 ticks_from_seconds(double Seconds)
{
	return static_cast<u64>(Seconds * static_cast<double>(kTicksPerSecond) + 0.5);
}
// A span of virtual time that must not be empty (a run's time limit, a hold, a busy time) is
// at least one counter tick and at most kMaxSeconds. What is wrong with Seconds, worded to
// follow "must be" in a message, or null when it is such a span.
inline const char *positive_seconds_problem(double Seconds)
{
	if (!std::isfinite(Seconds)) {
		return "a finite number of seconds";
	}
	if (Seconds < 1.0 / static_cast<double>(kTicksPerSecond)) {
		return "at least one counter tick (1/99999908 s)";
	}
	return Seconds > kMaxSeconds ? "at most 1e9 seconds" : nullptr;
}
inline constexpr u64 ticks_from_us(u64 Micros) { return Micros * kTicksPerSecond / 1'000'000ULL; }

} // namespace vb
