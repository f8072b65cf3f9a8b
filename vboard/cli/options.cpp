#include "cli/options.h"

#include <cmath>

#include "cli/sockets.h"
#include "core/text.h"
#include "core/timing.h"

namespace vb {

namespace {

u32 parse_mask(const std::string &Text)
{
	const auto Value = integer_value(Text);
	if (!Value || *Value > 0xFFFFFFFFULL) {
		throw UsageError{"bad --request value " + quoted(Text) + ": give a 32-bit mask, 0x... or decimal"};
	}
	return static_cast<u32>(*Value);
}

// A decimal number of seconds within the bounds of the scenario's run.max_time.
u64 parse_time_limit(const std::string &Text)
{
	const std::optional<double> Value = decimal_number(Text);
	if (!Value) {
		throw UsageError{"bad --max-time value " + quoted(Text) + ": give a decimal number of seconds (90, 0.5, 1e3)"};
	}
	if (const char *Problem = positive_seconds_problem(*Value)) {
		throw UsageError{"bad --max-time value " + quoted(Text) + ": must be " + Problem};
	}
	return ticks_from_seconds(*Value);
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
	throw UsageError{"bad --operator value " + quoted(Text) + ": give auto, none or interactive"};
}

// LOW-HIGH (both included) or a single address.
AddressRange parse_range(const std::string &Text)
{
	const size_t Dash = Text.find('-');
	const auto Low = integer_value(Text.substr(0, Dash));
	const auto High = Dash == std::string::npos ? Low : integer_value(Text.substr(Dash + 1));
	if (!Low || !High || *Low > *High) {
		throw UsageError{"bad --trace-range value " + quoted(Text) + ": give LOW-HIGH or one address, 0x... or decimal"};
	}
	return AddressRange{*Low, *High};
}

// A UART's port; none for "stdio", or for anything else when it may be a file (FileToo).
std::optional<PortName> parse_port(const std::string &Text, const char *Option, bool FileToo = false)
{
	try {
		if (auto Port = port_name(Text)) {
			return Port;
		}
	} catch (const std::invalid_argument &E) {
		throw UsageError{std::string("bad ") + Option + " value " + quoted(Text) + ": " + E.what()};
	}
	if (Text != "stdio" && !FileToo) {
		throw UsageError{std::string("bad ") + Option + " value " + quoted(Text) +
				 ": give stdio, pty, tcp:PORT, tcp:HOST:PORT or unix:PATH"};
	}
	return std::nullopt;
}

// The pace of virtual time: virtual seconds per host second.
double parse_rate(const std::string &Text)
{
	const std::optional<double> Value = decimal_number(Text);
	if (!Value || !(*Value >= 0.001 && *Value <= 1000)) {
		throw UsageError{"bad --realtime rate " + quoted(Text) +
				 ": give virtual seconds per host second, from 0.001 to 1000 (--realtime=10)"};
	}
	return *Value;
}

void set_realtime(Options &O, double Rate)
{
	if (O.realtime) {
		throw UsageError{"--realtime and --no-realtime given together or twice"};
	}
	O.realtime = Rate;
}

template <class T> void set_once(std::optional<T> &Slot, T Value, const char *Option)
{
	if (Slot) {
		throw UsageError{std::string(Option) + " given twice"};
	}
	Slot = Value;
}

// What a file option names: a file read, a file written, or a file written where "-" stands
// for standard error.
enum class FileUse { Input, Output, OutputOrDash };

// A file option: given once, not empty. "-" is standard error where the option allows it, and
// refused elsewhere rather than taken as a file named "-".
void set_file(std::string &Slot, const std::string &Value, const char *Option, FileUse Use = FileUse::Output)
{
	if (!Slot.empty()) {
		throw UsageError{std::string(Option) + " given twice"};
	}
	if (Value.empty()) {
		throw UsageError{std::string(Option) + " needs a non-empty value"};
	}
	if (Value == "-" && Use == FileUse::Input) {
		throw UsageError{std::string(Option) + " needs a file name; '-' is not read as standard input"};
	}
	if (Value == "-" && Use == FileUse::Output) {
		throw UsageError{std::string(Option) + " needs a file name; '-' (standard error) is only for --pl-uart"};
	}
	Slot = Value;
}

struct OptionRow {
	const char *name;
	const char *value; // what the value stands for; null: the option takes none
	const char *help;  // lines separated by '\n'
	void (*apply)(Options &O, const std::string &Value);
	bool after_equals = false; // the value is optional, and comes only after '='
};

const OptionRow kOptions[] = {
	{"--scenario", "FILE",
	 "the board and what happens to it (docs/scenarios.md); --request,\n"
	 "--max-time and --operator win over the file's requests, time limit\n"
	 "and operator",
	 [](Options &O, const std::string &V) { set_file(O.scenario, V, "--scenario", FileUse::Input); }},
	{"--image", "FILE.elf",
	 "runs this board image (build/target/qmb512-boardtest.elf), instruction\n"
	 "by instruction, instead of the firmware built into qmb512-vboard",
	 [](Options &O, const std::string &V) { set_file(O.image, V, "--image", FileUse::Input); }},
	{"--request", "MASK",
	 "the system controller asks for the tests in MASK (0x... or decimal)\n"
	 "and waits for the result; repeat for more batches, run in order.\n"
	 "Replaces the scenario's requests. Without any request the board runs\n"
	 "until the start banner is out and the runner has polled once.",
	 [](Options &O, const std::string &V) { O.requests.push_back(parse_mask(V)); }},
	{"--max-time", "SECONDS", "virtual time limit of the run (default 3600, at most 1e9)",
	 [](Options &O, const std::string &V) { set_once(O.max_ticks, parse_time_limit(V), "--max-time"); }},
	{"--operator", "MODE",
	 "who stands at the board: auto (the default) answers the push-button\n"
	 "and DIP-switch prompts of the console as a person would; none\n"
	 "touches nothing, so those tests run into their time-outs;\n"
	 "interactive: you, at the terminal on standard input, with virtual\n"
	 "time at the wall clock's pace, the LEDs, buttons and switches shown\n"
	 "below the console text, and keys 4 and 5 to press and let go SW4\n"
	 "and SW5, 0 to 3 to turn a DIP switch on or off; Ctrl-C ends the run",
	 [](Options &O, const std::string &V) { set_once(O.operator_mode, parse_operator(V), "--operator"); }},
	{"--console", "PORT",
	 "where the console (the PS UART) goes: stdio (standard output, the\n"
	 "default), pty (a pseudo-terminal), tcp:PORT (on the loopback\n"
	 "address; 0: any free port), tcp:HOST:PORT or unix:PATH, for a\n"
	 "terminal program or station software; the pty's path or the\n"
	 "socket's address goes to standard error before the run. What the\n"
	 "client sends acts as the interactive operator's keys",
	 [](Options &O, const std::string &V) {
		 vb::set_once(O.console, V, "--console");
		 O.console_port = parse_port(V, "--console");
	 }},
	{"--console-wait", nullptr,
	 "holds the board at time 0 until every port of --console and\n"
	 "--pl-uart has a client, so that it misses no byte",
	 [](Options &O, const std::string &) { O.console_wait = true; }},
	{"--pl-uart", "FILE",
	 "writes the bytes sent on the PL UART to FILE as the firmware sends\n"
	 "them; with - (or stdio) they go to standard error, ahead of the\n"
	 "batch lines; pty, tcp:... and unix:... as for --console (./pty for\n"
	 "a file of that name). Without it they are not shown. They never go\n"
	 "to standard output.",
	 [](Options &O, const std::string &V) {
		 set_file(O.pl_uart, V == "stdio" ? std::string("-") : V, "--pl-uart", FileUse::OutputOrDash);
		 O.pl_uart_port = parse_port(V, "--pl-uart", true);
	 }},
	{"--realtime", "[=RATE]",
	 "paces virtual time to the wall clock, RATE virtual seconds to a host\n"
	 "second (default 1): the default whenever a person or a program\n"
	 "outside acts on the board (--operator interactive, a console on a\n"
	 "pty or a socket); other runs go as fast as the host can",
	 [](Options &O, const std::string &V) { set_realtime(O, V.empty() ? 1.0 : parse_rate(V)); }, true},
	{"--no-realtime", nullptr, "runs as fast as the host can, whoever acts on the board",
	 [](Options &O, const std::string &) { set_realtime(O, 0); }},
	{"--json", "FILE", "report of every batch, test and request, and how the run ended",
	 [](Options &O, const std::string &V) { set_file(O.json, V, "--json"); }},
	{"--junit", "FILE", "JUnit XML report: one test case per requested test and batch",
	 [](Options &O, const std::string &V) { set_file(O.junit, V, "--junit"); }},
	{"--trace", "FILE",
	 "log of every register access: time, access, address, value, device.\n"
	 "Unfiltered, a batch of all nine tests writes about 2.3 GB (36 million\n"
	 "DRAM accesses): name devices or ranges to keep it small",
	 [](Options &O, const std::string &V) { set_file(O.trace, V, "--trace"); }},
	{"--trace-device", "NAME", "trace only this device (repeatable; any case; the names are below)",
	 [](Options &O, const std::string &V) {
		 if (V.empty()) {
			 throw UsageError{"--trace-device needs a device name"};
		 }
		 O.trace_filter.devices.push_back(V);
	 }},
	{"--trace-range", "LOW-HIGH", "trace only accesses to these addresses (repeatable, both included)",
	 [](Options &O, const std::string &V) { O.trace_filter.ranges.push_back(parse_range(V)); }},
	{"--vcd", "FILE", "value-change dump of the board's signals against virtual time",
	 [](Options &O, const std::string &V) { set_file(O.vcd, V, "--vcd"); }},
	{"--timeline", "FILE.svg", "picture of the run: batches, tests and signal lanes against time",
	 [](Options &O, const std::string &V) { set_file(O.timeline, V, "--timeline"); }},
	{"--gdb", "WHERE",
	 "serves the GDB remote protocol for the --image run, at tcp:PORT (on\n"
	 "the loopback address; 0: the system chooses), tcp:HOST:PORT or\n"
	 "unix:PATH; the address is printed on standard error. Virtual time\n"
	 "stands still while the debugger holds the core",
	 [](Options &O, const std::string &V) {
		 if (!O.gdb.empty()) {
			 throw UsageError{"--gdb given twice"};
		 }
		 try {
			 if (!socket_name(V)) {
				 throw std::invalid_argument("give tcp:PORT, tcp:HOST:PORT or unix:PATH");
			 }
		 } catch (const std::invalid_argument &E) {
			 throw UsageError{"bad --gdb value " + quoted(V) + ": " + E.what()};
		 }
		 O.gdb = V;
	 }},
	{"--gdb-wait", nullptr, "holds the core at its first instruction until a client resumes it",
	 [](Options &O, const std::string &) { O.gdb_wait = true; }},
	{"--code-coverage", "FILE.info",
	 "the firmware's code coverage of the run, as an LCOV tracefile: the\n"
	 "lines, branches and functions of src/ and libsrc/ it reached. The\n"
	 "board image's through its line table; the built-in firmware's in the\n"
	 "host-coverage build (docs/coverage.md)",
	 [](Options &O, const std::string &V) { set_file(O.code_coverage, V, "--code-coverage"); }},
	{"--version", nullptr, "the program's version", [](Options &O, const std::string &) { O.version = true; }},
	{"--help", nullptr, "this text", [](Options &O, const std::string &) { O.help = true; }},
};

constexpr size_t kHelpColumn = 26;

// Names, quoted and joined by ", ", in lines indented by two that stay within 80 columns.
std::string wrapped(const std::vector<std::string> &Names)
{
	std::string Text;
	std::string Line = " ";
	for (size_t i = 0; i < Names.size(); ++i) {
		const std::string Word = "'" + Names[i] + "'" + (i + 1 < Names.size() ? "," : "");
		if (Line.size() > 1 && Line.size() + 1 + Word.size() > 79) {
			Text += Line + "\n";
			Line = " ";
		}
		Line += " " + Word;
	}
	return Text + Line + "\n";
}

} // namespace

std::string usage(const std::vector<std::string> &TraceNames)
{
	std::string Text = "usage: qmb512-vboard [OPTION]...\n"
			   "\n"
			   "Runs the QMB512 board self-test firmware on the virtual board. The console output goes\n"
			   "to standard output; the batch results and how the run ended go to standard error.\n"
			   "An option's value follows it as the next argument or after '=' (--request=0x5).\n"
			   "\n";
	for (const OptionRow &O : kOptions) {
		std::string Head = std::string("  ") + O.name + (O.value == nullptr ? "" : O.after_equals ? O.value : std::string(" ") + O.value);
		Head.resize(std::max(Head.size() + 2, kHelpColumn), ' ');
		const std::string Help = O.help;
		size_t From = 0;
		for (size_t Nl; (Nl = Help.find('\n', From)) != std::string::npos; From = Nl + 1) {
			Text += Head + Help.substr(From, Nl - From) + "\n";
			Head = std::string(kHelpColumn, ' ');
		}
		Text += Head + Help.substr(From) + "\n";
	}
	Text += "\nDevices --trace-device takes:\n";
	Text += wrapped(TraceNames);
	return Text + "\n"
		      "Exit status: 0 every requested test passed, 1 a test failed, 2 the core stopped or the\n"
		      "time limit came first, 3 a requested test did not run (its request was lost to a\n"
		      "clearing write or replaced by the next one), 4 the board at the end of the run is not\n"
		      "what the scenario expects, 5 the program ran out of memory, 64 bad usage (a bad\n"
		      "scenario file or an output that cannot be written included), 128 + N ended by signal\n"
		      "N while the board ran (130 Ctrl-C, 143 SIGTERM, 141 a closed pipe on standard output);\n"
		      "each with the reports of what ran so far.\n";
}

Options parse_options(int Argc, const char *const *Argv)
{
	Options Opt;
	for (int i = 1; i < Argc; ++i) {
		std::string Arg = Argv[i] == std::string("-h") ? "--help" : Argv[i];
		std::optional<std::string> Attached; // --name=value
		const size_t Equals = Arg.find('=');
		if (Arg.rfind("--", 0) == 0 && Equals != std::string::npos) {
			Attached = Arg.substr(Equals + 1);
			Arg.resize(Equals);
		}
		const OptionRow *Row = nullptr;
		for (const OptionRow &O : kOptions) {
			Row = Arg == O.name ? &O : Row;
		}
		if (Row == nullptr) {
			throw UsageError{"unknown argument " + quoted(Argv[i])};
		}
		std::string Value;
		if (Row->value == nullptr && Attached) {
			throw UsageError{Arg + " takes no value"};
		}
		if (Row->after_equals) {
			Value = Attached.value_or("");
			if (Attached && Value.empty()) {
				throw UsageError{Arg + "= needs a value"};
			}
		} else if (Row->value != nullptr) {
			if (!Attached && i + 1 >= Argc) {
				throw UsageError{Arg + " needs a value"};
			}
			Value = Attached ? *Attached : Argv[++i];
		}
		Row->apply(Opt, Value);
	}
	if (!Opt.trace_filter.empty() && Opt.trace.empty()) {
		throw UsageError{"--trace-device and --trace-range need --trace FILE"};
	}
	if (!Opt.gdb.empty() && Opt.image.empty()) {
		throw UsageError{"--gdb needs --image: the debugger runs the board image"};
	}
	if (Opt.gdb_wait && Opt.gdb.empty()) {
		throw UsageError{"--gdb-wait needs --gdb"};
	}
	if (Opt.console_wait && !Opt.console_port && !Opt.pl_uart_port) {
		throw UsageError{"--console-wait needs --console or --pl-uart on a pty or a socket"};
	}
	return Opt;
}

} // namespace vb
