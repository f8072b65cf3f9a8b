// What one fault did to the self-test, and what the run cost.
#pragma once

#include <string>
#include <vector>

#include "coverage/evidence.h"

namespace vb::coverage {

enum class Outcome {
	Detected, // the batch completed with a test failing that passes on a healthy board
	Escaped,  // the batch completed with no such test: the fault passes as healthy
	Stopped,  // the core stopped, or the time limit came before the result word
	Error,    // the run itself broke (its worker died): a defect of the tool or the board model
	// A healthy control (a setting of the family's grid that is no fault):
	ControlPassed, // the batch completed as on a healthy board, as it must
	FalseAlarm,    // a test failed, or the core stopped: the self-test calls a healthy board faulty
	TimedOut,      // the run did not end within the campaign's host-time limit per fault
};

const char *to_string(Outcome O);
bool outcome_from(const std::string &Text, Outcome &O);

struct RunResult {
	Outcome outcome = Outcome::Error;
	bool complete = false; // the batch gave its result word
	u32 result = 0;
	std::vector<std::string> failed; // tests that failed and pass on a healthy board (for Stopped: that failed before the stop)
	Evidence evidence;               // the first failure line of the batch
	std::string stop;                // Stopped and Error: how and where the run ended
	std::string check;               // what the scenario's end-of-run checks found wrong, if any
	// The cost, which changes with the machine and with an early end; the rest does not.
	double host_seconds = 0;
	double virtual_seconds = 0;
	bool cut = false; // ended once the outcome was certain
};

} // namespace vb::coverage
