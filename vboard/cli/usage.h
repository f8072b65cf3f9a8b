// What the command lines share: their exit statuses and the refusal of bad usage.
#pragma once

#include <charconv>
#include <cstdlib>
#include <optional>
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

// Whether Text is written in hexadecimal (0x...).
inline bool hexadecimal(const std::string &Text) { return Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'); }

// A whole number in digits (no sign, no blanks): hexadecimal after 0x, else decimal.
inline std::optional<unsigned long long> integer_value(const std::string &Text)
{
	const char *First = Text.data() + (hexadecimal(Text) ? 2 : 0);
	const char *Last = Text.data() + Text.size();
	unsigned long long Value = 0;
	const auto [End, Error] = std::from_chars(First, Last, Value, hexadecimal(Text) ? 16 : 10);
	if (First == Last || Error != std::errc() || End != Last) {
		return std::nullopt;
	}
	return Value;
}

// A whole number in decimal digits (no sign, no blanks), from Low to High.
inline std::optional<unsigned long> decimal_count(const std::string &Text, unsigned long Low, unsigned long High)
{
	unsigned long Value = 0;
	const char *Last = Text.data() + Text.size();
	const auto [End, Error] = std::from_chars(Text.data(), Last, Value);
	if (Text.empty() || Error != std::errc() || End != Last || Value < Low || Value > High) {
		return std::nullopt;
	}
	return Value;
}

// A decimal number (90, 0.5, 1e3: no plus sign, no blanks, no hexadecimal); one beyond a
// double's range reads as infinite or 0. The callers' bounds refuse what is out of them,
// negative numbers, the infinities and NaN included.
inline std::optional<double> decimal_number(const std::string &Text)
{
	double Value = 0;
	const char *Last = Text.data() + Text.size();
	const auto [End, Error] = std::from_chars(Text.data(), Last, Value, std::chars_format::general);
	if (Text.empty() || End != Last || (Error != std::errc() && Error != std::errc::result_out_of_range)) {
		return std::nullopt;
	}
	if (Error == std::errc::result_out_of_range) {
		Value = std::strtod(Text.c_str(), nullptr);
	}
	return Value;
}

} // namespace vb
