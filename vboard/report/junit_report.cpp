// The JUnit XML report: one test suite per batch, one test case per requested test. A failed
// test carries its console text in its failure; a test the run stopped in carries an error
// saying where the core stopped; a requested test that never ran is skipped. A run that
// stopped outside any test adds a suite of its own with that error, so CI sees it; the
// scenario's checks of the board at the end of the run are a suite of their own. Records
// read from a console capture have no times: their time attributes are left out.
#include <cstdio>

#include "escape.h"
#include "reports.h"

namespace vb {

namespace {

std::string attr_secs(u64 Ticks) { return format("%.6f", seconds(Ticks)); }

// The time attribute, or nothing when there is no time.
std::string time_attr(bool Timed, u64 Ticks) { return Timed ? " time=\"" + attr_secs(Ticks) + "\"" : ""; }

const char *tool_name(const RunSummary &S) { return S.capture ? "qmb512-report" : "qmb512-vboard"; }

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
std::string stop_message(const RunReport &R) { return R.what + format(" (at %.6f s)", seconds(R.end)); }

void test_case(std::FILE *Out, size_t Batch, const TestRecord &T, const RunSummary &S)
{
	const RunReport &R = S.report;
	const u64 Length = T.started ? T.end - T.start : 0;
	std::fprintf(Out, "    <testcase name=\"%s\" classname=\"%s.batch%zu\"%s", xml_escape(T.name).c_str(), tool_name(S),
		     Batch, time_attr(!S.capture, Length).c_str());
	switch (T.verdict) {
	case Verdict::Passed:
		std::fprintf(Out, ">\n      <system-out>%s</system-out>\n    </testcase>\n", xml_escape(T.console).c_str());
		return;
	case Verdict::Failed:
		std::fprintf(Out, ">\n      <failure message=\"%s\" type=\"FAILED\">%s</failure>\n    </testcase>\n",
			     xml_escape(T.name + " Test FAILED!!").c_str(), xml_escape(T.console).c_str());
		return;
	case Verdict::Stopped: {
		// A test cut off in a capture says why; otherwise the run's stop is the reason.
		const bool Cut = !T.cut_off.empty();
		std::fprintf(Out, ">\n      <error message=\"%s\" type=\"%s\">%s</error>\n    </testcase>\n",
			     xml_escape(Cut ? T.cut_off : stop_message(R)).c_str(),
			     xml_escape(to_string(Cut ? StopKind::CutOff : R.kind)).c_str(), xml_escape(T.console).c_str());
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
	const bool StrayStop = R.kind != StopKind::Finished && P.test == nullptr;
	Counts All;
	for (const BatchRecord &B : S.batches) {
		for (const TestRecord &T : B.tests) {
			All.add(T.verdict);
		}
	}
	if (StrayStop) {
		All.add(Verdict::Stopped);
	}
	Counts Checks;
	for (const CheckRecord &C : S.checks) {
		Checks.add(C.differs.empty() ? Verdict::Passed : Verdict::Failed);
		All.add(C.differs.empty() ? Verdict::Passed : Verdict::Failed);
	}
	std::fprintf(Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"%s\" %s%s>\n", tool_name(S),
		     All.attrs().c_str(), time_attr(Timed, R.end).c_str());
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const BatchRecord &B = S.batches[n];
		Counts C;
		for (const TestRecord &T : B.tests) {
			C.add(T.verdict);
		}
		const u64 End = B.batch.complete ? B.batch.done_at : R.end;
		std::fprintf(Out, "  <testsuite name=\"batch %zu: request %s\" %s%s>\n", n + 1, hex32(B.batch.request).c_str(),
			     C.attrs().c_str(), time_attr(Timed, End - B.batch.started_at).c_str());
		std::fprintf(Out, "    <properties>\n      <property name=\"request\" value=\"%s\"/>\n", hex32(B.batch.request).c_str());
		std::fprintf(Out, "      <property name=\"result\" value=\"%s\"/>\n", B.batch.complete ? hex32(B.batch.result).c_str() : "");
		if (Timed) {
			std::fprintf(Out, "      <property name=\"start\" value=\"%s\"/>\n", attr_secs(B.batch.started_at).c_str());
		}
		std::fputs("    </properties>\n", Out);
		for (const TestRecord &T : B.tests) {
			test_case(Out, n + 1, T, S);
		}
		std::fputs("  </testsuite>\n", Out);
	}
	if (StrayStop) {
		std::fprintf(Out, "  <testsuite name=\"run\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"%s\">\n",
			     attr_secs(R.end).c_str());
		std::fprintf(Out, "    <testcase name=\"run\" classname=\"qmb512-vboard\" time=\"%s\">\n", attr_secs(R.end).c_str());
		std::fprintf(Out, "      <error message=\"%s\" type=\"%s\"/>\n    </testcase>\n  </testsuite>\n",
			     xml_escape(stop_message(R)).c_str(), xml_escape(to_string(R.kind)).c_str());
	}
	if (!S.checks.empty()) {
		std::fprintf(Out, "  <testsuite name=\"checks\" %s time=\"0.000000\">\n", Checks.attrs().c_str());
		for (const CheckRecord &C : S.checks) {
			std::fprintf(Out, "    <testcase name=\"%s\" classname=\"qmb512-vboard.checks\" time=\"0.000000\"",
				     xml_escape(C.key).c_str());
			if (C.differs.empty()) {
				std::fputs("/>\n", Out);
			} else {
				std::fprintf(Out, ">\n      <failure message=\"%s\" type=\"differs\"/>\n    </testcase>\n",
					     xml_escape(C.differs).c_str());
			}
		}
		std::fputs("  </testsuite>\n", Out);
	}
	std::fputs("</testsuites>\n", Out);
}

} // namespace vb
