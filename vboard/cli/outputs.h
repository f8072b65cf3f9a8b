// The files a run of qmb512-vboard writes. Before anything is opened, none of them may be the
// scenario, another of them, or the file standard output or standard error goes to; each is a
// StagedFile, so it takes its place only when the run has written it whole.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "cli/output_file.h"

namespace vb {

// Throws OutputError naming the two options (or standard output or error) that share a file.
void check_distinct(const Options &Opt, std::FILE *Out, std::FILE *Err);

struct Outputs {
	StagedFile pl_uart, json, junit, trace, vcd, timeline, code_coverage;

	// Opens every file the options name; throws UsageError naming the one that cannot be.
	explicit Outputs(const Options &Opt);
	// Moves every file into place; a line on Err for each that cannot be. False if any failed.
	bool commit(const Options &Opt, std::FILE *Err);
};

} // namespace vb
