// Small text helpers for the virtual board's messages.
#pragma once

#include <cstdio>
#include <string>

#include "hal_types.h"

namespace vb {

// An address or value as the board's messages write it: 0x and upper-case hexadecimal.
inline std::string hex(u64 Value)
{
	char Text[24];
	std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
	return Text;
}

} // namespace vb
