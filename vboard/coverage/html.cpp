// coverage.html: one page, styles and pictures inline, nothing fetched. Its sections come in
// the order of kSections, each written by a function of its own, so that a section is added
// with a row there: the verdict and what fails the campaign, the families by outcome, two
// charts, a matrix (or a list) per family, and the known escapes and the known losses of the
// flash's data grouped by the reason that accepts them, each fault with the scenario that
// reproduces it.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "coverage/code_coverage.h"
#include "coverage/fault_classes.h"
#include "coverage/outputs.h"
#include "report/escape.h"
#include "report/reports.h"

namespace vb::coverage {

namespace {

constexpr const char *kUnknown = "#d62728";
constexpr const char *kKnown = "#ff9f1c";
constexpr const char *kStopped = "#8c8c8c";
constexpr const char *kError = "#222222";
constexpr const char *kDetected = "#2ca02c";
constexpr const char *kLostKnown = "#8c564b";   // detected, data lost, a known loss
constexpr const char *kLostUnknown = "#7b0c3a"; // detected, data lost, not a known loss
constexpr const char *kControl = "#b9e0b9";
constexpr const char *kFalseAlarm = "#9d4edd";
// Stages that caught faults, each in a colour of its own (in the order a family first shows them).
constexpr std::array<const char *, 12> kStageColours = {"#1f77b4", "#e377c2", "#17becf", "#6a3d9a", "#bcbd22", "#4e79a7",
							 "#59a14f", "#76b7b2", "#b07aa1", "#8cd17d", "#499894", "#a0cbe8"};
// A list of more faults than this starts folded, unless it holds one that fails the campaign.
constexpr size_t kOpenList = 24;

std::string esc(const std::string &S) { return xml_escape(S); }

std::string percent(size_t Part, size_t Whole)
{
	return Whole == 0 ? "-" : format("%.1f%%", 100.0 * static_cast<double>(Part) / static_cast<double>(Whole));
}

// The words for an outcome, and its colour.
struct Look {
	const char *word;
	const char *colour;
};

Look look_of(const FaultRecord &R)
{
	if (data_lost(R)) {
		return R.lost >= 0 ? Look{"detected, data lost (known)", kLostKnown} : Look{"detected, data lost (not known)", kLostUnknown};
	}
	switch (R.run.outcome) {
	case Outcome::Escaped: return R.known >= 0 ? Look{"escaped, known", kKnown} : Look{"escaped, not known", kUnknown};
	case Outcome::Stopped: return {"stopped", kStopped};
	case Outcome::Error: return {"error", kError};
	case Outcome::TimedOut: return {"timed out", kError};
	case Outcome::Detected: return {"detected", kDetected};
	case Outcome::ControlPassed: return {"healthy control, passed", kControl};
	case Outcome::FalseAlarm: return {"false alarm (a control failed)", kFalseAlarm};
	}
	return {"error", kError};
}

// Worse outcomes win a cell that holds several faults.
int severity(const FaultRecord &R)
{
	if (data_lost(R)) {
		return R.lost >= 0 ? 3 : 4;
	}
	switch (R.run.outcome) {
	case Outcome::FalseAlarm: return 5;
	case Outcome::Escaped: return R.known >= 0 ? 3 : 4;
	case Outcome::Error:
	case Outcome::TimedOut: return 2;
	case Outcome::Stopped: return 1;
	case Outcome::Detected: return 0;
	case Outcome::ControlPassed: return -1;
	}
	return 0;
}

// What happened to the fault, for a tooltip or a table.
std::string what_happened(const FaultRecord &R)
{
	std::string Text = look_of(R).word;
	if (R.run.outcome == Outcome::Detected || (R.run.outcome == Outcome::FalseAlarm && !R.run.evidence.test.empty())) {
		Text += " by " + R.run.evidence.test + " (" + R.run.evidence.stage + ")";
	} else if (!R.run.stop.empty()) {
		Text += " (" + R.run.stop + ")";
	}
	if (!R.run.check.empty()) {
		Text += "; the board lost data, after the run: " + R.run.check;
	}
	return Text;
}

std::string describe(const Coverage &C, const FaultRecord &R) { return parameters_text(C, R) + ": " + what_happened(R); }

void swatch(std::FILE *Out, const char *Colour, const std::string &Word)
{
	std::fprintf(Out, "<span><i style=\"background:%s\"></i>%s</span> ", Colour, esc(Word).c_str());
}

// The records of one family, in fault order.
std::vector<const FaultRecord *> records_of(const Coverage &C, size_t Family)
{
	std::vector<const FaultRecord *> Out;
	for (const FaultRecord &R : C.faults) {
		if (R.family == Family) {
			Out.push_back(&R);
		}
	}
	return Out;
}

// The scenario as a file to save, and, when Shown, as text to read.
void scenario_block(std::FILE *Out, const Coverage &C, const FaultRecord &R, bool Shown)
{
	std::string Uri;
	for (const char Ch : R.scenario) {
		const auto B = static_cast<unsigned char>(Ch);
		Uri += (std::isalnum(B) != 0 || Ch == '-' || Ch == '_' || Ch == '.') ? std::string(1, Ch) : format("%%%02X", B);
	}
	const std::string File = C.families[R.family].name + "-" + std::to_string(R.number + 1) + ".toml";
	const std::string Link = "<a download=\"" + esc(File) + "\" href=\"data:application/toml;charset=utf-8," + Uri + "\">" + esc(File) + "</a>";
	if (Shown) {
		std::fprintf(Out, "<details><summary>scenario %s</summary><pre>%s</pre></details>", Link.c_str(), esc(R.scenario).c_str());
	} else {
		std::fprintf(Out, " %s", Link.c_str());
	}
}

std::string run_command(const Coverage &C)
{
	return C.engine == "image" ? "qmb512-vboard --image " + C.image + " --scenario FILE.toml" : "qmb512-vboard --scenario FILE.toml";
}

// What the page shows first: whether the campaign passes, and what makes it fail.
void verdict(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	const Tally &All = T.back();
	struct Count {
		size_t n;
		const char *one, *many;
	};
	const Count Failing[] = {{All.unknown, "escape not known", "escapes not known"},
				 {All.lost_unknown, "loss of data not known", "losses of data not known"},
				 {All.false_alarms, "false alarm", "false alarms"},
				 {All.error, "run broke", "runs broke"},
				 {All.timed_out, "run timed out", "runs timed out"}};
	std::string Fails;
	for (const Count &X : Failing) {
		Fails += X.n == 0 ? "" : (Fails.empty() ? "" : ", ") + std::to_string(X.n) + " " + (X.n == 1 ? X.one : X.many);
	}
	const bool Pass = Fails.empty();
	std::fprintf(Out, "<p class=\"verdict %s\">%s</p>\n", Pass ? "pass" : "fail",
		     Pass ? "The campaign passes: every escape and every loss of data is a known one, every healthy control passed, no run "
			    "broke."
			  : esc("The campaign fails: " + Fails + ".").c_str());
	std::fprintf(Out, "<p>%s; %zu runs after which the board had lost data (its end check failed).</p>\n", esc(figures_text(All)).c_str(),
		     All.check_failed);
	if (Pass) {
		return;
	}
	std::fprintf(Out, "<table class=\"failing\"><tr><th>family</th><th>fault</th><th>what happened</th></tr>\n");
	for (const FaultRecord &R : C.faults) {
		if (!fails_campaign(R) && R.run.outcome != Outcome::Error) {
			continue;
		}
		std::fprintf(Out, "<tr><td><a href=\"#f-%s\">%s</a></td><td>%s", esc(C.families[R.family].name).c_str(),
			     esc(C.families[R.family].name).c_str(), esc(parameters_text(C, R)).c_str());
		scenario_block(Out, C, R, true);
		std::fprintf(Out, "</td><td><i style=\"background:%s\"></i>%s</td></tr>\n", look_of(R).colour, esc(what_happened(R)).c_str());
	}
	std::fprintf(Out, "</table>\n<p>Save a scenario and run it with <code>%s</code>.</p>\n", esc(run_command(C)).c_str());
}

void summary_table(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	std::fputs("<table class=\"summary\">\n<tr><th>family</th><th>faults</th><th>detected</th><th>detected, data lost (known)</th>"
		   "<th>detected, data lost (not known)</th><th>stopped</th><th>escaped (known)</th><th>escaped (not known)</th><th>errors</th>"
		   "<th>healthy controls</th><th>false alarms</th><th>detected or stopped</th><th>end check failed</th><th>host s</th></tr>\n",
		   Out);
	for (size_t i = 0; i <= C.families.size(); ++i) {
		const Tally &X = T[i];
		const bool Total = i == C.families.size();
		const std::string Name = Total ? "all families" : C.families[i].name;
		const std::string Link = Total ? esc(Name) : "<a href=\"#f-" + esc(Name) + "\">" + esc(Name) + "</a>";
		// A loss of data the campaign accepts still marks its run; one it does not fails it.
		const char *Lost = X.check_failed > X.lost_known ? "bad" : X.check_failed != 0 ? "warn" : "";
		std::fprintf(Out,
			     "<tr%s><td>%s</td><td>%zu</td><td>%zu</td><td>%zu</td><td class=\"%s\">%zu</td><td>%zu</td><td>%zu</td>"
			     "<td class=\"%s\">%zu</td><td class=\"%s\">%zu</td><td>%zu</td><td class=\"%s\">%zu</td><td>%s</td>"
			     "<td class=\"%s\">%zu</td><td>%.1f</td></tr>\n",
			     Total ? " class=\"total\"" : "", Link.c_str(), X.faults, X.detected, X.lost_known, X.lost_unknown ? "bad" : "",
			     X.lost_unknown, X.stopped, X.known, X.unknown ? "bad" : "", X.unknown, X.error + X.timed_out ? "bad" : "", X.error + X.timed_out, X.controls,
			     X.false_alarms ? "bad" : "", X.false_alarms,
			     percent(X.detected + X.lost_known + X.lost_unknown + X.stopped, X.faults).c_str(), Lost, X.check_failed,
			     X.host_seconds);
	}
	std::fputs("</table>\n<p class=\"note\">Healthy controls are settings of a family's grid that are no faults: they must "
		   "pass, a control that fails is a false alarm, and they are left out of the faults and the detection figure.</p>\n",
		   Out);
}

// Stacked bars: each family's faults and controls by outcome, with a legend that wraps.
void outcome_chart(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	constexpr int Row = 18, Left = 230, Width = 560, Right = 20;
	constexpr double Char = 7; // the legend's 11 px text, generously
	const std::pair<const char *, const char *> Legend[] = {
		{"detected", kDetected},       {"data lost, known", kLostKnown},     {"data lost, not known", kLostUnknown},
		{"stopped", kStopped},         {"escaped, known", kKnown},           {"escaped, not known", kUnknown},
		{"error", kError},             {"healthy control", kControl},        {"false alarm", kFalseAlarm}};
	// The legend's rows: each entry where it fits, within the bars' width.
	std::vector<std::pair<double, int>> At;
	double X = Left;
	int Line = 0;
	for (const auto &[Name, Colour] : Legend) {
		const double W = 14 + Char * static_cast<double>(std::string(Name).size()) + 18;
		if (X + W > Left + Width && X > Left) {
			X = Left;
			++Line;
		}
		At.emplace_back(X, Line);
		X += W;
	}
	const int Bars = Row * static_cast<int>(C.families.size()) + 16;
	const int Height = Bars + 18 * (Line + 1) + 8;
	std::fprintf(Out, "<svg class=\"chart\" id=\"chart-outcomes\" width=\"%d\" height=\"%d\" role=\"img\">\n<title>Outcomes per family</title>\n",
		     Left + Width + Right, Height);
	for (size_t i = 0; i < C.families.size(); ++i) {
		const Tally &F = T[i];
		const size_t Runs = F.faults + F.controls;
		const int Y = 10 + Row * static_cast<int>(i);
		std::fprintf(Out, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", Left - 6, Y + 12, esc(C.families[i].name).c_str());
		double Bar = Left;
		const std::pair<size_t, const char *> Parts[] = {{F.detected, kDetected},
								 {F.lost_known, kLostKnown},
								 {F.lost_unknown, kLostUnknown},
								 {F.stopped, kStopped},
								 {F.known, kKnown},
								 {F.unknown, kUnknown},
								 {F.error + F.timed_out, kError},
								 {F.controls - F.false_alarms, kControl},
								 {F.false_alarms, kFalseAlarm}};
		for (const auto &[Count, Colour] : Parts) {
			if (Count == 0 || Runs == 0) {
				continue;
			}
			const double W = Width * static_cast<double>(Count) / static_cast<double>(Runs);
			std::fprintf(Out, "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"><title>%zu</title></rect>\n", Bar, Y, W,
				     Row - 4, Colour, Count);
			Bar += W;
		}
	}
	for (size_t i = 0; i < At.size(); ++i) {
		const int Y = Bars + 18 * At[i].second;
		std::fprintf(Out, "<rect x=\"%.0f\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%.0f\" y=\"%d\">%s</text>\n", At[i].first,
			     Y, Legend[i].second, At[i].first + 14, Y + 9, Legend[i].first);
	}
	std::fputs("</svg>\n", Out);
}

// How long the runs took: runs by host time, in buckets that double, each bound named under
// the line between two bars and each bar's count above it.
void time_chart(std::FILE *Out, const Coverage &C)
{
	constexpr int kBuckets = 12; // below 1 ms, then up to 2 ms, 4 ms, ... 1024 ms, and 1024 ms and more
	std::array<size_t, kBuckets> Count{};
	double Slowest = 0;
	for (const FaultRecord &R : C.faults) {
		int B = 0;
		for (double Edge = 0.001; B + 1 < kBuckets && R.run.host_seconds >= Edge; Edge *= 2) {
			++B;
		}
		++Count[static_cast<size_t>(B)];
		Slowest = std::max(Slowest, R.run.host_seconds);
	}
	const size_t Most = std::max<size_t>(1, *std::max_element(Count.begin(), Count.end()));
	constexpr int Bar = 64, Height = 150, Left = 20, Top = 20;
	std::fprintf(Out,
		     "<svg class=\"chart\" id=\"chart-times\" width=\"%d\" height=\"%d\" role=\"img\">\n<title>Runs by host time (slowest %.3f s)</title>\n",
		     Left + Bar * kBuckets + 40, Top + Height + 42, Slowest);
	double Edge = 0.001;
	for (int B = 0; B < kBuckets; ++B, Edge *= 2) {
		const size_t N = Count[static_cast<size_t>(B)];
		const double H = Height * static_cast<double>(N) / static_cast<double>(Most);
		const int X = Left + Bar * B;
		std::fprintf(Out, "<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"#4e79a7\"><title>%zu runs</title></rect>\n", X + 2,
			     Top + Height - H, Bar - 4, H, N);
		std::fprintf(Out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"middle\">%zu</text>\n", X + Bar / 2, Top + Height - H - 4, N);
		if (B + 1 < kBuckets) {
			const std::string Bound = format("%.0f ms", 1000 * Edge);
			std::fprintf(Out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999999\"/>", X + Bar, Top + Height, X + Bar,
				     Top + Height + 5);
			std::fprintf(Out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", X + Bar, Top + Height + 18, Bound.c_str());
		}
	}
	std::fprintf(Out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">host time of a run (the last bar: 1024 ms and more)</text>\n",
		     Left + Bar * kBuckets / 2, Top + Height + 36);
	std::fputs("</svg>\n", Out);
}

// A colour for each stage that caught a fault of the family, unless the stages say no more
// than the matrix's rows or columns do (the clock test's stage is the clock itself): then
// every detected fault has the one colour.
std::map<std::string, const char *> stage_colours(const Coverage &C, size_t Family, size_t Ri, size_t Ci)
{
	std::map<std::string, const char *> Colours;
	bool Named = true; // every stage is its fault's row or column label
	size_t Next = 0;
	for (const FaultRecord &R : C.faults) {
		if (R.family == Family && R.run.outcome == Outcome::Detected) {
			Named = Named && (R.run.evidence.stage == R.labels[Ri] || R.run.evidence.stage == R.labels[Ci]);
			const std::string Stage = R.run.evidence.test + ": " + R.run.evidence.stage;
			if (Colours.emplace(Stage, kStageColours[Next % kStageColours.size()]).second) {
				++Next;
			}
		}
	}
	return Named || Colours.size() < 2 ? std::map<std::string, const char *>{} : Colours;
}

const char *cell_colour(const FaultRecord &R, const std::map<std::string, const char *> &Stages)
{
	if (R.run.outcome == Outcome::Detected && !data_lost(R)) {
		const auto It = Stages.find(R.run.evidence.test + ": " + R.run.evidence.stage);
		return It != Stages.end() ? It->second : kDetected;
	}
	return look_of(R).colour;
}

size_t position(const std::vector<std::string> &Names, const std::string &Name)
{
	return static_cast<size_t>(std::find(Names.begin(), Names.end(), Name) - Names.begin());
}

// The family's faults over two of its parameters: column heads stand upright so that a wide
// grid fits the screen, a cell takes the colour of its worst fault, a cross marks a fault after
// which the board had lost data, and the legend names only the colours the matrix uses.
void matrix(std::FILE *Out, const Coverage &C, size_t Family, const std::vector<const FaultRecord *> &Records)
{
	const FamilyInfo &F = C.families[Family];
	const size_t Ri = position(F.parameters, F.rows), Ci = position(F.parameters, F.columns);
	const auto &Rows = F.labels[Ri];
	const auto &Cols = F.labels[Ci];
	struct Cell {
		const FaultRecord *worst = nullptr;
		std::string tip;
		bool lost = false;
	};
	std::vector<std::vector<Cell>> Cells(Rows.size(), std::vector<Cell>(Cols.size()));
	for (const FaultRecord *R : Records) {
		const size_t r = position(Rows, R->labels[Ri]), c = position(Cols, R->labels[Ci]);
		if (r >= Rows.size() || c >= Cols.size()) {
			continue;
		}
		Cell &X = Cells[r][c];
		X.worst = X.worst == nullptr || severity(*R) > severity(*X.worst) ? R : X.worst;
		X.tip += (X.tip.empty() ? "" : "\n") + describe(C, *R);
		X.lost = X.lost || !R->run.check.empty();
	}
	const auto Stages = stage_colours(C, Family, Ri, Ci);
	std::vector<std::pair<std::string, const char *>> Used; // the legend: each word shown, with its colour
	std::fprintf(Out, "<div class=\"grid\"><table class=\"matrix\"><tr><th class=\"corner\">%s \\ %s</th>", esc(F.rows).c_str(),
		     esc(F.columns).c_str());
	for (const std::string &Col : Cols) {
		std::fprintf(Out, "<th class=\"col\"><span>%s</span></th>", esc(Col).c_str());
	}
	std::fputs("</tr>\n", Out);
	bool AnyLost = false;
	for (size_t r = 0; r < Rows.size(); ++r) {
		std::fprintf(Out, "<tr><th class=\"row\">%s</th>", esc(Rows[r]).c_str());
		for (size_t c = 0; c < Cols.size(); ++c) {
			const Cell &X = Cells[r][c];
			if (X.worst == nullptr) {
				std::fputs("<td class=\"none\"></td>", Out);
				continue;
			}
			const char *Colour = cell_colour(*X.worst, Stages);
			std::string Word = look_of(*X.worst).word;
			if (X.worst->run.outcome == Outcome::Detected && !Stages.empty()) {
				Word = "detected by " + X.worst->run.evidence.test + ": " + X.worst->run.evidence.stage;
			}
			if (std::none_of(Used.begin(), Used.end(), [&](const auto &U) { return U.first == Word; })) {
				Used.emplace_back(Word, Colour);
			}
			AnyLost = AnyLost || X.lost;
			std::fprintf(Out, "<td%s style=\"background:%s\" title=\"%s\"></td>", X.lost ? " class=\"lost\"" : "", Colour,
				     esc(X.tip).c_str());
		}
		std::fputs("</tr>\n", Out);
	}
	std::fputs("</table></div>\n<p class=\"legend\">", Out);
	for (const auto &[Word, Colour] : Used) {
		swatch(Out, Colour, Word);
	}
	if (AnyLost) {
		std::fputs("<span><i class=\"lost\"></i>the board lost data: its end check failed</span>", Out);
	}
	std::fputs("</p>\n", Out);
}

void fault_list(std::FILE *Out, const Coverage &C, const std::vector<const FaultRecord *> &Records)
{
	const bool Fold = Records.size() > kOpenList &&
			  std::none_of(Records.begin(), Records.end(), [](const FaultRecord *R) { return fails_campaign(*R) || R->run.outcome == Outcome::Error; });
	if (Fold) {
		std::fprintf(Out, "<details><summary>the %zu runs, one by one</summary>\n", Records.size());
	}
	std::fputs("<table class=\"faults\"><tr><th>#</th><th>parameters</th><th>outcome</th><th>result</th><th>first evidence or stop</th></tr>\n", Out);
	for (const FaultRecord *R : Records) {
		std::string Why = R->run.outcome == Outcome::Detected || !R->run.evidence.line.empty() ? R->run.evidence.test + ": " + R->run.evidence.line
													: R->run.stop;
		if (!R->run.check.empty()) {
			Why += (Why.empty() ? "" : "; ") + std::string("the board lost data, after the run: ") + R->run.check;
		}
		const Look L = look_of(*R);
		std::fprintf(Out, "<tr%s><td>%zu</td><td>%s</td><td><i style=\"background:%s\"></i>%s</td><td>%s</td><td>%s</td></tr>\n",
			     R->run.check.empty() ? "" : " class=\"lost\"", R->number + 1, esc(parameters_text(C, *R)).c_str(), L.colour, L.word,
			     R->run.complete ? hex32(R->run.result).c_str() : "-", esc(Why).c_str());
	}
	std::fputs("</table>\n", Out);
	if (Fold) {
		std::fputs("</details>\n", Out);
	}
}

void family_section(std::FILE *Out, const Coverage &C, size_t f, const Tally &X)
{
	const FamilyInfo &F = C.families[f];
	std::fprintf(Out, "<h3 id=\"f-%s\">%s: %s</h3>\n", esc(F.name).c_str(), esc(F.name).c_str(), esc(F.title).c_str());
	std::fprintf(Out, "<p>%s", esc(figures_text(X)).c_str());
	if (X.check_failed != 0) {
		std::fprintf(Out, "; %zu runs lost the board's data", X.check_failed);
	}
	std::fprintf(Out, ". Request %s, a healthy board gives %s; time limit %g s.</p>\n", hex32(F.request).c_str(), hex32(F.healthy).c_str(),
		     F.max_time);
	const std::vector<const FaultRecord *> Records = records_of(C, f);
	if (!F.rows.empty()) {
		matrix(Out, C, f, Records);
	} else {
		fault_list(Out, C, Records);
	}
	if (!F.known.empty() || !F.lost.empty() || !F.controls.empty()) {
		std::fputs("<ul class=\"known\">\n", Out);
		for (const auto &[Word, List] : {std::pair{"healthy control", &F.controls}, std::pair{"known escape", &F.known},
						 std::pair{"known loss", &F.lost}}) {
			for (const KnownInfo &K : *List) {
				std::fprintf(Out, "<li>%s %s: %s</li>\n", Word, K.match.empty() ? "(every fault)" : esc(K.match).c_str(),
					     esc(K.reason).c_str());
			}
		}
		std::fputs("</ul>\n", Out);
	}
}

// The page's parts after its head, in order: an id for the links, a title, and what writes it.
struct Section {
	const char *id;
	const char *title;
	void (*write)(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T);
};

void write_verdict(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T) { verdict(Out, C, T); }

void write_summary(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T) { summary_table(Out, C, T); }

void write_charts(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	std::fputs("<div class=\"charts\"><div><h3>Outcomes per family</h3>\n", Out);
	outcome_chart(Out, C, T);
	std::fputs("</div><div><h3>Runs by host time</h3>\n", Out);
	time_chart(Out, C);
	std::fputs("</div></div>\n", Out);
}

void write_classes(std::FILE *Out, const Coverage &C, const std::vector<Tally> &) { write_class_table_html(Out, C); }

void write_families(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	for (size_t f = 0; f < C.families.size(); ++f) {
		family_section(Out, C, f, T[f]);
	}
}

// The runs a campaign accepts with a reason, of one kind: escapes, or losses of the flash's data.
struct Accepted {
	const char *table, *intro, *one, *many;
	std::vector<KnownInfo> FamilyInfo::*entries;
	int FaultRecord::*entry;
	bool (*is)(const FaultRecord &);
};

bool escaped(const FaultRecord &R) { return R.run.outcome == Outcome::Escaped; }

constexpr Accepted kEscapes{"escapes", "Each ran to a passing batch.", "escape", "escapes", &FamilyInfo::known, &FaultRecord::known, escaped};
constexpr Accepted kLosses{"losses", "Each was detected, and the flash did not hold what it should after the run.", "loss", "losses",
			   &FamilyInfo::lost, &FaultRecord::lost, data_lost};

// Every entry of the kind once, with its reason, the runs it accepts folded beneath it.
void accepted(std::FILE *Out, const Coverage &C, const Accepted &A)
{
	std::fprintf(Out, "<p>%s Save a scenario and run it with <code>%s</code>.</p>\n"
			  "<table class=\"%s\"><tr><th>family</th><th>%s</th><th>the faults it covers: accepted because</th></tr>\n",
		     A.intro, esc(run_command(C)).c_str(), A.table, A.many);
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		const std::vector<KnownInfo> &List = F.*A.entries;
		for (size_t k = 0; k < List.size(); ++k) {
			std::vector<const FaultRecord *> Covered;
			for (const FaultRecord *R : records_of(C, f)) {
				if (A.is(*R) && R->*A.entry == static_cast<int>(k)) {
					Covered.push_back(R);
				}
			}
			std::fprintf(Out, "<tr><td><a href=\"#f-%s\">%s</a></td><td><details><summary>%zu %s</summary><ul>", esc(F.name).c_str(),
				     esc(F.name).c_str(), Covered.size(), Covered.size() == 1 ? A.one : A.many);
			for (const FaultRecord *R : Covered) {
				std::fprintf(Out, "<li>%s", esc(parameters_text(C, *R)).c_str());
				scenario_block(Out, C, *R, false);
				std::fputs("</li>", Out);
			}
			const std::string Match = List[k].match.empty() ? "every fault" : List[k].match;
			std::fprintf(Out, "</ul></details></td><td><b>%s</b>: %s</td></tr>\n", esc(Match).c_str(), esc(List[k].reason).c_str());
		}
	}
	std::fputs("</table>\n", Out);
}

void write_escapes(std::FILE *Out, const Coverage &C, const std::vector<Tally> &) { accepted(Out, C, kEscapes); }

void write_losses(std::FILE *Out, const Coverage &C, const std::vector<Tally> &) { accepted(Out, C, kLosses); }

constexpr Section kSections[] = {
	{"verdict", "Verdict", write_verdict},
	{"summary", "Families and outcomes", write_summary},
	{"classes", "Fault classes", write_classes},
	{"charts", "Charts", write_charts},
	{"families", "Families", write_families},
	{"escapes", "Known escapes", write_escapes},
	{"losses", "Known losses of data", write_losses},
};

constexpr const char *kStyle =
	"body{font:14px/1.4 sans-serif;margin:1.5em;color:#222;max-width:1800px}h1{font-size:1.5em;margin-bottom:.2em}"
	"h2{margin-top:1.6em}nav a{margin-right:1em}"
	"table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
	"table.summary td:not(:first-child){text-align:right}table.summary td:first-child,table.escapes td:first-child,summary,"
	"table.faults td:nth-child(3){white-space:nowrap}tr.total{font-weight:bold}td.bad{background:#f6c6c6}"
	"td.warn,tr.lost td:last-child{background:#fde9c8}.note{font-size:12px;color:#555}"
	".verdict{font-size:1.15em;font-weight:bold;padding:.4em .7em;display:inline-block}"
	".verdict.pass{background:#dff0d8;color:#1e5e1e}.verdict.fail{background:#f6c6c6;color:#8a1010}"
	".charts{display:flex;flex-wrap:wrap;gap:2em}.grid{overflow-x:auto;max-width:100%}"
	"table.matrix td{width:14px;min-width:14px;height:14px;padding:0;position:relative}"
	"table.matrix th{font-size:11px;font-weight:normal;padding:1px 3px}"
	"table.matrix th.col{vertical-align:bottom;padding:3px 0}"
	"table.matrix th.col span{writing-mode:vertical-rl;transform:rotate(180deg);white-space:nowrap;display:inline-block}"
	"table.matrix th.row{white-space:nowrap}td.none{background:#fff}"
	"table.matrix td.lost::after,i.lost::after{content:'\\00d7';position:absolute;left:0;right:0;top:-3px;text-align:center;"
	"font:bold 14px/20px sans-serif;color:#000}"
	"i{display:inline-block;width:10px;height:10px;margin-right:4px;position:relative}i.lost{width:14px;height:14px;background:#ddd}"
	".legend span{margin-right:1em;font-size:12px;white-space:nowrap;display:inline-block}"
	"pre{background:#f4f4f4;padding:6px;font-size:12px}svg.chart text{font-size:11px}details ul{margin:.3em 0;padding-left:1.2em}"
	"table.classes td:nth-child(n+2):nth-child(-n+5),table.classes td:nth-child(n+7):nth-child(-n+9){text-align:right}"
	"td.less{background:#fde4e4}";

} // namespace

void write_html(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	std::fprintf(Out,
		     "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
		     "<title>%s</title><style>%s</style></head><body>\n",
		     esc(C.title).c_str(), kStyle);
	std::fprintf(Out, "<h1>%s</h1>\n<p>Campaign <code>%s</code>, %zu of %zu runs (shard %u of %u), on %s; digest %s.</p>\n<nav>",
		     esc(C.title).c_str(), esc(C.campaign).c_str(), C.faults.size(), C.total, C.shard, C.shards, esc(engine_text(C)).c_str(),
		     esc(C.digest).c_str());
	for (const Section &S : kSections) {
		std::fprintf(Out, "<a href=\"#%s\">%s</a>", S.id, S.title);
	}
	std::fputs("</nav>\n", Out);
	for (const Section &S : kSections) {
		std::fprintf(Out, "<h2 id=\"%s\">%s</h2>\n", S.id, S.title);
		S.write(Out, C, T);
	}
	write_code_section(Out, C);
	std::fputs("</body></html>\n", Out);
}

} // namespace vb::coverage
