// The files a run writes. Before anything is opened, no two of them, the scenario, standard
// output or standard error may be one file (by device and inode, so a hard or symbolic link
// is caught too); devices such as /dev/null may be named more than once. Each file is written
// beside its name and takes its place only when the run has written it whole.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "report/output_file.h"

namespace vb {

// Throws UsageError naming the two options (or standard output or error) that share a file.
void check_distinct(const Options &Opt, std::FILE *Out, std::FILE *Err);

struct Outputs {
	OutputFile pl_uart, json, junit, trace, vcd, timeline;

	// Opens every file the options name; throws UsageError naming the one that cannot be.
	explicit Outputs(const Options &Opt);
	// Moves every file into place; a line on Err for each that cannot be. False if any failed.
	bool commit(const Options &Opt, std::FILE *Err);
};

} // namespace vb
