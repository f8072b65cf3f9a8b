// The timeline picture: a title with the scenario, how the run ended and the checks of the
// board that failed (red when the run did not pass), a legend, a time axis in virtual seconds,
// a lane of the system controller's requests (each one drawn, lost and replaced ones marked
// with the tests that then did not run), a lane of batches, a lane of tests coloured by verdict
// with each test's name inside its box or, when it does not fit, on a row below, and a lane for
// every signal that asks for one (a step line for a one-bit signal, boxes with the value for a
// wider one). A run that stopped is drawn in a colour of its own. Every shape has a tooltip.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "escape.h"
#include "reports.h"

namespace vb {

namespace {

constexpr double kLeft = 120;   // room for the lane names
constexpr double kWidth = 1000; // the plot
constexpr double kRight = 20;
constexpr double kHead = 52;    // the title and the legend
constexpr double kAxis = kHead + 34; // the first lane, under the time axis
constexpr double kLane = 28;
constexpr double kLabelRow = 14;   // a row of names of tests too short for their own
constexpr double kCharWidth = 6.5; // of the 11 px sans-serif labels, to decide whether a label fits

constexpr const char *kStopColour = "#e67e22"; // a stopped run: its test, its end, its title
constexpr const char *kServedColour = "#333333";
constexpr const char *kLostColour = "#d9534f";

std::string fmt(double V) { return format("%.2f", V); }

std::string secs(u64 Ticks) { return format("%.6f s", seconds(Ticks)); }

const char *fill(Verdict V)
{
	switch (V) {
	case Verdict::Passed: return "#5cb85c";
	case Verdict::Failed: return "#d9534f";
	case Verdict::Stopped: return kStopColour;
	case Verdict::NotRun: return "none";
	}
	return "none";
}

double text_width(const std::string &Text) { return static_cast<double>(Text.size()) * kCharWidth; }

class Picture {
public:
	Picture(std::FILE *Out, u64 End) : out_(Out), end_(std::max<u64>(End, 1)) {}

	double x(u64 Ticks) const { return kLeft + kWidth * static_cast<double>(std::min(Ticks, end_)) / static_cast<double>(end_); }

	void text(double X, double Y, const std::string &Text, const char *Extra = "")
	{
		std::fprintf(out_, "<text x=\"%s\" y=\"%s\"%s>%s</text>\n", fmt(X).c_str(), fmt(Y).c_str(), Extra, xml_escape(Text).c_str());
	}

	void axis(double Height)
	{
		// A step of 1, 2 or 5 times a power of ten giving at most ten marks.
		const double Span = seconds(end_);
		double Step = std::pow(10.0, std::floor(std::log10(Span)));
		for (const double F : {0.1, 0.2, 0.5, 1.0}) {
			if (Span / (Step * F) <= 10.0) {
				Step *= F;
				break;
			}
		}
		for (int i = 0; i * Step <= Span + 1e-12; ++i) {
			const double X = kLeft + kWidth * (i * Step) / Span;
			std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n", fmt(X).c_str(),
				     fmt(kAxis - 6).c_str(), fmt(X).c_str(), fmt(Height).c_str());
			text(X, kAxis - 10, format("%g s", i * Step), " text-anchor=\"middle\"");
		}
	}

	void lane_name(double Y, const std::string &Name) { text(6, Y + kLane / 2 + 4, Name); }

	// A box from From to To, with a tooltip, and Label inside it when it fits. False when
	// the label did not fit.
	bool box(double Y, u64 From, u64 To, const char *Fill, const std::string &Label, const std::string &Tip,
		 const char *Stroke = "#333333")
	{
		const double X0 = x(From);
		const double W = std::max(1.0, x(To) - X0);
		std::fprintf(out_, "<g><title>%s</title><rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\" stroke=\"%s\"/>",
			     xml_escape(Tip).c_str(), fmt(X0).c_str(), fmt(Y + 4).c_str(), fmt(W).c_str(), fmt(kLane - 8).c_str(), Fill,
			     Stroke);
		const bool Fits = text_width(Label) + 6 <= W;
		if (Fits) {
			std::fprintf(out_, "<text x=\"%s\" y=\"%s\">%s</text>", fmt(X0 + 3).c_str(), fmt(Y + kLane / 2 + 4).c_str(),
				     xml_escape(Label).c_str());
		}
		std::fputs("</g>\n", out_);
		return Fits;
	}

	// A request written at At: a triangle pointing down onto the batches, in Colour, with a
	// word beside it when its fate needs one.
	void request(double Y, u64 At, const char *Colour, const std::string &Word, const std::string &Tip)
	{
		const double X = x(At);
		std::fprintf(out_, "<g><title>%s</title><path d=\"M%s,%s l-5,-10 h10 z\" fill=\"%s\"/>", xml_escape(Tip).c_str(),
			     fmt(X).c_str(), fmt(Y + kLane - 4).c_str(), Colour);
		if (!Word.empty()) {
			std::fprintf(out_, "<text x=\"%s\" y=\"%s\" fill=\"%s\">%s</text>", fmt(X + 7).c_str(), fmt(Y + kLane - 6).c_str(),
				     Colour, xml_escape(Word).c_str());
		}
		std::fputs("</g>\n", out_);
	}

	void signal(double Y, const Signals &Sig, Signals::Id Id)
	{
		const Signals::Info &I = Sig.info(Id);
		std::vector<Signals::Change> Steps{{0, I.initial}};
		for (const Signals::Change &C : Sig.changes(Id)) {
			if (C.at > end_) {
				break;
			}
			if (C.at == Steps.back().at) {
				Steps.back().value = C.value; // only at power-up: a model's first level
			} else if (C.value != Steps.back().value) {
				Steps.push_back(C);
			}
		}
		if (I.width == 1) {
			std::string Points;
			for (size_t i = 0; i < Steps.size(); ++i) {
				const double Level = Y + (Steps[i].value != 0 ? 6 : kLane - 6);
				const double X = x(Steps[i].at);
				if (i > 0) {
					Points += fmt(X) + "," + fmt(Y + (Steps[i - 1].value != 0 ? 6 : kLane - 6)) + " ";
				}
				Points += fmt(X) + "," + fmt(Level) + " ";
			}
			Points += fmt(x(end_)) + "," + fmt(Y + (Steps.back().value != 0 ? 6 : kLane - 6));
			std::fprintf(out_, "<polyline points=\"%s\" fill=\"none\" stroke=\"#1f77b4\"/>\n", Points.c_str());
			return;
		}
		for (size_t i = 0; i < Steps.size(); ++i) {
			const u64 To = i + 1 < Steps.size() ? Steps[i + 1].at : end_;
			const std::string Value = hex64(Steps[i].value);
			box(Y, Steps[i].at, To, "#e8f0fb", Value, I.name + " = " + Value + " from " + secs(Steps[i].at));
		}
	}

private:
	std::FILE *out_;
	u64 end_;
};

// A name placed on the label rows under the tests: the first row where it clears the names
// already there.
struct Label {
	double x;
	std::string text;
	size_t row;
};

std::vector<Label> place_labels(const std::vector<std::pair<double, std::string>> &Names)
{
	std::vector<Label> Placed;
	std::vector<double> RowEnd; // where each row is free from
	for (const auto &[X, Text] : Names) {
		size_t Row = 0;
		while (Row < RowEnd.size() && RowEnd[Row] > X) {
			++Row;
		}
		if (Row == RowEnd.size()) {
			RowEnd.push_back(0);
		}
		RowEnd[Row] = X + text_width(Text) + 8;
		Placed.push_back(Label{X, Text, Row});
	}
	return Placed;
}

// Whether the run gave what a healthy board gives for every request: it finished, every test
// ran and passed, the board held what the scenario expects and the console is whole.
bool passed(const RunSummary &S)
{
	bool Ok = S.report.kind == StopKind::Finished && S.unserved.empty() && S.console_lost.empty();
	for (const BatchRecord &B : S.batches) {
		for (const TestRecord &T : B.tests) {
			Ok = Ok && T.verdict == Verdict::Passed;
		}
	}
	for (const CheckRecord &C : S.checks) {
		Ok = Ok && C.differs.empty();
	}
	return Ok;
}

// What the colours say: the tests' verdicts, a stopped run, and the requests' fates.
void legend(std::FILE *Out)
{
	struct Key {
		const char *colour;
		const char *word;
	};
	constexpr Key kKeys[] = {{"#5cb85c", "test passed"},       {"#d9534f", "test failed"},
				 {kStopColour, "run stopped (and its test)"}, {kServedColour, "request served"},
				 {kLostColour, "request lost, replaced or never read"}};
	double X = kLeft;
	const double Y = kHead - 18;
	for (const Key &K : kKeys) {
		std::fprintf(Out, "<rect x=\"%s\" y=\"%s\" width=\"10\" height=\"10\" fill=\"%s\" stroke=\"#333333\"/>", fmt(X).c_str(),
			     fmt(Y).c_str(), K.colour);
		std::fprintf(Out, "<text x=\"%s\" y=\"%s\">%s</text>\n", fmt(X + 14).c_str(), fmt(Y + 9).c_str(), K.word);
		X += 14 + text_width(K.word) + 16;
	}
}

} // namespace

void write_timeline_svg(std::FILE *Out, const RunSummary &S, const Signals &Sig)
{
	const RunReport &R = S.report;
	const bool Stopped = R.kind != StopKind::Finished;
	std::vector<Signals::Id> Lanes;
	for (Signals::Id Id = 0; Id < Sig.all().size(); ++Id) {
		if (Sig.info(Id).lane) {
			Lanes.push_back(Id);
		}
	}
	Picture P(Out, R.end);
	// The names of tests too short to hold them, in time order.
	std::vector<std::pair<double, std::string>> Outside;
	for (const BatchRecord &B : S.batches) {
		for (const TestRecord &T : B.tests) {
			if (T.started && text_width(T.name) + 6 > std::max(1.0, P.x(T.end) - P.x(T.start))) {
				Outside.emplace_back(P.x(T.start), T.name);
			}
		}
	}
	const std::vector<Label> Labels = place_labels(Outside);
	size_t LabelRows = 0;
	for (const Label &L : Labels) {
		LabelRows = std::max(LabelRows, L.row + 1);
	}
	const double LabelsHeight = kLabelRow * static_cast<double>(LabelRows);
	const double Height = kAxis + kLane * static_cast<double>(3 + Lanes.size()) + LabelsHeight + 10;

	const std::string Outcome = std::string(to_string(R.kind)) + " at " + format("%.6f s", seconds(R.end)) + ": " + end_reason(S);
	std::string Title = "qmb512-vboard run of " + suite_name(S) + ": " + Outcome;
	for (const CheckRecord &C : S.checks) {
		Title += C.differs.empty() ? "" : "; at the end " + C.key + " does not hold";
	}
	std::fprintf(Out,
		     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" font-family=\"sans-serif\" font-size=\"11\">\n",
		     fmt(kLeft + kWidth + kRight).c_str(), fmt(Height).c_str());
	std::fprintf(Out, "<title>%s</title>\n", xml_escape(Title).c_str());
	std::fprintf(Out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
	const char *TitleColour = Stopped ? kStopColour : !passed(S) ? kLostColour : nullptr;
	P.text(6, 16, Title, TitleColour != nullptr ? format(" font-size=\"13\" font-weight=\"bold\" fill=\"%s\"", TitleColour).c_str()
						   : " font-size=\"13\" font-weight=\"bold\"");
	legend(Out);
	P.axis(Height - 10);

	double Y = kAxis;
	P.lane_name(Y, "requests");
	for (size_t n = 0; n < R.requests.size(); ++n) {
		const RequestRecord &Q = R.requests[n];
		const bool Served = Q.fate == RequestFate::Served;
		std::string Word = Served ? "" : Q.fate == RequestFate::Pending ? "never read" : to_string(Q.fate);
		for (const std::string &Name : unserved_names(S, n)) {
			Word += (Word.find(':') == std::string::npos ? ": not run " : ", ") + Name;
		}
		std::string Tip = "request " + hex32(Q.mask) + " written at " + secs(Q.written_at) + ", " + to_string(Q.fate);
		if (Q.fate != RequestFate::Pending) {
			Tip += " at " + secs(Q.fate_at);
		}
		P.request(Y, Q.written_at, Served ? kServedColour : kLostColour, Word, Tip);
	}
	Y += kLane;
	P.lane_name(Y, "batches");
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const Batch &B = S.batches[n].batch;
		const u64 End = B.complete ? B.done_at : R.end;
		const std::string Name = "batch " + std::to_string(n + 1) + " " + hex32(B.request);
		P.box(Y, B.started_at, End, "#f0f0f0", Name,
		      Name + (B.complete ? ", result " + hex32(B.result) : std::string(", not complete")) + ", " +
			      secs(B.started_at) + " to " + secs(End),
		      B.complete ? "#333333" : kStopColour);
	}
	Y += kLane;
	P.lane_name(Y, "tests");
	for (const BatchRecord &B : S.batches) {
		for (const TestRecord &T : B.tests) {
			if (T.started) {
				P.box(Y, T.start, T.end, fill(T.verdict), T.name,
				      T.name + " " + to_string(T.verdict) + ", " + secs(T.start) + " to " + secs(T.end));
			}
		}
	}
	for (const Label &L : Labels) {
		const double Base = Y + kLane + kLabelRow * static_cast<double>(L.row);
		std::fprintf(Out, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#999999\"/>\n", fmt(L.x).c_str(),
			     fmt(Y + kLane - 4).c_str(), fmt(L.x).c_str(), fmt(Base + 2).c_str());
		P.text(L.x + 2, Base + 11, L.text);
	}
	Y += LabelsHeight;
	for (const Signals::Id Id : Lanes) {
		Y += kLane;
		P.lane_name(Y, Sig.info(Id).name);
		P.signal(Y, Sig, Id);
	}
	if (Stopped) {
		const double X = P.x(R.end);
		std::fprintf(Out, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"2\"/>\n", fmt(X).c_str(),
			     fmt(kAxis - 6).c_str(), fmt(X).c_str(), fmt(Height - 10).c_str(), kStopColour);
	}
	std::fputs("</svg>\n", Out);
}

} // namespace vb
