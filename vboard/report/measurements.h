// What a test's console text says it measured, read back from the text alone, so that a run
// on the virtual board and a console captured from a real board give the same figures: each
// clock's frequency and band verdict, the DRAM errors of each stage and pass, the flash's
// identification and the steps that failed, and the RTC times read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hal_types.h"

namespace vb {

struct ClockReading {
	std::string name;
	std::string mhz; // as printed: integer part, point, nine digits
	bool in_band = false;
};

struct DramStage {
	std::string name;                 // "TEST0" to "TEST4"
	u32 errors = 0;                   // the highest error number it printed
	std::optional<bool> success;      // its status line, if printed
};

struct DramPass {
	std::string name;                 // "A" or "B"
	bool caches_on = false;
	std::vector<DramStage> stages;
	std::optional<u32> errors;        // its "Number of errors" line, if printed
};

struct RtcReading {
	std::string_view what; // "last_set", "current", "set_to", "after_set", "after_delay_1", "after_delay_2"
	std::string time;      // as printed
};

struct Measurements {
	enum class Kind { None, Clocks, Rtc, Dram, Flash } kind = Kind::None;
	std::vector<ClockReading> clocks;
	std::vector<DramPass> dram;
	std::optional<u32> dram_total_errors;
	std::vector<std::string> flash_id; // the identification bytes as printed ("0x20")
	std::vector<std::string> flash_failures; // "Flash ... failed" messages: the failing step first
	std::vector<RtcReading> rtc;
};

// The measurements in Console, the text of the test called Name (none for a test that
// measures nothing). A last line without its line break is not read.
Measurements measure(std::string_view Name, std::string_view Console);

} // namespace vb
