// The qmb512-vboard command line: runs a firmware on the virtual board, sends its console
// (the bytes written to the PS UART) to standard output and reports on standard error.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_coverage/recording.h"
#include "runner.h"

namespace vb {

class Board;

struct Firmware {
	std::function<void(Board &)> entry;   // runs the firmware's main (or a stand-in) on the board
	std::vector<std::string> test_names;  // name of the test behind each request bit
	std::shared_ptr<CodeRecording> code = nullptr; // how its runs record the code they reach; null: they cannot
};

// The names of a runner's test table, by request bit.
std::vector<std::string> test_names(const TestEntry *Tests, size_t Count);

// Exit status: 0 every requested test passed, 1 some failed, 2 the core stopped or the
// time limit came first, 3 a requested test did not run (its request lost or replaced), 4
// the board at the end is not what the scenario expects, 5 out of memory, 64 bad usage,
// 128 + N ended by signal N. In is the descriptor the interactive operator's keys come from
// (standard input).
int cli_main(int Argc, const char *const *Argv, const Firmware &Fw, std::FILE *Out, std::FILE *Err, int In = 0);

} // namespace vb
