// qmb512-report on a live board: the console's bytes read as they come from its line, until
// the batches asked for are complete, the time-out, the line's end or a signal, and read as a
// capture of exactly the bytes taken.
#pragma once

#include <cstdio>
#include <string>

#include "cli/serial_line.h"
#include "report/capture_reader.h"

namespace vb {

class ProgressLine;

struct LiveLimits {
	size_t batches = 1;   // complete batches to wait for
	double timeout = 600; // seconds of host time
	ExpectedTests tests;  // what each of them holds, when known
};

enum class LiveEnd { Batches, TimeOut, Closed, Signal };

struct LiveRead {
	CaptureRecords records;
	LiveEnd end = LiveEnd::Closed;
	unsigned long long bytes = 0; // taken: read into the capture
	size_t complete = 0;          // complete batches among the records
	std::string how;              // "until batch 1 was complete", "until the line closed", ...
};

// Save: where the bytes taken go as they came (or null). Progress: the line on a terminal,
// with the running test.
LiveRead read_live(const SerialLine &Line, const LiveLimits &Limits, std::FILE *Save, ProgressLine &Progress);

} // namespace vb
