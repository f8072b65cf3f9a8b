/*
 * Words the facts of a finished run for the reports: its name, where and why it stopped, the
 * tests' verdicts and the fate of each request. These functions only read the summary and its
 * records. report_origin instead asks the host, the clock and the environment. The numbers in the
 * texts go through format.
 */
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/version.h"
#include "reports.h"

namespace vb {

StopPlace stop_place(const RunSummary &S)
{
	StopPlace P;
	// A stop after the last batch completed keeps batch 0 and a null test, and write_junit then
	// adds its test case "run".
	if (S.report.kind == StopKind::Finished || S.batches.empty() || S.batches.back().batch.complete) {
		return P;
	}
	P.batch = S.batches.size();
	for (const TestRecord &T : S.batches.back().tests) {
		if (T.verdict == Verdict::Stopped) {
			// Points into the summary's own batches, so it is valid only as long as they are.
			P.test = &T;
		}
	}
	return P;
}

std::string suite_name(const RunSummary &S)
{
	const std::string &Path = S.capture ? *S.capture : S.scenario;
	if (Path.empty()) {
		return S.capture ? "standard input" : "command line";
	}
	// A search back from position 0 can match only there, so this tests the prefix. The cuts below
	// would shorten "tcp:a.b:7" to "tcp:a".
	if (S.capture && Path.rfind("tcp:", 0) == 0) {
		return Path; // a networked serial server's port, read live
	}
	const size_t Slash = Path.rfind('/');
	const std::string File = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
	const size_t Dot = File.rfind('.');
	// "runs/a.b.txt" gives "a.b"; a leading dot is kept, as cutting there would leave no name.
	return Dot == std::string::npos || Dot == 0 ? File : File.substr(0, Dot);
}

std::string end_reason(const RunSummary &S)
{
	return S.console_lost.empty() ? S.report.what : S.report.what + "; the console is not whole: " + S.console_lost;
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

std::string fate_text(const RequestRecord &R)
{
	switch (R.fate) {
	case RequestFate::Lost:
		// R.batch counts from 0, so 1 is worded "batch 2".
		return format("lost: batch %zu's clearing write replaced it at %.6f s", R.batch + 1, seconds(R.fate_at));
	case RequestFate::Replaced:
		return format("replaced by the next request at %.6f s before the runner read it", seconds(R.fate_at));
	case RequestFate::Pending: return "not complete: the runner never read it";
	case RequestFate::Idle:
		return format("asks for no test: the runner read it at %.6f s and ran no batch", seconds(R.fate_at));
	case RequestFate::Served: break;
	}
	return "";
}

std::vector<std::string> unserved_names(const RunSummary &S, size_t Request)
{
	std::vector<std::string> Names;
	for (const UnservedTest &T : S.unserved) {
		if (T.request == Request) {
			Names.push_back(T.name);
		}
	}
	return Names;
}

ReportOrigin report_origin(std::string Tool)
{
	ReportOrigin O;
	O.tool = std::move(Tool);
	O.version = version();
	// The zeroed last byte, never passed to gethostname, ends even a truncated name.
	char Host[HOST_NAME_MAX + 1] = {};
	if (::gethostname(Host, sizeof Host - 1) == 0) {
		O.host = Host;
	}
	O.started = static_cast<s64>(std::time(nullptr));
	if (const char *Fixed = std::getenv("SOURCE_DATE_EPOCH")) {
		const char *Last = Fixed + std::strlen(Fixed);
		s64 Value = 0;
		const auto [End, Error] = std::from_chars(Fixed, Last, Value);
		// "12x", a negative number or one out of range leaves the clock's time in place.
		if (Fixed != Last && Error == std::errc() && End == Last && Value >= 0) {
			O.started = Value;
		}
	}
	return O;
}

std::string format(const char *Fmt, ...)
{
	va_list Args;
	va_start(Args, Fmt);
	va_list Again;
	// Measuring uses up Args, so the writing pass needs its own copy.
	va_copy(Again, Args);
	const int Length = std::vsnprintf(nullptr, 0, Fmt, Args);
	va_end(Args);
	std::string Text(static_cast<size_t>(Length > 0 ? Length : 0), '\0');
	// The extra byte is the string's own terminator: "0x0000001F" has size 10 and needs 11.
	std::vsnprintf(Text.data(), Text.size() + 1, Fmt, Again);
	va_end(Again);
	return Text;
}

std::string hex32(u32 Value) { return format("0x%08X", Value); }

std::string hex64(u64 Value) { return format("0x%llX", static_cast<unsigned long long>(Value)); }

} // namespace vb
