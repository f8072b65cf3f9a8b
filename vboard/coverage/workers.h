// Runs scenarios in worker processes, each in a process of its own forked from this one:
// the firmware's static state starts afresh for every run, a fault that crashes the board
// model takes only its own run with it, and the outcome cannot depend on which runs came
// before or how many ran at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "coverage/run_fault.h"

namespace vb::coverage {

struct Job {
	std::string scenario;
	std::string name; // stands for the file in messages
	RunOptions options;
	std::string code_record; // where the run records the code it reaches (Firmware::code), or empty
};

// Runs every job, at most Parallel at a time; Done is called in this process, in the order
// the runs end, with the job's position and its result. A run still going after Limit seconds
// of host time is killed and ends as Outcome::TimedOut. False when a signal came (see
// Interruptions) before the last run ended: the workers still running are ended, and none is
// left when it returns.
bool run_jobs(const std::vector<Job> &Jobs, unsigned Parallel, const Firmware &Fw, double Limit,
	      const std::function<void(size_t, const RunResult &)> &Done);

} // namespace vb::coverage
