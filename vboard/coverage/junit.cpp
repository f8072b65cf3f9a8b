// coverage-junit.xml: one test case per family, failing when the family has escapes or losses
// of data that the campaign does not accept, or healthy controls that failed (false alarms),
// in error when a run broke; its output names every fault after which the board had lost data.
#include "coverage/outputs.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

std::string params(const Coverage &C, const FaultRecord &R)
{
	return "fault " + std::to_string(R.number + 1) + ": " + parameters_text(C, R);
}

} // namespace

void write_junit_families(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	size_t Failing = 0, Broken = 0;
	for (size_t f = 0; f < C.families.size(); ++f) {
		Failing += fails(T[f]) ? 1 : 0;
		Broken += broken(T[f]) && !fails(T[f]) ? 1 : 0;
	}
	std::fprintf(Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" time=\"%.3f\">\n",
		     xml_escape(C.title).c_str(), C.families.size(), Failing, Broken, T.back().host_seconds);
	std::fprintf(Out, "  <testsuite name=\"coverage\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" time=\"%.3f\">\n", C.families.size(),
		     Failing, Broken, T.back().host_seconds);
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		const Tally &X = T[f];
		std::fprintf(Out, "    <testcase classname=\"coverage\" name=\"%s\" time=\"%.3f\">\n", xml_escape(F.name).c_str(), X.host_seconds);
		std::string Failed, Errors, Lost;
		for (const FaultRecord &R : C.faults) {
			if (R.family != f) {
				continue;
			}
			if (unknown_escape(R)) {
				Failed += params(C, R) + "\n" + R.scenario + "\n";
			} else if (unknown_loss(R)) {
				Failed += params(C, R) + ": data lost: " + R.run.check + "\n" + R.scenario + "\n";
			} else if (R.run.outcome == Outcome::FalseAlarm) {
				Failed += params(C, R) + ": a healthy control failed: " + (R.run.evidence.line.empty() ? R.run.stop : R.run.evidence.test + ": " + R.run.evidence.line) +
					  "\n" + R.scenario + "\n";
			} else if (R.run.outcome == Outcome::Error || R.run.outcome == Outcome::TimedOut) {
				Errors += params(C, R) + ": " + R.run.stop + "\n";
			}
			if (!R.run.check.empty()) {
				Lost += params(C, R) + ": the board lost data, after the run: " + R.run.check + "\n";
			}
		}
		if (!Failed.empty()) {
			std::string Message = X.unknown == 0 && X.lost_unknown == 0 ? ""
					      : X.lost_unknown == 0 ? format("%zu escapes the campaign does not accept", X.unknown)
					      : X.unknown == 0	    ? format("%zu losses of data the campaign does not accept", X.lost_unknown)
								    : format("%zu escapes and %zu losses of data the campaign does not accept", X.unknown, X.lost_unknown);
			Message += X.false_alarms != 0 ? (Message.empty() ? "" : "; ") + format("%zu false alarms", X.false_alarms) : "";
			std::fprintf(Out, "      <failure message=\"%s\">%s</failure>\n", xml_escape(Message).c_str(), xml_escape(Failed).c_str());
		} else if (X.error + X.timed_out != 0) {
			const std::string What = X.timed_out == 0 ? format("%zu runs broke", X.error)
								  : format("%zu runs broke, %zu timed out", X.error, X.timed_out);
			std::fprintf(Out, "      <error message=\"%s\">%s</error>\n", What.c_str(), xml_escape(Errors).c_str());
		}
		std::string Figures = figures_text(X);
		if (X.check_failed != 0) {
			Figures += format("; %zu runs lost the board's data:\n", X.check_failed) + Lost;
		}
		std::fprintf(Out, "      <system-out>%s</system-out>\n    </testcase>\n", xml_escape(Figures).c_str());
	}
	std::fputs("  </testsuite>\n</testsuites>\n", Out);
}

} // namespace vb::coverage
