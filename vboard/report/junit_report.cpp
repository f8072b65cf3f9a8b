// The JUnit XML report: one test suite for the run, named after the scenario (or the console
// capture), and in it one test case per requested test and batch, "batchN.Test". A failed test
// carries its console text in its failure; a test the run stopped in carries an error saying
// where the core stopped, one cut off in a capture an error saying why; a requested test that
// never ran is skipped. A run that stopped outside any test, or whose console could not be
// written, adds a test case "run" with that error, so CI sees it; a requested test that did
// not run because its request was not served (lost to a clearing write, replaced, never read)
// is a test case "requestN.Test" with an error saying why; each of the scenario's checks of
// the board at the end of the run is a test case "checks.KEY". A long console text is cut to
// its ends (see ConsoleBudget). Times are virtual seconds; records read from a console capture
// have none, and their time attributes are left out.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "escape.h"
#include "reports.h"

namespace vb {

namespace {

std::string attr_secs(u64 Ticks) { return format("%.6f", seconds(Ticks)); }

// The time attribute, or nothing when there is no time.
std::string time_attr(bool Timed, u64 Ticks) { return Timed ? " time=\"" + attr_secs(Ticks) + "\"" : ""; }

struct Counts {
	size_t tests = 0, failures = 0, errors = 0, skipped = 0;
	void add(Verdict V)
	{
		++tests;
		failures += V == Verdict::Failed;
		errors += V == Verdict::Stopped;
		skipped += V == Verdict::NotRun;
	}
	std::string attrs() const
	{
		return "tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
		       std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) + "\"";
	}
};

// The error of a stopped run: what stopped it, at what virtual time.
std::string stop_message(const RunSummary &S) { return end_reason(S) + format(" (at %.6f s)", seconds(S.report.end)); }

// "2024-05-01T12:00:00", in UTC (JUnit's timestamps carry no zone).
std::string timestamp(s64 Seconds)
{
	const std::time_t At = static_cast<std::time_t>(Seconds);
	std::tm Utc{};
	char Text[32] = "1970-01-01T00:00:00";
	if (::gmtime_r(&At, &Utc) != nullptr) {
		std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S", &Utc);
	}
	return Text;
}

void property(std::FILE *Out, const std::string &Name, const std::string &Value)
{
	std::fprintf(Out, "      <property name=\"%s\" value=\"%s\"/>\n", xml_escape(Name).c_str(), xml_escape(Value).c_str());
}

// What the report keeps of the tests' console texts, so that it stays within what CI servers
// take (GitLab, for one, refuses a JUnit file past 30 MB): each test's text at most kTestText
// bytes as written (escaped), the whole report's at most kReportText; a test past that budget
// still keeps kLeastText. A text too long keeps its first three quarters and its last quarter
// (the verdict line), and a line where the rest was says how many bytes were left out. A
// record that kept only a long text's ends (TestRecord::console_left_out) gives the same.
class ConsoleBudget {
public:
	static constexpr size_t kTestText = 1U << 20;
	static constexpr size_t kReportText = 16U << 20;
	static constexpr size_t kLeastText = 16U << 10;
	static_assert(kTestText / 4 * 3 == kEndsHead && kTestText / 4 == kEndsTail, "a record's ends are all a test's text may show");

	explicit ConsoleBudget(std::string Tool) : tool_(std::move(Tool)) {}

	// The test's text, escaped, within its share of the budget.
	std::string text(const TestRecord &T)
	{
		const std::string &Kept = T.console;
		const size_t Size = Kept.size() + T.console_left_out;
		const size_t Share = std::max(kLeastText, std::min(kTestText, left_));
		// Bytes left out make the text longer than any share: each byte is at least one escaped.
		size_t Whole = T.console_left_out;
		for (const char C : Kept) {
			Whole += xml_escaped_size(C);
		}
		if (Whole <= Share) {
			left_ -= std::min(left_, Whole);
			return xml_escape(Kept);
		}
		size_t Head = 0, Tail = 0;
		for (size_t Room = Share / 4 * 3; Head < Kept.size() && xml_escaped_size(Kept[Head]) <= Room; ++Head) {
			Room -= xml_escaped_size(Kept[Head]);
		}
		for (size_t Room = Share / 4; Tail < Kept.size() - Head && xml_escaped_size(Kept[Kept.size() - 1 - Tail]) <= Room; ++Tail) {
			Room -= xml_escaped_size(Kept[Kept.size() - 1 - Tail]);
		}
		left_ -= std::min(left_, Share);
		const std::string Gap = "\r\n[" + tool_ + ": " + std::to_string(Size - Head - Tail) +
					" bytes of this test's text left out of this report]\r\n";
		return xml_escape(std::string_view(Kept).substr(0, Head)) + xml_escape(Gap) +
		       xml_escape(std::string_view(Kept).substr(Kept.size() - Tail));
	}

private:
	std::string tool_;
	size_t left_ = kReportText;
};

void test_case(std::FILE *Out, const std::string &Suite, size_t Batch, const TestRecord &T, const RunSummary &S, ConsoleBudget &Budget)
{
	const RunReport &R = S.report;
	const u64 Length = T.started ? T.end - T.start : 0;
	std::fprintf(Out, "    <testcase name=\"%s\" classname=\"%s\"%s", xml_escape("batch" + std::to_string(Batch) + "." + T.name).c_str(),
		     xml_escape(Suite).c_str(), time_attr(!S.capture, Length).c_str());
	switch (T.verdict) {
	case Verdict::Passed:
		std::fprintf(Out, ">\n      <system-out>%s</system-out>\n    </testcase>\n", Budget.text(T).c_str());
		return;
	case Verdict::Failed:
		std::fprintf(Out, ">\n      <failure message=\"%s\" type=\"FAILED\">%s</failure>\n    </testcase>\n",
			     xml_escape(T.name + " Test FAILED!!").c_str(), Budget.text(T).c_str());
		return;
	case Verdict::Stopped: {
		// A test cut off in a capture says why; otherwise the run's stop is the reason.
		const bool Cut = !T.cut_off.empty();
		std::fprintf(Out, ">\n      <error message=\"%s\" type=\"%s\">%s</error>\n    </testcase>\n",
			     xml_escape(Cut ? T.cut_off : stop_message(S)).c_str(),
			     xml_escape(to_string(Cut ? StopKind::CutOff : R.kind)).c_str(), Budget.text(T).c_str());
		return;
	}
	case Verdict::NotRun:
		std::fprintf(Out, ">\n      <skipped message=\"not run\"/>\n    </testcase>\n");
		return;
	}
}

} // namespace

void write_junit(std::FILE *Out, const RunSummary &S)
{
	const RunReport &R = S.report;
	const bool Timed = !S.capture;
	const StopPlace P = stop_place(S);
	// A test case of the run itself: for a stop outside every test, and for a console that
	// could not be written, which CI must see as it sees the exit status.
	const bool StrayStop = R.kind != StopKind::Finished && P.test == nullptr;
	const bool RunCase = StrayStop || !S.console_lost.empty();
	const std::string Suite = suite_name(S);
	Counts All;
	for (const BatchRecord &B : S.batches) {
		for (const TestRecord &T : B.tests) {
			All.add(T.verdict);
		}
	}
	if (RunCase) {
		All.add(Verdict::Stopped);
	}
	for (size_t i = 0; i < S.unserved.size(); ++i) {
		All.add(Verdict::Stopped);
	}
	for (const CheckRecord &C : S.checks) {
		All.add(C.differs.empty() ? Verdict::Passed : Verdict::Failed);
	}
	const std::string Time = time_attr(Timed, R.end);
	std::fprintf(Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"%s\" %s%s>\n",
		     xml_escape(S.origin.tool).c_str(), All.attrs().c_str(), Time.c_str());
	std::fprintf(Out, "  <testsuite name=\"%s\" %s%s timestamp=\"%s\" hostname=\"%s\">\n    <properties>\n",
		     xml_escape(Suite).c_str(), All.attrs().c_str(), Time.c_str(), timestamp(S.origin.started).c_str(),
		     xml_escape(S.origin.host).c_str());
	property(Out, "tool", S.origin.tool);
	property(Out, "version", S.origin.version);
	if (S.capture ? !S.capture->empty() : !S.scenario.empty()) {
		property(Out, S.capture ? "capture" : "scenario", S.capture ? *S.capture : S.scenario);
	}
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const Batch &B = S.batches[n].batch;
		const std::string Prefix = "batch" + std::to_string(n + 1) + ".";
		property(Out, Prefix + "request", hex32(B.request));
		property(Out, Prefix + "result", B.complete ? hex32(B.result) : "");
		if (Timed) {
			property(Out, Prefix + "start", attr_secs(B.started_at));
			property(Out, Prefix + "end", attr_secs(B.complete ? B.done_at : R.end));
		}
	}
	std::fputs("    </properties>\n", Out);
	ConsoleBudget Budget(S.origin.tool);
	for (size_t n = 0; n < S.batches.size(); ++n) {
		for (const TestRecord &T : S.batches[n].tests) {
			test_case(Out, Suite, n + 1, T, S, Budget);
		}
	}
	if (RunCase) {
		std::fprintf(Out, "    <testcase name=\"run\" classname=\"%s\"%s>\n", xml_escape(Suite).c_str(), Time.c_str());
		std::fprintf(Out, "      <error message=\"%s\" type=\"%s\"/>\n    </testcase>\n", xml_escape(stop_message(S)).c_str(),
			     StrayStop ? xml_escape(to_string(R.kind)).c_str() : "console");
	}
	for (const UnservedTest &T : S.unserved) {
		const RequestRecord &Q = R.requests[T.request];
		std::fprintf(Out, "    <testcase name=\"%s\" classname=\"%s\"%s>\n",
			     xml_escape("request" + std::to_string(T.request + 1) + "." + T.name).c_str(), xml_escape(Suite).c_str(),
			     time_attr(Timed, 0).c_str());
		std::fprintf(Out, "      <error message=\"%s\" type=\"%s\"/>\n    </testcase>\n",
			     xml_escape(format("did not run: request %s written at %.6f s, ", hex32(Q.mask).c_str(), seconds(Q.written_at)) +
					fate_text(Q))
				     .c_str(),
			     xml_escape(to_string(Q.fate)).c_str());
	}
	for (const CheckRecord &C : S.checks) {
		std::fprintf(Out, "    <testcase name=\"%s\" classname=\"%s\"%s", xml_escape("checks." + C.key).c_str(),
			     xml_escape(Suite).c_str(), time_attr(Timed, 0).c_str());
		if (C.differs.empty()) {
			std::fputs("/>\n", Out);
		} else {
			std::fprintf(Out, ">\n      <failure message=\"%s\" type=\"differs\"/>\n    </testcase>\n",
				     xml_escape(C.differs).c_str());
		}
	}
	std::fputs("  </testsuite>\n</testsuites>\n", Out);
}

} // namespace vb
