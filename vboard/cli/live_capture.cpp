#include "cli/live_capture.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "cli/interruptions.h"
#include "report/console_text.h"
#include "report/progress.h"
#include "report/reports.h"

namespace vb {

namespace {

using Clock = std::chrono::steady_clock;

// How long the other half of a line break ("\r\n") may take to follow the first.
constexpr int kPairMs = 100;
// How long the line stays quiet after a batch's last verdict line and its dots before the
// batch is taken as complete: the runner starts the batch's next test at once.
constexpr auto kQuiet = std::chrono::seconds(2);
// How often the progress line and the signals are looked at while the line is quiet.
constexpr int kLookMs = 250;

std::string live_activity(const std::vector<BatchRecord> &Batches)
{
	if (Batches.empty() || Batches.back().tests.empty()) {
		return "waiting for a test";
	}
	const BatchRecord &B = Batches.back();
	const TestRecord &T = B.tests.back();
	const char *Verdict = T.verdict == Verdict::Passed ? " passed" : T.verdict == Verdict::Failed ? " FAILED" : "";
	// The test first, so that a narrow terminal keeps it.
	return T.name + Verdict + ", test " + std::to_string(B.tests.size()) + " of batch " + std::to_string(Batches.size());
}

// Takes bytes into the capture, and stops right after the line break that completes the last
// batch asked for.
struct Taker {
	CaptureReader &reader;
	std::FILE *save;
	size_t batches;
	unsigned long long bytes = 0;

	void give(std::string_view Bytes)
	{
		reader.feed(Bytes);
		if (save != nullptr) {
			std::fwrite(Bytes.data(), 1, Bytes.size(), save);
		}
		bytes += Bytes.size();
	}

	// True when the batches are complete; the bytes after them are not taken.
	bool take(int Fd, std::string_view Bytes)
	{
		while (!Bytes.empty()) {
			size_t End = 0;
			while (End < Bytes.size() && !is_line_break(Bytes[End])) {
				++End;
			}
			const bool Break = End < Bytes.size();
			give(Bytes.substr(0, End + (Break ? 1 : 0)));
			if (Break && reader.complete_batches() >= batches) {
				pair(Fd, Bytes[End], Bytes.substr(End + 1));
				return true;
			}
			Bytes.remove_prefix(End + (Break ? 1 : 0));
		}
		return false;
	}

	// The other half of the line break First, if it is in Rest or comes at once.
	void pair(int Fd, char First, std::string_view Rest)
	{
		char Next = 0;
		if (Rest.empty()) {
			pollfd P{Fd, POLLIN, 0};
			if (::poll(&P, 1, kPairMs) != 1 || ::read(Fd, &Next, 1) != 1) {
				return;
			}
		} else {
			Next = Rest.front();
		}
		if (is_line_break(Next) && Next != First) {
			give(std::string_view(&Next, 1));
		}
	}
};

} // namespace

LiveRead read_live(const SerialLine &Line, const LiveLimits &Limits, std::FILE *Save, ProgressLine &Progress)
{
	CaptureReader Reader(CaptureReader::kMaxTestText, Limits.tests);
	Taker Take{Reader, Save, Limits.batches};
	LiveRead R;
	const Clock::time_point Start = Clock::now();
	const Clock::time_point Deadline =
		Start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Limits.timeout));
	std::vector<char> Buf(1 << 16);
	std::string Ending = "the capture ends";
	Clock::time_point Heard = Start; // the last byte
	for (;;) {
		const Clock::time_point Now = Clock::now();
		if (const int Signal = Interruptions::caught()) {
			R.end = LiveEnd::Signal;
			R.how = "until " + Interruptions::name(Signal);
			Ending = "reading stopped by " + Interruptions::name(Signal);
			break;
		}
		// The last batch asked for, once the line has been quiet after its dots.
		const bool LastDots = Reader.at_batch_end() && Reader.complete_batches() + 1 >= Limits.batches;
		if (LastDots && Now - Heard >= kQuiet) {
			R.end = LiveEnd::Batches;
			R.how = "until batch " + std::to_string(Reader.complete_batches() + 1) + " was complete";
			break;
		}
		if (Now >= Deadline) {
			R.end = LiveEnd::TimeOut;
			R.how = "until the time-out";
			Ending = format("reading stopped at the time-out of %g s", Limits.timeout);
			break;
		}
		Progress.show(live_activity(Reader.batches()), ticks_from_seconds(std::chrono::duration<double>(Now - Start).count()));
		const auto Left = std::chrono::ceil<std::chrono::milliseconds>(std::min(Deadline, LastDots ? Heard + kQuiet : Deadline) - Now);
		pollfd P{Line.fd, POLLIN, 0};
		if (::poll(&P, 1, static_cast<int>(std::min<long long>(Left.count(), kLookMs))) <= 0) {
			continue;
		}
		const ssize_t N = ::read(Line.fd, Buf.data(), Buf.size());
		if (N < 0 && (errno == EAGAIN || errno == EINTR)) {
			continue;
		}
		if (N <= 0) {
			// An unplugged adapter reads EIO, a pty whose far end closed EIO or its end, a
			// server's connection its end.
			R.end = LiveEnd::Closed;
			R.how = N == 0 ? "until the line closed" : std::string("until the line closed (") + std::strerror(errno) + ")";
			break;
		}
		Heard = Clock::now();
		if (Take.take(Line.fd, std::string_view(Buf.data(), static_cast<size_t>(N)))) {
			R.end = LiveEnd::Batches;
			R.how = "until batch " + std::to_string(Reader.complete_batches()) + " was complete";
			break;
		}
	}
	R.bytes = Take.bytes;
	R.records = Reader.finish(Ending);
	for (const BatchRecord &B : R.records.batches) {
		R.complete += B.batch.complete ? 1 : 0;
	}
	return R;
}

} // namespace vb
