#include "progress.h"

#include <unistd.h>

#include "reports.h"

namespace vb {

bool ProgressLine::wanted(std::FILE *Out, std::FILE *Err)
{
	return ::isatty(::fileno(Err)) == 1 && ::isatty(::fileno(Out)) != 1;
}

std::string progress_text(size_t Number, const BatchRecord &B)
{
	size_t Done = 0;
	const TestRecord *Running = nullptr;
	for (const TestRecord &T : B.tests) {
		if (T.started) {
			++Done;
			Running = &T;
		}
	}
	std::string Text = "batch " + std::to_string(Number) + ", request " + hex32(B.batch.request);
	if (B.batch.complete) {
		Text += ": done";
	} else if (Running != nullptr) {
		Text += ": " + Running->name + " (" + std::to_string(Done) + " of " + std::to_string(B.tests.size()) + ")";
	}
	return Text;
}

void ProgressLine::show(size_t Number, const BatchRecord &B, u64 Now)
{
	if (!on_) {
		return;
	}
	std::fprintf(err_, "\r\033[Kqmb512-vboard: %s at %.2f s", progress_text(Number, B).c_str(), seconds(Now));
	std::fflush(err_);
	shown_ = true;
}

void ProgressLine::clear()
{
	if (shown_) {
		std::fputs("\r\033[K", err_);
		std::fflush(err_);
		shown_ = false;
	}
}

} // namespace vb
