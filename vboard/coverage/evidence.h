// The console lines that show a failure: a test's own failure messages (an error line, a
// FAILED or FAILURE, a "failed" step, a read timeout) and the runner's verdict line. The watch
// follows the console as the firmware writes it and keeps the first such line of the batch,
// with the test that printed it and the stage of the test it belongs to.
#pragma once

#include <functional>
#include <string>

#include "report/batch_recorder.h"

namespace vb::coverage {

// Whether a console line (without its line ends) reports a failure.
bool is_failure_line(const std::string &Line);

// The stage of a test that a failure line belongs to: for the DRAM test the quick check of
// one width, or the stage and pass of its address and data test; for the clock test the
// clock; otherwise the line itself (every other test names its failing step).
std::string stage_of(const std::string &Test, const std::string &Line, char Pass);

struct Evidence {
	std::string line;  // empty: no failure line seen
	std::string test;
	std::string stage;
};

class ConsoleWatch {
public:
	// Watches the PS UART of B; Recorder says which test is running.
	ConsoleWatch(Board &B, const BatchRecorder &Recorder);
	ConsoleWatch(const ConsoleWatch &) = delete;
	ConsoleWatch &operator=(const ConsoleWatch &) = delete;

	const Evidence &first() const { return first_; }
	// Called with each failure line as it completes, with the test that printed it.
	std::function<void(const TestRecord &, const std::string &Line)> on_failure;

private:
	void byte(u8 Byte);

	const BatchRecorder &recorder_;
	std::string line_;
	char pass_ = 0; // the DRAM test's pass, 'A' or 'B', once its header is out
	const TestRecord *test_ = nullptr;
	Evidence first_;
};

} // namespace vb::coverage
