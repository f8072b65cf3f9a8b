#include "batch_recorder.h"

#include <algorithm>

#include "console_text.h"
#include "devices/ps_uart.h"

namespace vb {

namespace {

// Bytes the end of a test's text may grow by before its start is dropped (rarely, so cheaply:
// for Ends four bytes are moved for each byte printed).
constexpr size_t kTailSlack = 4096;
constexpr size_t kEndsSlack = kEndsTail / 4;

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

BatchRecorder::BatchRecorder(Board &B, std::vector<std::string> TestNames, KeptText Kept)
	: board_(B), names_(std::move(TestNames)), kept_(Kept)
{
	if (names_.size() > 9) {
		names_.resize(9);
	}
	for (const std::string &Name : names_) {
		tail_keep_ = std::max(tail_keep_, 2 + Name.size() + std::max(kVerdictPassed.size(), kVerdictFailed.size()) + 2);
	}
	if (kept_ == KeptText::Ends) {
		tail_keep_ = std::max(tail_keep_, kEndsTail);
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
		if (TestRecord *T = find(Bit)) {
			open_test(T, A.at);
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

// A test started again (its bit cleared twice in one batch) goes on with the text it has.
void BatchRecorder::open_test(TestRecord *T, u64 At)
{
	open_ = T;
	open_->started = true;
	open_->start = At;
	open_->end = At;
	std::string &Text = open_->console;
	length_ = Text.size() + open_->console_left_out;
	tail_.clear();
	tail_from_ = length_;
	if (kept_ == KeptText::Ends) {
		const size_t Head = std::min(Text.size(), kEndsHead);
		const size_t From = open_->console_left_out != 0 || Text.size() > kEndsHead ? Head : 0;
		tail_.assign(Text, From);
		tail_from_ = length_ - tail_.size();
		Text.resize(Head);
		open_->console_left_out = 0;
	}
	verdict_end_ = 0;
	line_verdict_ = Verdict::Stopped;
	before_end_ = 0;
}

void BatchRecorder::byte(u8 Byte, u64 At)
{
	if (open_ == nullptr) {
		return;
	}
	const char C = static_cast<char>(Byte);
	if (kept_ == KeptText::Whole || (kept_ == KeptText::Ends && open_->console.size() < kEndsHead)) {
		open_->console.push_back(C);
	}
	++length_;
	if (kept_ != KeptText::Whole) {
		tail_.push_back(C);
		trim_tail();
	}
	const std::string &Text = kept_ == KeptText::Whole ? open_->console : tail_;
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

void BatchRecorder::trim_tail()
{
	if (tail_.size() < tail_keep_ + (kept_ == KeptText::Ends ? kEndsSlack : kTailSlack)) {
		return;
	}
	// The text may yet end at its verdict line: the bytes before it that this trim would take
	// are saved (they are all still here: the trim before the line kept kEndsTail bytes).
	if (kept_ == KeptText::Ends && verdict_end_ > tail_from_ && before_end_ != verdict_end_) {
		const size_t End = verdict_end_ - tail_from_;
		const size_t From = End - std::min(End, kEndsTail);
		before_.assign(tail_, From, End - From);
		before_from_ = tail_from_ + From;
		before_end_ = verdict_end_;
	}
	tail_.erase(0, tail_.size() - tail_keep_);
	tail_from_ = length_ - tail_.size();
}

void BatchRecorder::close_test(u64 At)
{
	if (open_ == nullptr) {
		return;
	}
	// The pause and the closing dots after the verdict line are the runner's.
	const size_t End = verdict_end_ != 0 ? verdict_end_ : length_;
	if (verdict_end_ == 0) {
		open_->end = At;
	}
	std::string &Text = open_->console;
	if (kept_ != KeptText::Ends || End <= kEndsHead) {
		Text.resize(std::min(Text.size(), End));
	} else {
		// The head, then the last kEndsTail bytes up to the end, from the tail or from what was
		// saved of it before the verdict line.
		const bool Saved = before_end_ != 0 && before_end_ == End;
		const std::string &From = Saved ? before_ : tail_;
		const size_t FromAt = Saved ? before_from_ : tail_from_;
		const size_t Start = std::max(kEndsHead, End - kEndsTail);
		Text.append(From, Start - FromAt, End - Start);
		open_->console_left_out = Start - kEndsHead;
		Text.shrink_to_fit();
	}
	std::string().swap(before_);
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
