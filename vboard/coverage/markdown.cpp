// coverage.md: the summary table, the fault classes, and the known escapes, losses of data and
// healthy controls// with their reasons, for the documentation.
#include <map>

#include "coverage/fault_classes.h"
#include "coverage/outputs.h"
#include "report/reports.h"

namespace vb::coverage {

std::string markdown_cell(std::string S)
{
	for (char &Ch : S) {
		Ch = Ch == '|' ? '/' : (Ch == '\n' || Ch == '\r') ? ' ' : Ch;
	}
	return S;
}

namespace {

bool escaped(const FaultRecord &R) { return R.run.outcome == Outcome::Escaped; }
bool control(const FaultRecord &R) { return R.control >= 0; }
bool false_alarm(const FaultRecord &R) { return R.run.outcome == Outcome::FalseAlarm; }

// Runs of one kind that a campaign names with a reason: escapes, losses of data, and healthy
// controls; and those of the kind that fail the campaign (no entry covers them, or a control
// failed).
struct Accepted {
	const char *title, *intro;
	const char *one, *many;                    // the run of that kind, one and many
	const char *unaccepted_title, *unaccepted; // the runs that fail the campaign
	std::vector<KnownInfo> FamilyInfo::*entries;
	int FaultRecord::*entry;
	bool (*is)(const FaultRecord &);
	bool (*fails)(const FaultRecord &);
};

constexpr Accepted kEscapes{"Known escapes",
			    "Each accepted escape, with the faults it covers and what in the test lets them through.",
			    "escape",
			    "escapes",
			    "Escapes not accepted",
			    "faults escaped that no known escape covers",
			    &FamilyInfo::known,
			    &FaultRecord::known,
			    escaped,
			    unknown_escape};
constexpr Accepted kLosses{"Known losses",
			   "Each accepted loss of the flash's data by a fault the test detects, with the faults it covers and why "
			   "the test cannot keep the data.",
			   "loss",
			   "losses",
			   "Losses not accepted",
			   "faults were detected with the flash's data lost that no known loss covers",
			   &FamilyInfo::lost,
			   &FaultRecord::lost,
			   data_lost,
			   unknown_loss};
constexpr Accepted kControls{"Healthy controls",
			     "The settings of a family's grid that are no faults, which must pass, with why each is healthy.",
			     "control",
			     "controls",
			     "False alarms",
			     "healthy controls failed",
			     &FamilyInfo::controls,
			     &FaultRecord::control,
			     control,
			     false_alarm};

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
			Unaccepted += A.fails(R) ? 1 : 0;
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
			std::fprintf(Out, "- **%s**%s%s (%zu %s): %s\n", markdown_cell(F.name).c_str(), List[k].match.empty() ? "" : ", ",
				     markdown_cell(List[k].match).c_str(), N, N == 1 ? A.one : A.many, markdown_cell(List[k].reason).c_str());
		}
	}
	if (Unaccepted == 0) {
		return;
	}
	std::fprintf(Out, "\n### %s\n\n%zu %s:\n\n", A.unaccepted_title, Unaccepted, A.unaccepted);
	for (const FaultRecord &R : C.faults) {
		if (A.is(R) && A.fails(R)) {
			std::fprintf(Out, "- %s: %s\n", markdown_cell(C.families[R.family].name).c_str(), markdown_cell(parameters_text(C, R)).c_str());
		}
	}
}

} // namespace

void write_markdown(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	const std::string WithControls = T.back().controls == 0 ? "" : " and " + std::to_string(T.back().controls) + " healthy controls";
	std::fprintf(Out, "%zu faults%s in %zu families (campaign `%s`, on %s).\n\n", T.back().faults, WithControls.c_str(), C.families.size(),
		     C.campaign.c_str(), engine_text(C).c_str());
	std::fputs("| family | what | faults | detected | detected, data lost (known) | detected, data lost (not known) | stopped | "
		   "escaped (known) | escaped (not known) | errors | healthy controls | false alarms | end check failed |\n"
		   "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
		   Out);
	for (size_t f = 0; f <= C.families.size(); ++f) {
		const Tally &X = T[f];
		const bool Total = f == C.families.size();
		std::fprintf(Out, "| %s | %s | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu |\n",
			     Total ? "**all**" : markdown_cell(C.families[f].name).c_str(), Total ? "" : markdown_cell(C.families[f].title).c_str(), X.faults,
			     X.detected, X.lost_known, X.lost_unknown, X.stopped, X.known, X.unknown, X.error + X.timed_out, X.controls, X.false_alarms,
			     X.check_failed);
	}
	if (T.back().controls != 0) {
		std::fputs("\nHealthy controls are settings of a family's grid that are no faults: each must pass (one that fails is a false "
			   "alarm), and they are not counted among the faults.\n",
			   Out);
	}
	write_class_table_markdown(Out, C);
	write_accepted(Out, C, kEscapes);
	write_accepted(Out, C, kLosses);
	write_accepted(Out, C, kControls);
}

} // namespace vb::coverage
