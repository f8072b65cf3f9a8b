#include "capture_reader.h"

#include <optional>

#include "console_text.h"

namespace vb {

namespace {

// Longer than any line the reader recognises.
constexpr size_t kMaxLine = 256;
// The most text kept for a verdict line whose banner is not in the capture.
constexpr size_t kMaxOrphan = 1U << 20;

std::optional<unsigned> test_bit(std::string_view Name)
{
	for (unsigned Bit = 0; Bit < kTestNames.size(); ++Bit) {
		if (kTestNames[Bit] == Name) {
			return Bit;
		}
	}
	return std::nullopt;
}

enum class LineKind { Other, StartBanner, TestBanner, Verdict, Dots };

struct Line {
	LineKind kind = LineKind::Other;
	unsigned bit = 0;
	Verdict verdict = Verdict::Stopped;
};

Line classify(std::string_view L)
{
	if (L == kDotsLine) {
		return {LineKind::Dots};
	}
	if (L.size() > kStartBannerHead.size() + kStartBannerTail.size() && L.starts_with(kStartBannerHead) &&
	    L.ends_with(kStartBannerTail)) {
		return {LineKind::StartBanner};
	}
	if (L.size() > kTestBannerHead.size() + kTestBannerTail.size() && L.starts_with(kTestBannerHead) &&
	    L.ends_with(kTestBannerTail)) {
		// "BOARD - NAME": the board's name may hold " - ", the test's names do not.
		const std::string_view Middle =
			L.substr(kTestBannerHead.size(), L.size() - kTestBannerHead.size() - kTestBannerTail.size());
		const size_t Dash = Middle.rfind(" - ");
		if (Dash != std::string_view::npos && Dash > 0) {
			if (const auto Bit = test_bit(Middle.substr(Dash + 3))) {
				return {LineKind::TestBanner, *Bit};
			}
		}
	}
	for (const Verdict V : {Verdict::Passed, Verdict::Failed}) {
		const std::string_view Tail = V == Verdict::Passed ? kVerdictPassed : kVerdictFailed;
		if (L.ends_with(Tail)) {
			if (const auto Bit = test_bit(L.substr(0, L.size() - Tail.size()))) {
				return {LineKind::Verdict, *Bit, V};
			}
		}
	}
	return {};
}

// How many of the last bytes of Held belong to a test banner that follows: the longest
// ending of Held that the banner's own line break ends with.
size_t banner_share(std::string_view Held)
{
	for (size_t n = std::min(Held.size(), kTestBannerBreak.size()); n > 0; --n) {
		if (Held.substr(Held.size() - n) == kTestBannerBreak.substr(kTestBannerBreak.size() - n)) {
			return n;
		}
	}
	return 0;
}

} // namespace

void CaptureReader::feed(std::string_view Bytes)
{
	while (!Bytes.empty()) {
		if (is_line_break(Bytes.front())) {
			separator(Bytes.front());
			Bytes.remove_prefix(1);
			continue;
		}
		size_t End = 1;
		while (End < Bytes.size() && !is_line_break(Bytes[End])) {
			++End;
		}
		content(Bytes.substr(0, End));
		Bytes.remove_prefix(End);
	}
}

void CaptureReader::content(std::string_view Run)
{
	if (open_.line_end) {
		close_test(); // its verdict line ended in a single carriage return or line feed
	}
	if (!in_line_) {
		in_line_ = true;
		line_.clear();
		line_size_ = 0;
	}
	const bool WasLong = line_size_ > kMaxLine;
	line_size_ += Run.size();
	if (WasLong) {
		sink(Run);
		return;
	}
	line_.append(Run);
	if (line_size_ > kMaxLine) {
		// Too long to be a line the reader knows: it is text of whatever is being read.
		sink(held_);
		held_.clear();
		sink(line_);
		line_.clear();
	}
}

void CaptureReader::separator(char C)
{
	if (in_line_) {
		end_line(false);
	}
	if (open_.line_end) {
		// The verdict line's own line break: a carriage return, a line feed, or one of each.
		if (first_break_ == 0) {
			append(std::string_view(&C, 1));
			first_break_ = C;
			return;
		}
		const bool Pair = C != first_break_;
		if (Pair) {
			append(std::string_view(&C, 1));
		}
		close_test();
		if (Pair) {
			return;
		}
	}
	held_.push_back(C);
	if (held_.size() > kTestBannerBreak.size()) {
		sink(std::string_view(held_).substr(0, 1));
		held_.erase(0, 1);
	}
}

void CaptureReader::end_line(bool AtEnd)
{
	in_line_ = false;
	if (line_size_ > kMaxLine) {
		return;
	}
	const Line L = classify(line_);
	switch (L.kind) {
	case LineKind::StartBanner:
		// The board (re)started: whatever ran before is over.
		if (open_.active) {
			cut_open("the board restarted before its verdict line");
		}
		if (in_batch_) {
			end_batch(false);
		}
		next_begins_ = true;
		held_.clear();
		orphan_.clear();
		return;
	case LineKind::TestBanner: {
		const size_t Share = banner_share(held_);
		sink(std::string_view(held_).substr(0, held_.size() - Share));
		if (open_.active) {
			cut_open("the next test's banner came before its verdict line");
		}
		place_test(L.bit, false);
		append(std::string_view(held_).substr(held_.size() - Share));
		append(line_);
		held_.clear();
		return;
	}
	case LineKind::Verdict:
		if (AtEnd) {
			break; // without its line break the line is not complete
		}
		if (open_.active && test().bit == L.bit) {
			sink(held_);
			sink(line_);
		} else {
			if (open_.active) {
				cut_open("another test's verdict line came before its own");
			}
			// Its banner is not in the capture: the text before the verdict line is all there is.
			std::string Text = std::move(orphan_);
			place_test(L.bit, true);
			append(Text);
			append(held_);
			append(line_);
		}
		held_.clear();
		test().verdict = L.verdict;
		open_.line_end = true;
		first_break_ = 0;
		return;
	case LineKind::Dots:
		if (!open_.active && in_batch_ && test().verdict != Verdict::Stopped) {
			dots_ = true; // the runner's closing line after the batch's last verdict so far
			held_.clear();
			orphan_.clear();
			return;
		}
		break;
	case LineKind::Other:
		break;
	}
	sink(held_);
	held_.clear();
	sink(line_);
}

void CaptureReader::place_test(unsigned Bit, bool Headless)
{
	if (in_batch_ && Bit <= test().bit) {
		end_batch(true); // the table order starts again: the runner finished that batch
	}
	if (!in_batch_) {
		batches_.emplace_back();
		in_batch_ = true;
		// A batch's first test is known when the batch follows a start banner or another
		// batch, or when nothing can come before it in table order.
		begin_known_ = next_begins_ || Bit == 0;
		clean_ = true;
		next_begins_ = false;
	}
	dots_ = false;
	clean_ = clean_ && !Headless;
	TestRecord T;
	T.bit = Bit;
	T.name = kTestNames[Bit];
	T.verdict = Verdict::Stopped;
	T.started = true;
	batches_.back().tests.push_back(std::move(T));
	open_ = Open{true, 0, false};
	orphan_.clear();
}

void CaptureReader::append(std::string_view Bytes)
{
	std::string &Text = test().console;
	const size_t Room = Text.size() < max_text_ ? max_text_ - Text.size() : 0;
	Text.append(Bytes.substr(0, Room));
	open_.dropped += Bytes.size() - std::min(Bytes.size(), Room);
}

void CaptureReader::sink(std::string_view Bytes)
{
	if (open_.active) {
		append(Bytes);
	} else if (orphan_.size() < kMaxOrphan) {
		orphan_.append(Bytes.substr(0, kMaxOrphan - orphan_.size()));
	}
}

void CaptureReader::close_test()
{
	if (open_.dropped != 0) {
		test().console += "\r\n[qmb512-report: " + std::to_string(open_.dropped) + " more bytes of this test's text not kept]\r\n";
	}
	open_ = Open{};
	first_break_ = 0;
	orphan_.clear();
}

void CaptureReader::cut_open(const char *Why)
{
	test().cut_off = Why;
	clean_ = false;
	close_test();
}

void CaptureReader::end_batch(bool Followed)
{
	BatchRecord &B = batches_.back();
	bool Verdicts = true;
	u32 Failed = 0;
	for (const TestRecord &T : B.tests) {
		B.batch.request |= 1U << T.bit;
		Verdicts = Verdicts && T.verdict != Verdict::Stopped;
		Failed |= T.verdict == Verdict::Failed ? 1U << T.bit : 0U;
	}
	// Another batch after it means the runner had written its result word.
	B.batch.complete = begin_known_ && clean_ && Verdicts && (dots_ || Followed) && expected(B);
	B.batch.result = B.batch.complete ? SystemController::kComplete | Failed : 0;
	complete_ += B.batch.complete ? 1 : 0;
	in_batch_ = false;
	next_begins_ = Followed;
}

bool CaptureReader::expected(const BatchRecord &B) const
{
	u32 Tests = 0;
	for (const TestRecord &T : B.tests) {
		Tests |= 1U << T.bit;
	}
	return (expected_.mask == 0 || Tests == expected_.mask) && (expected_.count == 0 || B.tests.size() == expected_.count);
}

size_t CaptureReader::complete_batches() const
{
	const bool Expected = expected_.mask != 0 || expected_.count != 0;
	const bool Last = at_batch_end() && (Expected || batches_.back().tests.back().bit + 1 == kTestNames.size());
	return complete_ + (Last ? 1 : 0);
}

CaptureRecords CaptureReader::finish(const std::string &Ending)
{
	if (in_line_) {
		end_line(true);
	}
	if (open_.line_end) {
		close_test();
	}
	sink(held_);
	held_.clear();
	CaptureRecords R;
	if (open_.active) {
		R.report.kind = StopKind::CutOff;
		R.report.what = Ending + " inside " + test().name + ", before its verdict line";
		cut_open((Ending + " before its verdict line").c_str());
	} else {
		R.report.what = batches_.empty() ? "the capture shows no test" : Ending + " outside every test";
	}
	if (in_batch_) {
		end_batch(false);
	}
	for (const BatchRecord &B : batches_) {
		R.report.batches.push_back(B.batch);
	}
	R.batches = std::move(batches_);
	return R;
}

} // namespace vb
