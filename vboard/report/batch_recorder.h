// What the runner did in each batch, test by test, read from its own traffic: a batch starts
// with the poll that reads a non-zero request word; a test starts with the clearing write of
// the request register that precedes its banner, and ends with its verdict line on the
// console; the result word with bit 31 ends the batch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/board.h"

namespace vb {

enum class Verdict {
	Passed,
	Failed,
	Stopped, // the run ended while the test ran
	NotRun,  // requested, but the runner never started it
};

const char *to_string(Verdict V);

// The most of a long console text that the JUnit report shows: its first kEndsHead bytes and
// its last kEndsTail bytes, which hold its verdict line.
inline constexpr size_t kEndsHead = 768U << 10;
inline constexpr size_t kEndsTail = 256U << 10;

struct TestRecord {
	unsigned bit = 0;
	std::string name;
	Verdict verdict = Verdict::NotRun;
	u64 start = 0; // the clearing write before its banner
	u64 end = 0;   // the last byte of its verdict line (or the end of the run)
	// Its banner, its own report and its verdict line; or, when console_left_out is not 0,
	// the text's first kEndsHead bytes and then its last kEndsTail bytes, with that many
	// bytes between them not kept.
	std::string console;
	size_t console_left_out = 0;
	bool started = false;
	std::string cut_off; // read from a console capture: why its text ends before its verdict line
};

// How much of each test's console text a BatchRecorder keeps.
enum class KeptText {
	None,  // nothing: only the end of the open test's text, enough to see its verdict line
	Ends,  // a long text's ends, all that the JUnit report shows (see TestRecord::console)
	Whole, // all of it, for the JSON report
};

struct BatchRecord {
	Batch batch;                  // as the system controller saw it
	std::vector<TestRecord> tests; // every requested test the runner's table has, in bit order
};

// A test that a request asked for and that did not run: the request was lost to a clearing
// write, replaced by the next request or never read, and no batch started the test after
// the request was written.
struct UnservedTest {
	size_t request; // its index in RunReport::requests
	unsigned bit;
	std::string name;
};

class BatchRecorder {
public:
	// TestNames: the name behind each request bit (the runner's table). Kept: how much of
	// the tests' console texts the records hold; but for Whole a run that prints for hours
	// stays small.
	BatchRecorder(Board &B, std::vector<std::string> TestNames, KeptText Kept = KeptText::Whole);
	BatchRecorder(const BatchRecorder &) = delete;
	BatchRecorder &operator=(const BatchRecorder &) = delete;

	// After the run: marks the test that was running as stopped, and finds the requested tests
	// that did not run.
	void finish(const RunReport &Report);

	const std::vector<BatchRecord> &batches() const { return batches_; }
	const std::vector<UnservedTest> &unserved() const { return unserved_; }
	// The test running now, if any.
	const TestRecord *current() const;

	// Called when a batch starts, when a test starts and when a batch ends.
	std::function<void(const BatchRecord &)> on_progress;

private:
	void mailbox(const MailboxAccess &A);
	void byte(u8 Byte, u64 At);
	void open_test(TestRecord *T, u64 At);
	void trim_tail();
	void close_test(u64 At);
	TestRecord *find(unsigned Bit);
	// True when a batch started the test of Bit at or after At.
	bool started_since(unsigned Bit, u64 At) const;

	Board &board_;
	std::vector<std::string> names_;
	std::vector<BatchRecord> batches_;
	std::vector<UnservedTest> unserved_;
	u32 working_ = 0;        // the runner's working copy of the request word
	TestRecord *open_ = nullptr;
	KeptText kept_;
	// Unless the whole text is kept: the end of the open test's text, from the byte at
	// tail_from_ on, and how much of it a trim keeps (the longest verdict line and the line
	// end before it; for Ends, kEndsTail).
	std::string tail_;
	size_t tail_from_ = 0;
	size_t tail_keep_ = 0;
	size_t length_ = 0;      // bytes the open test has printed
	size_t verdict_end_ = 0; // console length up to the end of the open test's verdict line
	Verdict line_verdict_ = Verdict::Stopped; // what that line said
	// For Ends: the last bytes up to verdict_end_ (from before_from_ on), saved when a trim of
	// the tail takes them, for a text that ends at that verdict line.
	std::string before_;
	size_t before_from_ = 0;
	size_t before_end_ = 0; // the verdict_end_ they end at, or 0
};

} // namespace vb
