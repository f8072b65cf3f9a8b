// qmb512-coverage cross-check --image FILE.elf SCENARIO.toml...: each scenario runs on the
// firmware built into this program (the host-coverage build) and on the board image, each run
// in a worker of its own that records the code it reaches. Of the firmware's source lines that
// both builds compile, each must be reached on both engines or on neither; one reached on one
// engine only is a defect of one of them. Lines that hold no statement of their own (a lone
// brace) are not compared: the host build counts them with the block they close, the image
// with the prologue or epilogue it puts there. Nor are lines whose image code lies only in
// copies of a function that did not run in the image's run (an out-of-line copy where every
// call was inlined, or one inlined call): the function may have run in a copy the compiler
// made without them.
#pragma once

#include <cstdio>

#include "cli/cli.h"

namespace vb::coverage {

// Argv from "cross-check" on. Exit status: 0 the engines agree on every scenario, 1 a line is
// reached on one engine only, 2 a run broke, 64 bad usage.
int cross_check_main(int Argc, const char *const *Argv, const Firmware &BuiltIn, std::FILE *Err);

} // namespace vb::coverage
