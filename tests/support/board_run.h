// Runs one board test on a virtual board and keeps what a test of it asserts: the verdict,
// the console text it printed and the virtual times it started and returned at.
#pragma once

#include <string>

#include "host_board.h"
#include "core/board.h"
#include "devices/ps_uart.h"
#include "support/console_capture.h"

namespace qt {

struct BoardTestRun {
	bool returned = false;
	int verdict = -1;
	u64 started = 0;
	u64 ended = 0;
	std::string console; // printed during this run only
	vb::RunReport report;
	double seconds() const { return vb::seconds(ended - started); }
};

inline BoardTestRun run_board_test(vb::Board &B, int (*Test)(void))
{
	BoardTestRun Run;
	const ConsoleCapture Console(B);
	Run.report = B.run([&] {
		Run.started = B.now();
		Run.verdict = Test();
		Run.ended = B.now();
		Run.returned = true;
	});
	Run.console = Console.uart();
	return Run;
}

} // namespace qt
