// coverage.md: the summary table and the escapes with their reasons, for the documentation.
#include <map>

#include "coverage/fault_classes.h"
#include "coverage/outputs.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

// Table cells hold no bars or line breaks of their own.
std::string cell(std::string S)
{
	for (char &Ch : S) {
		Ch = Ch == '|' ? '/' : (Ch == '\n' || Ch == '\r') ? ' ' : Ch;
	}
	return S;
}

} // namespace

void write_markdown(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	std::fprintf(Out, "%zu faults in %zu families (campaign `%s`, on %s).\n\n", C.faults.size(), C.families.size(), C.campaign.c_str(),
		     engine_text(C).c_str());
	std::fputs("| family | what | faults | detected | stopped | escaped (known) | escaped (not known) | errors | end check failed |\n"
		   "|---|---|---:|---:|---:|---:|---:|---:|---:|\n",
		   Out);
	for (size_t f = 0; f <= C.families.size(); ++f) {
		const Tally &X = T[f];
		const bool Total = f == C.families.size();
		std::fprintf(Out, "| %s | %s | %zu | %zu | %zu | %zu | %zu | %zu | %zu |\n", Total ? "**all**" : cell(C.families[f].name).c_str(),
			     Total ? "" : cell(C.families[f].title).c_str(), X.faults, X.detected, X.stopped, X.known, X.unknown, X.error,
			     X.check_failed);
	}
	write_class_table_markdown(Out, C);
	std::fputs("\n### Known escapes\n\nEach accepted escape, with the faults it covers and what in the test lets them through.\n\n", Out);
	std::map<std::pair<size_t, int>, size_t> Count;
	for (const FaultRecord &R : C.faults) {
		if (R.run.outcome == Outcome::Escaped) {
			++Count[{R.family, R.known}];
		}
	}
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		for (size_t k = 0; k < F.known.size(); ++k) {
			const size_t N = Count[{f, static_cast<int>(k)}];
			std::fprintf(Out, "- **%s**%s%s (%zu %s): %s\n", cell(F.name).c_str(), F.known[k].match.empty() ? "" : ", ",
				     cell(F.known[k].match).c_str(), N, N == 1 ? "escape" : "escapes", cell(F.known[k].reason).c_str());
		}
	}
	size_t Unknown = T.back().unknown;
	if (Unknown != 0) {
		std::fprintf(Out, "\n### Escapes not accepted\n\n%zu faults escaped that no known escape covers:\n\n", Unknown);
		for (const FaultRecord &R : C.faults) {
			if (unknown_escape(R)) {
				const FamilyInfo &F = C.families[R.family];
				std::string Params;
				for (size_t i = 0; i < F.parameters.size(); ++i) {
					Params += (i ? ", " : "") + F.parameters[i] + " = " + R.labels[i];
				}
				std::fprintf(Out, "- %s: %s\n", cell(F.name).c_str(), cell(Params).c_str());
			}
		}
	}
}

} // namespace vb::coverage
