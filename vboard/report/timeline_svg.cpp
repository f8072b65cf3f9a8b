// The timeline picture: a time axis in virtual seconds, a lane of batches, a lane of tests
// coloured by verdict, and a lane for every signal that asks for one (a step line for a
// one-bit signal, boxes with the value for a wider one). Every shape has a tooltip.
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
constexpr double kAxis = 34;    // the time axis on top
constexpr double kLane = 28;
constexpr double kCharWidth = 6.5; // of the 11 px sans-serif labels, to decide whether a label fits

std::string fmt(double V) { return format("%.2f", V); }

std::string secs(u64 Ticks) { return format("%.6f s", seconds(Ticks)); }

const char *fill(Verdict V)
{
	switch (V) {
	case Verdict::Passed: return "#5cb85c";
	case Verdict::Failed: return "#d9534f";
	case Verdict::Stopped: return "#999999";
	case Verdict::NotRun: return "none";
	}
	return "none";
}

class Picture {
public:
	Picture(std::FILE *Out, u64 End) : out_(Out), end_(std::max<u64>(End, 1)) {}

	double x(u64 Ticks) const { return kLeft + kWidth * static_cast<double>(std::min(Ticks, end_)) / static_cast<double>(end_); }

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
			const std::string Label = format("%g s", i * Step);
			std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n", fmt(X).c_str(),
				     fmt(kAxis - 6).c_str(), fmt(X).c_str(), fmt(Height).c_str());
			std::fprintf(out_, "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s</text>\n", fmt(X).c_str(),
				     fmt(kAxis - 10).c_str(), Label.c_str());
		}
	}

	void lane_name(double Y, const std::string &Name)
	{
		std::fprintf(out_, "<text x=\"%s\" y=\"%s\">%s</text>\n", fmt(6).c_str(), fmt(Y + kLane / 2 + 4).c_str(),
			     xml_escape(Name).c_str());
	}

	// A box from From to To with a label inside when it fits, and a tooltip.
	void box(double Y, u64 From, u64 To, const char *Fill, const std::string &Label, const std::string &Tip)
	{
		const double X0 = x(From);
		const double W = std::max(1.0, x(To) - X0);
		std::fprintf(out_, "<g><title>%s</title><rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\" stroke=\"#333333\"/>",
			     xml_escape(Tip).c_str(), fmt(X0).c_str(), fmt(Y + 4).c_str(), fmt(W).c_str(), fmt(kLane - 8).c_str(), Fill);
		if (static_cast<double>(Label.size()) * kCharWidth + 6 <= W) {
			std::fprintf(out_, "<text x=\"%s\" y=\"%s\">%s</text>", fmt(X0 + 3).c_str(), fmt(Y + kLane / 2 + 4).c_str(),
				     xml_escape(Label).c_str());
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

} // namespace

void write_timeline_svg(std::FILE *Out, const RunSummary &S, const Signals &Sig)
{
	std::vector<Signals::Id> Lanes;
	for (Signals::Id Id = 0; Id < Sig.all().size(); ++Id) {
		if (Sig.info(Id).lane) {
			Lanes.push_back(Id);
		}
	}
	const double Height = kAxis + kLane * static_cast<double>(2 + Lanes.size()) + 10;
	std::fprintf(Out,
		     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" font-family=\"sans-serif\" font-size=\"11\">\n",
		     fmt(kLeft + kWidth + kRight).c_str(), fmt(Height).c_str());
	std::fprintf(Out, "<title>qmb512-vboard run%s%s: %s at %s</title>\n", S.scenario.empty() ? "" : " of ",
		     xml_escape(S.scenario).c_str(), xml_escape(to_string(S.report.kind)).c_str(), secs(S.report.end).c_str());
	std::fprintf(Out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
	Picture P(Out, S.report.end);
	P.axis(Height - 10);

	double Y = kAxis;
	P.lane_name(Y, "batches");
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const Batch &B = S.batches[n].batch;
		const u64 End = B.complete ? B.done_at : S.report.end;
		const std::string Name = "batch " + std::to_string(n + 1) + " " + hex32(B.request);
		P.box(Y, B.started_at, End, "#f0f0f0", Name,
		      Name + (B.complete ? ", result " + hex32(B.result) : std::string(", not complete")) + ", " +
			      secs(B.started_at) + " to " + secs(End));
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
	for (const Signals::Id Id : Lanes) {
		Y += kLane;
		P.lane_name(Y, Sig.info(Id).name);
		P.signal(Y, Sig, Id);
	}
	std::fputs("</svg>\n", Out);
}

} // namespace vb
