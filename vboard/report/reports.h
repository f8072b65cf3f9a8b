// The run's reports: JSON, JUnit XML and a timeline picture, all written after the run from
// the same summary, byte for byte the same for the same scenario (but for the JUnit report's
// origin: its timestamp and host). The JSON and JUnit reports are written from a console
// capture's records the same way.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch_recorder.h"
#include "core/board.h"

namespace vb {

// Where a report comes from, so that reports of many runs published together stay apart:
// the program and its version, the host, and the wall-clock time the run started.
struct ReportOrigin {
	std::string tool = "qmb512-vboard";
	std::string version;
	std::string host;
	s64 started = 0; // seconds since 1970-01-01 UTC
};

// Tool, this program's version, this host, now: or SOURCE_DATE_EPOCH's time when it is set
// (digits only), for reports that must come out the same byte for byte.
ReportOrigin report_origin(std::string Tool);

// A check of the board at the end of the run that the scenario asked for, as it came out.
struct CheckRecord {
	std::string key;     // the scenario key that states it
	std::string differs; // empty: it held; else what differs
};

struct RunSummary {
	std::string scenario; // the scenario file as named on the command line, or empty
	const RunReport &report;
	const std::vector<BatchRecord> &batches;
	std::vector<CheckRecord> checks = {};
	// The requested tests that did not run, because their requests were not served.
	std::vector<UnservedTest> unserved = {};
	// Set when the records were read from a console capture (the file, or empty for standard
	// input) instead of a run of the board: there is no time then, and no request was seen.
	std::optional<std::string> capture = std::nullopt;
	ReportOrigin origin = {};
	// Why the console on standard output is not whole ("cannot write standard output: No space
	// left on device"), or empty: it is, or its reader closed the pipe after the run.
	std::string console_lost = {};
};

// The name a report gives the run: the scenario's file name without its extension, or
// "command line"; for a console capture the capture's, or "standard input" (a serial
// server's "tcp:HOST:PORT" whole).
std::string suite_name(const RunSummary &S);

// Where the run stopped: the batch (from 1) and the test running then, if any.
struct StopPlace {
	size_t batch = 0; // 0: outside a batch
	const TestRecord *test = nullptr;
};
StopPlace stop_place(const RunSummary &S);
// How the run ended, as every report words it: the end's reason, and the console lost if it was.
std::string end_reason(const RunSummary &S);
// "Clocks passed, RTC FAILED, ...": each test of the batch with its verdict.
std::string verdict_list(const BatchRecord &B);
// What became of a request that was not served, from the fate on: "lost: batch 2's clearing
// write replaced it at 1.000000 s" (empty for a served one).
std::string fate_text(const RequestRecord &R);
// The names of the tests the request with this index asked for that did not run.
std::vector<std::string> unserved_names(const RunSummary &S, size_t Request);

void write_json(std::FILE *Out, const RunSummary &S);
void write_junit(std::FILE *Out, const RunSummary &S);
// The batches and tests against virtual time, with a lane for every signal that asks for one.
void write_timeline_svg(std::FILE *Out, const RunSummary &S, const Signals &Sig);

// printf into a string.
std::string format(const char *Fmt, ...) __attribute__((format(printf, 1, 2)));
// "0x%08X" and "0x%llX".
std::string hex32(u32 Value);
std::string hex64(u64 Value);

} // namespace vb
