#include "cli/cli.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/board.h"
#include "devices/pl_uart16550.h"
#include "devices/ps_uart.h"
#include "agents/interactive.h"
#include "cli/usage.h"
#include "report/batch_recorder.h"
#include "report/progress.h"
#include "report/reports.h"
#include "scenario/scenario.h"
#include "trace/access_trace.h"
#include "trace/vcd.h"

namespace vb {

namespace {

struct Options {
	std::string scenario;
	std::vector<u32> requests;
	std::optional<u64> max_ticks;
	std::optional<OperatorMode> operator_mode;
	std::string pl_uart; // "-": standard error
	std::string json, junit, trace, vcd, timeline;
	TraceFilter trace_filter;
	bool help = false;
};

std::optional<unsigned long long> parse_number(const std::string &Text, int Base)
{
	if (Text.empty() || Text[0] == '-' || Text[0] == '+' || Text[0] == ' ') {
		return std::nullopt;
	}
	errno = 0;
	char *End = nullptr;
	const unsigned long long Value = std::strtoull(Text.c_str(), &End, Base);
	if (errno != 0 || End == Text.c_str() || *End != '\0') {
		return std::nullopt;
	}
	return Value;
}

// Hexadecimal with 0x, or decimal.
std::optional<unsigned long long> parse_integer(const std::string &Text)
{
	const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
	return parse_number(Hex ? Text.substr(2) : Text, Hex ? 16 : 10);
}

u32 parse_mask(const std::string &Text)
{
	const auto Value = parse_integer(Text);
	if (!Value || *Value > 0xFFFFFFFFULL) {
		throw UsageError{"bad --request value '" + Text + "': give a 32-bit mask, 0x... or decimal"};
	}
	return static_cast<u32>(*Value);
}

double parse_seconds(const std::string &Text)
{
	char *End = nullptr;
	errno = 0;
	const double Value = std::strtod(Text.c_str(), &End);
	if (Text.empty() || errno != 0 || *End != '\0' || !std::isfinite(Value) || Value <= 0.0 || Value > 1e9) {
		throw UsageError{"bad --max-time value '" + Text + "': give a positive number of seconds"};
	}
	return Value;
}

OperatorMode parse_operator(const std::string &Text)
{
	if (Text == "auto") {
		return OperatorMode::Automatic;
	}
	if (Text == "none") {
		return OperatorMode::None;
	}
	if (Text == "interactive") {
		return OperatorMode::Interactive;
	}
	throw UsageError{"bad --operator value '" + Text + "': give auto, none or interactive"};
}

// LOW-HIGH (both included) or a single address.
AddressRange parse_range(const std::string &Text)
{
	const size_t Dash = Text.find('-');
	const auto Low = parse_integer(Text.substr(0, Dash));
	const auto High = Dash == std::string::npos ? Low : parse_integer(Text.substr(Dash + 1));
	if (!Low || !High || *Low > *High) {
		throw UsageError{"bad --trace-range value '" + Text + "': give LOW-HIGH or one address, 0x... or decimal"};
	}
	return AddressRange{*Low, *High};
}

// The command line, one row per option: the usage text is made from the same rows.
struct OptionSpec {
	const char *name;
	const char *value; // what the value stands for; null: the option takes none
	const char *help;  // lines separated by '\n'
	void (*apply)(Options &O, const std::string &Value);
};

const OptionSpec kOptions[] = {
	{"--scenario", "FILE",
	 "the board and what happens to it (docs/scenarios.md); --request,\n"
	 "--max-time and --operator win over the file's requests, time limit\n"
	 "and operator",
	 [](Options &O, const std::string &V) { set_once(O.scenario, V, "--scenario"); }},
	{"--request", "MASK",
	 "the system controller asks for the tests in MASK (0x... or decimal)\n"
	 "and waits for the result; repeat for more batches, run in order.\n"
	 "Replaces the scenario's requests. Without any request the board runs\n"
	 "until the start banner is out and the runner has polled once.",
	 [](Options &O, const std::string &V) { O.requests.push_back(parse_mask(V)); }},
	{"--max-time", "SECONDS", "virtual time limit of the run (default 3600)",
	 [](Options &O, const std::string &V) {
		 if (O.max_ticks) {
			 throw UsageError{"--max-time given twice"};
		 }
		 O.max_ticks = ticks_from_seconds(parse_seconds(V));
	 }},
	{"--operator", "MODE",
	 "who stands at the board: auto (the default) answers the push-button\n"
	 "and DIP-switch prompts of the console as a person would; none\n"
	 "touches nothing, so those tests run into their time-outs;\n"
	 "interactive: you, at the terminal on standard input, with virtual\n"
	 "time at the wall clock's pace, the LEDs, buttons and switches shown\n"
	 "below the console text, and keys 4 and 5 to press and let go SW4\n"
	 "and SW5, 0 to 3 to turn a DIP switch on or off; Ctrl-C quits",
	 [](Options &O, const std::string &V) {
		 if (O.operator_mode) {
			 throw UsageError{"--operator given twice"};
		 }
		 O.operator_mode = parse_operator(V);
	 }},
	{"--pl-uart", "FILE",
	 "writes the bytes sent on the PL UART to FILE as the firmware sends\n"
	 "them; with - they go to standard error, ahead of the batch lines.\n"
	 "Without it they are not shown. They never go to standard output.",
	 [](Options &O, const std::string &V) { set_once(O.pl_uart, V, "--pl-uart"); }},
	{"--json", "FILE", "report of every batch, test and request, and how the run ended",
	 [](Options &O, const std::string &V) { set_once(O.json, V, "--json"); }},
	{"--junit", "FILE", "JUnit XML report: one test case per requested test and batch",
	 [](Options &O, const std::string &V) { set_once(O.junit, V, "--junit"); }},
	{"--trace", "FILE", "log of every register access: time, access, address, value, device",
	 [](Options &O, const std::string &V) { set_once(O.trace, V, "--trace"); }},
	{"--trace-device", "NAME", "trace only this device (repeatable; any case, as the trace names it)",
	 [](Options &O, const std::string &V) {
		 if (V.empty()) {
			 throw UsageError{"--trace-device needs a device name"};
		 }
		 O.trace_filter.devices.push_back(V);
	 }},
	{"--trace-range", "LOW-HIGH", "trace only accesses to these addresses (repeatable, both included)",
	 [](Options &O, const std::string &V) { O.trace_filter.ranges.push_back(parse_range(V)); }},
	{"--vcd", "FILE", "value-change dump of the board's signals against virtual time",
	 [](Options &O, const std::string &V) { set_once(O.vcd, V, "--vcd"); }},
	{"--timeline", "FILE.svg", "picture of the run: batches, tests and signal lanes against time",
	 [](Options &O, const std::string &V) { set_once(O.timeline, V, "--timeline"); }},
	{"--help", nullptr, "this text", [](Options &O, const std::string &) { O.help = true; }},
};

std::string usage()
{
	std::string Text = "usage: qmb512-vboard [OPTION]...\n"
			   "\n"
			   "Runs the QMB512 board self-test firmware on the virtual board. The console output goes\n"
			   "to standard output; the batch results and how the run ended go to standard error.\n"
			   "\n";
	for (const OptionSpec &O : kOptions) {
		std::string Head = std::string("  ") + O.name + (O.value != nullptr ? std::string(" ") + O.value : "");
		Head.resize(std::max<size_t>(Head.size() + 2, 26), ' ');
		const std::string Help = O.help;
		size_t From = 0;
		for (size_t Nl; (Nl = Help.find('\n', From)) != std::string::npos; From = Nl + 1) {
			Text += Head + Help.substr(From, Nl - From) + "\n";
			Head = std::string(26, ' ');
		}
		Text += Head + Help.substr(From) + "\n";
	}
	return Text + "\n"
		      "Exit status: 0 every requested test passed, 1 a test failed, 2 the core stopped or the\n"
		      "time limit came first, 4 the board at the end of the run is not what the scenario\n"
		      "expects, 64 bad usage (a bad scenario file or an output that cannot be written\n"
		      "included).\n";
}

Options parse(int Argc, const char *const *Argv)
{
	Options Opt;
	for (int i = 1; i < Argc; ++i) {
		const std::string Arg = Argv[i] == std::string("-h") ? "--help" : Argv[i];
		const OptionSpec *Row = nullptr;
		for (const OptionSpec &O : kOptions) {
			Row = Arg == O.name ? &O : Row;
		}
		if (Row == nullptr) {
			throw UsageError{"unknown argument '" + Arg + "'"};
		}
		std::string Value;
		if (Row->value != nullptr) {
			if (i + 1 >= Argc) {
				throw UsageError{Arg + " needs a value"};
			}
			Value = Argv[++i];
		}
		Row->apply(Opt, Value);
	}
	if (!Opt.trace_filter.empty() && Opt.trace.empty()) {
		throw UsageError{"--trace-device and --trace-range need --trace FILE"};
	}
	return Opt;
}

struct FileCloser {
	void operator()(std::FILE *F) const { std::fclose(F); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The files the options name, opened before the board starts so that a bad path costs no run.
// Two of them may not be one file (nor the scenario), unless it is a device such as /dev/null.
struct Outputs {
	File json, junit, trace, vcd, timeline, pl_uart;

	using Named = std::array<std::pair<const char *, const std::string *>, 7>;
	static Named named(const Options &Opt)
	{
		static const std::string None;
		return {{{"--scenario", &Opt.scenario},
			 {"--pl-uart", Opt.pl_uart == "-" ? &None : &Opt.pl_uart},
			 {"--json", &Opt.json},
			 {"--junit", &Opt.junit},
			 {"--trace", &Opt.trace},
			 {"--vcd", &Opt.vcd},
			 {"--timeline", &Opt.timeline}}};
	}

	static void check_distinct(const Options &Opt)
	{
		std::vector<std::pair<const char *, std::filesystem::path>> Seen;
		for (const auto &[Option, Path] : named(Opt)) {
			std::error_code Ec;
			if (Path->empty() || (std::filesystem::exists(*Path, Ec) && !std::filesystem::is_regular_file(*Path, Ec))) {
				continue;
			}
			const std::filesystem::path Here = std::filesystem::weakly_canonical(std::filesystem::absolute(*Path, Ec), Ec);
			for (const auto &[Other, There] : Seen) {
				if (!Ec && Here == There) {
					throw UsageError{std::string(Option) + " and " + Other + " name the same file '" + *Path + "'"};
				}
			}
			Seen.emplace_back(Option, Here);
		}
	}

	explicit Outputs(const Options &Opt)
	{
		const Named Named = named(Opt);
		File *Slot[] = {&pl_uart, &json, &junit, &trace, &vcd, &timeline};
		for (size_t n = 1; n < std::size(Named); ++n) {
			const std::string &Path = *Named[n].second;
			if (Path.empty()) {
				continue;
			}
			Slot[n - 1]->reset(std::fopen(Path.c_str(), "w"));
			if (*Slot[n - 1] == nullptr) {
				throw UsageError{"cannot write " + std::string(Named[n].first) + " file '" + Path + "': " + std::strerror(errno)};
			}
		}
		if (trace) {
			static_cast<void>(std::setvbuf(trace.get(), nullptr, _IOFBF, 1 << 20));
		}
	}
};

void report_batches(std::FILE *Err, const RunReport &Report, const std::vector<BatchRecord> &Batches)
{
	for (size_t n = 0; n < Batches.size(); ++n) {
		const Batch &Bt = Batches[n].batch;
		if (Bt.complete) {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X, result 0x%08X at %.6f s: %s\n", n + 1, Bt.request,
				     Bt.result, seconds(Bt.done_at), verdict_list(Batches[n]).c_str());
		} else {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X not complete: %s\n", n + 1, Bt.request,
				     verdict_list(Batches[n]).c_str());
		}
	}
	for (const RequestRecord &R : Report.requests) {
		if (R.fate == RequestFate::Served) {
			continue;
		}
		std::fprintf(Err, "qmb512-vboard: request 0x%08X written at %.6f s ", R.mask, seconds(R.written_at));
		switch (R.fate) {
		case RequestFate::Lost:
			std::fprintf(Err, "lost: batch %zu's clearing write replaced it at %.6f s\n", R.batch + 1, seconds(R.fate_at));
			break;
		case RequestFate::Replaced:
			std::fprintf(Err, "replaced by the next request at %.6f s before the runner read it\n", seconds(R.fate_at));
			break;
		default:
			std::fputs("not complete: the runner never read it\n", Err);
			break;
		}
	}
}

std::string stop_where(const RunSummary &S)
{
	const StopPlace P = stop_place(S);
	if (P.test != nullptr) {
		return ", in " + P.test->name + " of batch " + std::to_string(P.batch);
	}
	return P.batch != 0 ? ", in batch " + std::to_string(P.batch) : "";
}

bool finish_file(std::FILE *Err, File &F, const char *Option, const std::string &Path)
{
	if (!F) {
		return true;
	}
	const bool Ok = std::ferror(F.get()) == 0 && std::fclose(F.release()) == 0;
	if (!Ok) {
		std::fprintf(Err, "qmb512-vboard: cannot write %s file '%s'\n", Option, Path.c_str());
	}
	return Ok;
}

int run(const Options &Opt, const Firmware &Fw, std::FILE *Out, std::FILE *Err, int In)
{
	Outputs::check_distinct(Opt);
	BoardConfig Config;
	std::optional<Scenario> Scn;
	if (!Opt.scenario.empty()) {
		Scn = Scenario::load(Opt.scenario);
		Scn->configure(Config);
	}
	if (!Opt.requests.empty()) {
		Config.requests.assign(Opt.requests.begin(), Opt.requests.end());
	}
	if (Opt.max_ticks) {
		Config.max_ticks = *Opt.max_ticks;
	}
	if (Opt.operator_mode) {
		Config.operator_mode = *Opt.operator_mode;
	}
	const bool Interactive = Config.operator_mode == OperatorMode::Interactive;
	if (Interactive && !Terminal::is_terminal(In)) {
		throw UsageError{"the interactive operator needs a terminal on standard input"};
	}
	Outputs Files(Opt);

	Board B(Config);
	B.signals().record(Files.vcd || Files.timeline);
	std::vector<EndCheck> Checks;
	if (Scn) {
		Scn->setup(B);
		Checks = Scn->end_checks(B);
	}
	std::optional<AccessTrace> Trace;
	if (Files.trace) {
		try {
			Trace.emplace(B, Files.trace.get(), Opt.trace_filter);
		} catch (const std::invalid_argument &E) {
			throw UsageError{std::string("bad --trace-device: ") + E.what()};
		}
	}
	BatchRecorder Recorder(B, Fw.test_names);
	// The interactive display shows the progress itself.
	ProgressLine Progress(Err, !Interactive && ProgressLine::wanted(Out, Err));
	std::optional<Terminal> Term;
	std::optional<InteractiveOperator> Person;
	if (Interactive) {
		try {
			Term.emplace(In);
		} catch (const std::runtime_error &E) {
			throw UsageError{std::string("interactive operator: ") + E.what()};
		}
		Person.emplace(B, *Term, Out);
	}
	Recorder.on_progress = [&](const BatchRecord &R) {
		Progress.show(Recorder.batches().size(), R, B.now());
		if (Person) {
			Person->set_activity(progress_text(Recorder.batches().size(), R));
		}
	};
	B.uart().listen([Out](u8 Byte, u64) { std::fputc(Byte, Out); });
	// The PL UART's bytes go to a stream of their own, never into the console's.
	std::FILE *PlUart = Opt.pl_uart == "-" ? Err : Files.pl_uart.get();
	if (PlUart != nullptr) {
		B.pl_uart().listen([PlUart](u8 Byte, u64) { std::fputc(Byte, PlUart); });
	}

	const RunReport Report = B.run(Fw.entry);
	Recorder.finish(Report);
	Progress.clear();
	if (Person) {
		Person->flush();
		Person.reset();
		Term.reset(); // the terminal as it was, before the report lines
	}
	std::fflush(Out);

	RunSummary Summary{Opt.scenario, Report, Recorder.batches()};
	bool CheckFailed = false;
	for (const EndCheck &C : Checks) {
		Summary.checks.push_back(CheckRecord{C.key, C.differs(B)});
		CheckFailed = CheckFailed || !Summary.checks.back().differs.empty();
	}
	if (Files.json) {
		write_json(Files.json.get(), Summary);
	}
	if (Files.junit) {
		write_junit(Files.junit.get(), Summary);
	}
	if (Files.vcd) {
		write_vcd(Files.vcd.get(), B.signals(), Report.end);
	}
	if (Files.timeline) {
		write_timeline_svg(Files.timeline.get(), Summary, B.signals());
	}
	bool Written = finish_file(Err, Files.pl_uart, "--pl-uart", Opt.pl_uart);
	Written = finish_file(Err, Files.json, "--json", Opt.json) && Written;
	Written = finish_file(Err, Files.junit, "--junit", Opt.junit) && Written;
	Written = finish_file(Err, Files.trace, "--trace", Opt.trace) && Written;
	Written = finish_file(Err, Files.vcd, "--vcd", Opt.vcd) && Written;
	Written = finish_file(Err, Files.timeline, "--timeline", Opt.timeline) && Written;

	report_batches(Err, Report, Recorder.batches());
	for (const CheckRecord &C : Summary.checks) {
		if (!C.differs.empty()) {
			std::fprintf(Err, "qmb512-vboard: at the end of the run %s does not hold: %s\n", C.key.c_str(), C.differs.c_str());
		}
	}
	std::fprintf(Err, "qmb512-vboard: run ended at %.6f s (%s): %s%s\n", seconds(Report.end), to_string(Report.kind),
		     Report.what.c_str(), Report.kind == StopKind::Finished ? "" : stop_where(Summary).c_str());
	if (!Written) {
		return kExitUsage;
	}
	if (Report.kind != StopKind::Finished) {
		return kExitStopped;
	}
	if (CheckFailed) {
		return kExitCheckFailed;
	}
	bool AnyFailed = false;
	for (const Batch &Bt : Report.batches) {
		AnyFailed = AnyFailed || (Bt.complete && (Bt.result & 0x1FFU) != 0);
	}
	return AnyFailed ? kExitFailed : kExitPassed;
}

} // namespace

std::vector<std::string> test_names(const TestEntry *Tests, size_t Count)
{
	std::vector<std::string> Names;
	for (size_t i = 0; i < Count; ++i) {
		Names.emplace_back(Tests[i].name);
	}
	return Names;
}

int cli_main(int Argc, const char *const *Argv, const Firmware &Fw, std::FILE *Out, std::FILE *Err, int In)
{
	try {
		const Options Opt = parse(Argc, Argv);
		if (Opt.help) {
			std::fputs(usage().c_str(), Out);
			return kExitPassed;
		}
		return run(Opt, Fw, Out, Err, In);
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-vboard: %s (see --help)\n", E.what.c_str());
	} catch (const ScenarioError &E) {
		std::fprintf(Err, "qmb512-vboard: %s\n", E.text().c_str());
	}
	return kExitUsage;
}

} // namespace vb
