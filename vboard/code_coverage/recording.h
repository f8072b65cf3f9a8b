// How the runs of a firmware record the code they reach, and how those records become source
// lines: the same for the host build (the compiler's counters) and the board image (the
// instructions its engine ran). A run records into a file of its own whose pages are the
// record itself, so that whatever ends the process that runs it (its end, an early end, a
// crash, a kill) the file holds what the run reached up to then.
#pragma once

#include <memory>
#include <string>

#include "code_coverage/line_coverage.h"

namespace vb {

class CodeRecording {
public:
	virtual ~CodeRecording() = default;

	// In the process about to run the firmware, once: its record goes into File (made anew).
	// Throws std::runtime_error.
	virtual void record_into(const std::string &File) = 0;
	// Adds the record of one run to the runs added so far; false when File holds none (it was
	// never made, or is not a record of this firmware).
	virtual bool add_run(const std::string &File) = 0;
	// The runs added so far, as the firmware's source lines. Throws std::runtime_error when a
	// tool it needs fails.
	virtual LineCoverage lines() = 0;
};

} // namespace vb
