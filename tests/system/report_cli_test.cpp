// qmb512-report end to end: the records it derives from every campaign scenario's console agree
// with the virtual board's own; captures as a serial terminal records them; hostile captures;
// bad usage and outputs that must not be overwritten.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report_cli.h"
#include "cli/usage.h"
#include "core/version.h"
#include "hal_types.h"
#include "support/files.h"

namespace {

// Runs qmb512-report both as the built program through the shell and in this process through
// vb::report_main, and compares exit status, printed lines and report files with what is expected.
// The scenario comparison gives the virtual board's console to the report tool, reduces both JSON
// reports with jq to one line format and compares the resulting Records. The capture and usage
// tests go through run_report with variants of the recorded healthy console or with bad argument
// lists. Files live under the directory from qt::scratch_dir, and a capture must be written there
// before the tool is started on it.
bool has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

// The shell's "command -v" exits with 0 only when it finds the tool, so callers can skip or drop a
// check on a machine that lacks it. Tool goes into the command unquoted and must be a plain
// program name.
bool have_tool(const char *Tool) { return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0; }

int shell(const std::string &Cmd)
{
	// std::system gives a wait status, not an exit code: on Linux an exit with 64 arrives as
	// 0x4000 and WEXITSTATUS makes it 64 again. A shell that did not exit normally, or never
	// started, gives -1, which matches no expected status.
	const int Raw = std::system(Cmd.c_str());
	return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
}

// One line per batch ("B complete result tests") and one per shown test (name, verdict,
// measurements and console text as JSON), from either tool's JSON report. Tests the runner
// never started are not on the console, nor batches without a test.
constexpr const char *kRecordLines =
	R"jq(.batches[] | [.tests[] | select(.verdict != "not run")] as $t | select($t | length > 0)
	   | "B \(.complete) \(.result) \($t | length)", ($t[] | "T " + ({name, verdict, measurements, console} | tojson)))jq";

// What kRecordLines leaves of a JSON report. The tests form one flat list across the batches, and
// a batch keeps only how many of them it holds, so two reports can be compared even when they
// divide the same tests into batches differently.
struct Records {
	struct Batch {
		bool complete;
		u32 result;
		// Tests shown on the console, without those "not run". At least 1, because the jq filter
		// drops batches that would have none.
		size_t tests;
	};
	std::vector<Batch> batches;
	std::vector<std::string> tests;
};

Records records(const std::string &Json)
{
	// With -r jq prints the strings bare, so each line begins with B or T as the loop below
	// expects. The path goes into the command unquoted and must hold no blanks. A failing jq fails
	// the test but does not end it: reading goes on with the lines that were written.
	const int Status = shell("jq -r '" + std::string(kRecordLines) + "' " + Json + " >" + Json + ".lines");
	EXPECT_EQ(Status, 0) << Json;
	Records R;
	std::istringstream In(qt::read_file(Json + ".lines"));
	for (std::string Line; std::getline(In, Line);) {
		if (Line.starts_with("B ")) {
			std::istringstream Fields(Line.substr(2));
			std::string Complete, Result;
			size_t Tests = 0;
			Fields >> Complete >> Result >> Tests;
			// Base 16 accepts the 0x prefix, so "0x80000001" becomes the number 0x80000001. A
			// result that is missing or not a number makes std::stoul throw.
			R.batches.push_back({Complete == "true", static_cast<u32>(std::stoul(Result, nullptr, 16)), Tests});
		} else {
			// Kept whole, "T " and JSON text included, so two tests are equal only if name,
			// verdict, measurements and console text agree to the character.
			R.tests.push_back(Line);
		}
	}
	return R;
}

std::vector<std::string> campaign()
{
	std::vector<std::string> Names;
	for (const auto &E : std::filesystem::directory_iterator(std::string(QMB_SOURCE_DIR) + "/scenarios")) {
		if (E.path().extension() == ".toml") {
			Names.push_back(E.path().stem().string());
		}
	}
	// A directory is listed in no particular order; sorting gives the tests the same order on
	// every machine.
	std::sort(Names.begin(), Names.end());
	return Names;
}

// The parameter is a file name without its extension: "healthy" stands for scenarios/healthy.toml.
class ReportOfScenario : public ::testing::TestWithParam<std::string> {};

// The board's console through qmb512-report gives the tests, verdicts, measurements and console
// texts of the virtual board's own report, and the same result word for each batch that the
// console shows whole (a report batch may hold several of the board's when nothing on the
// console separates them).
TEST_P(ReportOfScenario, AgreesWithTheVirtualBoard)
{
	if (!have_tool("jq")) {
		GTEST_SKIP() << "jq is not installed";
	}
	const std::string Dir = qt::scratch_dir();
	const std::string Name = GetParam();
	// The redirections are opened after the cd, so Dir has to be an absolute path. Only standard
	// output becomes the console; the board's own messages on standard error would otherwise be
	// taken for something the serial line carried.
	const int Board = shell("cd " + std::string(QMB_SOURCE_DIR) + " && " + QMB_VBOARD_EXE + " --scenario scenarios/" + Name +
				".toml --json " + Dir + "board.json >" + Dir + "console 2>/dev/null");
	const int Report = shell(std::string(QMB_REPORT_EXE) + " " + Dir + "console --json " + Dir + "report.json >/dev/null");
	const Records B = records(Dir + "board.json");
	const Records R = records(Dir + "report.json");
	// Ends the test on a difference, because the walk below depends on it: equal lists mean that
	// the batches of both sides add up to the same number of tests.
	ASSERT_EQ(R.tests, B.tests);
	// Neither the board's state at the end nor the mailbox (requests that never ran) is on the
	// console.
	if (Board != vb::kExitCheckFailed && Board != vb::kExitNotRun) {
		EXPECT_EQ(Report, Board) << "exit status";
	}

	size_t Next = 0; // the board's next batch
	// Takes as many of the board's batches as fill one batch of the report. A report batch of 3
	// tests over board batches of 1 and 2 goes through Covered 1 and 3 and then stops; over board
	// batches of 2 and 2 it reaches 4, and the assertion after the loop fails.
	for (const Records::Batch &Rb : R.batches) {
		size_t Covered = 0;
		bool Complete = true;
		u32 Failed = 0;
		while (Covered < Rb.tests && Next < B.batches.size()) {
			Covered += B.batches[Next].tests;
			// A merged batch counts as complete only if every board batch in it is.
			Complete = Complete && B.batches[Next].complete;
			// Keeps the nine test bits and drops bit 31, which is put back for the comparison.
			// Board results 0x80000001 and 0x80000002 gather to 0x003, so the report must say
			// 0x80000003.
			Failed |= B.batches[Next].result & 0x1FFU;
			++Next;
		}
		ASSERT_EQ(Covered, Rb.tests) << "a batch of the report splits one of the board's";
		EXPECT_EQ(Rb.complete, Complete);
		if (Rb.complete) {
			EXPECT_EQ(Rb.result, 0x80000000U | Failed);
		}
	}
}

// GoogleTest calls campaign() while it registers the tests, so the scenarios directory must be
// readable before any test runs. The scenario's name becomes the test's name, which may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reports, ReportOfScenario, ::testing::ValuesIn(campaign()),
			 [](const auto &Info) { return Info.param; });

struct Outcome {
	int status;
	std::string out, err;
};

// qmb512-report in this process, with Stdin as its standard input.
Outcome run_report(std::vector<std::string> Args, const std::string &Stdin = {})
{
	// Takes the place of argv[0]. It has to go in before the pointers are collected, since a later
	// change to Args could move the strings and leave Argv dangling.
	Args.insert(Args.begin(), "qmb512-report");
	std::vector<const char *> Argv;
	for (const std::string &A : Args) {
		Argv.push_back(A.c_str());
	}
	std::FILE *In = std::tmpfile();
	std::fwrite(Stdin.data(), 1, Stdin.size(), In);
	// After the write the position is at the end, where report_main would read nothing. With an
	// empty Stdin it meets the end of the input at once.
	std::rewind(In);
	std::FILE *Out = std::tmpfile();
	std::FILE *Err = std::tmpfile();
	const int Status = vb::report_main(static_cast<int>(Argv.size()), Argv.data(), In, Out, Err);
	std::fclose(In);
	return Outcome{Status, qt::slurp(Out), qt::slurp(Err)};
}

// The recorded console beside the scenario's .toml file, so the tests that use it need no run of
// the virtual board.
std::string scenario_console(const std::string &Name)
{
	return qt::read_file(std::string(QMB_SOURCE_DIR) + "/scenarios/" + Name + ".console");
}

struct TerminalCase {
	const char *name;
	// A function rather than a text, so the console is read when the test runs and not while the
	// cases are registered. Being a plain function pointer, it takes only lambdas without
	// captures.
	std::string (*capture)();
	int status;
	// The whole of standard output, compared exactly.
	std::string out;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const TerminalCase &C, std::ostream *Os) { *Os << C.name; }

class TerminalCapture : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalCapture, GivesTheBatchesItShows)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "capture.log", GetParam().capture());
	// Uses both spellings of an option, the value as the next argument and the value after an
	// equals sign.
	const Outcome R = run_report({Dir + "capture.log", "--junit", Dir + "r.xml", "--json=" + Dir + "r.json"});
	EXPECT_EQ(R.status, GetParam().status);
	EXPECT_EQ(R.out, GetParam().out);
	EXPECT_EQ(R.err, "");
	if (have_tool("xmllint") && have_tool("jq")) {
		// The && makes the status nonzero if either reader refuses its file. The check falls away
		// when one of the tools is not installed.
		EXPECT_EQ(shell("xmllint --noout " + Dir + "r.xml && jq . " + Dir + "r.json >/dev/null"), 0);
	}
}

// Mask 0x1FF has nine bits set, one for each test named, and result 0x80000000 is bit 31 with no
// failure bit below it.
const std::string kHealthyLine = "qmb512-report: batch 1: tests 0x000001FF, result 0x80000000: Clocks passed, RTC passed, Kentra "
				 "passed, DRAM passed, OSPI passed, PL UART passed, LEDs passed, Buttons passed, DIP Switches passed\n";
const std::string kFinished = "qmb512-report: capture read (finished): the capture ends outside every test\n";

std::string healthy() { return scenario_console("healthy"); }
// Up to the middle of the DRAM test's pass A.
std::string healthy_cut() { return healthy().substr(0, healthy().find("\tTEST0:") + 5); }
// Fn gives the text that replaces one byte: empty to drop it, longer to insert something. Zero
// bytes pass through like the others, as the string's length and not a terminator ends the loop.
std::string map_bytes(const std::string &Text, std::string (*Fn)(char))
{
	std::string Out;
	for (const char C : Text) {
		Out += Fn(C);
	}
	return Out;
}

// The first five cases alter the line ends, the start or the bytes between lines of one console
// and expect the same two lines from each. Status 1 stands for a failed test, 2 for a capture that
// cuts a test off or shows none.
INSTANTIATE_TEST_SUITE_P(
	Reports, TerminalCapture,
	::testing::Values(
		TerminalCase{"as_recorded", healthy, 0, kHealthyLine + kFinished},
		TerminalCase{"without_the_start_banner",
			     [] { return healthy().substr(healthy().find("\n\r\n\r   **")); }, 0, kHealthyLine + kFinished},
		TerminalCase{"line_feeds_only",
			     [] { return map_bytes(healthy(), [](char C) { return C == '\r' ? std::string() : std::string(1, C); }); }, 0,
			     kHealthyLine + kFinished},
		TerminalCase{"every_line_feed_as_cr_lf",
			     [] { return map_bytes(healthy(), [](char C) { return C == '\n' ? std::string("\r\n") : std::string(1, C); }); },
			     0, kHealthyLine + kFinished},
		TerminalCase{"noise_between_lines",
			     [] {
				     return map_bytes(healthy(), [](char C) {
					     // The length 7 is needed because of the zero byte: without it the string
					     // would end after the first line feed.
					     return C == '\n' ? std::string("\n\x00\xFF\x1B[K\n", 7) : std::string(1, C);
				     });
			     },
			     0, kHealthyLine + kFinished},
		TerminalCase{"several_batches", [] { return scenario_console("clock_in_band_too_late"); }, 1,
			     "qmb512-report: batch 1: tests 0x00000001, result 0x80000001: Clocks FAILED\n"
			     "qmb512-report: batch 2: tests 0x00000001, result 0x80000000: Clocks passed\n"
			     "qmb512-report: capture read (finished): the capture ends outside every test\n"},
		TerminalCase{"cut_off_mid_test", healthy_cut, 2,
			     "qmb512-report: batch 1: tests 0x0000000F not complete: Clocks passed, RTC passed, Kentra passed, DRAM "
			     "stopped\n"
			     "qmb512-report: batch 1: DRAM cut off: the capture ends before its verdict line\n"
			     "qmb512-report: capture read (cut off): the capture ends inside DRAM, before its verdict line, in DRAM "
			     "of batch 1\n"},
		TerminalCase{"restart_mid_test", [] { return healthy_cut() + healthy(); }, 2,
			     ("qmb512-report: batch 1: tests 0x0000000F not complete: Clocks passed, RTC passed, Kentra passed, DRAM "
			      "stopped\n"
			      "qmb512-report: batch 1: DRAM cut off: the board restarted before its verdict line\n" +
			      std::string(kHealthyLine).replace(kHealthyLine.find("batch 1"), 7, "batch 2") + kFinished)},
		TerminalCase{"binary_noise_only",
			     [] {
				     // The fixed seed gives the same 1,048,576 bytes on every run and machine, so
				     // a failure can be repeated.
				     std::mt19937 Rng(5);
				     std::string Noise(1 << 20, '\0');
				     for (char &C : Noise) {
					     C = static_cast<char>(Rng());
				     }
				     return Noise;
			     },
			     2, "qmb512-report: capture read (finished): the capture shows no test\n"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Reports, CaptureReportsNameTheCaptureAndCarryNoTimes)
{
	const std::string Dir = qt::scratch_dir();
	// The capture comes through "-", so it has no file name: "capture" is null in the JSON report
	// and the JUnit suite is called "standard input".
	const Outcome R = run_report({"--json", Dir + "r.json", "--junit", Dir + "r.xml", "-"}, healthy_cut());
	EXPECT_EQ(R.status, 2);
	const std::string Json = qt::read_file(Dir + "r.json");
	const std::string Xml = qt::read_file(Dir + "r.xml");
	EXPECT_TRUE(has(Json, "{\n  \"scenario\": null,\n  \"capture\": null,\n")) << Json;
	// DRAM is the fourth test, bit 3. The cut falls inside pass A, so that pass is listed with no
	// stage and with null for its errors.
	EXPECT_TRUE(has(Json, "{\"bit\": 3, \"name\": \"DRAM\", \"verdict\": \"stopped\", \"start\": null, \"start_ticks\": null, "
			      "\"end\": null, \"end_ticks\": null,\n         \"cut_off\": \"the capture ends before its verdict line\",\n"
			      "         \"measurements\": {\"dram\": {\"passes\": [{\"pass\": \"A\", \"caches\": \"on\", \"stages\": [], "
			      "\"errors\": null}], \"total_errors\": null}},"))
		<< Json;
	EXPECT_TRUE(has(Json, "\"end\": {\"kind\": \"cut off\", \"reason\": \"the capture ends inside DRAM, before its verdict line\", "
			      "\"at\": null, \"at_ticks\": null,\n          \"source\": null, \"address\": null, \"batch\": 1, \"test\": \"DRAM\"}"))
		<< Json;
	// Clocks, RTC, Kentra and DRAM make 4 tests. The test cut off counts as an error, not as a
	// failure, since it never gave a verdict.
	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-report\" tests=\"4\" failures=\"0\" errors=\"1\" skipped=\"0\">")) << Xml;
	EXPECT_TRUE(has(Xml, "  <testsuite name=\"standard input\" tests=\"4\" failures=\"0\" errors=\"1\" skipped=\"0\" timestamp=\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<property name=\"tool\" value=\"qmb512-report\"/>")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"batch1.DRAM\" classname=\"standard input\">\n      <error message=\"the capture ends "
			     "before its verdict line\" type=\"cut off\">"))
		<< Xml;
	// The suite's timestamp attribute is allowed and does not match this search, because
	// "timestamp=" does not contain "time=".
	EXPECT_FALSE(has(Xml, "time=")) << Xml;
}

struct UsageCase {
	const char *name;
	// "DIR/" stands for the test's scratch directory, which is not known when the cases are
	// registered.
	std::vector<std::string> args;
	// A part of the message on standard error, not the whole of it.
	const char *says;
};

void PrintTo(const UsageCase &C, std::ostream *Os) { *Os << C.name; }

class ReportUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ReportUsage, ExitsWithUsageStatusAndWritesNothing)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "capture.log", healthy());
	qt::write_file(Dir + "old.json", "earlier report");
	std::vector<std::string> Args;
	for (std::string A : GetParam().args) {
		// Replaces each "DIR/" in the argument, also behind an equals sign as in
		// "--json=DIR/new.json". Dir brings its own closing slash. The search starts again from
		// the front, so Dir itself must not contain "DIR/", or the loop would not end.
		for (size_t At; (At = A.find("DIR/")) != std::string::npos;) {
			A.replace(At, 4, Dir);
		}
		Args.push_back(A);
	}
	// The two links give files a second name, so that only a comparison of the files themselves,
	// not of the path texts, can tell that two arguments mean the same one.
	std::filesystem::create_hard_link(Dir + "capture.log", Dir + "hardlink.log");
	std::filesystem::create_symlink(Dir + "old.json", Dir + "link.json");
	const Outcome R = run_report(Args);
	EXPECT_EQ(R.status, 64);
	EXPECT_TRUE(has(R.err, GetParam().says)) << R.err;
	EXPECT_EQ(R.out, "");
	// A refusal must come before any output is opened for writing: both existing files keep their
	// bytes and new.json is not created.
	EXPECT_EQ(qt::read_file(Dir + "capture.log"), healthy());
	EXPECT_EQ(qt::read_file(Dir + "old.json"), "earlier report");
	EXPECT_FALSE(std::filesystem::exists(Dir + "new.json"));
}

// Several cases sit just past a limit: mask 0x200 is bit 9 where 0x1FF ends at bit 8, test number
// 10 follows the last one, 9, and port 65536 is one above the highest.
INSTANTIATE_TEST_SUITE_P(
	Reports, ReportUsage,
	::testing::Values(UsageCase{"no_capture", {"--json", "DIR/new.json"}, "no capture named"},
			  UsageCase{"two_captures", {"DIR/capture.log", "DIR/capture.log"}, "one capture only"},
			  UsageCase{"unknown_option", {"--jsn", "DIR/new.json", "DIR/capture.log"}, "unknown option '--jsn'"},
			  UsageCase{"control_bytes_escaped", {"--\x1b[31m", "DIR/capture.log"}, "unknown option '--\\x1B[31m'"},
			  UsageCase{"option_without_value", {"DIR/capture.log", "--json"}, "--json needs a value"},
			  UsageCase{"option_twice", {"--json=DIR/new.json", "--json", "DIR/new.json", "DIR/capture.log"}, "--json given twice"},
			  UsageCase{"missing_capture", {"--json", "DIR/new.json", "DIR/absent.log"}, "cannot read capture"},
			  UsageCase{"directory_as_capture", {"--json", "DIR/new.json", "DIR"}, "cannot read capture"},
			  UsageCase{"output_is_the_capture", {"--json", "DIR/capture.log", "DIR/capture.log"}, "the same file"},
			  UsageCase{"output_is_a_hard_link_to_the_capture", {"--junit", "DIR/hardlink.log", "DIR/capture.log"},
				    "--junit and the capture name the same file"},
			  UsageCase{"two_outputs_one_file", {"--json", "DIR/old.json", "--junit", "DIR/link.json", "DIR/capture.log"},
				    "--junit and --json name the same file"},
			  // A live board's line.
			  UsageCase{"capture_and_line", {"--serial", "/dev/null", "DIR/capture.log"}, "a capture or --serial, not both"},
			  UsageCase{"line_option_for_a_capture", {"--batches", "2", "DIR/capture.log"}, "they need --serial"},
			  UsageCase{"save_for_a_capture", {"--save", "DIR/new.json", "DIR/capture.log"}, "they need --serial"},
			  UsageCase{"rate_termios_lacks", {"--serial", "/dev/null", "--baud", "12345"}, "bad --baud value '12345'"},
			  UsageCase{"rate_not_a_number", {"--serial", "/dev/null", "--baud", "fast"}, "bad --baud value 'fast'"},
			  UsageCase{"unknown_flow", {"--serial", "/dev/null", "--flow", "dtr"}, "bad --flow value 'dtr'"},
			  UsageCase{"no_batches", {"--serial", "/dev/null", "--batches", "0"}, "bad --batches value '0'"},
			  UsageCase{"no_time", {"--serial", "/dev/null", "--timeout", "0"}, "bad --timeout value '0'"},
			  UsageCase{"tests_for_a_capture", {"--tests", "9", "DIR/capture.log"}, "they need --serial"},
			  UsageCase{"tests_beyond_the_table", {"--serial", "/dev/null", "--tests", "0x200"},
				    "bad --tests value '0x200': give a mask of the tests, 0x1 to 0x1FF, or their number, 1 to 9"},
			  UsageCase{"no_tests", {"--serial", "/dev/null", "--tests", "0"}, "bad --tests value '0'"},
			  UsageCase{"more_tests_than_the_table", {"--serial", "/dev/null", "--tests", "10"}, "bad --tests value '10'"},
			  UsageCase{"blank_in_tests", {"--serial", "/dev/null", "--tests", " 0x3"}, "bad --tests value ' 0x3'"},
			  UsageCase{"time_not_a_number", {"--serial", "/dev/null", "--timeout", "nan"}, "bad --timeout value 'nan'"},
			  UsageCase{"server_without_host", {"--serial", "tcp:3001"}, "bad --serial value 'tcp:3001': give tcp:HOST:PORT"},
			  UsageCase{"server_port_out_of_range", {"--serial", "tcp:lab:65536"}, "bad --serial value"},
			  UsageCase{"rate_of_a_server", {"--serial", "tcp:127.0.0.1:9", "--baud", "9600"}, "a server's TCP port runs at"},
			  UsageCase{"line_not_a_serial_device", {"--serial", "/dev/null", "--json", "DIR/new.json"},
				    "cannot read /dev/null: not a serial device (a saved capture is read as qmb512-report FILE)"},
			  UsageCase{"missing_device", {"--serial", "DIR/ttyUSB9", "--json", "DIR/new.json"},
				    "/ttyUSB9: No such file or directory"},
			  UsageCase{"save_over_a_report", {"--serial", "/dev/null", "--json", "DIR/old.json", "--save", "DIR/link.json"},
				    "--save and --json name the same file"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Reports, CaptureToolSaysItsVersionAsTheReportsCarryIt)
{
	const Outcome R = run_report({"--version"});
	EXPECT_EQ(R.status, 0);
	// Compared with vb::version() and not with a fixed text, so a new version needs no change
	// here.
	EXPECT_EQ(R.out, "qmb512-report " + std::string(vb::version()) + "\n");
}

TEST(Reports, CaptureReportThatCannotBeWrittenExitsWithUsageStatus)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "capture.log", healthy());
	// On Linux /dev/full opens normally and refuses each write for lack of space, so this failure
	// shows only during writing. The missing directory below fails earlier, when the file cannot
	// be created.
	const Outcome Full = run_report({"--json", "/dev/full", Dir + "capture.log"});
	EXPECT_EQ(Full.status, 64);
	EXPECT_TRUE(has(Full.err, "cannot write --json file '/dev/full'")) << Full.err;
	const Outcome NoDir = run_report({"--junit", Dir + "no/such/dir.xml", Dir + "capture.log"});
	EXPECT_EQ(NoDir.status, 64);
	EXPECT_TRUE(has(NoDir.err, "cannot write --junit file")) << NoDir.err;
	EXPECT_EQ(NoDir.out, "") << "refused before any batch line";
	EXPECT_FALSE(std::filesystem::exists(Dir + "no"));
	// Standard output full: the summary is lost, which is an error too.
	EXPECT_EQ(shell(std::string(QMB_REPORT_EXE) + " " + Dir + "capture.log >/dev/full 2>/dev/null"), 64);
	// A report written replaces the earlier one whole and leaves no temporary file beside it.
	qt::write_file(Dir + "r.json", std::string(1 << 16, 'x'));
	EXPECT_EQ(run_report({"--json", Dir + "r.json", Dir + "capture.log"}).status, 0);
	EXPECT_EQ(qt::read_file(Dir + "r.json").substr(0, 2), "{\n");
	size_t Files = 0;
	// The iterator also gives names that begin with a dot, so a hidden temporary file left behind
	// would be counted.
	for ([[maybe_unused]] const auto &E : std::filesystem::directory_iterator(Dir)) {
		++Files;
	}
	EXPECT_EQ(Files, 2U) << "capture.log and r.json";
}

} // namespace
