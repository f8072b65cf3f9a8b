#include "coverage/run_fault.h"

#include <chrono>

#include "coverage/early_end.h"
#include "report/reports.h"
#include "scenario/scenario.h"

namespace vb::coverage {

const char *to_string(Outcome O)
{
	switch (O) {
	case Outcome::Detected: return "detected";
	case Outcome::Escaped: return "escaped";
	case Outcome::Stopped: return "stopped";
	case Outcome::Error: return "error";
	case Outcome::ControlPassed: return "control passed";
	case Outcome::FalseAlarm: return "false alarm";
	case Outcome::TimedOut: return "timed-out";
	}
	return "?";
}

bool outcome_from(const std::string &Text, Outcome &O)
{
	for (const Outcome X : {Outcome::Detected, Outcome::Escaped, Outcome::Stopped, Outcome::Error, Outcome::ControlPassed,
				Outcome::FalseAlarm, Outcome::TimedOut}) {
		if (Text == to_string(X)) {
			O = X;
			return true;
		}
	}
	return false;
}

namespace {

constexpr u32 kTableMask = 0x1FFU;

std::vector<std::string> names_of(u32 Bits, const std::vector<std::string> &Names)
{
	std::vector<std::string> Out;
	for (unsigned Bit = 0; Bit < Names.size() && Bit < 9; ++Bit) {
		if ((Bits & (1U << Bit)) != 0) {
			Out.push_back(Names[Bit]);
		}
	}
	return Out;
}

} // namespace

RunResult classify(const RunReport &Report, const std::vector<BatchRecord> &Batches, const Evidence &First,
		   const std::vector<std::string> &Names, u32 Healthy, const std::optional<u32> &Settled)
{
	RunResult R;
	R.evidence = First;
	const bool Complete = Settled.has_value() || (!Batches.empty() && Batches.back().batch.complete);
	if (Complete) {
		R.complete = true;
		R.result = Settled ? *Settled : Batches.back().batch.result;
		const u32 New = R.result & ~Healthy & kTableMask;
		R.outcome = New != 0 ? Outcome::Detected : Outcome::Escaped;
		R.failed = names_of(New, Names);
		return R;
	}
	// A run the host could not finish says nothing about the self-test.
	R.outcome = Report.kind == StopKind::OutOfMemory ? Outcome::Error : Outcome::Stopped;
	u32 Failed = 0;
	for (const BatchRecord &B : Batches) {
		for (const TestRecord &T : B.tests) {
			Failed |= T.verdict == Verdict::Failed ? 1U << T.bit : 0U;
		}
	}
	R.failed = names_of(Failed & ~Healthy, Names);
	R.stop = std::string(to_string(Report.kind)) + ": " + Report.what;
	if (!Report.source.empty()) {
		R.stop += " at " + Report.source;
	}
	if (Report.address != kNever) {
		R.stop += " (address " + hex64(Report.address) + ")";
	}
	const RunSummary S{"", Report, Batches};
	if (const StopPlace P = stop_place(S); P.test != nullptr) {
		R.stop += ", in " + P.test->name;
	}
	return R;
}

RunResult run_scenario(const std::string &Text, const std::string &Name, const Firmware &Fw, const RunOptions &Opt)
{
	const auto Started = std::chrono::steady_clock::now();
	const Scenario S = Scenario::parse(Text, Name);
	BoardConfig Config;
	S.configure(Config);
	Board B(Config);
	S.setup(B);
	const std::vector<EndCheck> Checks = S.end_checks(B);
	BatchRecorder Recorder(B, Fw.test_names, KeptText::None); // no record holds the tests' console texts
	ConsoleWatch Watch(B, Recorder);
	std::optional<EarlyEnd> Early;
	// A check of the board after the run needs the run's end.
	if (Opt.early_end && Checks.empty()) {
		Early.emplace(B, Recorder, Watch);
	}
	const RunReport Report = B.run([&] { Fw.entry(B); });
	Recorder.finish(Report);
	const std::optional<u32> Settled = Early ? Early->settled() : std::nullopt;
	RunResult R = classify(Report, Recorder.batches(), Watch.first(), Fw.test_names, Opt.healthy, Settled);
	R.cut = Settled.has_value();
	for (const EndCheck &C : Checks) {
		const std::string Differs = C.differs(B);
		if (!Differs.empty()) {
			R.check += (R.check.empty() ? "" : "; ") + C.key + ": " + Differs;
		}
	}
	R.virtual_seconds = seconds(Report.end);
	R.host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
	return R;
}

} // namespace vb::coverage
