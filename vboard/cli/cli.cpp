#include "cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "agents/interactive.h"
#include "cli/console_port.h"
#include "cli/console_writer.h"
#include "cli/image_firmware.h"
#include "cli/interruptions.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/outside.h"
#include "cli/realtime.h"
#include "core/board.h"
#include "core/text.h"
#include "core/version.h"
#include "devices/pl_uart16550.h"
#include "devices/ps_uart.h"
#include "gdb/server.h"
#include "cli/usage.h"
#include "code_coverage/lcov.h"
#include "code_coverage/record_folder.h"
#include "report/batch_recorder.h"
#include "report/progress.h"
#include "report/reports.h"
#include "scenario/scenario.h"
#include "trace/access_trace.h"
#include "trace/vcd.h"

namespace vb {

namespace {

// Signal changes held before the final ones go to the dump: about a megabyte.
constexpr size_t kDumpEvery = 1U << 16;

void report_batches(std::FILE *Err, const RunSummary &S)
{
	for (size_t n = 0; n < S.batches.size(); ++n) {
		const Batch &Bt = S.batches[n].batch;
		if (Bt.complete) {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X, result 0x%08X at %.6f s: %s\n", n + 1, Bt.request,
				     Bt.result, seconds(Bt.done_at), verdict_list(S.batches[n]).c_str());
		} else {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X not complete: %s\n", n + 1, Bt.request,
				     verdict_list(S.batches[n]).c_str());
		}
	}
	for (size_t n = 0; n < S.report.requests.size(); ++n) {
		const RequestRecord &R = S.report.requests[n];
		if (R.fate == RequestFate::Served) {
			continue;
		}
		std::string NotRun;
		for (const std::string &Name : unserved_names(S, n)) {
			NotRun += (NotRun.empty() ? "; not run: " : ", ") + Name;
		}
		std::fprintf(Err, "qmb512-vboard: request 0x%08X written at %.6f s %s%s\n", R.mask, seconds(R.written_at),
			     fate_text(R).c_str(), NotRun.c_str());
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

std::string ended_by(int Signal)
{
	return "ended by " + Interruptions::name(Signal) + (Signal == SIGPIPE ? ": a reader closed its pipe" : "");
}

// The exit status of a run that ended as Report says, its reports and console Written or
// not, the end's checks failed or not, every request served or not.
int exit_status(const RunReport &Report, bool Written, bool CheckFailed, bool AllServed)
{
	// A signal (or a closed pipe, or a console client's Ctrl-C) ends the run only while the
	// board runs; one that comes after it stopped leaves the run's record, and so the exit
	// status, as they are.
	if (Report.kind == StopKind::Interrupted && Interruptions::caught() != 0) {
		return kExitSignal + Interruptions::caught();
	}
	if (Report.kind == StopKind::OutOfMemory) {
		return kExitOutOfMemory;
	}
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
	if (AnyFailed) {
		return kExitFailed;
	}
	return AllServed ? kExitPassed : kExitNotRun;
}

// A UART's port, opened and announced on Err before the run.
void open_port(std::optional<ConsolePort> &Port, const std::optional<PortName> &Name, const char *Option, const char *Uart,
	       std::FILE *Err)
{
	if (!Name) {
		return;
	}
	try {
		Port.emplace(*Name);
	} catch (const std::runtime_error &E) {
		throw UsageError{std::string(Option) + ": " + E.what()};
	}
	std::fprintf(Err, "qmb512-vboard: %s on %s\n", Uart, Port->address().c_str());
	std::fflush(Err);
}

int run(const Options &Opt, const Firmware &Fw, std::FILE *Out, std::FILE *Err, int In)
{
	// Every check comes before any file is opened, so that a refused run leaves them all alone.
	check_distinct(Opt, Out, Err);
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
	std::shared_ptr<const ElfImage> Image;
	if (!Opt.image.empty()) {
		try {
			Image = std::make_shared<const ElfImage>(ElfImage::load(Opt.image));
		} catch (const ImageError &E) {
			throw UsageError{std::string("--image: ") + E.what()};
		}
	}
	std::unique_ptr<gdb::Server> Debugger;
	if (!Opt.gdb.empty()) {
		try {
			Debugger = std::make_unique<gdb::Server>(*socket_name(Opt.gdb), Opt.gdb_wait, Err);
		} catch (const std::runtime_error &E) {
			throw UsageError{std::string("--gdb: ") + E.what()};
		}
	}
	Firmware Chosen = Fw;
	if (Image) {
		try {
			Chosen = image_firmware(Image, Debugger.get());
		} catch (const ImageError &E) {
			throw UsageError{std::string("--image: ") + E.what()};
		}
	}
	if (!Opt.code_coverage.empty() && !Chosen.code) {
		throw UsageError{"--code-coverage: the firmware built into this qmb512-vboard is not instrumented (build the "
				 "host-coverage preset), and no --image is given"};
	}
	Board B(Config);
	try {
		check_trace_devices(B, Opt.trace_filter.devices);
	} catch (const std::invalid_argument &E) {
		throw UsageError{std::string("bad --trace-device: ") + E.what()};
	}
	const Interruptions Signals; // before the terminal, whose handlers pass the signals on
	Outputs Files(Opt);

	// The dump is written as the run goes; the timeline keeps only its lanes.
	B.signals().record(bool(Files.vcd), bool(Files.timeline));
	std::optional<VcdWriter> Vcd;
	if (Files.vcd) {
		Vcd.emplace(Files.vcd.get(), B.signals());
	}
	const auto DumpBefore = [&](u64 Before) {
		B.signals().hand_over(Before, [&](Signals::Id Id, const Signals::Change &C) { Vcd->change(Id, C); });
	};
	std::vector<EndCheck> Checks;
	if (Scn) {
		Scn->setup(B);
		Checks = Scn->end_checks(B);
	}
	std::optional<AccessTrace> Trace;
	if (Files.trace) {
		Trace.emplace(B, Files.trace.get(), Opt.trace_filter);
	}
	// Only the reports carry the tests' console texts, and the JUnit report only a long one's ends.
	BatchRecorder Recorder(B, Chosen.test_names, Files.json ? KeptText::Whole : Files.junit ? KeptText::Ends : KeptText::None);
	std::optional<ConsolePort> Console, PlPort;
	open_port(Console, Opt.console_port, "--console", "console", Err);
	open_port(PlPort, Opt.pl_uart_port, "--pl-uart", "PL UART", Err);
	std::vector<ConsolePort *> Ports;
	for (std::optional<ConsolePort> *P : {&Console, &PlPort}) {
		if (*P) {
			Ports.push_back(&**P);
		}
	}
	// The interactive display shows the progress itself.
	ProgressLine Progress(Err, !Interactive && ProgressLine::wanted(Console ? nullptr : Out, Err));
	std::optional<Terminal> Term;
	std::optional<InteractiveOperator> Person;
	if (Interactive) {
		try {
			Term.emplace(In);
		} catch (const std::runtime_error &E) {
			throw UsageError{std::string("interactive operator: ") + E.what()};
		}
		Person.emplace(B, *Term, Console ? nullptr : Out);
	}
	// People and programs outside act in host time: virtual time keeps their pace unless
	// asked otherwise, and the run looks out for them every slice.
	Outside Parties(B, Term ? &*Term : nullptr, Ports);
	const bool Outsiders = Interactive || !Ports.empty();
	const double Rate = Opt.realtime.value_or(Outsiders ? 1.0 : 0.0);
	std::optional<Pacer> Pace;
	if (Outsiders || Rate > 0) {
		Pace.emplace(B, Rate, [&](u64 At, Pacer::Clock::time_point Until) {
			Parties.serve(Until);
			if (Person) {
				Person->draw(At);
			}
		});
	}
	std::string Activity = test_first_activity(Recorder.batches());
	Recorder.on_progress = [&](const BatchRecord &) {
		Activity = test_first_activity(Recorder.batches());
		Progress.show(Activity, B.now());
		if (Person) {
			Person->set_activity(activity(Recorder.batches()));
		}
	};
	const auto EndOnSignal = [&] {
		if (const int Signal = Interruptions::caught()) {
			B.stop(StopKind::Interrupted, ended_by(Signal));
		}
	};
	B.on_host_check = [&] {
		EndOnSignal();
		if (Vcd && B.signals().held() >= kDumpEvery) {
			DumpBefore(B.signals_final_before());
		}
		Progress.show(Activity, B.now());
	};
	if (Debugger) {
		Debugger->on_idle = EndOnSignal; // a signal ends a run whose core the debugger holds too
		if (Pace) {
			Debugger->on_resume = [&Pace] { Pace->restart(); }; // the time halted is not made up for
		}
		std::fprintf(Err, "qmb512-vboard: gdb: listening on %s%s\n", Debugger->address().c_str(),
			     Opt.gdb_wait ? ", the core held at its first instruction" : "");
		std::fflush(Err);
	}
	ConsoleWriter Screen{Out};
	if (Console) {
		B.model<PsUart>().listen([&Console](u8 Byte, u64) { Console->put(Byte); });
	} else {
		B.model<PsUart>().listen([&Screen](u8 Byte, u64) { Screen.put(Byte); });
	}
	// The PL UART's bytes go to a stream of their own, never into the console's.
	if (PlPort) {
		B.model<PlUart16550>().listen([&PlPort](u8 Byte, u64) { PlPort->put(Byte); });
	} else if (Opt.pl_uart == "-") {
		B.model<PlUart16550>().listen([&Progress](u8 Byte, u64) { Progress.other(Byte); });
	} else if (std::FILE *PlUart = Files.pl_uart.get()) {
		B.model<PlUart16550>().listen([PlUart](u8 Byte, u64) { std::fputc(Byte, PlUart); });
	}

	std::optional<RecordFolder> CodeRecords;
	if (Files.code_coverage) {
		try {
			CodeRecords.emplace();
			Chosen.code->record_into(CodeRecords->file(0));
		} catch (const std::runtime_error &E) {
			throw UsageError{std::string("--code-coverage: ") + E.what()};
		}
	}
	if (Opt.console_wait) {
		std::fprintf(Err, "qmb512-vboard: waiting for a client on %s\n", Ports.size() > 1 ? "each port" : Ports[0]->address().c_str());
		std::fflush(Err);
		static_cast<void>(Parties.wait_for_clients());
	}
	const RunReport Report = B.run([&] { Chosen.entry(B); });
	Recorder.finish(Report);
	Progress.clear();
	if (Person) {
		Person->flush();
		Person.reset();
		Term.reset(); // the terminal as it was, before the report lines
	}
	for (ConsolePort *P : Ports) {
		P->finish(); // its client reads to the end before the line goes
	}
	// A reader that closed its pipe once the run was over lost nothing it asked for.
	const bool ConsoleWritten = Screen.finish() || Screen.error == EPIPE;

	RunSummary Summary{Opt.scenario, Report, Recorder.batches()};
	Summary.origin = report_origin("qmb512-vboard");
	if (!ConsoleWritten) {
		Summary.console_lost = std::string("cannot write standard output: ") + std::strerror(Screen.error);
	}
	Summary.unserved = Recorder.unserved();
	bool CheckFailed = false;
	for (const EndCheck &C : Checks) {
		Summary.checks.push_back(CheckRecord{C.key, C.differs(B)});
		CheckFailed = CheckFailed || !Summary.checks.back().differs.empty();
	}
	// A report that cannot be made for want of memory is not written; the others are.
	const auto Write = [](StagedFile &F, const std::function<void(std::FILE *)> &Body) {
		try {
			if (F) {
				Body(F.get());
			}
		} catch (const std::bad_alloc &) {
			F.fail("out of memory");
		}
	};
	Write(Files.json, [&](std::FILE *F) { write_json(F, Summary); });
	Write(Files.junit, [&](std::FILE *F) { write_junit(F, Summary); });
	Write(Files.vcd, [&](std::FILE *) {
		DumpBefore(Report.end + 1);
		Vcd->finish(Report.end);
	});
	Write(Files.timeline, [&](std::FILE *F) { write_timeline_svg(F, Summary, B.signals()); });
	Write(Files.code_coverage, [&](std::FILE *F) {
		try {
			if (!Chosen.code->add_run(CodeRecords->file(0))) {
				throw std::runtime_error("the run left no record of its code");
			}
			write_lcov(F, Chosen.code->lines());
		} catch (const std::runtime_error &E) {
			Files.code_coverage.fail(E.what());
		}
	});
	const bool Written = Files.commit(Opt, Err);
	if (!ConsoleWritten) {
		std::fprintf(Err, "qmb512-vboard: %s\n", Summary.console_lost.c_str());
	}

	report_batches(Err, Summary);
	for (const CheckRecord &C : Summary.checks) {
		if (!C.differs.empty()) {
			std::fprintf(Err, "qmb512-vboard: at the end of the run %s does not hold: %s\n", C.key.c_str(), C.differs.c_str());
		}
	}
	std::fprintf(Err, "qmb512-vboard: run ended at %.6f s (%s): %s%s\n", seconds(Report.end), to_string(Report.kind),
		     Report.what.c_str(), Report.kind == StopKind::Finished ? "" : stop_where(Summary).c_str());
	std::fflush(Err);
	const int Status = exit_status(Report, Written && ConsoleWritten, CheckFailed, Summary.unserved.empty());
	if (Debugger) {
		Debugger->exited(Status); // a client waiting for the program's end hears this status
	}
	return Status;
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
		const Options Opt = parse_options(Argc, Argv);
		if (Opt.version) {
			std::fprintf(Out, "qmb512-vboard %s\n", version());
			return kExitPassed;
		}
		if (Opt.help) {
			Board B;
			std::fputs(usage(traceable_names(B)).c_str(), Out);
			return kExitPassed;
		}
		return run(Opt, Fw, Out, Err, In);
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-vboard: %s (see --help)\n", printable(E.what).c_str());
	} catch (const OutputError &E) {
		std::fprintf(Err, "qmb512-vboard: %s (see --help)\n", printable(E.what).c_str());
	} catch (const ScenarioError &E) {
		std::fprintf(Err, "qmb512-vboard: %s\n", E.text().c_str());
	}
	return kExitUsage;
}

} // namespace vb
