// Small text helpers for the virtual board's messages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "hal_types.h"

namespace vb {

// An address or value as the board's messages write it: 0x and upper-case hexadecimal.
inline std::string hex(u64 Value)
{
	char Text[24];
	std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
	return Text;
}

// Text from outside (a file name, a key, an argument) made safe to print on a terminal: control
// characters become escapes (C0 and DEL \x1B, C1 \u009B) and so do bytes that are not UTF-8
// (\xC0), so that no input can move the cursor or colour the screen. Applying it twice changes
// nothing more.
std::string printable(std::string_view Text);

// At most MaxBytes of Text, cut at a character boundary and ended with "..." when cut.
std::string cut(std::string_view Text, size_t MaxBytes);

// A value from outside quoted in a message: printable, cut to MaxBytes (a key or an argument
// to 64, a path not at all), in single quotes.
inline std::string quoted(std::string_view Text, size_t MaxBytes = 64) { return "'" + printable(cut(Text, MaxBytes)) + "'"; }
inline std::string quoted_path(std::string_view Path) { return quoted(Path, std::string_view::npos); }

} // namespace vb
