// Limits a scenario or campaign file is held to before the TOML reader sees it: its size, how
// deep its tables, dotted keys, arrays and inline tables nest, and how long a key is. No real
// file comes near them; a file far past them (a key of 50,000 dotted parts) would otherwise
// exhaust the reader's stack.
#pragma once

#include <string>
#include <string_view>

#include "scenario.h"

namespace vb::scenario {

// What kind of file is read, for the messages, and how large it may be.
struct FileLimits {
	const char *kind;
	size_t max_bytes;
};
inline constexpr FileLimits kScenarioFile{"scenario", 1U << 20};
inline constexpr FileLimits kCampaignFile{"campaign", 16U << 20};

inline constexpr unsigned kMaxDepth = 32; // a value's depth: [a.b] c.d = [[1]] is 6 deep
inline constexpr size_t kMaxKeyBytes = 256; // a whole key or table header, dots included

// Throws ScenarioError, naming Name and the line, when Text passes a limit. Text that is not
// TOML is left for the reader to refuse from the first byte the scan does not understand on.
void check_limits(std::string_view Text, const std::string &Name, const FileLimits &Limits = kScenarioFile);

} // namespace vb::scenario
