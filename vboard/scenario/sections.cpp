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
		{"clock", {"name", "mhz", "count", "absent", "at"}, nullptr, read_clocks, nullptr},
		{"rtc", {"time", "last_set", "ticking", "safety_check_stuck_bits"}, read_rtc, nullptr, nullptr},
		{"pl_uart", {"stalled"}, read_pl_uart, nullptr, nullptr},
		{"operator", {}, nullptr, nullptr, read_operator},
		{"press", {"button", "at", "hold"}, nullptr, read_presses, nullptr},
		{"dip_switch", {"number", "on", "off"}, nullptr, read_dip_switches, nullptr},
	};
	return All;
}

} // namespace vb::scenario
