#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "board.h"
#include "devices/pl_uart16550.h"
#include "devices/ps_uart.h"

namespace vb {

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitStopped = 2;
constexpr int kExitUsage = 64;

constexpr const char *kUsage =
	"usage: qmb512-vboard [--request MASK]... [--max-time SECONDS] [--operator auto|none]\n"
	"                     [--pl-uart FILE|-]\n"
	"\n"
	"Runs the QMB512 board self-test firmware on the virtual board. The console output goes\n"
	"to standard output; the batch results and how the run ended go to standard error.\n"
	"\n"
	"  --request MASK      the system controller asks for the tests in MASK (0x... or decimal)\n"
	"                      and waits for the result; repeat for more batches, run in order.\n"
	"                      Without it the board runs until the start banner is out and the\n"
	"                      runner has polled the mailbox once.\n"
	"  --max-time SECONDS  virtual time limit of the run (default 3600)\n"
	"  --operator MODE     who stands at the board: auto (the default) answers the push-button\n"
	"                      and DIP-switch prompts of the console as a person would; none\n"
	"                      touches nothing, so those tests run into their time-outs.\n"
	"  --pl-uart FILE      writes the bytes sent on the PL UART to FILE as the firmware sends\n"
	"                      them; with - they go to standard error, ahead of the batch lines.\n"
	"                      Without it they are not shown. They never go to standard output.\n"
	"  --help              this text\n"
	"\n"
	"Exit status: 0 every requested test passed, 1 a test failed, 2 the core stopped or the\n"
	"time limit came first, 64 bad usage.\n";

struct Options {
	BoardConfig board;
	std::string pl_uart_path; // empty: the PL UART's bytes are not shown
	bool help = false;
};

struct UsageError {
	std::string what;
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

u32 parse_mask(const std::string &Text)
{
	const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
	const auto Value = parse_number(Hex ? Text.substr(2) : Text, Hex ? 16 : 10);
	if (!Value || *Value > 0xFFFFFFFFULL) {
		throw UsageError{"bad --request value '" + Text + "': give a 32-bit mask, 0x... or decimal"};
	}
	return static_cast<u32>(*Value);
}

OperatorMode parse_operator(const std::string &Text)
{
	if (Text == "auto") {
		return OperatorMode::Automatic;
	}
	if (Text == "none") {
		return OperatorMode::None;
	}
	throw UsageError{"bad --operator value '" + Text + "': give auto or none"};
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

Options parse(int Argc, const char *const *Argv)
{
	Options Opt;
	for (int i = 1; i < Argc; ++i) {
		const std::string Arg = Argv[i];
		auto value = [&]() -> std::string {
			if (i + 1 >= Argc) {
				throw UsageError{Arg + " needs a value"};
			}
			return Argv[++i];
		};
		if (Arg == "--request") {
			Opt.board.requests.push_back(parse_mask(value()));
		} else if (Arg == "--max-time") {
			Opt.board.max_ticks = ticks_from_seconds(parse_seconds(value()));
		} else if (Arg == "--operator") {
			Opt.board.operator_mode = parse_operator(value());
		} else if (Arg == "--pl-uart") {
			Opt.pl_uart_path = value();
			if (Opt.pl_uart_path.empty()) {
				throw UsageError{"--pl-uart needs a file name"};
			}
		} else if (Arg == "--help" || Arg == "-h") {
			Opt.help = true;
		} else {
			throw UsageError{"unknown argument '" + Arg + "'"};
		}
	}
	return Opt;
}

std::string verdicts(const Batch &B, const std::vector<std::string> &Names)
{
	std::string Text;
	for (size_t Bit = 0; Bit < Names.size() && Bit < 9; ++Bit) {
		if ((B.request & (1U << Bit)) == 0) {
			continue;
		}
		Text += Text.empty() ? "" : ", ";
		Text += Names[Bit] + ((B.result & (1U << Bit)) ? " FAILED" : " passed");
	}
	return Text.empty() ? "no test requested" : Text;
}

} // namespace

const std::vector<std::string> &board_test_names()
{
	static const std::vector<std::string> Names = {"Clocks", "RTC",     "Kentra",  "DRAM",        "OSPI",
							"PL UART", "LEDs", "Buttons", "DIP Switches"};
	return Names;
}

int cli_main(int Argc, const char *const *Argv, const Firmware &Fw, std::FILE *Out, std::FILE *Err)
{
	Options Opt;
	try {
		Opt = parse(Argc, Argv);
	} catch (const UsageError &E) {
		std::fprintf(Err, "qmb512-vboard: %s (see --help)\n", E.what.c_str());
		return kExitUsage;
	}
	if (Opt.help) {
		std::fputs(kUsage, Out);
		return kExitPassed;
	}

	// The PL UART's bytes go to a file of their own, never into the console's stream.
	std::FILE *PlUart = nullptr;
	if (Opt.pl_uart_path == "-") {
		PlUart = Err;
	} else if (!Opt.pl_uart_path.empty()) {
		PlUart = std::fopen(Opt.pl_uart_path.c_str(), "wb");
		if (PlUart == nullptr) {
			std::fprintf(Err, "qmb512-vboard: cannot write --pl-uart file '%s': %s (see --help)\n",
				     Opt.pl_uart_path.c_str(), std::strerror(errno));
			return kExitUsage;
		}
	}

	Board B(Opt.board);
	B.uart().on_byte = [Out](u8 Byte, u64) { std::fputc(Byte, Out); };
	if (PlUart != nullptr) {
		B.pl_uart().listen([PlUart](u8 Byte, u64) { std::fputc(Byte, PlUart); });
	}
	const RunReport Report = B.run(Fw.entry);
	std::fflush(Out);
	if (PlUart != nullptr && PlUart != Err) {
		std::fclose(PlUart);
	}

	bool AnyFailed = false;
	for (size_t n = 0; n < Report.batches.size(); ++n) {
		const Batch &Bt = Report.batches[n];
		if (Bt.complete) {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X, result 0x%08X at %.6f s: %s\n", n + 1,
				     Bt.request, Bt.result, seconds(Bt.done_at), verdicts(Bt, Fw.test_names).c_str());
			AnyFailed = AnyFailed || (Bt.result & 0x1FFU) != 0;
		} else {
			std::fprintf(Err, "qmb512-vboard: batch %zu: request 0x%08X not complete\n", n + 1, Bt.request);
		}
	}
	std::fprintf(Err, "qmb512-vboard: run ended at %.6f s (%s): %s\n", seconds(Report.end), to_string(Report.kind),
		     Report.what.c_str());
	if (Report.kind != StopKind::Finished) {
		return kExitStopped;
	}
	return AnyFailed ? kExitFailed : kExitPassed;
}

} // namespace vb
