// The progress line on standard error while the board runs: the virtual time and what the
// runner is doing. Shown only on a terminal, and only when the console text is not going to
// the same screen (it would tear the line apart). It is redrawn at once when the activity
// changes and otherwise at least every kRefresh of host time, cut to the terminal's width, and
// cleared before anything else is written to standard error.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "batch_recorder.h"

namespace vb {

// "batch N, request 0x...: TEST (k of n)", or ": done" once the batch is complete.
std::string progress_text(size_t Number, const BatchRecord &B);
// What the runner is doing: progress_text of the last batch, or that no batch has come yet.
std::string activity(const std::vector<BatchRecord> &Batches);
// The same with the running test first, "TEST (k of n), batch N, request 0x...", so that a
// line cut to a narrow terminal keeps what matters most.
std::string test_first_activity(const std::vector<BatchRecord> &Batches);

class ProgressLine {
public:
	using Clock = std::chrono::steady_clock;
	static constexpr Clock::duration kRefresh = std::chrono::milliseconds(250);

	ProgressLine(std::FILE *Err, bool On) : err_(Err), on_(On) {}
	ProgressLine(const ProgressLine &) = delete;
	ProgressLine &operator=(const ProgressLine &) = delete;
	~ProgressLine() { clear(); }

	// "ACTIVITY, at T s" at time Now (in counter ticks: virtual time, or host time since the
	// start for a tool that reads a live board), the activity first so that a narrow terminal
	// keeps what matters most.
	void show(const std::string &Activity, u64 Now);
	// A byte of another stream bound for standard error (the PL UART's with --pl-uart -). While
	// the line is on, whole lines of it go out above the progress line; else each byte at once.
	void other(u8 Byte);
	// Clears the line, and writes out what is kept of the other stream.
	void clear();

	// Whether a progress line belongs on Err when the console goes to Out (null: to neither).
	static bool wanted(std::FILE *Out, std::FILE *Err);

private:
	void erase();

	std::FILE *err_;
	bool on_;
	bool shown_ = false;
	std::string activity_;
	Clock::time_point drawn_{};
	std::string other_; // the other stream's line so far
};

} // namespace vb
