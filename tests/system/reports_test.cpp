// qmb512-vboard's reports and scenario files end to end: what the JSON and JUnit reports say
// about passing, failing and stopping tests, that every output is the same run after run,
// how scenario keys and options combine, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "host_board.h"
#include "cli/cli.h"
#include "common.h"
#include "core/version.h"
#include "hal_assert.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "runner.h"
#include "sleep.h"
#include "support/files.h"

namespace {

// Runs the virtual board's command line in this process with a firmware of four tiny tests, which
// pass, fail, assert and read an address that nothing answers, and checks the exit status, the
// messages and the report files. A request's mask picks tests by their place in kTable, so 0x3
// runs Passes and Fails. run_cli starts a run and collects what it printed, and screen_of does the
// same with a terminal as standard error. The expected times are virtual ones and follow from what
// these functions print and sleep, so a change to them changes the expected texts.
int passes()
{
	// The quotes need escaping in JSON, and the angle bracket and the ampersand in XML.
	hal_printf("<fine> & \"dandy\"\r\n");
	// Other tests build on these 0.3 s of virtual time: a time limit of 0.2 s stops the run inside
	// Passes, and a request written at 0.1 s arrives while it runs.
	usleep(300000UL);
	return TEST_PASSED;
}
int fails()
{
	hal_printf("bad word at 0x1000\r\n");
	return TEST_FAILED;
}
// Counts down to the assert call, four lines below. Nothing may be put in between without changing
// the 4, or the source position expected in the reports no longer matches.
constexpr int kAssertLine = __LINE__ + 4;
int asserts()
{
	hal_printf("about to stop\r\n");
	(void)Hal_AssertVoid(false);
	// Not reached: the failed assert parks the core, and the reports show the test as stopped.
	return TEST_PASSED;
}
// A 4-byte read where the board has no device. The reports must name this address, so the test
// that requests 0x8 repeats it.
int bus_error()
{
	(void)Hal_In32(0xF1230000);
	return TEST_PASSED;
}

// The index is the test's bit in a request: 0x1 Passes, 0x2 Fails, 0x4 Asserts, 0x8 Faults.
constexpr TestEntry kTable[4] = {{"Passes", passes}, {"Fails", fails}, {"Asserts", asserts}, {"Faults", bus_error}};

struct Outcome {
	int status;
	// err stays empty when the caller handed run_cli a stream of its own.
	std::string out, err;
};

// With Err given, standard error goes to that stream, which the caller still has to close and
// read. Otherwise a temporary file takes it and its text is returned.
Outcome run_cli(std::vector<std::string> Args, std::FILE *Err = nullptr)
{
	Args.insert(Args.begin(), "qmb512-vboard");
	std::vector<const char *> Argv;
	// The pointers lead into the strings of Args, which must not change from here until cli_main
	// returns.
	for (const std::string &A : Args) {
		Argv.push_back(A.c_str());
	}
	// The names are listed a second time for vb::Firmware and must keep the order of kTable, and
	// the count given to Runner_Serve must match the table's size.
	const vb::Firmware Fw{vb::host_entry([] { Runner_Serve(kTable, 4); }), {"Passes", "Fails", "Asserts", "Faults"}};
	std::FILE *Out = std::tmpfile();
	std::FILE *E = Err != nullptr ? Err : std::tmpfile();
	const int Status = vb::cli_main(static_cast<int>(Argv.size()), Argv.data(), Fw, Out, E);
	return Outcome{Status, qt::slurp(Out), Err != nullptr ? std::string() : qt::slurp(E)};
}

bool has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

// Parses the file with a real reader when the machine has one.
void expect_parses(const char *Tool, const std::string &Path)
{
	// Without the tool the check is left out and the test goes on, so a pass on such a machine
	// says nothing about whether the file parses.
	if (std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) != 0) {
		return;
	}
	// jq wants a filter, and "." takes the whole document; xmllint only checks the form and prints
	// nothing. An SVG file is XML too, so xmllint serves for the timelines as well. Path is not
	// quoted and must hold no blanks.
	const std::string Cmd = std::string(Tool) + (std::string(Tool) == "jq" ? " . " : " --noout ") + Path + " >/dev/null";
	EXPECT_EQ(std::system(Cmd.c_str()), 0) << Tool << " refuses " << Path;
}

TEST(Reports, SayWhatEachTestDidAndWhereTheCoreStopped)
{
	const std::string Dir = qt::scratch_dir();
	// The first request, 0x3, completes with result 0x80000002, bit 31 and the failure bit of
	// Fails. The second, 0x5, passes Passes and stops in Asserts, so its result stays 0.
	const Outcome R = run_cli({"--request", "0x3", "--request", "0x5", "--json", Dir + "r.json", "--junit", Dir + "r.xml",
			       "--timeline", Dir + "r.svg"});
	// The stop decides the status: the failed test alone would give 1.
	EXPECT_EQ(R.status, 2);
	const std::string Json = qt::read_file(Dir + "r.json");
	const std::string Xml = qt::read_file(Dir + "r.xml");
	expect_parses("jq", Dir + "r.json");
	expect_parses("xmllint", Dir + "r.xml");
	expect_parses("xmllint", Dir + "r.svg");

	const std::string Where = "tests/system/reports_test.cpp:" + std::to_string(kAssertLine);
	EXPECT_TRUE(has(Json, "\"request\": \"0x00000003\", \"result\": \"0x80000002\", \"complete\": true")) << Json;
	EXPECT_TRUE(has(Json, "\"request\": \"0x00000005\", \"result\": \"0x00000000\", \"complete\": false")) << Json;
	EXPECT_TRUE(has(Json, "{\"bit\": 0, \"name\": \"Passes\", \"verdict\": \"passed\", \"start\": 0.01")) << Json;
	EXPECT_TRUE(has(Json, "\\n\\r\\n\\r<fine> & \\\"dandy\\\"\\r\\n\\n\\rPasses Test PASSED!!\\r\\n\"}")) << Json;
	EXPECT_TRUE(has(Json, "{\"bit\": 2, \"name\": \"Asserts\", \"verdict\": \"stopped\"")) << Json;
	EXPECT_TRUE(has(Json, "\"end\": {\"kind\": \"endless loop\", \"reason\": \"core parked in an endless loop: assert at " +
				      Where + "\"")) << Json;
	// An assert is known by its source position and has no address; the bus error in the next test
	// is the other way round.
	EXPECT_TRUE(has(Json, "\"source\": \"" + Where + "\", \"address\": null, \"batch\": 2, \"test\": \"Asserts\"}")) << Json;

	// Passes runs in both batches, so 4 tests are counted: Fails as the failure and Asserts as the
	// error.
	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-vboard\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"0\"")) << Xml;
	// The time is 0.3 s of sleep plus 0.011568 s for the rest of the test, all of it virtual and
	// therefore exact.
	EXPECT_TRUE(has(Xml, "<testcase name=\"batch1.Passes\" classname=\"command line\" time=\"0.311568\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"batch2.Asserts\" classname=\"command line\"")) << Xml;
	// Carriage returns and line feeds appear as character references. An XML reader turns a bare
	// carriage return into a line feed, and the console text would come back changed.
	EXPECT_TRUE(has(Xml, "<failure message=\"Fails Test FAILED!!\" type=\"FAILED\">&#10;&#13;&#10;&#13;   **")) << Xml;
	EXPECT_TRUE(has(Xml, "bad word at 0x1000&#13;&#10;&#10;&#13;Fails Test FAILED!!&#13;&#10;</failure>")) << Xml;
	EXPECT_TRUE(has(Xml, "<error message=\"core parked in an endless loop: assert at " + Where)) << Xml;
	EXPECT_TRUE(has(Xml, "about to stop&#13;&#10;</error>")) << Xml;
	EXPECT_TRUE(has(R.err, "run ended at ")) << R.err;
	EXPECT_TRUE(has(R.err, "(endless loop): core parked in an endless loop: assert at " + Where + ", in Asserts of batch 2\n"))
		<< R.err;
}

TEST(Reports, BusErrorNamesTheAddress)
{
	const std::string Dir = qt::scratch_dir();
	const Outcome R = run_cli({"--request", "0x8", "--json", Dir + "r.json", "--junit", Dir + "r.xml"});
	EXPECT_EQ(R.status, 2);
	const std::string Json = qt::read_file(Dir + "r.json");
	EXPECT_TRUE(has(Json, "\"kind\": \"bus error\"")) << Json;
	EXPECT_TRUE(has(Json, "\"source\": null, \"address\": \"0xF1230000\", \"batch\": 1, \"test\": \"Faults\"}")) << Json;
	EXPECT_TRUE(has(qt::read_file(Dir + "r.xml"),
			"<error message=\"bus error: nothing answers the 4-byte access to 0xF1230000 (at "));
}

TEST(Reports, StopOutsideEveryTestIsAnErrorOfTheRun)
{
	const std::string Dir = qt::scratch_dir();
	// The limit of 0.005 s lies before the start of the first test at about 0.01 s, so the run
	// ends while the request is still unread.
	const Outcome R = run_cli({"--request", "0x1", "--max-time", "0.005", "--junit", Dir + "r.xml"});
	EXPECT_EQ(R.status, 2);
	const std::string Xml = qt::read_file(Dir + "r.xml");
	// No test ran, yet there are two entries, both errors: one for the requested test that did not
	// run and one called "run" for the stop itself, which belongs to no test.
	EXPECT_TRUE(has(Xml, "<testsuite name=\"command line\" tests=\"2\" failures=\"0\" errors=\"2\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"request1.Passes\" classname=\"command line\" time=\"0.000000\">\n      <error "
			     "message=\"did not run: request 0x00000001 written at 0.000000 s, not complete: the runner never read it\" "
			     "type=\"pending\"/>"))
		<< Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"run\" classname=\"command line\" time=\"0.005000\">\n      <error message=\"virtual "
			     "time limit of 0.005000 s reached (at 0.005000 s)\" type=\"time limit\"/>"))
		<< Xml;
	EXPECT_TRUE(has(R.err, "request 0x00000001 written at 0.000000 s not complete: the runner never read it; not run: Passes\n")) << R.err;
}

// SOURCE_DATE_EPOCH set for the life of the object: the JUnit report's timestamp then stays put.
struct FixedDate {
	// The 1 makes setenv overwrite an earlier value. The destructor removes the variable and does
	// not bring that value back.
	explicit FixedDate(const char *Seconds) { ::setenv("SOURCE_DATE_EPOCH", Seconds, 1); }
	~FixedDate() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST(Reports, JUnitReportsOfManyRunsStayApart)
{
	const std::string Dir = qt::scratch_dir();
	// The file's name without .toml becomes the suite's name and the class name of its tests.
	qt::write_file(Dir + "clock_drift.toml", "[[request]]\nmask = 0x3\n");
	const FixedDate Date("1700000000");
	const Outcome R = run_cli({"--scenario", Dir + "clock_drift.toml", "--junit", Dir + "r.xml"});
	EXPECT_EQ(R.status, 1);
	expect_parses("xmllint", Dir + "r.xml");
	const std::string Xml = qt::read_file(Dir + "r.xml");
	// One byte is held back from gethostname, so the zeroed buffer always ends in a zero.
	char Host[256] = {};
	ASSERT_EQ(::gethostname(Host, sizeof Host - 1), 0);
	EXPECT_TRUE(has(Xml, "  <testsuite name=\"clock_drift\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"")) << Xml;
	// 1700000000 seconds after the epoch is 22:13:20 UTC on 14 November 2023.
	EXPECT_TRUE(has(Xml, "\" timestamp=\"2023-11-14T22:13:20\" hostname=\"" + std::string(Host) + "\">\n")) << Xml;
	EXPECT_TRUE(has(Xml, "<property name=\"version\" value=\"" + std::string(vb::version()) + "\"/>")) << Xml;
	EXPECT_TRUE(has(Xml, "<property name=\"scenario\" value=\"" + Dir + "clock_drift.toml\"/>")) << Xml;
	EXPECT_TRUE(has(Xml, "<property name=\"batch1.result\" value=\"0x80000002\"/>")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"batch1.Passes\" classname=\"clock_drift\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"batch1.Fails\" classname=\"clock_drift\"")) << Xml;
	// The first and the last match are the same place, so there is just one. The blank after the
	// name keeps "<testsuites" from matching.
	EXPECT_EQ(Xml.find("<testsuite "), Xml.rfind("<testsuite ")) << "one suite for the run";
}

TEST(Reports, EveryOutputIsTheSameRunAfterRun)
{
	const std::string Dir = qt::scratch_dir();
	// Without a fixed date the JUnit timestamp could differ between the two runs, as it would
	// otherwise follow the clock.
	const FixedDate Date("1700000000");
	// The order matters: the lambda below picks the option for each file by its index in this
	// list.
	const std::vector<std::string> Files = {"r.json", "r.xml", "r.svg", "r.vcd", "r.trace"};
	auto once = [&](const std::string &Tag) {
		std::vector<std::string> Args = {"--request", "0x3", "--request", "0x1"};
		for (size_t i = 0; i < Files.size(); ++i) {
			Args.push_back(i == 0 ? "--json" : i == 1 ? "--junit" : i == 2 ? "--timeline" : i == 3 ? "--vcd" : "--trace");
			Args.push_back(Dir + Tag + Files[i]);
		}
		const Outcome R = run_cli(Args);
		// Places 0 to 2 hold the status and the two output streams, and the files follow from
		// place 3. The checks below count on that, which is why they name a file as Files[i - 3].
		std::vector<std::string> Texts = {std::to_string(R.status), R.out, R.err};
		for (const std::string &F : Files) {
			Texts.push_back(qt::read_file(Dir + Tag + F));
		}
		return Texts;
	};
	const std::vector<std::string> First = once("a-");
	EXPECT_EQ(First[0], "1");
	for (size_t i = 3; i < First.size(); ++i) {
		// Two empty files would compare equal, so each must first hold something.
		EXPECT_GT(First[i].size(), 100U) << Files[i - 3];
	}
	// The runs write to names that begin with "a-" and "b-", so the comparison also requires that
	// no output mentions the name of a report file.
	EXPECT_EQ(First, once("b-"));
}

size_t count(const std::string &Text, const std::string &Part)
{
	size_t N = 0;
	for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
		++N;
	}
	return N;
}

TEST(Reports, TimelineReadsOnItsOwn)
{
	const std::string Dir = qt::scratch_dir();
	// 0x4, written while Passes runs, is lost to the clearing write before Fails; asked again,
	// it stops the core in Asserts.
	qt::write_file(Dir + "lost.toml", "[[request]]\nmask = 0x3\n[[request]]\nmask = 0x4\nat = 0.1\n[[request]]\nmask = 0x4\n");
	const Outcome R = run_cli({"--scenario", Dir + "lost.toml", "--timeline", Dir + "r.svg"});
	EXPECT_EQ(R.status, 2);
	expect_parses("xmllint", Dir + "r.svg");
	const std::string Svg = qt::read_file(Dir + "r.svg");
	EXPECT_TRUE(has(Svg, "fill=\"#e67e22\">qmb512-vboard run of lost: endless loop at ")) << "the title, in the stop's colour";
	// These are the words of the legend, by which a reader can tell the colours and marks apart
	// without other help.
	for (const char *Word : {">test passed<", ">test failed<", ">run stopped (and its test)<", ">request served<",
				 ">request lost, replaced or never read<"}) {
		EXPECT_TRUE(has(Svg, Word)) << Word;
	}
	for (const char *Name : {">Passes<", ">Fails<", ">Asserts<"}) {
		EXPECT_EQ(count(Svg, Name), 1U) << Name << ": in its box or beside it, once";
	}
	// One path is drawn for each of the three requests, the lost one included.
	EXPECT_EQ(count(Svg, "<path d="), 3U) << "every request";
	EXPECT_EQ(count(Svg, ">lost</text>"), 1U);
	EXPECT_TRUE(has(Svg, "fill=\"#e67e22\" stroke=\"#333333\"/><text x=")) << "the stopped test";
	EXPECT_TRUE(has(Svg, "stroke=\"#e67e22\" stroke-width=\"2\"/>")) << "the end of the stopped run";
}

// A picture agrees with the exit status: a run whose check of the board failed (exit 4) is
// titled with that check in red, and a lost request is marked with the test that then did not
// run (exit 3).
TEST(Reports, TimelineShowsAFailedCheckAndTheTestsALostRequestCost)
{
	const std::string Dir = qt::scratch_dir();
	// The flash is filled with 0x5A and expected to hold 0x00, so the check must fail although the
	// only requested test passes.
	qt::write_file(Dir + "check.toml", "[flash]\ncontents = 0x5A\nexpect_contents = 0x00\n[[request]]\nmask = 0x1\n");
	const Outcome Check = run_cli({"--scenario", Dir + "check.toml", "--timeline", Dir + "check.svg"});
	EXPECT_EQ(Check.status, 4) << Check.err;
	const std::string Title = "fill=\"#d9534f\">qmb512-vboard run of check: finished at ";
	const std::string Svg = qt::read_file(Dir + "check.svg");
	EXPECT_TRUE(has(Svg, Title)) << Svg.substr(0, 800);
	EXPECT_TRUE(has(Svg, ": every request served; at the end flash.expect_contents does not hold</text>")) << Svg.substr(0, 800);

	qt::write_file(Dir + "lost.toml", "[[request]]\nmask = 0x3\n[[request]]\nmask = 0x4\nat = 0.1\n");
	const Outcome Lost = run_cli({"--scenario", Dir + "lost.toml", "--timeline", Dir + "lost.svg"});
	// Both a failed test and one that did not run are present; the failure decides the status.
	EXPECT_EQ(Lost.status, 1) << Lost.err; // Fails failed; Asserts did not run
	const std::string LostSvg = qt::read_file(Dir + "lost.svg");
	EXPECT_TRUE(has(LostSvg, ">lost: not run Asserts</text>")) << LostSvg;
	EXPECT_TRUE(has(LostSvg, "fill=\"#d9534f\">qmb512-vboard run of lost: finished at ")) << LostSvg.substr(0, 800);
}

TEST(Reports, VcdNamesEachLineApartAndHoldsTheConsolesLastFrame)
{
	const std::string Dir = qt::scratch_dir();
	const Outcome R = run_cli({"--request", "0x1", "--vcd", Dir + "r.vcd"});
	EXPECT_EQ(R.status, 0);
	const std::string Vcd = qt::read_file(Dir + "r.vcd");
	std::istringstream Lines(Vcd);
	std::set<std::string> Names;
	std::string Tx; // the console line's identifier code
	std::string LastTx, LastStamp, TxStamp;
	// Reads the dump line by line: "$var" lines declare a signal and its short code, lines with #
	// set the time, and a line made of one value character and the code is a change of that
	// signal. What remains at the end is the last change of the console line and the last time in
	// the file.
	for (std::string Line; std::getline(Lines, Line);) {
		std::istringstream Words(Line);
		std::string Kind, Type, Width, Code, Name;
		// All five words must be there, so a change or time line, which has fewer, falls through
		// to the branches below.
		if (Words >> Kind >> Type >> Width >> Code >> Name && Kind == "$var") {
			// insert reports false for a name already in the set.
			EXPECT_TRUE(Names.insert(Name).second) << Name << " twice: readers that drop scopes would mix them up";
			Tx = Name == "ps_uart_tx" ? Code : Tx;
		} else if (Line[0] == '#') {
			// An empty line is harmless here: for an index equal to the length, std::string gives
			// a zero character.
			LastStamp = Line;
		} else if (!Tx.empty() && Line.size() == 1 + Tx.size() && Line.substr(1) == Tx) {
			LastTx = Line.substr(0, 1);
			TxStamp = LastStamp;
		}
	}
	EXPECT_TRUE(Names.count("ps_uart_tx") == 1 && Names.count("pl_uart_tx") == 1) << Vcd.substr(0, 1200);
	// The closing line of dots leaves the UART after the result word: the run waits for its last
	// stop bit, which ends a bit time before the end of the dump.
	EXPECT_EQ(LastTx, "1");
	// Ends the test if the console line never changed. Otherwise substr(1) on the empty string
	// would throw.
	ASSERT_FALSE(TxStamp.empty());
	const double Gap = std::stod(LastStamp.substr(1)) - std::stod(TxStamp.substr(1));
	// One bit at 115200 baud lasts 1e9 / 115200, about 8680.6 ns, and the time stamps count
	// nanoseconds. The 100 ns leave room for rounding.
	EXPECT_NEAR(Gap, 1e9 / 115200, 100) << TxStamp << " to " << LastStamp;
}

TEST(Reports, ScenarioKeysGiveWayToTheCommandLine)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "s.toml", "[run]\nmax_time = 0.2\n[[request]]\nmask = 0x1\n");
	const Outcome FromFile = run_cli({"--scenario", Dir + "s.toml"});
	EXPECT_EQ(FromFile.status, 2) << "0.3 s of Passes outlast the file's 0.2 s";
	EXPECT_TRUE(has(FromFile.err, "batch 1: request 0x00000001 not complete: Passes stopped")) << FromFile.err;

	// The request given here replaces those of the file instead of joining them: batch 1 is 0x2,
	// and Passes does not run. The limit of 10 s likewise displaces the file's 0.2 s.
	const Outcome Overridden = run_cli({"--scenario", Dir + "s.toml", "--request", "0x2", "--max-time", "10"});
	EXPECT_EQ(Overridden.status, 1);
	EXPECT_TRUE(has(Overridden.err, "batch 1: request 0x00000002, result 0x80000002 at ")) << Overridden.err;
}

TEST(Reports, TheScenariosCheckOfTheFlashAtTheEndDecidesExitFour)
{
	const std::string Dir = qt::scratch_dir();
	// "unchanged" compares the flash at the end with its contents at the start, here 0x11
	// throughout.
	qt::write_file(Dir + "kept.toml", "[flash]\ncontents = 0x11\nexpect_contents = \"unchanged\"\n[[request]]\nmask = 0x1\n");
	qt::write_file(Dir + "other.toml", "[flash]\nexpect_contents = [0x11]\n[[request]]\nmask = 0x1\n");
	const Outcome Kept = run_cli({"--scenario", Dir + "kept.toml", "--json", Dir + "k.json"});
	EXPECT_EQ(Kept.status, 0);
	EXPECT_FALSE(has(Kept.err, "does not hold")) << Kept.err;
	EXPECT_TRUE(has(qt::read_file(Dir + "k.json"),
			"\"checks\": [\n    {\"key\": \"flash.expect_contents\", \"held\": true, \"differs\": null}\n  ],"));

	const Outcome Other = run_cli({"--scenario", Dir + "other.toml", "--json", Dir + "o.json", "--junit", Dir + "o.xml"});
	EXPECT_EQ(Other.status, 4);
	// The scenario sets no contents, so the first byte reads 0xFF where the list asks for 0x11.
	// The other 4095 bytes, for which the list gives no value, count as equal.
	const std::string Says = "1 of the 4096 bytes at 0x0 to 0xFFF differ, the first at 0x0: 0xFF where 0x11 is expected";
	EXPECT_TRUE(has(Other.err, "qmb512-vboard: at the end of the run flash.expect_contents does not hold: " + Says +
					   "\nqmb512-vboard: run ended at "))
		<< Other.err;
	expect_parses("jq", Dir + "o.json");
	expect_parses("xmllint", Dir + "o.xml");
	EXPECT_TRUE(has(qt::read_file(Dir + "o.json"), "{\"key\": \"flash.expect_contents\", \"held\": false, \"differs\": \"" + Says));
	const std::string Xml = qt::read_file(Dir + "o.xml");
	// The check of the flash is counted beside Passes, which makes 2 tests, and it is the one
	// failure.
	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-vboard\" tests=\"2\" failures=\"1\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"checks.flash.expect_contents\" classname=\"other\" time=\"0.000000\">\n"
			     "      <failure message=\"" + Says + "\" type=\"differs\"/>"))
		<< Xml;
}

// A request for Fails replaced by one for Passes before the runner read it: Passes passes,
// and Fails, asked for and never run, makes the run exit 3 and is an error in every report.
TEST(Reports, ARequestedTestThatDidNotRunIsNeverReportedAsPassed)
{
	const std::string Dir = qt::scratch_dir();
	// The second request comes at 0.001 s, before the runner reads its first one at about 0.01 s,
	// so it takes the place of the first.
	qt::write_file(Dir + "s.toml", "[[request]]\nmask = 0x2\n[[request]]\nmask = 0x1\nat = 0.001\n");
	const Outcome R = run_cli({"--scenario", Dir + "s.toml", "--json", Dir + "r.json", "--junit", Dir + "r.xml"});
	// No test failed and nothing stopped the run, so the test that was asked for and did not run
	// decides the status.
	EXPECT_EQ(R.status, 3);
	const std::string Replaced = "replaced by the next request at 0.001000 s before the runner read it";
	EXPECT_TRUE(has(R.err, ": Passes passed\nqmb512-vboard: request 0x00000002 written at 0.000000 s " + Replaced +
				       "; not run: Fails\n"))
		<< R.err;
	// "Answered" covers a replaced request as well, so the run counts as finished although one of
	// the two was not served.
	EXPECT_TRUE(has(R.err, "(finished): every request answered, 1 of 2 not served (1 replaced)\n")) << R.err;
	expect_parses("jq", Dir + "r.json");
	expect_parses("xmllint", Dir + "r.xml");
	const std::string Json = qt::read_file(Dir + "r.json");
	EXPECT_TRUE(has(Json, "\"fate\": \"replaced\", ")) << Json;
	EXPECT_TRUE(has(Json, "\"batch\": null, \"not_run\": [\"Fails\"]}")) << Json;
	EXPECT_TRUE(has(Json, "\"batch\": 1, \"not_run\": []}")) << Json;
	const std::string Xml = qt::read_file(Dir + "r.xml");
	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-vboard\" tests=\"2\" failures=\"0\" errors=\"1\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"request1.Fails\" classname=\"s\" time=\"0.000000\">\n"
			     "      <error message=\"did not run: request 0x00000002 written at 0.000000 s, " +
				     Replaced + "\" type=\"replaced\"/>"))
		<< Xml;
}

TEST(Reports, BadScenarioIsRefusedBeforeTheBoardStarts)
{
	const std::string Dir = qt::scratch_dir();
	// debug_channel stands on the sixth line of the scenario, which is the place the message must
	// name.
	qt::write_file(Dir + "s.toml", "[[request]]\nmask = 0x1\n\n[core]\naffinity = 1\ndebug_channel = true\n");
	const Outcome R = run_cli({"--scenario", Dir + "s.toml", "--json", Dir + "r.json"});
	EXPECT_EQ(R.status, 64);
	// No console output at all shows that the firmware was not started.
	EXPECT_EQ(R.out, "");
	EXPECT_EQ(R.err, "qmb512-vboard: " + Dir + "s.toml:6: core.debug_channel: must be one of \"drained\", \"never-drained\"\n");
}

// What a run writes on standard error when that is a terminal of Cols columns.
std::string screen_of(std::vector<std::string> Args, unsigned short Cols)
{
	int Master = -1;
	int Slave = -1;
	// The width set here is what the progress line is cut to.
	winsize Size{};
	Size.ws_row = 24;
	Size.ws_col = Cols;
	EXPECT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, &Size), 0);
	// The stream takes over Slave, so closing the stream closes the descriptor; only Master is
	// closed separately.
	std::FILE *Err = ::fdopen(Slave, "w");
	// Nobody reads from Master until the run is over, so everything the run writes has to fit into
	// the terminal's buffer.
	const Outcome R = run_cli(std::move(Args), Err);
	// Has to come before the reading: once the last slave descriptor is closed, Linux hands out
	// the buffered text and then returns an error, which ends the loop. With the slave still open
	// the last read would wait for ever.
	std::fclose(Err);
	// The exit status goes in front as a line of its own, so that callers get it together with the
	// screen text.
	std::string Screen = "exit " + std::to_string(R.status) + "\n";
	char Buf[4096];
	for (ssize_t N; (N = ::read(Master, Buf, sizeof Buf)) > 0;) {
		Screen.append(Buf, static_cast<size_t>(N));
	}
	::close(Master);
	return Screen;
}

TEST(Reports, ProgressLineOnATerminal)
{
	const std::string Screen = screen_of({"--request", "0x3"}, 200);
	// A search backwards from position 0 can match only at the start, so this tests the prefix.
	EXPECT_EQ(Screen.rfind("exit 1\n", 0), 0U) << Screen;
	EXPECT_TRUE(has(Screen, "\r\033[Kno batch yet, at 0.00 s")) << Screen;
	EXPECT_TRUE(has(Screen, "\r\033[KPasses (1 of 2), batch 1, request 0x00000003, at 0.01 s")) << Screen;
	EXPECT_TRUE(has(Screen, "\r\033[KFails (2 of 2), batch 1, request 0x00000003, at 1.33 s")) << Screen;
	// Cleared before the batch lines.
	EXPECT_TRUE(has(Screen, "\r\033[Kqmb512-vboard: batch 1: request 0x00000003, result 0x80000002")) << Screen;
}

// Cut to the terminal's width, one column short, the line keeps the running test first.
TEST(Reports, ProgressLineFitsANarrowTerminalAndKeepsTheTest)
{
	for (const unsigned short Cols : {60, 20}) {
		const std::string Screen = screen_of({"--request", "0x3"}, Cols);
		size_t Lines = 0;
		for (size_t At = Screen.find("\r\033[K"); At != std::string::npos; At = Screen.find("\r\033[K", At + 1)) {
			// Skips the four characters of the clearing sequence: carriage return, escape, bracket
			// and K.
			const size_t From = At + 4;
			// A search without a match gives npos, the largest value, so min picks the end that
			// exists.
			const size_t To = std::min(Screen.find('\r', From), Screen.find('\n', From));
			// Batch and end lines begin with the program's name, 15 characters with the blank, and
			// are not cut to the width. A sequence that only clears the line leaves To equal to
			// From and is passed over as well.
			if (Screen.compare(From, 15, "qmb512-vboard: ") != 0 && To > From) {
				EXPECT_LE(To - From, Cols - 1U) << Screen.substr(From, To - From);
				++Lines;
			}
		}
		// At least the line before the first batch, the one for Passes and the one for Fails.
		EXPECT_GE(Lines, 3U) << Screen;
		// The full line has 54 characters and fits the 59 allowed at 60 columns. At 20 columns 19
		// are allowed, which is just the length of the shortened text. The carriage return at the
		// end belongs to the next clearing and proves that nothing follows.
		const std::string Cut = Cols == 60 ? "Fails (2 of 2), batch 1, request 0x00000003, at 1.33 s\r" : "Fails (2 of 2), ...\r";
		EXPECT_TRUE(has(Screen, "\r\033[K" + Cut)) << Screen;
	}
}

} // namespace
