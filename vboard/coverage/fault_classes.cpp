#include "coverage/fault_classes.h"

#include <algorithm>
#include <map>

#include "coverage/outputs.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

constexpr FaultClass kClasses[] = {
	{"stuck-at", "Stuck-at (SAF): bits that read one level whatever is written, dead words",
	 "MATS+ (5n) and March C- (10n) detect every SAF [1, 2]."},
	{"transition", "Transition (TF): bits that cannot go 0 to 1, or 1 to 0",
	 "March C- detects every TF [2]; MATS+ never reads its last writes, of 0, and misses the falling ones [1]."},
	{"coupling-disturb", "Write-disturb coupling: every write to the aggressor word inverts victim bits",
	 "Outside the classic CF set of [1, 2]; disturb faults of this kind are among the realistic faults of [3]."},
	{"coupling-inversion", "Inversion coupling (CFin): a transition of an aggressor bit inverts victim bits",
	 "March C- detects every unlinked CFin between two cells [2]; between bits of one word it needs data backgrounds [4, 5]."},
	{"coupling-idempotent", "Idempotent coupling (CFid): a transition of an aggressor bit sets victim bits",
	 "March C- detects every unlinked CFid between two cells [2]; between bits of one word it needs data backgrounds [4, 5]."},
	{"coupling-state", "State coupling (CFst): victim bits held at a level while an aggressor bit holds one",
	 "March C- detects every unlinked CFst between two cells [2]; between bits of one word it needs data backgrounds [4, 5]."},
	{"address-decoder", "Address decoder (AF): an address with no cell, a cell with no address, several cells, several addresses",
	 "MATS+ and March C- detect every AF [1, 2]."},
	{"address-lines", "Address lines: shorted (wired AND or OR) or stuck, as AFs of every address they touch",
	 "Shows as AFs, which MATS+ and March C- detect [1, 2], wherever the lines change an address inside the range tested."},
	{"data-lines", "Data lines shorted (wired AND or OR): two bits of every word",
	 "A fault between bits of one word: March C- with solid data (all 0, all 1) never makes the two bits differ; it takes data backgrounds [4, 5]."},
	{"byte-lanes", "Byte-lane write strobes: dead or stuck",
	 "Not a cell fault model of [1, 2]: a word-wide march writes every lane at once, so it meets a dead strobe and never a stuck one."},
	{"retention", "Data retention (DRF): bits that lose their level a time after the last write",
	 "March tests find a DRF only with delay elements, waits of the retention time before reads [1]; without them only cells that decay within the test's own pace."},
	{"read-disturb", "Read disturb: a read that inverts the bits it reads, or a neighbour's",
	 "March C- reads each cell once per element and checks it: it meets a read that gives the flipped bits; a deceptive one, whose flip shows only at the next read, needs two reads in a row (the fault models: [3])."},
	{"neighbourhood", "Neighbourhood pattern sensitivity (active NPSF): a bit that inverts when its four neighbours come to hold a pattern",
	 "March tests detect only part of the NPSFs; complete tests are built for them [1]; [6] bounds what one run of March C- covers."},
	{"intermittent", "Intermittent: a stuck level on a share of the reads",
	 "No single run of a deterministic test is sure to meet an intermittent fault; repeated runs raise the chance."},
	{"linked", "Several faults at once (linked faults)",
	 "March C- is proven for unlinked faults; linked faults may mask one another, which tests such as March LR target [3]."},
};

constexpr const char *kReferences[] = {
	"A. J. van de Goor, Testing Semiconductor Memories: Theory and Practice, John Wiley & Sons, 1991.",
	"A. J. van de Goor, \"Using March Tests to Test SRAMs\", IEEE Design & Test of Computers 10(1), 1993, pp. 8-14.",
	"A. J. van de Goor, G. N. Gaydadjiev, V. N. Mikitjuk, V. G. Yarmolik, \"March LR: A Test for Realistic Linked Faults\", "
	"14th IEEE VLSI Test Symposium, 1996.",
	"I. B. S. Tlili, A. J. van de Goor, \"A Systematic Method for Modifying March Tests for Bit-Oriented Memories into Tests for "
	"Word-Oriented Memories\", IEEE Transactions on Computers 52(10), 2003, pp. 1320-1331.",
	"S. Hamdioui, A. J. van de Goor, M. Rodgers, \"Detecting Intra-Word Faults in Word-Oriented Memories\", 21st IEEE VLSI Test "
	"Symposium, 2003.",
	"\"Construction and application of march tests for pattern sensitive memory faults detection\", Informatika 18(1), 2021, "
	"pp. 25-42, doi:10.37661/1816-0301-2021-18-1-25-42.",
};

} // namespace

std::span<const FaultClass> fault_classes() { return kClasses; }

std::span<const char *const> class_references() { return kReferences; }

const FaultClass *find_fault_class(std::string_view Tag)
{
	for (const FaultClass &C : fault_classes()) {
		if (Tag == C.tag) {
			return &C;
		}
	}
	return nullptr;
}

std::string fault_class_list()
{
	std::string List;
	for (const FaultClass &C : fault_classes()) {
		List += (List.empty() ? "\"" : ", \"") + std::string(C.tag) + "\"";
	}
	return List;
}

std::vector<ClassRow> class_rows(const Coverage &C)
{
	std::map<std::string, ClassRow> ByTag;
	std::map<std::string, std::map<std::pair<size_t, std::string>, size_t>> Reasons; // by tag: (family, reason) -> faults
	std::map<std::string, std::map<std::string, size_t>> Stages;
	for (const FaultRecord &R : C.faults) {
		const FamilyInfo &F = C.families.at(R.family);
		const FaultClass *Class = find_fault_class(F.fault_class);
		if (Class == nullptr || R.control >= 0) { // a healthy control is no fault of the class
			continue;
		}
		ClassRow &Row = ByTag[Class->tag];
		Row.cls = Class;
		++Row.faults;
		const bool March = march_c_detects(R);
		Row.march_c += March ? 1 : 0;
		switch (R.run.outcome) {
		case Outcome::Detected:
			++Row.detected;
			++Stages[Class->tag][R.run.evidence.stage];
			break;
		case Outcome::Escaped:
			++Row.escaped;
			if (March) {
				++Row.march_c_only;
				const std::string Why = R.known >= 0 ? F.known[static_cast<size_t>(R.known)].reason : "not a known escape";
				++Reasons[Class->tag][{R.family, Why}];
			}
			break;
		case Outcome::Stopped: ++Row.stopped; break;
		case Outcome::Error:
		case Outcome::TimedOut:
		case Outcome::ControlPassed:
		case Outcome::FalseAlarm: ++Row.errors; break;
		}
		if (!March && (R.run.outcome == Outcome::Detected || R.run.outcome == Outcome::Stopped)) {
			++Row.here_only;
		}
	}
	std::vector<ClassRow> Rows;
	for (const FaultClass &Class : fault_classes()) {
		const auto It = ByTag.find(Class.tag);
		if (It == ByTag.end()) {
			continue;
		}
		ClassRow Row = It->second;
		for (const auto &[Stage, Count] : Stages[Class.tag]) {
			Row.stages.emplace_back(Stage, Count);
		}
		std::stable_sort(Row.stages.begin(), Row.stages.end(), [](const auto &A, const auto &B) { return A.second > B.second; });
		for (const auto &[Key, Count] : Reasons[Class.tag]) {
			Row.reasons.push_back(ClassRow::Reason{C.families[Key.first].name, Key.second, Count});
		}
		Rows.push_back(std::move(Row));
	}
	return Rows;
}

namespace {

std::string stages_text(const ClassRow &R)
{
	std::string Text;
	for (const auto &[Stage, Count] : R.stages) {
		Text += (Text.empty() ? "" : ", ") + Stage + " (" + std::to_string(Count) + ")";
	}
	return Text.empty() ? "-" : Text;
}

constexpr const char *kIntro =
	"Each DRAM family is tagged with the fault class of the memory-test literature it belongs to. March C- "
	"{any(w0); up(r0,w1); up(r1,w0); down(r0,w1); down(r1,w0); any(r0)} (up and down: in ascending and descending address "
	"order; any: either, here ascending) is run over the tested range, 0xF0000 to 0x7FFFFC, with the caches off and "
	"solid data (a word of 0s, a word of 1s), on the same faults by a model in the tests: its column counts the faults it "
	"detects, the families' March C- escapes name the others and why.";

} // namespace

void write_class_table_html(std::FILE *Out, const Coverage &C)
{
	const std::vector<ClassRow> Rows = class_rows(C);
	if (Rows.empty()) {
		std::fputs("<p>No family of the campaign names a fault class.</p>\n", Out);
		return;
	}
	std::fprintf(Out, "<p>%s</p>\n<table class=\"classes\">\n", xml_escape(kIntro).c_str());
	std::fputs("<tr><th>fault class</th><th>faults</th><th>detected</th><th>escaped</th><th>stopped</th><th>which stage catches them</th>"
		   "<th>March C- over the tested range</th><th>escaped here, detected by March C-</th><th>detected here, missed by March C-</th>"
		   "<th>what the classic march tests detect</th></tr>\n",
		   Out);
	for (const ClassRow &R : Rows) {
		std::fprintf(Out, "<tr><td>%s</td><td>%zu</td><td>%zu</td><td>%zu</td><td>%zu</td><td>%s</td><td>%zu of %zu</td><td%s>%zu</td><td>%zu</td><td>%s</td></tr>\n",
			     xml_escape(R.cls->name).c_str(), R.faults, R.detected, R.escaped, R.stopped, xml_escape(stages_text(R)).c_str(),
			     R.march_c, R.faults, R.march_c_only != 0 ? " class=\"less\"" : "", R.march_c_only, R.here_only,
			     xml_escape(R.cls->literature).c_str());
	}
	std::fputs("</table>\n<h3>Where this test detects less than March C-</h3>\n<ul class=\"less\">\n", Out);
	for (const ClassRow &R : Rows) {
		for (const ClassRow::Reason &Why : R.reasons) {
			std::fprintf(Out, "<li>%s, %s (%zu): %s</li>\n", xml_escape(R.cls->tag).c_str(), xml_escape(Why.family).c_str(), Why.faults,
				     xml_escape(Why.reason).c_str());
		}
	}
	std::fputs("</ul>\n<ol class=\"references\">\n", Out);
	for (const char *Ref : class_references()) {
		std::fprintf(Out, "<li>%s</li>\n", xml_escape(Ref).c_str());
	}
	std::fputs("</ol>\n", Out);
}

void write_class_table_markdown(std::FILE *Out, const Coverage &C)
{
	const std::vector<ClassRow> Rows = class_rows(C);
	if (Rows.empty()) {
		return;
	}
	std::fprintf(Out, "\n### Fault classes\n\n%s\n\n", kIntro);
	std::fputs("| fault class | faults | detected | escaped | stopped | which stage catches them | March C- over the tested range | "
		   "escaped here, detected by March C- | detected here, missed by March C- | what the classic march tests detect |\n"
		   "|---|---:|---:|---:|---:|---|---:|---:|---:|---|\n",
		   Out);
	for (const ClassRow &R : Rows) {
		std::fprintf(Out, "| %s | %zu | %zu | %zu | %zu | %s | %zu of %zu | %zu | %zu | %s |\n", markdown_cell(R.cls->name).c_str(), R.faults,
			     R.detected, R.escaped, R.stopped, markdown_cell(stages_text(R)).c_str(), R.march_c, R.faults, R.march_c_only, R.here_only,
			     markdown_cell(R.cls->literature).c_str());
	}
	std::fputs("\n#### Where this test detects less than March C-\n\nThe faults of each class that March C- detects and this test "
		   "lets through, by the known escape that accepts them.\n\n",
		   Out);
	for (const ClassRow &R : Rows) {
		for (const ClassRow::Reason &Why : R.reasons) {
			std::fprintf(Out, "- **%s**, %s (%zu %s): %s\n", R.cls->tag, markdown_cell(Why.family).c_str(), Why.faults,
				     Why.faults == 1 ? "fault" : "faults", markdown_cell(Why.reason).c_str());
		}
	}
	std::fputs("\n#### References\n\n", Out);
	for (size_t i = 0; i < class_references().size(); ++i) {
		std::fprintf(Out, "%zu. %s\n", i + 1, class_references()[i]);
	}
}

std::string class_table_json(const Coverage &C)
{
	std::string Out = "[";
	bool First = true;
	for (const ClassRow &R : class_rows(C)) {
		Out += First ? "\n    " : ",\n    ";
		First = false;
		Out += format("{\"class\": %s, \"name\": %s, \"faults\": %zu, \"detected\": %zu, \"escaped\": %zu, \"stopped\": %zu, \"error\": %zu, ",
			      json_string(R.cls->tag).c_str(), json_string(R.cls->name).c_str(), R.faults, R.detected, R.escaped, R.stopped,
			      R.errors);
		Out += "\"stages\": {";
		for (size_t i = 0; i < R.stages.size(); ++i) {
			Out += (i ? ", " : "") + json_string(R.stages[i].first) + ": " + std::to_string(R.stages[i].second);
		}
		Out += format("}, \"march_c_detected\": %zu, \"escaped_detected_by_march_c\": %zu, \"detected_missed_by_march_c\": %zu, ",
			      R.march_c, R.march_c_only, R.here_only);
		Out += "\"literature\": " + json_string(R.cls->literature) + "}";
	}
	return Out + (First ? "]" : "\n  ]");
}

} // namespace vb::coverage
