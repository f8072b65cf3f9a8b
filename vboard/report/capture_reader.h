// The batches a console capture shows, read from the bytes alone, as a serial terminal records
// them from a real board: with or without the start banner, any mix of carriage returns and
// line feeds, several batches, noise, and cut off anywhere.
//
// A test starts with its banner and ends with its verdict line; a test whose text ends before
// its verdict line (the capture ends, the board restarts, another test's banner comes) is
// stopped, with the reason. A verdict line without its banner (the capture began inside the
// test, or lost bytes) still gives the test with that verdict. Batches are told apart by the
// start banner and by the table order starting again; two batches whose tests follow each
// other in table order read as one, because nothing on the console separates them. The result
// word of a batch is known only when the capture holds the whole batch: from its first test (or
// the start banner) to the dots after its last verdict line, with every verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch_recorder.h"
#include "core/board.h"

namespace vb {

struct CaptureRecords {
	std::vector<BatchRecord> batches;
	RunReport report; // Finished, or CutOff when the capture ends inside a test; no times
};

// The tests every batch must hold, when the reader knows what was asked: the request's mask,
// or their number (neither: any batch the runner ends).
struct ExpectedTests {
	u32 mask = 0;
	size_t count = 0;
};

class CaptureReader {
public:
	// The most console text kept for one test; a test that prints more keeps its first bytes
	// and a line saying how many more there were.
	static constexpr size_t kMaxTestText = 64U << 20;

	explicit CaptureReader(size_t MaxTestText = kMaxTestText, ExpectedTests Expected = {})
		: max_text_(MaxTestText), expected_(Expected)
	{
	}

	// The next bytes of the capture.
	void feed(std::string_view Bytes);
	// The batches so far (the last one may still be open).
	const std::vector<BatchRecord> &batches() const { return batches_; }
	// How many batches are known to be complete so far: another batch or the start banner
	// followed, or the dots after the verdict line of its last test are in (the table's
	// last, or the last of the expected tests: nothing can follow it in the batch). A batch
	// counts once its dots line has its first line break.
	size_t complete_batches() const;
	// Whether the open batch would be complete if the capture ended now: the dots after its
	// last verdict line are in, so far every test had its own, and it holds the expected
	// tests. (Whether another test of it comes, when nothing is expected, only the time the
	// line then stays quiet can tell.)
	bool at_batch_end() const { return in_batch_ && !open_.active && dots_ && begin_known_ && clean_ && expected(batches_.back()); }
	// After the last bytes. Ending says how the capture ended, for a test it cut off and
	// for the run's end ("the capture ends" by default: the file's end).
	CaptureRecords finish(const std::string &Ending = "the capture ends");

private:
	void content(std::string_view Run);
	void separator(char C);
	void end_line(bool AtEnd);
	void banner(unsigned Bit, const std::string &Name);
	void verdict(unsigned Bit, Verdict V);
	void cut_open(const char *Why);
	void close_test();
	void end_batch(bool Followed);
	bool expected(const BatchRecord &B) const;
	void place_test(unsigned Bit, bool Headless);
	void append(std::string_view Bytes); // to the open test's text
	void sink(std::string_view Bytes);   // to the open test's text, or to the orphan text

	// The test being read is always the last one of the last batch.
	struct Open {
		bool active = false;
		size_t dropped = 0;        // bytes of its text not kept
		bool line_end = false;     // its verdict line is in; its line break comes next
	};
	TestRecord &test() { return batches_.back().tests.back(); }

	size_t max_text_;
	ExpectedTests expected_;
	std::vector<BatchRecord> batches_;
	// The batch being read: whether its first test is known to be its first, whether every
	// test so far has its own verdict line, and whether the dots after the last one are in.
	bool in_batch_ = false;
	bool begin_known_ = false;
	bool clean_ = true;
	bool dots_ = false;
	bool next_begins_ = false;   // a start banner or a finished batch came: the next test begins a batch
	size_t complete_ = 0;        // batches ended complete
	Open open_;
	std::string line_;           // the current line's first bytes, for recognising it
	size_t line_size_ = 0;
	bool in_line_ = false;
	std::string held_;           // the last line-break bytes before the current line
	char first_break_ = 0;       // the first byte of the open test's verdict line break
	std::string orphan_;         // text since the last test, for a verdict line without banner
};

} // namespace vb
