// The test runner: serves the system controller's mailbox for as long as the board runs.
#pragma once

#include "hal_types.h"

// Mailbox: persistent general-storage registers of the platform management controller.
inline constexpr UINTPTR PGGS_REG1 = 0xF1110054U; // request word
inline constexpr UINTPTR PGGS_REG4 = 0xF111005CU; // result word
inline constexpr u32 RESULT_COMPLETE = 0x80000000U;
inline constexpr u32 RUNNER_MAX_TESTS = 9U;

struct TestEntry {
	const char8 *name;
	int (*test)(void);
};

// The board's tests, by request bit (defined with main).
extern const TestEntry Tests[RUNNER_MAX_TESTS];

// "QMB512", printed in the start banner and in every test banner.
extern char8 BoardName[7];

// Prints the start banner, then polls the request register every 10 ms and runs each batch of
// requested tests: entry i of Tests answers bit i of the request word (at most nine entries).
[[noreturn]] void Runner_Serve(const TestEntry *Tests, u32 NumTests);
