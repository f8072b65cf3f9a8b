// The progress line on standard error while a batch runs: which batch, which test, how far,
// at what virtual time. Shown only on a terminal, and only when the console text is not
// going to the same screen (it would tear the line apart).
#pragma once

#include <cstdio>
#include <string>

#include "batch_recorder.h"

namespace vb {

// "batch N, request 0x...: TEST (k of n)", or ": done" once the batch is complete.
std::string progress_text(size_t Number, const BatchRecord &B);

class ProgressLine {
public:
	ProgressLine(std::FILE *Err, bool On) : err_(Err), on_(On) {}
	ProgressLine(const ProgressLine &) = delete;
	ProgressLine &operator=(const ProgressLine &) = delete;
	~ProgressLine() { clear(); }

	// Shows the state of batch Number (from 1) at virtual time Now.
	void show(size_t Number, const BatchRecord &B, u64 Now);
	void clear();

	// Whether a progress line belongs on Err when the console goes to Out.
	static bool wanted(std::FILE *Out, std::FILE *Err);

private:
	std::FILE *err_;
	bool on_;
	bool shown_ = false;
};

} // namespace vb
