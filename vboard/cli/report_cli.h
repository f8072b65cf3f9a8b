// The qmb512-report command line: reads a console capture of a real board (the bytes a serial
// terminal recorded) and writes the same JSON and JUnit records as a run of qmb512-vboard.
#pragma once

#include <cstdio>

namespace vb {

// Exit status: 0 every test the capture shows passed (and it shows one), 1 a test failed, 2 a
// test's text is cut off or the capture shows no test, 64 bad usage, 128 + N the reading ended
// by signal N. In is standard input, read for the capture "-".
int report_main(int Argc, const char *const *Argv, std::FILE *In, std::FILE *Out, std::FILE *Err);

} // namespace vb
