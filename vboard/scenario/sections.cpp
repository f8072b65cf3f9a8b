// The sections of a scenario file: name, keys, and the reader for a table [name], an array of
// tables [[name]] or a value. A device's keys are one reader in a file of its own and one
// line here.
#include "section.h"

namespace vb::scenario {

// A lookup table ties each section name of a scenario file to the keys listed for it and the
// function that reads it. The three function slots stand for the three shapes a section can take,
// and every row fills exactly one of them and leaves the others null. Code that walks the table
// therefore has to test a slot before calling through it.
const std::vector<Section> &sections()
{
	// The key strings are separate from those the readers look up: "running" stands here and again
	// in the T.get call of read_system_counter, so a renamed key has to change in both places.
	// Names that differ by one letter are different sections: "dip_switch" is an array of tables,
	// "dip_switches" a single table.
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
		{"leds", {"stuck_dark", "stuck_lit"}, read_leds, nullptr, nullptr},
		{"buttons", {"dead"}, read_buttons, nullptr, nullptr},
		{"dip_switches", {"stuck_off", "stuck_on"}, read_dip_switch_block, nullptr, nullptr},
		{"dram_fault",
		 {"kind", "address", "last", "bits", "stuck_at", "fails", "time", "decays_to", "deceptive", "probability", "seed",
		  "aggressor", "aggressor_bit", "transition", "state", "victim", "forces", "bit", "pattern", "target", "also",
		  "wired", "lines", "line", "lane", "strobe", "region"},
		 nullptr,
		 read_dram_faults,
		 nullptr},
		{"flash",
		 {"part", "id", "contents", "never_ready", "write_enable_never_sets", "erase_fails_silently",
		  "program_fails_silently", "config_readback", "program_time", "erase_time", "expect_contents"},
		 read_flash,
		 nullptr,
		 nullptr},
		{"flash_stuck_bit", {"address", "bit", "stuck_at"}, nullptr, read_flash_stuck_bits, nullptr},
		{"flash_fault", {"kind", "opcode", "nth", "at", "count", "time"}, nullptr, read_flash_faults, nullptr},
		{"ospi_controller",
		 {"never_idle", "busy_until", "command_hangs", "dma_never_completes", "passing_taps",
		  "passing_taps_extra_dummy", "loopback_locks", "dll_locks"},
		 read_ospi_controller,
		 nullptr,
		 nullptr},
		{"ospi_controller_fault", {"kind", "opcode", "nth", "at", "count", "time"}, nullptr, read_ospi_controller_faults,
		 nullptr},
		{"chip", {"ps_version"}, read_chip, nullptr, nullptr},
	};
	// The table is built on the first call and lives until the program ends, so callers may keep
	// the reference.
	return All;
}

} // namespace vb::scenario
