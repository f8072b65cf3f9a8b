// coverage.html: one page, styles and pictures inline, nothing fetched. A summary table of
// families by outcome, two charts, a matrix (or a list) per family, and every escape and every
// loss of the flash's data with the scenario that reproduces it.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>

#include "coverage/code_coverage.h"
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
// Stages that caught faults, each in a colour of its own (in the order a family first shows them).
constexpr std::array<const char *, 12> kStageColours = {"#1f77b4", "#e377c2", "#17becf", "#9467bd", "#bcbd22", "#4e79a7",
							 "#59a14f", "#76b7b2", "#b07aa1", "#8cd17d", "#499894", "#a0cbe8"};

std::string esc(const std::string &S) { return xml_escape(S); }

std::string percent(size_t Part, size_t Whole)
{
	return Whole == 0 ? "-" : format("%.1f%%", 100.0 * static_cast<double>(Part) / static_cast<double>(Whole));
}

const char *outcome_colour(const FaultRecord &R)
{
	switch (R.run.outcome) {
	case Outcome::Escaped: return R.known >= 0 ? kKnown : kUnknown;
	case Outcome::Stopped: return kStopped;
	case Outcome::Error: return kError;
	case Outcome::Detected: return !data_lost(R) ? kDetected : R.lost >= 0 ? kLostKnown : kLostUnknown;
	}
	return kError;
}

// Worse outcomes win a cell that holds several faults.
int severity(const FaultRecord &R)
{
	switch (R.run.outcome) {
	case Outcome::Escaped: return R.known >= 0 ? 3 : 4;
	case Outcome::Error: return 2;
	case Outcome::Stopped: return 1;
	case Outcome::Detected: return !data_lost(R) ? 0 : R.lost >= 0 ? 3 : 4;
	}
	return 0;
}

std::string describe(const Coverage &C, const FaultRecord &R)
{
	const FamilyInfo &F = C.families[R.family];
	std::string Text;
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		Text += (i ? ", " : "") + F.parameters[i] + " = " + R.labels[i];
	}
	Text += ": " + std::string(to_string(R.run.outcome));
	if (R.run.outcome == Outcome::Detected) {
		Text += " by " + R.run.evidence.test + " (" + R.run.evidence.stage + ")";
	} else if (!R.run.stop.empty()) {
		Text += " (" + R.run.stop + ")";
	} else if (R.known >= 0) {
		Text += " (known)";
	}
	if (!R.run.check.empty()) {
		Text += "; after the run: " + R.run.check;
	}
	if (data_lost(R)) {
		Text += R.lost >= 0 ? " (data lost: a known loss)" : " (data lost: not a known loss)";
	}
	return Text;
}

void summary_table(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	std::fputs("<h2 id=\"summary\">Families and outcomes</h2>\n<table class=\"summary\">\n"
		   "<tr><th>family</th><th>faults</th><th>detected</th><th>detected, data lost (known)</th>"
		   "<th>detected, data lost (not known)</th><th>escaped (known)</th><th>escaped (not known)</th>"
		   "<th>stopped</th><th>error</th><th>detected or stopped</th><th>end check failed</th><th>host s</th></tr>\n",
		   Out);
	for (size_t i = 0; i <= C.families.size(); ++i) {
		const Tally &X = T[i];
		const bool Total = i == C.families.size();
		const std::string Name = Total ? "all families" : C.families[i].name;
		std::fprintf(Out, "<tr%s><td>%s%s%s</td><td>%zu</td><td>%zu</td><td>%zu</td><td class=\"%s\">%zu</td><td>%zu</td><td class=\"%s\">%zu</td><td>%zu</td><td>%zu</td><td>%s</td><td class=\"%s\">%zu</td><td>%.1f</td></tr>\n",
			     Total ? " class=\"total\"" : "", Total ? "" : ("<a href=\"#f-" + esc(Name) + "\">").c_str(), esc(Name).c_str(),
			     Total ? "" : "</a>", X.faults, X.detected, X.lost_known, X.lost_unknown ? "bad" : "", X.lost_unknown, X.known,
			     X.unknown ? "bad" : "", X.unknown, X.stopped, X.error,
			     percent(X.detected + X.lost_known + X.lost_unknown + X.stopped, X.faults).c_str(), X.check_failed > X.lost_known ? "bad" : "",
			     X.check_failed, X.host_seconds);
	}
	std::fputs("</table>\n", Out);
}

// Stacked bars: each family's faults by outcome.
void outcome_chart(std::FILE *Out, const Coverage &C, const std::vector<Tally> &T)
{
	const int Row = 18, Left = 230, Width = 560;
	const int Height = Row * static_cast<int>(C.families.size()) + 40;
	std::fprintf(Out, "<svg class=\"chart\" id=\"chart-outcomes\" width=\"%d\" height=\"%d\" role=\"img\">\n<title>Outcomes per family</title>\n",
		     Left + Width + 40, Height);
	for (size_t i = 0; i < C.families.size(); ++i) {
		const Tally &X = T[i];
		const int Y = 10 + Row * static_cast<int>(i);
		std::fprintf(Out, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", Left - 6, Y + 12, esc(C.families[i].name).c_str());
		double At = Left;
		const std::pair<size_t, const char *> Parts[] = {{X.detected, kDetected}, {X.lost_known, kLostKnown},
								 {X.lost_unknown, kLostUnknown}, {X.stopped, kStopped},
								 {X.known, kKnown},       {X.unknown, kUnknown},
								 {X.error, kError}};
		for (const auto &[Count, Colour] : Parts) {
			if (Count == 0 || X.faults == 0) {
				continue;
			}
			const double W = Width * static_cast<double>(Count) / static_cast<double>(X.faults);
			std::fprintf(Out, "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"><title>%zu</title></rect>\n", At, Y, W,
				     Row - 4, Colour, Count);
			At += W;
		}
	}
	const int Y = Height - 14;
	const std::pair<const char *, const char *> Legend[] = {{"detected", kDetected},
								{"data lost, known", kLostKnown},
								{"data lost, not known", kLostUnknown},
								{"stopped", kStopped},
								{"escaped, known", kKnown},
								{"escaped, not known", kUnknown},
								{"error", kError}};
	int X = 10;
	for (const auto &[Name, Colour] : Legend) {
		std::fprintf(Out, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">%s</text>\n", X, Y, Colour,
			     X + 14, Y + 9, Name);
		X += 24 + 7 * static_cast<int>(std::strlen(Name));
	}
	std::fputs("</svg>\n", Out);
}

// How long the runs took: faults by host time, in buckets that double.
void time_chart(std::FILE *Out, const Coverage &C)
{
	constexpr int kBuckets = 12; // below 1 ms, then up to 2 ms, 4 ms, ... and 1 s and more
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
	const int Bar = 56, Height = 160;
	std::fprintf(Out, "<svg class=\"chart\" id=\"chart-times\" width=\"%d\" height=\"%d\" role=\"img\">\n<title>Faults by host time (slowest %.3f s)</title>\n",
		     Bar * kBuckets + 20, Height + 40, Slowest);
	double Edge = 0.001;
	for (int B = 0; B < kBuckets; ++B, Edge *= 2) {
		const double H = Height * static_cast<double>(Count[static_cast<size_t>(B)]) / static_cast<double>(Most);
		std::fprintf(Out, "<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"#4e79a7\"><title>%zu faults</title></rect>\n",
			     10 + Bar * B, 10 + Height - H, Bar - 4, H, Count[static_cast<size_t>(B)]);
		std::fprintf(Out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"9\">%s%.0f ms</text>\n", 10 + Bar * B + Bar / 2,
			     Height + 26, B + 1 == kBuckets ? "&#8805;" : "&lt;", 1000 * (B + 1 == kBuckets ? Edge / 2 : Edge));
	}
	std::fputs("</svg>\n", Out);
}

// A colour for each stage that caught a fault of the family.
std::map<std::string, const char *> stage_colours(const Coverage &C, size_t Family)
{
	std::map<std::string, const char *> Colours;
	size_t Next = 0;
	for (const FaultRecord &R : C.faults) {
		if (R.family == Family && R.run.outcome == Outcome::Detected) {
			const std::string Stage = R.run.evidence.test + ": " + R.run.evidence.stage;
			if (Colours.emplace(Stage, kStageColours[Next % kStageColours.size()]).second) {
				++Next;
			}
		}
	}
	return Colours;
}

const char *cell_colour(const FaultRecord &R, const std::map<std::string, const char *> &Stages)
{
	if (R.run.outcome == Outcome::Detected && !data_lost(R)) {
		const auto It = Stages.find(R.run.evidence.test + ": " + R.run.evidence.stage);
		return It != Stages.end() && Stages.size() > 1 ? It->second : kDetected;
	}
	return outcome_colour(R);
}

size_t position(const std::vector<std::string> &Names, const std::string &Name)
{
	return static_cast<size_t>(std::find(Names.begin(), Names.end(), Name) - Names.begin());
}

void matrix(std::FILE *Out, const Coverage &C, size_t Family, const std::vector<const FaultRecord *> &Records)
{
	const FamilyInfo &F = C.families[Family];
	const size_t Ri = position(F.parameters, F.rows), Ci = position(F.parameters, F.columns);
	const auto &Rows = F.labels[Ri];
	const auto &Cols = F.labels[Ci];
	std::vector<std::vector<const FaultRecord *>> Worst(Rows.size(), std::vector<const FaultRecord *>(Cols.size()));
	std::vector<std::vector<std::string>> Tips(Rows.size(), std::vector<std::string>(Cols.size()));
	for (const FaultRecord *R : Records) {
		const size_t r = position(Rows, R->labels[Ri]), c = position(Cols, R->labels[Ci]);
		if (r >= Rows.size() || c >= Cols.size()) {
			continue;
		}
		const FaultRecord *&W = Worst[r][c];
		W = W == nullptr || severity(*R) > severity(*W) ? R : W;
		Tips[r][c] += (Tips[r][c].empty() ? "" : "\n") + describe(C, *R);
	}
	const auto Stages = stage_colours(C, Family);
	std::fprintf(Out, "<table class=\"matrix\"><tr><th>%s \\ %s</th>", esc(F.rows).c_str(), esc(F.columns).c_str());
	for (const std::string &Col : Cols) {
		std::fprintf(Out, "<th>%s</th>", esc(Col).c_str());
	}
	std::fputs("</tr>\n", Out);
	for (size_t r = 0; r < Rows.size(); ++r) {
		std::fprintf(Out, "<tr><th class=\"row\">%s</th>", esc(Rows[r]).c_str());
		for (size_t c = 0; c < Cols.size(); ++c) {
			const FaultRecord *W = Worst[r][c];
			if (W == nullptr) {
				std::fputs("<td class=\"none\"></td>", Out);
			} else {
				std::fprintf(Out, "<td style=\"background:%s\" title=\"%s\"></td>", cell_colour(*W, Stages), esc(Tips[r][c]).c_str());
			}
		}
		std::fputs("</tr>\n", Out);
	}
	std::fputs("</table>\n<p class=\"legend\">", Out);
	for (const auto &[Stage, Colour] : Stages) {
		if (Stages.size() > 1) {
			std::fprintf(Out, "<span><i style=\"background:%s\"></i>%s</span> ", Colour, esc(Stage).c_str());
		}
	}
	std::fprintf(Out, "<span><i style=\"background:%s\"></i>detected</span> <span><i style=\"background:%s\"></i>data lost, known</span> "
		     "<span><i style=\"background:%s\"></i>data lost, not known</span> <span><i style=\"background:%s\"></i>stopped</span> "
		     "<span><i style=\"background:%s\"></i>escaped, known</span> <span><i style=\"background:%s\"></i>escaped, not known</span></p>\n",
		     kDetected, kLostKnown, kLostUnknown, kStopped, kKnown, kUnknown);
}

void fault_list(std::FILE *Out, const Coverage &C, const std::vector<const FaultRecord *> &Records)
{
	std::fputs("<table class=\"faults\"><tr><th>#</th><th>parameters</th><th>outcome</th><th>result</th><th>first evidence or stop</th></tr>\n", Out);
	for (const FaultRecord *R : Records) {
		const FamilyInfo &F = C.families[R->family];
		std::string Params;
		for (size_t i = 0; i < F.parameters.size(); ++i) {
			Params += (i ? ", " : "") + F.parameters[i] + " = " + R->labels[i];
		}
		std::string Why = R->run.outcome == Outcome::Detected ? R->run.evidence.test + ": " + R->run.evidence.line : R->run.stop;
		if (!R->run.check.empty()) {
			Why += (Why.empty() ? "" : "; ") + std::string("after the run: ") + R->run.check;
		}
		std::fprintf(Out, "<tr><td>%zu</td><td>%s</td><td><i style=\"background:%s\"></i>%s</td><td>%s</td><td>%s</td></tr>\n", R->number + 1,
			     esc(Params).c_str(), outcome_colour(*R), to_string(R->run.outcome),
			     R->run.complete ? hex32(R->run.result).c_str() : "-", esc(Why).c_str());
	}
	std::fputs("</table>\n", Out);
}

// The scenario as a file to save, and as text to read.
void scenario_block(std::FILE *Out, const Coverage &C, const FaultRecord &R)
{
	std::string Uri;
	for (const char Ch : R.scenario) {
		const auto B = static_cast<unsigned char>(Ch);
		Uri += (std::isalnum(B) != 0 || Ch == '-' || Ch == '_' || Ch == '.') ? std::string(1, Ch) : format("%%%02X", B);
	}
	const std::string File = C.families[R.family].name + "-" + std::to_string(R.number + 1) + ".toml";
	std::fprintf(Out, "<details><summary>scenario <a download=\"%s\" href=\"data:application/toml;charset=utf-8,%s\">%s</a></summary><pre>%s</pre></details>\n",
		     esc(File).c_str(), Uri.c_str(), esc(File).c_str(), esc(R.scenario).c_str());
}

// Every escape, or every fault detected with the flash's data lost, with the reason the
// campaign accepts it and the scenario that reproduces it.
void listing(std::FILE *Out, const Coverage &C, bool Losses)
{
	const std::string Run = C.engine == "image" ? "qmb512-vboard --image " + C.image + " --scenario FILE.toml" : "qmb512-vboard --scenario FILE.toml";
	std::fprintf(Out,
		     Losses ? "<h2 id=\"losses\">Data lost</h2>\n<p>Each was detected, and the flash did not hold what it should after the run. "
			      "Save a scenario and run it with <code>%s</code>.</p>\n<table class=\"losses\">"
			    : "<h2 id=\"escapes\">Escapes</h2>\n<p>Each ran to a passing batch. Save a scenario and run it with "
			      "<code>%s</code>.</p>\n<table class=\"escapes\">",
		     esc(Run).c_str());
	std::fputs("<tr><th>family</th><th>fault</th><th>accepted because</th></tr>\n", Out);
	for (const FaultRecord &R : C.faults) {
		if (Losses ? !data_lost(R) : R.run.outcome != Outcome::Escaped) {
			continue;
		}
		const FamilyInfo &F = C.families[R.family];
		const int Entry = Losses ? R.lost : R.known;
		std::string Params;
		for (size_t i = 0; i < F.parameters.size(); ++i) {
			Params += (i ? ", " : "") + F.parameters[i] + " = " + R.labels[i];
		}
		if (Losses) {
			Params += "; after the run: " + R.run.check;
		}
		std::fprintf(Out, "<tr class=\"%s\"><td>%s</td><td>%s", Entry >= 0 ? "known" : "unknown", esc(F.name).c_str(), esc(Params).c_str());
		scenario_block(Out, C, R);
		const std::vector<KnownInfo> &List = Losses ? F.lost : F.known;
		std::fprintf(Out, "</td><td>%s</td></tr>\n", Entry >= 0 ? esc(List[static_cast<size_t>(Entry)].reason).c_str()
								  : Losses ? "<b>not a known loss</b>" : "<b>not a known escape</b>");
	}
	std::fputs("</table>\n", Out);
}

constexpr const char *kStyle =
	"body{font:14px/1.4 sans-serif;margin:1.5em;color:#222}h1{font-size:1.5em}h2{margin-top:1.6em}"
	"table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
	"table.summary td:not(:first-child){text-align:right}tr.total{font-weight:bold}td.bad{background:#f6c6c6}"
	"table.matrix td{width:14px;height:14px;padding:0}table.matrix th{font-size:11px;font-weight:normal}td.none{background:#fff}"
	"i{display:inline-block;width:10px;height:10px;margin-right:4px}.legend span{margin-right:1em;font-size:12px}"
	"pre{background:#f4f4f4;padding:6px;font-size:12px}tr.unknown{background:#fde4e4}svg.chart text{font-size:11px}";

} // namespace

void write_html(std::FILE *Out, const Coverage &C)
{
	const std::vector<Tally> T = tally(C);
	std::fprintf(Out, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%s</title><style>%s</style></head><body>\n",
		     esc(C.title).c_str(), kStyle);
	std::fprintf(Out, "<h1>%s</h1>\n<p>Campaign <code>%s</code>, %zu of %zu faults (shard %u of %u), on %s; digest %s.</p>\n",
		     esc(C.title).c_str(), esc(C.campaign).c_str(), C.faults.size(), C.total, C.shard, C.shards, esc(engine_text(C)).c_str(),
		     esc(C.digest).c_str());
	summary_table(Out, C, T);
	std::fputs("<h2 id=\"charts\">Charts</h2>\n<h3>Outcomes per family</h3>\n", Out);
	outcome_chart(Out, C, T);
	std::fputs("<h3>Faults by the host time of their run</h3>\n", Out);
	time_chart(Out, C);
	std::fputs("<h2 id=\"families\">Families</h2>\n", Out);
	for (size_t f = 0; f < C.families.size(); ++f) {
		const FamilyInfo &F = C.families[f];
		std::vector<const FaultRecord *> Records;
		for (const FaultRecord &R : C.faults) {
			if (R.family == f) {
				Records.push_back(&R);
			}
		}
		std::fprintf(Out, "<h3 id=\"f-%s\">%s: %s</h3>\n<p>Request %s, a healthy board gives %s; time limit %g s.</p>\n", esc(F.name).c_str(),
			     esc(F.name).c_str(), esc(F.title).c_str(), hex32(F.request).c_str(), hex32(F.healthy).c_str(), F.max_time);
		if (!F.rows.empty()) {
			matrix(Out, C, f, Records);
		} else {
			fault_list(Out, C, Records);
		}
		if (!F.known.empty() || !F.lost.empty()) {
			std::fputs("<ul class=\"known\">\n", Out);
			for (const KnownInfo &K : F.known) {
				std::fprintf(Out, "<li>known escape %s: %s</li>\n", K.match.empty() ? "(every fault)" : esc(K.match).c_str(), esc(K.reason).c_str());
			}
			for (const KnownInfo &K : F.lost) {
				std::fprintf(Out, "<li>known loss %s: %s</li>\n", K.match.empty() ? "(every fault)" : esc(K.match).c_str(), esc(K.reason).c_str());
			}
			std::fputs("</ul>\n", Out);
		}
	}
	listing(Out, C, false);
	if (std::any_of(C.faults.begin(), C.faults.end(), data_lost)) {
		listing(Out, C, true);
	}
	write_code_section(Out, C);
	std::fputs("</body></html>\n", Out);
}

} // namespace vb::coverage
