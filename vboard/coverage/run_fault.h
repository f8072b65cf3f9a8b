// Runs one scenario on the virtual board, in this process, and classifies what happened
// against the result word a healthy board gives. The firmware keeps state in static storage
// from one run to the next, so a process runs one scenario only (see workers.h).
#pragma once

#include <optional>
#include <string>

#include "cli/cli.h"
#include "coverage/outcome.h"
#include "engines/image/elf_image.h"

namespace vb::coverage {

// What runs the faults: the firmware built for the host, or a board image on the image engine.
struct Engine {
	const Firmware *host = nullptr;
	const ElfImage *image = nullptr; // set: the image runs, not the host build
	std::vector<std::string> test_names;
	const char *name() const { return image != nullptr ? "image" : "host"; }
};

struct RunOptions {
	u32 healthy = 0x80000000U;
	bool early_end = true;
};

RunResult run_scenario(const std::string &Text, const std::string &Name, const Engine &E, const RunOptions &Opt);

// The classification alone, from the batch as it ended (or as it is certain to end).
RunResult classify(const RunReport &Report, const std::vector<BatchRecord> &Batches, const Evidence &First,
		   const std::vector<std::string> &Names, u32 Healthy, const std::optional<u32> &Settled);

} // namespace vb::coverage
