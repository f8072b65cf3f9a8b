#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/text.h"
#include "reports.h"

namespace vb {

bool ProgressLine::wanted(std::FILE *Out, std::FILE *Err)
{
	return ::isatty(::fileno(Err)) == 1 && (Out == nullptr || ::isatty(::fileno(Out)) != 1);
}

namespace {

// A batch's progress in two parts: "batch N, request 0x..." and what runs in it, "TEST (k of
// n)", or "done" once it is complete (empty before its first test starts).
struct BatchProgress {
	std::string batch, state;
	bool running = false; // state names the running test
};

BatchProgress progress_of(size_t Number, const BatchRecord &B)
{
	size_t Done = 0;
	const TestRecord *Running = nullptr;
	for (const TestRecord &T : B.tests) {
		if (T.started) {
			++Done;
			Running = &T;
		}
	}
	BatchProgress P{"batch " + std::to_string(Number) + ", request " + hex32(B.batch.request), {}};
	if (B.batch.complete) {
		P.state = "done";
	} else if (Running != nullptr) {
		P.state = Running->name + " (" + std::to_string(Done) + " of " + std::to_string(B.tests.size()) + ")";
		P.running = true;
	}
	return P;
}

} // namespace

std::string progress_text(size_t Number, const BatchRecord &B)
{
	const BatchProgress P = progress_of(Number, B);
	return P.state.empty() ? P.batch : P.batch + ": " + P.state;
}

std::string activity(const std::vector<BatchRecord> &Batches)
{
	return Batches.empty() ? std::string("no batch yet") : progress_text(Batches.size(), Batches.back());
}

std::string test_first_activity(const std::vector<BatchRecord> &Batches)
{
	if (Batches.empty()) {
		return "no batch yet";
	}
	const BatchProgress P = progress_of(Batches.size(), Batches.back());
	return P.running ? P.state + ", " + P.batch : progress_text(Batches.size(), Batches.back());
}

void ProgressLine::show(const std::string &Activity, u64 Now)
{
	if (!on_) {
		return;
	}
	const Clock::time_point Host = Clock::now();
	if (shown_ && Activity == activity_ && Host - drawn_ < kRefresh) {
		return;
	}
	activity_ = Activity;
	drawn_ = Host;
	winsize Size{};
	const unsigned Cols = ::ioctl(::fileno(err_), TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
	// One column short of the width: a character in the last column wraps on some terminals.
	const std::string Line = Activity + format(", at %.2f s", seconds(Now));
	std::fprintf(err_, "\r\033[K%s", cut(Line, Cols > 4 ? Cols - 4 : 1).c_str());
	std::fflush(err_);
	shown_ = true;
}

void ProgressLine::other(u8 Byte)
{
	if (!on_) {
		std::fputc(Byte, err_);
		return;
	}
	other_.push_back(static_cast<char>(Byte));
	if (Byte == '\n') {
		erase();
		std::fwrite(other_.data(), 1, other_.size(), err_);
		std::fflush(err_);
		other_.clear();
	}
}

void ProgressLine::erase()
{
	if (shown_) {
		std::fputs("\r\033[K", err_);
		shown_ = false;
	}
}

void ProgressLine::clear()
{
	erase();
	// An unfinished line has no newline to trigger its output in other(), so it would be lost
	// without this.
	if (!other_.empty()) {
		std::fwrite(other_.data(), 1, other_.size(), err_);
		other_.clear();
	}
	std::fflush(err_);
}

} // namespace vb
