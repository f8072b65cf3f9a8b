// TOML literals for scenario text: whatever a campaign's value holds, it goes into the
// scenario as one value and can never become a key, a table or a comment of its own.
#pragma once

#include <string>
#include <string_view>

#include "hal_types.h"

namespace vb::coverage {

std::string hex_text(u64 Value);          // 0x1F
std::string float_literal(double Value);  // round-trips, always a TOML float
std::string float_display(double Value);  // short, for people
std::string string_literal(std::string_view Text); // a TOML basic string, quotes included

} // namespace vb::coverage
