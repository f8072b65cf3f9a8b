// Runs one scenario on the virtual board, in this process, and classifies what happened
// against the result word a healthy board gives. The firmware keeps state in static storage
// from one run to the next, so a process runs one scenario only (see workers.h).
#pragma once

#include <optional>
#include <string>

#include "cli/cli.h"
#include "coverage/outcome.h"

namespace vb::coverage {

struct RunOptions {
	u32 healthy = 0x80000000U;
	bool early_end = true;
};

RunResult run_scenario(const std::string &Text, const std::string &Name, const Firmware &Fw, const RunOptions &Opt);

// The classification alone, from the batch as it ended (or as it is certain to end).
RunResult classify(const RunReport &Report, const std::vector<BatchRecord> &Batches, const Evidence &First,
		   const std::vector<std::string> &Names, u32 Healthy, const std::optional<u32> &Settled);

} // namespace vb::coverage
