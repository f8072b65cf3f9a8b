// qmb512-vboard end to end: exit status, standard output as the console's bytes, the report
// on standard error, and bad usage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_board.h"
#include "cli/cli.h"
#include "core/version.h"
#include "hal_assert.h"
#include "hal_printf.h"
#include "runner.h"
#include "support/files.h"

namespace {

using qt::slurp;

int pass() { return 0; }
int fail() { return 1; }
int halt()
{
	(void)Hal_AssertVoid(false);
	return 0;
}

constexpr TestEntry kTable[3] = {{"First", pass}, {"Second", fail}, {"Third", halt}};

struct Result {
	int status;
	std::string out;
	std::string err;
};

Result run_cli(std::vector<const char *> Args)
{
	Args.insert(Args.begin(), "qmb512-vboard");
	const vb::Firmware Fw{vb::host_entry([] { Runner_Serve(kTable, 3); }), {"First", "Second", "Third"}};
	std::FILE *Out = std::tmpfile();
	std::FILE *Err = std::tmpfile();
	const int Status = vb::cli_main(static_cast<int>(Args.size()), Args.data(), Fw, Out, Err);
	return Result{Status, slurp(Out), slurp(Err)};
}

const std::string kBanner = "\r\n" + std::string(56, '*') +
			    "\r\n**                   QMB512 - Board Test              **\r\n" + std::string(56, '*');

TEST(Cli, WithoutRequestsRunsUntilTheBannerIsOut)
{
	const Result R = run_cli({});
	EXPECT_EQ(R.status, 0);
	EXPECT_EQ(R.out, kBanner);
	EXPECT_NE(R.err.find("run ended at"), std::string::npos) << R.err;
	EXPECT_NE(R.err.find("(finished): start banner out"), std::string::npos) << R.err;
}

TEST(Cli, PassingBatchExitsZeroAndReportsIt)
{
	const Result R = run_cli({"--request", "0x1"});
	EXPECT_EQ(R.status, 0);
	EXPECT_NE(R.err.find("batch 1: request 0x00000001, result 0x80000000 at "), std::string::npos) << R.err;
	EXPECT_NE(R.err.find(": First passed\n"), std::string::npos) << R.err;
	EXPECT_EQ(R.out.rfind(kBanner, 0), 0U);
	EXPECT_NE(R.out.find("\n\rFirst Test PASSED!!\r\n"), std::string::npos);
}

TEST(Cli, FailingTestExitsOneAndBatchesRunInOrder)
{
	const Result R = run_cli({"--request", "3", "--request", "0x1"});
	EXPECT_EQ(R.status, 1);
	const size_t First = R.err.find("batch 1: request 0x00000003, result 0x80000002");
	const size_t Second = R.err.find("batch 2: request 0x00000001, result 0x80000000");
	ASSERT_NE(First, std::string::npos) << R.err;
	ASSERT_NE(Second, std::string::npos) << R.err;
	EXPECT_LT(First, Second);
	EXPECT_NE(R.err.find("First passed, Second FAILED"), std::string::npos);
}

TEST(Cli, StoppedCoreExitsTwoAndSaysWhere)
{
	const Result R = run_cli({"--request", "0x4"});
	EXPECT_EQ(R.status, 2);
	EXPECT_NE(R.err.find("batch 1: request 0x00000004 not complete"), std::string::npos) << R.err;
	EXPECT_NE(R.err.find("(endless loop): core parked in an endless loop: assert at tests/system/cli_test.cpp:"),
		  std::string::npos)
		<< R.err;
}

TEST(Cli, TimeLimitExitsTwo)
{
	const Result R = run_cli({"--request", "0x1", "--max-time", "0.5"});
	EXPECT_EQ(R.status, 2);
	EXPECT_NE(R.err.find("(time limit)"), std::string::npos) << R.err;
}

// The installed program, as a script would call it.
Result run_program(const std::string &Args)
{
	// CTest runs tests side by side: each gets files of its own.
	std::string Name = testing::UnitTest::GetInstance()->current_test_info()->name();
	std::replace(Name.begin(), Name.end(), '/', '_');
	const std::string Stem = testing::TempDir() + "vboard-" + std::to_string(::getpid()) + "-" + Name;
	const std::string Out = Stem + ".out";
	const std::string Err = Stem + ".err";
	const std::string Cmd = std::string(QMB_VBOARD_EXE) + " " + Args + " >" + Out + " 2>" + Err;
	const int Raw = std::system(Cmd.c_str());
	return Result{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qt::read_file(Out), qt::read_file(Err)};
}

struct UsageCase {
	const char *name;
	const char *args;
	const char *says;
};

void PrintTo(const UsageCase &C, std::ostream *Os) { *Os << C.name; }

class BadUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BadUsage, ExitsWithUsageStatusNamingTheArgument)
{
	const Result R = run_program(GetParam().args);
	EXPECT_EQ(R.status, 64);
	EXPECT_TRUE(R.out.empty());
	EXPECT_NE(R.err.find(GetParam().says), std::string::npos) << R.err;
	EXPECT_EQ(std::count(R.err.begin(), R.err.end(), '\n'), 1) << "one line: " << R.err;
	EXPECT_TRUE(std::none_of(R.err.begin(), R.err.end(), [](char C) { return C != '\n' && (C < 0x20 || C == 0x7F); }))
		<< "no control character reaches the terminal: " << R.err;
}

// An argument of 1000 characters: the message shows 64 of them.
const std::string kLongArgument = "--x" + std::string(1000, 'x');
const std::string kLongArgumentShown = "unknown argument '--x" + std::string(61, 'x') + "...' (see --help)";

INSTANTIATE_TEST_SUITE_P(
	Cli, BadUsage,
	::testing::Values(UsageCase{"unknown_option", "--frobnicate", "unknown argument '--frobnicate'"},
			  UsageCase{"bad_mask", "--request 0xZZ", "bad --request value '0xZZ'"},
			  UsageCase{"mask_too_wide", "--request 0x100000000", "bad --request value"},
			  UsageCase{"negative_mask", "--request -1", "bad --request value '-1'"},
			  UsageCase{"missing_value", "--request", "--request needs a value"},
			  UsageCase{"bad_time", "--max-time soon", "bad --max-time value 'soon'"},
			  UsageCase{"zero_time", "--max-time 0", "bad --max-time value '0': must be at least one counter tick (1/99999908 s)"},
			  UsageCase{"time_below_one_tick", "--max-time 9.9e-9", "bad --max-time value '9.9e-9': must be at least one counter tick"},
			  UsageCase{"time_just_below_one_tick", "--max-time 1e-8", "bad --max-time value '1e-8': must be at least one counter tick"},
			  UsageCase{"negative_time", "--max-time -1", "bad --max-time value '-1': must be at least one counter tick"},
			  UsageCase{"filter_without_trace", "--trace-device 'PS UART'", "--trace-device and --trace-range need --trace FILE"},
			  UsageCase{"reversed_range", "--trace /dev/null --trace-range 0x20-0x10", "bad --trace-range value '0x20-0x10'"},
			  UsageCase{"unknown_trace_device", "--trace /dev/null --trace-device frob",
				    "bad --trace-device: no device 'frob' to trace; the board has 'DDR_0', "},
			  UsageCase{"report_twice", "--json a.json --json b.json", "--json given twice"},
			  UsageCase{"two_outputs_one_file", "--json r.json --junit ./sub/../r.json",
				    "--junit and --json name the same file './sub/../r.json'"},
			  UsageCase{"output_over_the_scenario", "--scenario s.toml --trace ./s.toml",
				    "--trace and --scenario name the same file './s.toml'"},
			  UsageCase{"unwritable_report", "--junit /nonexistent/r.xml",
				    "cannot write --junit file '/nonexistent/r.xml': cannot create a file in '/nonexistent': No such file or directory"},
			  UsageCase{"dash_for_a_report", "--json -", "--json needs a file name; '-' (standard error) is only for --pl-uart"},
			  UsageCase{"dash_for_the_scenario", "--scenario=-", "--scenario needs a file name; '-' is not read as standard input"},
			  UsageCase{"blank_before_a_mask", "--request ' 5'", "bad --request value ' 5'"},
			  UsageCase{"blank_before_a_time", "--max-time ' 5'", "bad --max-time value ' 5': give a decimal number of seconds"},
			  UsageCase{"blank_in_a_range", "--trace /dev/null --trace-range '0x10- 0x20'", "bad --trace-range value '0x10- 0x20'"},
			  UsageCase{"plus_sign", "--request +5", "bad --request value '+5'"},
			  UsageCase{"time_that_rounds_to_no_tick", "--max-time 1e-12", "bad --max-time value '1e-12'"},
			  UsageCase{"time_past_the_scenarios_bound", "--max-time 1.5e9", "bad --max-time value '1.5e9': must be at most 1e9 seconds"},
			  UsageCase{"time_past_a_double", "--max-time 1e400", "bad --max-time value '1e400': must be a finite number of seconds"},
			  UsageCase{"time_not_a_number", "--max-time=nan", "bad --max-time value 'nan': must be a finite number of seconds"},
			  UsageCase{"attached_bad_value", "--request=0xZZ", "bad --request value '0xZZ'"},
			  UsageCase{"attached_empty_value", "--request=", "bad --request value ''"},
			  UsageCase{"value_for_a_flag", "--help=yes", "--help takes no value"},
			  UsageCase{"escape_in_an_argument", "--request \"$(printf '\\033[31m')\"", "bad --request value '\\x1B[31m'"},
			  UsageCase{"long_argument_cut", kLongArgument.c_str(), kLongArgumentShown.c_str()},
			  UsageCase{"missing_scenario", "--scenario /nonexistent/s.toml",
				    "/nonexistent/s.toml: cannot read the scenario file: No such file or directory"},
			  UsageCase{"missing_image", "--image /nonexistent/b.elf", "--image: cannot read image '/nonexistent/b.elf'"},
			  UsageCase{"image_not_elf", "--image /etc/hostname", "--image: /etc/hostname: not a 64-bit little-endian ELF file"},
			  UsageCase{"image_a_directory", "--image /tmp", "--image: cannot read image '/tmp': it is a directory"},
			  // A small executable of the host (the sanitized qmb512-vboard itself outgrows an image's size).
			  UsageCase{"image_of_the_host", "--image /bin/true", "--image: /bin/true: not an AArch64 executable"},
			  UsageCase{"output_over_the_image", "--image b.elf --json ./b.elf", "--json and --image name the same file './b.elf'"},
			  UsageCase{"gdb_without_an_image", "--gdb tcp:0", "--gdb needs --image: the debugger runs the board image"},
			  UsageCase{"gdb_wait_without_gdb", "--image b.elf --gdb-wait", "--gdb-wait needs --gdb"},
			  UsageCase{"gdb_of_another_kind", "--image b.elf --gdb udp:1",
				    "bad --gdb value 'udp:1': give tcp:PORT, tcp:HOST:PORT or unix:PATH"},
			  UsageCase{"gdb_port_too_large", "--image b.elf --gdb tcp:65536", "bad --gdb value 'tcp:65536'"},
			  UsageCase{"output_over_the_gdb_socket", "--image b.elf --gdb unix:./g.sock --json g.sock",
				    "--json and --gdb name the same file 'g.sock'"},
			  UsageCase{"output_over_the_console_socket", "--console unix:c.sock --junit ./c.sock",
				    "--junit and --console name the same file './c.sock'"},
			  UsageCase{"output_over_the_pl_uart_socket", "--pl-uart unix:p.sock --timeline sub/../p.sock",
				    "--timeline and --pl-uart name the same file 'sub/../p.sock'"},
			  UsageCase{"console_to_a_file", "--console console.txt", "bad --console value 'console.txt': give stdio, pty, tcp:PORT"},
			  UsageCase{"console_port_out_of_range", "--console tcp:65536", "bad --console value 'tcp:65536': give tcp:PORT"},
			  UsageCase{"console_socket_without_path", "--console unix:", "bad --console value 'unix:': a unix socket needs a path"},
			  UsageCase{"console_twice", "--console pty --console stdio", "--console given twice"},
			  UsageCase{"console_on_an_address_not_ours", "--console tcp:192.0.2.1:0",
				    "--console: cannot listen on 192.0.2.1 port 0: Cannot assign requested address"},
			  UsageCase{"console_over_a_file", "--pl-uart unix:/etc/hostname",
				    "--pl-uart: cannot listen on /etc/hostname: a file that is not a socket is there"},
			  UsageCase{"wait_without_a_port", "--console stdio --console-wait", "--console-wait needs --console or --pl-uart on a pty"},
			  UsageCase{"no_rate", "--realtime=0", "bad --realtime rate '0'"},
			  UsageCase{"rate_not_a_number", "--realtime=fast", "bad --realtime rate 'fast'"},
			  UsageCase{"rate_left_empty", "--realtime=", "--realtime= needs a value"},
			  UsageCase{"paced_and_not", "--realtime --no-realtime", "--realtime and --no-realtime given together or twice"},
			  UsageCase{"value_for_no_realtime", "--no-realtime=1", "--no-realtime takes no value"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Runs the program in Dir with a shell command line (Cmd after the program's name).
int run_in(const std::string &Dir, const std::string &Cmd)
{
	const int Raw = std::system(("cd '" + Dir + "' && " + QMB_VBOARD_EXE + " " + Cmd).c_str());
	return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
}

struct SameFileCase {
	const char *name;
	const char *links; // shell commands that make the links
	const char *args;
	const char *says;
};

void PrintTo(const SameFileCase &C, std::ostream *Os) { *Os << C.name; }

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

// Two names of one file are caught by the file's identity, whatever the paths look like, and
// nothing is written: the scenario and the reports keep what they held.
TEST_P(SameFile, IsRefusedAndTouchesNothing)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "s.toml", "[[request]]\nmask = 0x1\n");
	qt::write_file(Dir + "old.json", "earlier report\n");
	ASSERT_EQ(std::system(("cd '" + Dir + "' && " + GetParam().links).c_str()), 0);
	EXPECT_EQ(run_in(Dir, std::string(GetParam().args) + " >out.txt 2>err.txt"), 64);
	EXPECT_NE(qt::read_file(Dir + "err.txt").find(GetParam().says), std::string::npos) << qt::read_file(Dir + "err.txt");
	EXPECT_EQ(qt::read_file(Dir + "s.toml"), "[[request]]\nmask = 0x1\n");
	EXPECT_EQ(qt::read_file(Dir + "old.json"), "earlier report\n");
}

INSTANTIATE_TEST_SUITE_P(
	Cli, SameFile,
	::testing::Values(SameFileCase{"hard_link_to_the_scenario", "ln s.toml h.json", "--scenario s.toml --json h.json",
				       "--json and --scenario name the same file 'h.json'"},
			  SameFileCase{"symbolic_link_to_the_scenario", "ln -s s.toml l.xml", "--scenario s.toml --junit l.xml",
				       "--junit and --scenario name the same file 'l.xml'"},
			  SameFileCase{"two_reports_hard_linked", "ln old.json old.svg", "--json old.json --timeline old.svg",
				       "--timeline and --json name the same file 'old.svg'"},
			  SameFileCase{"report_into_standard_output", "true", "--json out.txt",
				       "--json and standard output name the same file 'out.txt'"},
			  SameFileCase{"report_into_standard_error", "true", "--vcd err.txt",
				       "--vcd and standard error name the same file 'err.txt'"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// A refused or failed run leaves every report as it was, and leaves nothing else behind; a run
// that goes through replaces them whole.
TEST(Cli, ReportsAreReplacedWholeOrNotAtAll)
{
	const std::string Dir = qt::scratch_dir();
	const std::vector<std::string> Files = {"r.json", "r.xml", "r.vcd", "r.svg", "r.trace", "r.pl"};
	for (const std::string &F : Files) {
		qt::write_file(Dir + F, "earlier " + F + "\n");
	}
	const std::string Reports = "--json r.json --junit r.xml --vcd r.vcd --timeline r.svg --trace r.trace --pl-uart r.pl";
	const auto unchanged = [&] {
		for (const std::string &F : Files) {
			EXPECT_EQ(qt::read_file(Dir + F), "earlier " + F + "\n");
		}
		size_t Entries = 0;
		for ([[maybe_unused]] const auto &E : std::filesystem::directory_iterator(Dir)) {
			++Entries;
		}
		EXPECT_EQ(Entries, Files.size() + 2) << "the reports, out.txt and err.txt, and no file left half written";
	};
	EXPECT_EQ(run_in(Dir, Reports + " --request 0x1 --trace-device frob >out.txt 2>err.txt"), 64);
	unchanged();
	EXPECT_EQ(run_in(Dir, Reports + " --request 0x1 --junit /nonexistent/r.xml >out.txt 2>err.txt"), 64);
	unchanged();
	EXPECT_EQ(run_in(Dir, "--request 0x1 --vcd /nonexistent/dir/r.vcd " + Reports.substr(0, Reports.find(" --vcd")) +
				      " >out.txt 2>err.txt"),
		  64);
	unchanged();

	EXPECT_EQ(run_in(Dir, Reports + " --request 0x21 >out.txt 2>err.txt"), 0);
	for (const std::string &F : Files) {
		EXPECT_GT(qt::read_file(Dir + F).size(), 20U) << F;
		EXPECT_EQ(qt::read_file(Dir + F).find("earlier"), std::string::npos) << F;
	}
}

TEST(Cli, EveryOptionTakesItsValueAfterAnEqualsSignToo)
{
	const Result Apart = run_cli({"--request", "0x3", "--max-time", "100", "--operator", "none"});
	const Result Attached = run_cli({"--request=0x3", "--max-time=100", "--operator=none"});
	EXPECT_EQ(Apart.status, 1);
	EXPECT_EQ(Attached.status, Apart.status);
	EXPECT_EQ(Attached.out, Apart.out);
	EXPECT_EQ(Attached.err, Apart.err);
}

TEST(Cli, VersionAndHelp)
{
	const Result Version = run_cli({"--version"});
	EXPECT_EQ(Version.status, 0);
	EXPECT_EQ(Version.out, std::string("qmb512-vboard ") + vb::version() + "\n");
	EXPECT_NE(std::string(vb::version()).find('.'), std::string::npos);

	const Result Help = run_cli({"--help"});
	EXPECT_EQ(Help.status, 0);
	for (const char *Says : {"--request=0x5", "'PS UART'", "'GPIO push-buttons'", "'core memory'", "about 2.3 GB", "128 + N"}) {
		EXPECT_NE(Help.out.find(Says), std::string::npos) << Says;
	}
}

TEST(Program, RunsTheFirmwaresOwnMain)
{
	const Result R = run_program("");
	EXPECT_EQ(R.status, 0);
	EXPECT_EQ(R.out, kBanner);
}

// The CPU emulation library holds about 7 MiB of resident memory once loaded: a run of the
// built-in firmware must never load it, neither at start nor on the way (the dynamic
// linker's own log of every library it loads tells).
TEST(Program, WithoutABoardImageNeverLoadsTheEmulationLibrary)
{
	const std::string Log = qt::scratch_dir() + "ld.log";
	const int Raw = std::system(("LD_DEBUG=libs " + std::string(QMB_VBOARD_EXE) + " --request 0x1FF >/dev/null 2>" + Log).c_str());
	ASSERT_TRUE(WIFEXITED(Raw) && WEXITSTATUS(Raw) == 0);
	const std::string Text = qt::read_file(Log);
	if (Text.find("calling init: ") == std::string::npos) {
		GTEST_SKIP() << "the dynamic linker keeps no log of what it loads";
	}
	EXPECT_EQ(Text.find("libunicorn"), std::string::npos) << Text;
}

} // namespace
