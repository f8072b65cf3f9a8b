// The sections of a scenario file: name, keys, and the reader for a table [name], an array of
// tables [[name]] or a value. A device's keys are one reader in a file of its own and one
// line here.
#include "section.h"

namespace vb::scenario {

const std::vector<Section> &sections()
{
	static const std::vector<Section> All = {
		{"run", {"max_time"}, read_run, nullptr, nullptr},
		{"core", {"debug_channel", "affinity"}, read_core, nullptr, nullptr},
		{"system_counter", {"running"}, read_system_counter, nullptr, nullptr},
		{"ps_uart", {"stalled"}, read_ps_uart, nullptr, nullptr},
		{"request", {"mask", "at"}, nullptr, read_requests, nullptr},
	};
	return All;
}

} // namespace vb::scenario
