#include "cli/report_cli.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "cli/usage.h"
#include "core/text.h"
#include "core/version.h"
#include "report/capture_reader.h"
#include "report/reports.h"

namespace vb {

namespace {

struct Options {
	std::string capture; // "-": standard input
	std::string json, junit;
	bool help = false;
	bool version = false;
};

constexpr const char *kUsage =
	"usage: qmb512-report [--json FILE] [--junit FILE] CAPTURE\n"
	"       qmb512-report --version | --help\n"
	"\n"
	"Reads a console capture of the QMB512 board self-test (the bytes a serial terminal recorded\n"
	"from the board's console; - for standard input) and writes the records a run of\n"
	"qmb512-vboard writes, for every batch and test the capture shows. One line per batch and\n"
	"one on the capture go to standard output.\n"
	"\n"
	"  --json FILE           per batch the tests with their verdicts, what each measured and\n"
	"                        its console text\n"
	"  --junit FILE          JUnit XML: one test case per test and batch; a test whose text is\n"
	"                        cut off is an error\n"
	"  --version             the program's version\n"
	"  --help                this text\n"
	"\n"
	"A test whose text ends before its verdict line (the capture ends, the board restarts) is\n"
	"cut off. Batches are told apart by the start banner and by the table order starting\n"
	"again. A batch's result word is shown when the capture holds all of the batch.\n"
	"\n"
	"Exit status: 0 every test the capture shows passed (and it shows one), 1 a test failed,\n"
	"2 a test is cut off or the capture shows no test, 64 bad usage (a capture that cannot be\n"
	"read or an output that cannot be written included).\n";

Options parse(int Argc, const char *const *Argv)
{
	Options Opt;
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
			std::string *Slot = Name == "--json" ? &Opt.json : Name == "--junit" ? &Opt.junit : nullptr;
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
	if (Opt.capture.empty() && !Opt.help && !Opt.version) {
		throw UsageError{"no capture named (give a file, or - for standard input)"};
	}
	return Opt;
}

CaptureRecords read_capture(const std::string &Name, std::FILE *In)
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
	size_t N;
	while ((N = std::fread(Buf.data(), 1, Buf.size(), In)) > 0) {
		Reader.feed(std::string_view(Buf.data(), N));
	}
	if (std::ferror(In)) {
		throw UsageError{"cannot read capture " + quoted_path(Name) + ": " + std::strerror(errno)};
	}
	return Reader.finish();
}

void report_lines(std::FILE *Out, const CaptureRecords &R, const RunSummary &S)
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
	std::fprintf(Out, "qmb512-report: capture read (%s): %s%s\n", to_string(R.report.kind), R.report.what.c_str(),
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

int run(const Options &Opt, std::FILE *In, std::FILE *Out, std::FILE *Err)
{
	const std::vector<OutputFile> Files = {{"--json", Opt.json}, {"--junit", Opt.junit}};
	check_outputs(Files, {{"the capture", Opt.capture == "-" ? std::string() : Opt.capture}}, {{"standard output", Out}});
	// Before the capture is read and any line is printed.
	for (const OutputFile &F : Files) {
		if (const std::string Why = F.path.empty() ? std::string() : unwritable(F.path); !Why.empty()) {
			throw UsageError{"cannot write " + std::string(F.option) + " file " + quoted_path(F.path) + ": " + Why};
		}
	}
	const CaptureRecords R = read_capture(Opt.capture, In);
	RunSummary S{{}, R.report, R.batches};
	S.capture = Opt.capture == "-" ? std::string() : Opt.capture;
	S.origin = report_origin("qmb512-report");
	bool Written = true;
	if (!Opt.json.empty()) {
		Written = write_output(Files[0], Err, "qmb512-report", [&](std::FILE *F) { write_json(F, S); }) && Written;
	}
	if (!Opt.junit.empty()) {
		Written = write_output(Files[1], Err, "qmb512-report", [&](std::FILE *F) { write_junit(F, S); }) && Written;
	}
	report_lines(Out, R, S);
	if (std::fflush(Out) != 0 || std::ferror(Out)) {
		std::fprintf(Err, "qmb512-report: cannot write standard output: %s\n", std::strerror(errno));
		return kExitUsage;
	}
	return Written ? verdict_status(R) : kExitUsage;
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
