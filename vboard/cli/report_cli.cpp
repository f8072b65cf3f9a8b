#include "cli/report_cli.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/interruptions.h"
#include "cli/live_capture.h"
#include "cli/output_file.h"
#include "cli/serial_line.h"
#include "cli/sockets.h"
#include "cli/usage.h"
#include "core/text.h"
#include "core/version.h"
#include "report/capture_reader.h"
#include "report/console_text.h"
#include "report/progress.h"
#include "report/reports.h"

namespace vb {

namespace {

struct Options {
	std::string capture; // "-": standard input
	std::string serial;  // a serial device, or "tcp:HOST:PORT"
	std::string json, junit, save;
	std::string baud, flow, batches, timeout, tests; // as given
	unsigned baud_rate = 115200;              // the board's console
	Flow line_flow = Flow::None;
	LiveLimits limits;
	bool help = false;
	bool version = false;
};

constexpr const char *kUsage =
	"usage: qmb512-report [--json FILE] [--junit FILE] CAPTURE\n"
	"       qmb512-report --serial DEVICE|tcp:HOST:PORT [--baud N] [--flow none|rtscts|xonxoff]\n"
	"                     [--batches N] [--tests MASK|COUNT] [--timeout SECONDS] [--save FILE]\n"
	"                     [--json FILE] [--junit FILE]\n"
	"       qmb512-report --version | --help\n"
	"\n"
	"Reads a console capture of the QMB512 board self-test (the bytes a serial terminal recorded\n"
	"from the board's console; - for standard input), or the console of a live board from its\n"
	"serial line, and writes the records a run of qmb512-vboard writes, for every batch and\n"
	"test the capture shows. One line per batch and one on the capture go to standard output.\n"
	"\n"
	"  --json FILE           per batch the tests with their verdicts, what each measured and\n"
	"                        its console text\n"
	"  --junit FILE          JUnit XML: one test case per test and batch; a test whose text is\n"
	"                        cut off is an error\n"
	"  --serial DEVICE       reads the board's console live from a serial device (8N1, raw),\n"
	"                        or from a networked serial server's raw TCP port (tcp:HOST:PORT),\n"
	"                        until the batches are complete; the reports are written then\n"
	"  --baud N              the device's rate (default 115200, the board's console)\n"
	"  --flow KIND           flow control: none (the default), rtscts or xonxoff\n"
	"  --batches N           complete batches to wait for (default 1)\n"
	"  --tests MASK|COUNT    the tests each batch must hold: the mask the system controller\n"
	"                        requested (0x1FF), or their number in decimal (9); a batch is\n"
	"                        complete only with exactly those. Without it, a batch that does\n"
	"                        not end with the table's last test is taken as complete once\n"
	"                        the line stays quiet for 2 s after its closing dots\n"
	"  --timeout SECONDS     host time to wait at most (default 600); the running test is\n"
	"                        cut off then\n"
	"  --save FILE           keeps the bytes read as they came: a capture for later\n"
	"  --version             the program's version\n"
	"  --help                this text\n"
	"\n"
	"A test whose text ends before its verdict line (the capture ends, the board restarts) is\n"
	"cut off. Batches are told apart by the start banner and by the table order starting\n"
	"again. A batch's result word is shown when the capture holds all of the batch.\n"
	"SIGINT, SIGTERM and SIGHUP end the reading (of a capture or a live line) with the reports\n"
	"of what came; once the reading is over they change nothing. A second one ends at once.\n"
	"\n"
	"Exit status: 0 every test the capture shows passed (and it shows one), 1 a test failed,\n"
	"2 a test is cut off, the capture shows no test, or fewer batches than asked for are\n"
	"complete (the line closed, the time-out), 64 bad usage (a capture or a line that cannot\n"
	"be read or an output that cannot be written included), 128 + N the reading ended by\n"
	"signal N.\n";

// A request's mask of the table's tests (0x...), or a number of tests (decimal).
ExpectedTests expected_tests(const std::string &Text)
{
	constexpr u32 kTable = (1U << kTestNames.size()) - 1U;
	ExpectedTests E;
	if (hexadecimal(Text)) {
		const auto Mask = integer_value(Text);
		if (Mask && *Mask != 0 && (*Mask & ~kTable) == 0) {
			E.mask = static_cast<u32>(*Mask);
			return E;
		}
	} else if (const auto Count = decimal_count(Text, 1, kTestNames.size())) {
		E.count = *Count;
		return E;
	}
	throw UsageError{"bad --tests value " + quoted(Text) + format(": give a mask of the tests, 0x1 to 0x%X, or their number, 1 to %zu",
								       kTable, kTestNames.size())};
}

// The values of the options of a live reading, checked.
void check_live(Options &Opt)
{
	const bool Server = Opt.serial.rfind("tcp:", 0) == 0;
	if (Server) {
		try {
			static_cast<void>(socket_name(Opt.serial, true));
		} catch (const std::invalid_argument &E) {
			throw UsageError{"bad --serial value " + quoted(Opt.serial) + ": " + E.what()};
		}
		if (!Opt.baud.empty() || !Opt.flow.empty()) {
			throw UsageError{"--baud and --flow set a serial device: a server's TCP port runs at the rate the server gives it"};
		}
	}
	if (!Opt.baud.empty()) {
		const auto Baud = decimal_count(Opt.baud, 1, 4000000);
		if (!Baud || !known_rate(static_cast<unsigned>(*Baud))) {
			throw UsageError{"bad --baud value " + quoted(Opt.baud) + ": give a standard rate from 50 to 4000000 (115200)"};
		}
		Opt.baud_rate = static_cast<unsigned>(*Baud);
	}
	if (!Opt.flow.empty()) {
		if (Opt.flow != "none" && Opt.flow != "rtscts" && Opt.flow != "xonxoff") {
			throw UsageError{"bad --flow value " + quoted(Opt.flow) + ": give none, rtscts or xonxoff"};
		}
		Opt.line_flow = Opt.flow == "rtscts" ? Flow::RtsCts : Opt.flow == "xonxoff" ? Flow::XonXoff : Flow::None;
	}
	if (!Opt.batches.empty()) {
		const auto Batches = decimal_count(Opt.batches, 1, 1000000);
		if (!Batches) {
			throw UsageError{"bad --batches value " + quoted(Opt.batches) + ": give a count from 1 to 1000000"};
		}
		Opt.limits.batches = *Batches;
	}
	if (!Opt.tests.empty()) {
		Opt.limits.tests = expected_tests(Opt.tests);
	}
	if (!Opt.timeout.empty()) {
		const std::optional<double> Value = decimal_number(Opt.timeout);
		if (!Value || !(*Value > 0 && *Value <= 1e7)) {
			throw UsageError{"bad --timeout value " + quoted(Opt.timeout) + ": give seconds, more than 0 and at most 1e7"};
		}
		Opt.limits.timeout = *Value;
	}
}

Options parse(int Argc, const char *const *Argv)
{
	Options Opt;
	const std::pair<const char *, std::string Options::*> kValued[] = {
		{"--json", &Options::json},       {"--junit", &Options::junit}, {"--serial", &Options::serial},
		{"--baud", &Options::baud},       {"--flow", &Options::flow},   {"--batches", &Options::batches},
		{"--timeout", &Options::timeout}, {"--save", &Options::save},   {"--tests", &Options::tests},
	};
	bool Positional = false; // after "--" every argument is the capture
	for (int i = 1; i < Argc; ++i) {
		const std::string Arg = Argv[i];
		if (!Positional && (Arg == "--help" || Arg == "-h")) {
			Opt.help = true;
			continue;
		}
		if (!Positional && Arg == "--version") {
			Opt.version = true;
			continue;
		}
		if (!Positional && Arg == "--") {
			Positional = true;
			continue;
		}
		if (!Positional && Arg.size() > 1 && Arg[0] == '-') {
			const size_t Eq = Arg.find('=');
			const std::string Name = Arg.substr(0, Eq);
			std::string *Slot = nullptr;
			for (const auto &[Option, Member] : kValued) {
				Slot = Name == Option ? &(Opt.*Member) : Slot;
			}
			if (Slot == nullptr) {
				throw UsageError{"unknown option " + quoted(Arg)};
			}
			if (Eq == std::string::npos && i + 1 >= Argc) {
				throw UsageError{Name + " needs a value"};
			}
			set_once(*Slot, Eq == std::string::npos ? Argv[++i] : Arg.substr(Eq + 1), Name.c_str());
			continue;
		}
		if (!Opt.capture.empty()) {
			throw UsageError{"one capture only (" + quoted_path(Opt.capture) + " and " + quoted_path(Arg) + ")"};
		}
		if (Arg.empty()) {
			throw UsageError{"the capture needs a non-empty name"};
		}
		Opt.capture = Arg;
	}
	if (Opt.help || Opt.version) {
		return Opt;
	}
	if (!Opt.serial.empty() && !Opt.capture.empty()) {
		throw UsageError{"a capture or --serial, not both (" + quoted_path(Opt.capture) + ")"};
	}
	if (Opt.serial.empty() && Opt.capture.empty()) {
		throw UsageError{"no capture named (give a file, - for standard input, or --serial DEVICE)"};
	}
	if (Opt.serial.empty()) {
		if (!Opt.baud.empty() || !Opt.flow.empty() || !Opt.batches.empty() || !Opt.tests.empty() || !Opt.timeout.empty() ||
		    !Opt.save.empty()) {
			throw UsageError{"--baud, --flow, --batches, --tests, --timeout and --save read a live board: they need --serial"};
		}
	} else {
		check_live(Opt);
	}
	return Opt;
}

// A capture read to its end, or until a signal: then the test it was in is cut off, as on a
// live line. Waits on standard input (a pipe, a terminal) end at the signal too.
struct CaptureRead {
	CaptureRecords records;
	std::string how; // "until SIGINT" when a signal stopped it
};

CaptureRead read_capture(const std::string &Name, std::FILE *In)
{
	struct Closer {
		void operator()(std::FILE *F) const { std::fclose(F); }
	};
	std::unique_ptr<std::FILE, Closer> Own;
	if (Name != "-") {
		Own.reset(std::fopen(Name.c_str(), "rb"));
		if (!Own) {
			throw UsageError{"cannot read capture " + quoted_path(Name) + ": " + std::strerror(errno)};
		}
		In = Own.get();
	}
	CaptureReader Reader;
	std::vector<char> Buf(1 << 16);
	const int Fd = ::fileno(In);
	while (Interruptions::caught() == 0) {
		pollfd P{Fd, POLLIN, 0};
		if (Interruptions::poll(&P, 1, -1) < 0) {
			continue; // a signal: seen above
		}
		const ssize_t N = ::read(Fd, Buf.data(), Buf.size());
		if (N == 0) {
			return CaptureRead{Reader.finish(), ""};
		}
		if (N < 0 && errno != EINTR && errno != EAGAIN) {
			throw UsageError{"cannot read capture " + quoted_path(Name) + ": " + std::strerror(errno)};
		}
		if (N > 0) {
			Reader.feed(std::string_view(Buf.data(), static_cast<size_t>(N)));
		}
	}
	const std::string Signal = Interruptions::name(Interruptions::caught());
	return CaptureRead{Reader.finish("reading stopped by " + Signal), "until " + Signal};
}

// Source: what was read ("capture", or the line's name); How: until when, for a live line.
void report_lines(std::FILE *Out, const CaptureRecords &R, const RunSummary &S, const std::string &Source = "capture",
		  const std::string &How = "")
{
	for (size_t n = 0; n < R.batches.size(); ++n) {
		const BatchRecord &B = R.batches[n];
		if (B.batch.complete) {
			std::fprintf(Out, "qmb512-report: batch %zu: tests 0x%08X, result 0x%08X: %s\n", n + 1, B.batch.request,
				     B.batch.result, verdict_list(B).c_str());
		} else {
			std::fprintf(Out, "qmb512-report: batch %zu: tests 0x%08X not complete: %s\n", n + 1, B.batch.request,
				     verdict_list(B).c_str());
		}
		for (const TestRecord &T : B.tests) {
			if (!T.cut_off.empty()) {
				std::fprintf(Out, "qmb512-report: batch %zu: %s cut off: %s\n", n + 1, T.name.c_str(), T.cut_off.c_str());
			}
		}
	}
	const StopPlace P = stop_place(S);
	std::fprintf(Out, "qmb512-report: %s read%s (%s): %s%s\n", Source.c_str(), How.empty() ? "" : (" " + How).c_str(),
		     to_string(R.report.kind), R.report.what.c_str(),
		     P.test != nullptr ? (", in " + P.test->name + " of batch " + std::to_string(P.batch)).c_str() : "");
}

int verdict_status(const CaptureRecords &R)
{
	bool Any = false, Failed = false, Cut = false;
	for (const BatchRecord &B : R.batches) {
		for (const TestRecord &T : B.tests) {
			Any = true;
			Failed = Failed || T.verdict == Verdict::Failed;
			Cut = Cut || T.verdict == Verdict::Stopped;
		}
	}
	return Cut || !Any ? kExitStopped : Failed ? kExitFailed : kExitPassed;
}

// Refuses the reports that cannot be written before the capture is read and any line printed:
// a live board's read may take its whole batch.
void check_writable(const std::vector<OutputFile> &Files)
{
	for (const OutputFile &F : Files) {
		if (const std::string Why = F.path.empty() ? std::string() : unwritable(F.path); !Why.empty()) {
			throw UsageError{"cannot write " + std::string(F.option) + " file " + quoted_path(F.path) + ": " + Why};
		}
	}
}

// Writes the reports of S; false, with a message on Err, when one cannot be written.
bool write_reports(const Options &Opt, const std::vector<OutputFile> &Files, const RunSummary &S, std::FILE *Err)
{
	bool Written = true;
	if (!Opt.json.empty()) {
		Written = write_output(Files[0], Err, "qmb512-report", [&](std::FILE *F) { write_json(F, S); }) && Written;
	}
	if (!Opt.junit.empty()) {
		Written = write_output(Files[1], Err, "qmb512-report", [&](std::FILE *F) { write_junit(F, S); }) && Written;
	}
	return Written;
}

// A reader that closed its pipe once the reading was over lost nothing it asked for.
bool flush_out(std::FILE *Out, std::FILE *Err)
{
	if ((std::fflush(Out) != 0 || std::ferror(Out)) && errno != EPIPE) {
		std::fprintf(Err, "qmb512-report: cannot write standard output: %s\n", std::strerror(errno));
		return false;
	}
	return true;
}

// A live board, read from its line until the batches are complete, the time-out, the line's
// end or a signal.
int run_live(const Options &Opt, std::FILE *Out, std::FILE *Err)
{
	const std::vector<OutputFile> Files = {{"--json", Opt.json}, {"--junit", Opt.junit}, {"--save", Opt.save}};
	const bool Server = Opt.serial.rfind("tcp:", 0) == 0;
	check_outputs(Files, {{"the serial device", Server ? std::string() : Opt.serial}}, {{"standard output", Out}});
	check_writable(Files);
	StagedFile Save;
	if (!Opt.save.empty()) {
		try {
			Save = StagedFile(Opt.save);
		} catch (const std::runtime_error &E) {
			throw UsageError{"cannot write --save file " + quoted_path(Opt.save) + ": " + E.what()};
		}
	}
	SerialLine Line;
	try {
		// A server that does not answer at once is given a while, but no more than the time-out.
		const int ConnectMs = static_cast<int>(std::min(Opt.limits.timeout, 10.0) * 1000);
		Line = Server ? open_serial_server(Opt.serial, ConnectMs) : open_serial(Opt.serial, Opt.baud_rate, Opt.line_flow);
	} catch (const std::runtime_error &E) {
		throw UsageError{std::string("--serial: ") + E.what()};
	}
	LiveRead L;
	{
		ProgressLine Progress(Err, ::isatty(::fileno(Err)) == 1);
		L = read_live(Line, Opt.limits, Save.get(), Progress);
	}
	::close(Line.fd);
	const CaptureRecords &R = L.records;
	RunSummary S{{}, R.report, R.batches};
	S.capture = Line.name;
	S.origin = report_origin("qmb512-report");
	bool Written = write_reports(Opt, Files, S, Err);
	if (Save) {
		const std::string Why = Save.commit();
		if (!Why.empty()) {
			say_unwritable(Err, "qmb512-report", Files[2], Why);
			Written = false;
		}
	}
	report_lines(Out, R, S, Line.name, L.how);
	// A wrong port or a wrong rate must say so, not pass for a board without tests.
	if (L.bytes == 0 && L.end == LiveEnd::Closed) {
		std::fprintf(Err, "qmb512-report: %s closed before anything came from it: is it the board's console, and the board on?\n",
			     Line.what.c_str());
	} else if (L.bytes == 0 && L.end != LiveEnd::Signal) {
		std::fprintf(Err, "qmb512-report: nothing came from %s within %g s: is it the board's console, at the board's rate, and the board on?\n",
			     Line.what.c_str(), Opt.limits.timeout);
	} else if (R.batches.empty() && L.end != LiveEnd::Signal) {
		std::fprintf(Err, "qmb512-report: %llu bytes came from %s, but no line of the self-test: is the rate the board's (115200)?\n",
			     L.bytes, Line.what.c_str());
	}
	const bool OutWritten = flush_out(Out, Err);
	// A signal ends the reading only while it reads: one that comes later (while the reports
	// are written, or a reader's closed pipe) leaves them and the exit status as they are.
	if (L.end == LiveEnd::Signal) {
		return kExitSignal + Interruptions::caught();
	}
	if (!Written || !OutWritten) {
		return kExitUsage;
	}
	return L.complete < Opt.limits.batches ? kExitStopped : verdict_status(R);
}

int run(const Options &Opt, std::FILE *In, std::FILE *Out, std::FILE *Err)
{
	// Before any file is made, so that a signal never leaves one of them behind.
	const Interruptions Signals;
	if (!Opt.serial.empty()) {
		return run_live(Opt, Out, Err);
	}
	const std::vector<OutputFile> Files = {{"--json", Opt.json}, {"--junit", Opt.junit}};
	check_outputs(Files, {{"the capture", Opt.capture == "-" ? std::string() : Opt.capture}}, {{"standard output", Out}});
	check_writable(Files);
	const CaptureRead Read = read_capture(Opt.capture, In);
	const CaptureRecords &R = Read.records;
	RunSummary S{{}, R.report, R.batches};
	S.capture = Opt.capture == "-" ? std::string() : Opt.capture;
	S.origin = report_origin("qmb512-report");
	const bool Written = write_reports(Opt, Files, S, Err);
	report_lines(Out, R, S, "capture", Read.how);
	const bool OutWritten = flush_out(Out, Err);
	if (!Read.how.empty()) {
		return kExitSignal + Interruptions::caught();
	}
	return Written && OutWritten ? verdict_status(R) : kExitUsage;
}

} // namespace

int report_main(int Argc, const char *const *Argv, std::FILE *In, std::FILE *Out, std::FILE *Err)
{
	try {
		const Options Opt = parse(Argc, Argv);
		if (Opt.help) {
			std::fputs(kUsage, Out);
			return std::fflush(Out) == 0 ? kExitPassed : kExitUsage;
		}
		if (Opt.version) {
			std::fprintf(Out, "qmb512-report %s\n", version());
			return std::fflush(Out) == 0 ? kExitPassed : kExitUsage;
		}
		return run(Opt, In, Out, Err);
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-report: %s (see --help)\n", printable(E.what).c_str());
	} catch (const OutputError &E) {
		std::fprintf(Err, "qmb512-report: %s (see --help)\n", printable(E.what).c_str());
	}
	return kExitUsage;
}

} // namespace vb
