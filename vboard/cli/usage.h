// What the command lines share: their exit statuses and the refusal of bad usage.
#pragma once

#include <string>

namespace vb {

inline constexpr int kExitPassed = 0;  // every test passed
inline constexpr int kExitFailed = 1;  // a test failed
inline constexpr int kExitStopped = 2; // a test never gave its verdict
inline constexpr int kExitNotRun = 3;  // a requested test did not run: its request was lost or replaced
inline constexpr int kExitCheckFailed = 4; // the board at the end of the run is not what the scenario expects
inline constexpr int kExitOutOfMemory = 5; // the host ran out of memory: the run ended where it was
inline constexpr int kExitUsage = 64;  // bad usage, an input that cannot be read, an output that cannot be written
inline constexpr int kExitSignal = 128; // + N: ended by signal N

// Thrown by the command lines' parsers; the message names the argument.
struct UsageError {
	std::string what;
};

// Sets an option's value once: twice, or empty, is bad usage.
inline void set_once(std::string &Slot, const std::string &Value, const char *Option)
{
	if (!Slot.empty()) {
		throw UsageError{std::string(Option) + " given twice"};
	}
	if (Value.empty()) {
		throw UsageError{std::string(Option) + " needs a non-empty value"};
	}
	Slot = Value;
}

} // namespace vb
