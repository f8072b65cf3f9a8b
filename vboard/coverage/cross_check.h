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
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "code_coverage/image_recording.h"

namespace vb::coverage {

// What one run reached, as the comparison reads it.
struct EngineReach {
	using Lines = std::set<std::pair<std::string, u32>>;
	LineCoverage lines;
	Lines reached;        // from main on: the image's start-up is not the host build's
	Lines comparable;     // the image's: lines its runs tell about (ImageRecording::Reach); the host's: every line
	Lines partly;         // lines parts of which ran, and others not
	Lines without_effect; // the image's: lines reached only through instructions without an effect
	Lines decisions;      // the image's: lines whose code is comparisons and branches alone
	std::vector<ImageRecording::Reach::Rest> under_way; // the image's: functions under way at the end
};

// Runs the scenario Text on Fw (the built-in firmware with a host_code_recording(), or an
// image_firmware) in a worker, its code recorded; false, with a line on Err, when it broke.
bool reach_of(const Firmware &Fw, const std::string &Text, const std::string &Name, std::FILE *Err, EngineReach &Out);

// "FILE:LINE reached on the host build only: TEXT" (or the board image) for each line the
// engines do not agree on; Compared: the lines compared.
std::vector<std::string> engines_differ(const EngineReach &Host, const EngineReach &Image, size_t &Compared);

// Argv from "cross-check" on. Exit status: 0 the engines agree on every scenario, 1 a line is
// reached on one engine only, 2 a run broke, 64 bad usage.
int cross_check_main(int Argc, const char *const *Argv, const Firmware &BuiltIn, std::FILE *Err);

} // namespace vb::coverage
