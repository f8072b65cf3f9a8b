#include <cstdarg>
#include <cstdio>

#include "reports.h"

namespace vb {

StopPlace stop_place(const RunSummary &S)
{
	StopPlace P;
	if (S.report.kind == StopKind::Finished || S.batches.empty() || S.batches.back().batch.complete) {
		return P;
	}
	P.batch = S.batches.size();
	for (const TestRecord &T : S.batches.back().tests) {
		if (T.verdict == Verdict::Stopped) {
			P.test = &T;
		}
	}
	return P;
}

std::string verdict_list(const BatchRecord &B)
{
	std::string Text;
	for (const TestRecord &T : B.tests) {
		Text += Text.empty() ? "" : ", ";
		Text += T.name + " " + (T.verdict == Verdict::Failed ? "FAILED" : to_string(T.verdict));
	}
	return Text.empty() ? "no test requested" : Text;
}

std::string format(const char *Fmt, ...)
{
	va_list Args;
	va_start(Args, Fmt);
	va_list Again;
	va_copy(Again, Args);
	const int Length = std::vsnprintf(nullptr, 0, Fmt, Args);
	va_end(Args);
	std::string Text(static_cast<size_t>(Length > 0 ? Length : 0), '\0');
	std::vsnprintf(Text.data(), Text.size() + 1, Fmt, Again);
	va_end(Again);
	return Text;
}

std::string hex32(u32 Value) { return format("0x%08X", Value); }

std::string hex64(u64 Value) { return format("0x%llX", static_cast<unsigned long long>(Value)); }

} // namespace vb
