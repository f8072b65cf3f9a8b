// The qmb512-coverage command line: runs a fault campaign on the virtual board, or merges the
// outputs of its shards.
#pragma once

#include <cstdio>

#include "cli/cli.h"

namespace vb::coverage {

int coverage_main(int Argc, const char *const *Argv, const Firmware &Fw, std::FILE *Out, std::FILE *Err);

} // namespace vb::coverage
