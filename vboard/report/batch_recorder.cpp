#include "batch_recorder.h"

#include <algorithm>

#include "console_text.h"
#include "devices/ps_uart.h"

namespace vb {

namespace {

// Bytes the end of a test's text may grow by before its start is dropped (rarely, so cheaply).
constexpr size_t kTailSlack = 4096;

// Whether Text ends with "\n\r" Name Word "\r\n" (asked at every line end, so without building it).
bool ends_with_verdict(std::string_view Text, std::string_view Name, std::string_view Word)
{
	const size_t Size = 2 + Name.size() + Word.size() + 2;
	if (Text.size() < Size) {
		return false;
	}
	const std::string_view Line = Text.substr(Text.size() - Size);
	return Line.substr(0, 2) == "\n\r" && Line.substr(2, Name.size()) == Name &&
	       Line.substr(2 + Name.size(), Word.size()) == Word && Line.substr(Size - 2) == "\r\n";
}

} // namespace

const char *to_string(Verdict V)
{
	switch (V) {
	case Verdict::Passed: return "passed";
	case Verdict::Failed: return "failed";
	case Verdict::Stopped: return "stopped";
	case Verdict::NotRun: return "not run";
	}
	return "?";
}

BatchRecorder::BatchRecorder(Board &B, std::vector<std::string> TestNames, bool KeepConsole)
	: board_(B), names_(std::move(TestNames)), keep_console_(KeepConsole)
{
	if (names_.size() > 9) {
		names_.resize(9);
	}
	for (const std::string &Name : names_) {
		tail_keep_ = std::max(tail_keep_, 2 + Name.size() + std::max(kVerdictPassed.size(), kVerdictFailed.size()) + 2);
	}
	B.controller().watch([this](const MailboxAccess &A) { mailbox(A); });
	B.model<PsUart>().listen([this](u8 Byte, u64 At) { byte(Byte, At); });
}

const TestRecord *BatchRecorder::current() const { return open_; }

TestRecord *BatchRecorder::find(unsigned Bit)
{
	for (TestRecord &T : batches_.back().tests) {
		if (T.bit == Bit) {
			return &T;
		}
	}
	return nullptr;
}

void BatchRecorder::mailbox(const MailboxAccess &A)
{
	const std::vector<Batch> &Seen = board_.controller().batches();
	switch (A.op) {
	case MailboxOp::RequestRead:
		if (Seen.size() > batches_.size()) {
			BatchRecord R{Seen.back(), {}};
			for (unsigned Bit = 0; Bit < names_.size(); ++Bit) {
				if ((R.batch.request & (1U << Bit)) != 0) {
					TestRecord T;
					T.bit = Bit;
					T.name = names_[Bit];
					R.tests.push_back(std::move(T));
				}
			}
			batches_.push_back(std::move(R));
			working_ = Seen.back().request;
			if (on_progress) {
				on_progress(batches_.back());
			}
		}
		break;
	case MailboxOp::RequestWrite: {
		if (board_.controller().open_batch() == nullptr || batches_.empty()) {
			break;
		}
		// The runner writes its working copy less the bit of the test it starts.
		const u32 Cleared = working_ & ~A.value;
		working_ = A.value;
		if (Cleared == 0) {
			break;
		}
		close_test(A.at);
		const unsigned Bit = static_cast<unsigned>(__builtin_ctz(Cleared));
		open_ = find(Bit);
		if (open_ != nullptr) {
			open_->started = true;
			open_->start = A.at;
			open_->end = A.at;
			tail_.clear();
			length_ = open_->console.size();
			verdict_end_ = 0;
			line_verdict_ = Verdict::Stopped;
			if (on_progress) {
				on_progress(batches_.back());
			}
		}
		break;
	}
	case MailboxOp::ResultWrite:
		if (batches_.empty() || Seen.size() != batches_.size() || !Seen.back().complete ||
		    batches_.back().batch.complete) {
			break;
		}
		close_test(A.at);
		batches_.back().batch = Seen.back();
		for (TestRecord &T : batches_.back().tests) {
			if (T.started) {
				T.verdict = (A.value & (1U << T.bit)) != 0 ? Verdict::Failed : Verdict::Passed;
			}
		}
		if (on_progress) {
			on_progress(batches_.back());
		}
		break;
	}
}

void BatchRecorder::byte(u8 Byte, u64 At)
{
	if (open_ == nullptr) {
		return;
	}
	std::string &Text = keep_console_ ? open_->console : tail_;
	Text.push_back(static_cast<char>(Byte));
	++length_;
	if (!keep_console_ && Text.size() >= tail_keep_ + kTailSlack) {
		Text.erase(0, Text.size() - tail_keep_);
	}
	if (Byte != '\n' || Text.size() < 2 || Text[Text.size() - 2] != '\r') {
		return;
	}
	// "\n\r<name> Test PASSED!!\r\n" or "... FAILED!!\r\n": the last one the test's time saw wins.
	for (const Verdict V : {Verdict::Passed, Verdict::Failed}) {
		if (ends_with_verdict(Text, open_->name, V == Verdict::Passed ? kVerdictPassed : kVerdictFailed)) {
			verdict_end_ = length_;
			line_verdict_ = V;
			open_->end = At;
		}
	}
}

void BatchRecorder::close_test(u64 At)
{
	if (open_ == nullptr) {
		return;
	}
	if (verdict_end_ != 0) {
		if (keep_console_) {
			open_->console.resize(verdict_end_); // the pause and the closing dots are the runner's
		}
	} else {
		open_->end = At;
	}
	// What its verdict line said; the result word has the last word when the batch completes.
	open_->verdict = line_verdict_;
	open_ = nullptr;
}

bool BatchRecorder::started_since(unsigned Bit, u64 At) const
{
	for (const BatchRecord &B : batches_) {
		for (const TestRecord &T : B.tests) {
			if (T.bit == Bit && T.started && T.start >= At) {
				return true;
			}
		}
	}
	return false;
}

void BatchRecorder::finish(const RunReport &Report)
{
	// A test whose verdict line is out has returned, even if the batch never completed.
	close_test(Report.end);
	if (!batches_.empty() && !Report.batches.empty() && Report.batches.size() == batches_.size()) {
		batches_.back().batch = Report.batches.back();
	}
	unserved_.clear();
	for (size_t n = 0; n < Report.requests.size(); ++n) {
		const RequestRecord &R = Report.requests[n];
		if (R.fate != RequestFate::Lost && R.fate != RequestFate::Replaced && R.fate != RequestFate::Pending) {
			continue;
		}
		for (unsigned Bit = 0; Bit < names_.size(); ++Bit) {
			if ((R.mask & (1U << Bit)) != 0 && !started_since(Bit, R.written_at)) {
				unserved_.push_back(UnservedTest{n, Bit, names_[Bit]});
			}
		}
	}
}

} // namespace vb
