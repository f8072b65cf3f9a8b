// coverage-junit.xml: one test case per family, failing when the family has escapes that the
// campaign does not accept, in error when a run broke.
#include "coverage/outputs.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

std::string params(const Coverage &C, const FaultRecord &R)
{
	const FamilyInfo &F = C.families[R.family];
	std::string Text = "fault " + std::to_string(R.number + 1) + ":";
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		Text += (i ? ", " : " ") + F.parameters[i] + " = " + R.labels[i];
	}
	return Text;
}

} // namespace

void write_junit_families(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	size_t Failing = 0, Broken = 0;
	for (size_t f = 0; f < C.families.size(); ++f) {
		Failing += T[f].unknown != 0 ? 1 : 0;
		Broken += T[f].error + T[f].timed_out != 0 && T[f].unknown == 0 ? 1 : 0;
	}
	std::fprintf(Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" time=\"%.3f\">\n",
		     xml_escape(C.title).c_str(), C.families.size(), Failing, Broken, T.back().host_seconds);
	std::fprintf(Out, "  <testsuite name=\"coverage\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" time=\"%.3f\">\n", C.families.size(),
		     Failing, Broken, T.back().host_seconds);
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		const Tally &X = T[f];
		std::fprintf(Out, "    <testcase classname=\"coverage\" name=\"%s\" time=\"%.3f\">\n", xml_escape(F.name).c_str(), X.host_seconds);
		std::string Unknown, Errors;
		for (const FaultRecord &R : C.faults) {
			if (R.family != f) {
				continue;
			}
			if (unknown_escape(R)) {
				Unknown += params(C, R) + "\n" + R.scenario + "\n";
			} else if (R.run.outcome == Outcome::Error || R.run.outcome == Outcome::TimedOut) {
				Errors += params(C, R) + ": " + R.run.stop + "\n";
			}
		}
		if (X.unknown != 0) {
			std::fprintf(Out, "      <failure message=\"%zu escapes the campaign does not accept\">%s</failure>\n", X.unknown,
				     xml_escape(Unknown).c_str());
		} else if (X.error + X.timed_out != 0) {
			const std::string What = X.timed_out == 0 ? format("%zu runs broke", X.error)
								  : format("%zu runs broke, %zu timed out", X.error, X.timed_out);
			std::fprintf(Out, "      <error message=\"%s\">%s</error>\n", What.c_str(), xml_escape(Errors).c_str());
		}
		std::fprintf(Out, "      <system-out>%s</system-out>\n    </testcase>\n",
			     xml_escape(format("%zu faults: %zu detected, %zu escaped (%zu known), %zu stopped, %zu errors", X.faults, X.detected,
					       X.known + X.unknown, X.known, X.stopped, X.error))
				     .c_str());
	}
	std::fputs("  </testsuite>\n</testsuites>\n", Out);
}

} // namespace vb::coverage
