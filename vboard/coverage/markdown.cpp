// coverage.md: the summary table, and the known escapes and losses of data with their reasons,
// for the documentation.
#include <map>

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

bool escaped(const FaultRecord &R) { return R.run.outcome == Outcome::Escaped; }

// Faults of one kind that a campaign accepts only with a reason: escapes, and losses of data.
struct Accepted {
	const char *title, *intro;
	const char *one, *many;                    // the fault of that kind, one and many
	const char *unaccepted_title, *unaccepted; // the faults no entry covers
	std::vector<KnownInfo> FamilyInfo::*entries;
	int FaultRecord::*entry;
	bool (*is)(const FaultRecord &);
};

constexpr Accepted kEscapes{"Known escapes",
			    "Each accepted escape, with the faults it covers and what in the test lets them through.",
			    "escape",
			    "escapes",
			    "Escapes not accepted",
			    "faults escaped that no known escape covers",
			    &FamilyInfo::known,
			    &FaultRecord::known,
			    escaped};
constexpr Accepted kLosses{"Known losses",
			   "Each accepted loss of the flash's data by a fault the test detects, with the faults it covers and why "
			   "the test cannot keep the data.",
			   "loss",
			   "losses",
			   "Losses not accepted",
			   "faults were detected with the flash's data lost that no known loss covers",
			   &FamilyInfo::lost,
			   &FaultRecord::lost,
			   data_lost};

// The entries of one kind with the faults each covers, then the faults no entry covers; nothing
// when the campaign has neither.
void write_accepted(std::FILE *Out, const Coverage &C, const Accepted &A)
{
	std::map<std::pair<size_t, int>, size_t> Count;
	size_t Entries = 0, Faults = 0, Unaccepted = 0;
	for (const FaultRecord &R : C.faults) {
		if (A.is(R)) {
			++Count[{R.family, R.*A.entry}];
			++Faults;
			Unaccepted += R.*A.entry < 0 ? 1 : 0;
		}
	}
	for (const FamilyInfo &F : C.families) {
		Entries += (F.*A.entries).size();
	}
	if (Entries == 0 && Faults == 0) {
		return;
	}
	std::fprintf(Out, "\n### %s\n\n%s\n\n", A.title, A.intro);
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		const std::vector<KnownInfo> &List = F.*A.entries;
		for (size_t k = 0; k < List.size(); ++k) {
			const size_t N = Count[{f, static_cast<int>(k)}];
			std::fprintf(Out, "- **%s**%s%s (%zu %s): %s\n", cell(F.name).c_str(), List[k].match.empty() ? "" : ", ",
				     cell(List[k].match).c_str(), N, N == 1 ? A.one : A.many, cell(List[k].reason).c_str());
		}
	}
	if (Unaccepted == 0) {
		return;
	}
	std::fprintf(Out, "\n### %s\n\n%zu %s:\n\n", A.unaccepted_title, Unaccepted, A.unaccepted);
	for (const FaultRecord &R : C.faults) {
		if (A.is(R) && R.*A.entry < 0) {
			const FamilyInfo &F = C.families[R.family];
			std::string Params;
			for (size_t i = 0; i < F.parameters.size(); ++i) {
				Params += (i ? ", " : "") + F.parameters[i] + " = " + R.labels[i];
			}
			std::fprintf(Out, "- %s: %s\n", cell(F.name).c_str(), cell(Params).c_str());
		}
	}
}

} // namespace

void write_markdown(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	std::fprintf(Out, "%zu faults in %zu families (campaign `%s`, on %s).\n\n", C.faults.size(), C.families.size(), C.campaign.c_str(),
		     engine_text(C).c_str());
	std::fputs("| family | what | faults | detected | detected, data lost (known) | detected, data lost (not known) | stopped | "
		   "escaped (known) | escaped (not known) | errors | end check failed |\n"
		   "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
		   Out);
	for (size_t f = 0; f <= C.families.size(); ++f) {
		const Tally &X = T[f];
		const bool Total = f == C.families.size();
		std::fprintf(Out, "| %s | %s | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu |\n",
			     Total ? "**all**" : cell(C.families[f].name).c_str(), Total ? "" : cell(C.families[f].title).c_str(), X.faults,
			     X.detected, X.lost_known, X.lost_unknown, X.stopped, X.known, X.unknown, X.error, X.check_failed);
	}
	write_accepted(Out, C, kEscapes);
	write_accepted(Out, C, kLosses);
}

} // namespace vb::coverage
