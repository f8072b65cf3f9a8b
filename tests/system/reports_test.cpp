// qmb512-vboard's reports and scenario files end to end: what the JSON and JUnit reports say
// about passing, failing and stopping tests, that every output is the same run after run,
// how scenario keys and options combine, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/cli.h"
#include "common.h"
#include "hal_assert.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "runner.h"
#include "sleep.h"
#include "support/files.h"

namespace {

int passes()
{
	hal_printf("<fine> & \"dandy\"\r\n");
	usleep(300000UL);
	return TEST_PASSED;
}
int fails()
{
	hal_printf("bad word at 0x1000\r\n");
	return TEST_FAILED;
}
constexpr int kAssertLine = __LINE__ + 4;
int asserts()
{
	hal_printf("about to stop\r\n");
	(void)Hal_AssertVoid(false);
	return TEST_PASSED;
}
int bus_error()
{
	(void)Hal_In32(0xF1230000);
	return TEST_PASSED;
}

constexpr TestEntry kTable[4] = {{"Passes", passes}, {"Fails", fails}, {"Asserts", asserts}, {"Faults", bus_error}};

struct Outcome {
	int status;
	std::string out, err;
};

Outcome run_cli(std::vector<std::string> Args, std::FILE *Err = nullptr)
{
	Args.insert(Args.begin(), "qmb512-vboard");
	std::vector<const char *> Argv;
	for (const std::string &A : Args) {
		Argv.push_back(A.c_str());
	}
	const vb::Firmware Fw{[] { Runner_Serve(kTable, 4); }, {"Passes", "Fails", "Asserts", "Faults"}};
	std::FILE *Out = std::tmpfile();
	std::FILE *E = Err != nullptr ? Err : std::tmpfile();
	const int Status = vb::cli_main(static_cast<int>(Argv.size()), Argv.data(), Fw, Out, E);
	return Outcome{Status, qt::slurp(Out), Err != nullptr ? std::string() : qt::slurp(E)};
}

bool has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

// Parses the file with a real reader when the machine has one.
void expect_parses(const char *Tool, const std::string &Path)
{
	if (std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) != 0) {
		return;
	}
	const std::string Cmd = std::string(Tool) + (std::string(Tool) == "jq" ? " . " : " --noout ") + Path + " >/dev/null";
	EXPECT_EQ(std::system(Cmd.c_str()), 0) << Tool << " refuses " << Path;
}

TEST(Reports, SayWhatEachTestDidAndWhereTheCoreStopped)
{
	const std::string Dir = qt::scratch_dir();
	const Outcome R = run_cli({"--request", "0x3", "--request", "0x5", "--json", Dir + "r.json", "--junit", Dir + "r.xml",
			       "--timeline", Dir + "r.svg"});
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
	EXPECT_TRUE(has(Json, "\"source\": \"" + Where + "\", \"address\": null, \"batch\": 2, \"test\": \"Asserts\"}")) << Json;

	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-vboard\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"0\"")) << Xml;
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
	const Outcome R = run_cli({"--request", "0x1", "--max-time", "0.005", "--junit", Dir + "r.xml"});
	EXPECT_EQ(R.status, 2);
	const std::string Xml = qt::read_file(Dir + "r.xml");
	EXPECT_TRUE(has(Xml, "<testsuite name=\"run\" tests=\"1\" failures=\"0\" errors=\"1\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<error message=\"virtual time limit of 0.005000 s reached (at 0.005000 s)\" type=\"time limit\"/>"))
		<< Xml;
	EXPECT_TRUE(has(R.err, "request 0x00000001 written at 0.000000 s not complete: the runner never read it\n")) << R.err;
}

TEST(Reports, EveryOutputIsTheSameRunAfterRun)
{
	const std::string Dir = qt::scratch_dir();
	const std::vector<std::string> Files = {"r.json", "r.xml", "r.svg", "r.vcd", "r.trace"};
	auto once = [&](const std::string &Tag) {
		std::vector<std::string> Args = {"--request", "0x3", "--request", "0x1"};
		for (size_t i = 0; i < Files.size(); ++i) {
			Args.push_back(i == 0 ? "--json" : i == 1 ? "--junit" : i == 2 ? "--timeline" : i == 3 ? "--vcd" : "--trace");
			Args.push_back(Dir + Tag + Files[i]);
		}
		const Outcome R = run_cli(Args);
		std::vector<std::string> Texts = {std::to_string(R.status), R.out, R.err};
		for (const std::string &F : Files) {
			Texts.push_back(qt::read_file(Dir + Tag + F));
		}
		return Texts;
	};
	const std::vector<std::string> First = once("a-");
	EXPECT_EQ(First[0], "1");
	for (size_t i = 3; i < First.size(); ++i) {
		EXPECT_GT(First[i].size(), 100U) << Files[i - 3];
	}
	EXPECT_EQ(First, once("b-"));
}

TEST(Reports, ScenarioKeysGiveWayToTheCommandLine)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "s.toml", "[run]\nmax_time = 0.2\n[[request]]\nmask = 0x1\n");
	const Outcome FromFile = run_cli({"--scenario", Dir + "s.toml"});
	EXPECT_EQ(FromFile.status, 2) << "0.3 s of Passes outlast the file's 0.2 s";
	EXPECT_TRUE(has(FromFile.err, "batch 1: request 0x00000001 not complete: Passes stopped")) << FromFile.err;

	const Outcome Overridden = run_cli({"--scenario", Dir + "s.toml", "--request", "0x2", "--max-time", "10"});
	EXPECT_EQ(Overridden.status, 1);
	EXPECT_TRUE(has(Overridden.err, "batch 1: request 0x00000002, result 0x80000002 at ")) << Overridden.err;
}

TEST(Reports, TheScenariosCheckOfTheFlashAtTheEndDecidesExitFour)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "kept.toml", "[flash]\ncontents = 0x11\nexpect_contents = \"unchanged\"\n[[request]]\nmask = 0x1\n");
	qt::write_file(Dir + "other.toml", "[flash]\nexpect_contents = [0x11]\n[[request]]\nmask = 0x1\n");
	const Outcome Kept = run_cli({"--scenario", Dir + "kept.toml", "--json", Dir + "k.json"});
	EXPECT_EQ(Kept.status, 0);
	EXPECT_FALSE(has(Kept.err, "does not hold")) << Kept.err;
	EXPECT_TRUE(has(qt::read_file(Dir + "k.json"),
			"\"checks\": [\n    {\"key\": \"flash.expect_contents\", \"held\": true, \"differs\": null}\n  ],"));

	const Outcome Other = run_cli({"--scenario", Dir + "other.toml", "--json", Dir + "o.json", "--junit", Dir + "o.xml"});
	EXPECT_EQ(Other.status, 4);
	const std::string Says = "1 of the 4096 bytes at 0x0 to 0xFFF differ, the first at 0x0: 0xFF where 0x11 is expected";
	EXPECT_TRUE(has(Other.err, "qmb512-vboard: at the end of the run flash.expect_contents does not hold: " + Says +
					   "\nqmb512-vboard: run ended at "))
		<< Other.err;
	expect_parses("jq", Dir + "o.json");
	expect_parses("xmllint", Dir + "o.xml");
	EXPECT_TRUE(has(qt::read_file(Dir + "o.json"), "{\"key\": \"flash.expect_contents\", \"held\": false, \"differs\": \"" + Says));
	const std::string Xml = qt::read_file(Dir + "o.xml");
	EXPECT_TRUE(has(Xml, "<testsuites name=\"qmb512-vboard\" tests=\"2\" failures=\"1\"")) << Xml;
	EXPECT_TRUE(has(Xml, "<testcase name=\"flash.expect_contents\" classname=\"qmb512-vboard.checks\" time=\"0.000000\">\n"
			     "      <failure message=\"" + Says + "\" type=\"differs\"/>"))
		<< Xml;
}

TEST(Reports, BadScenarioIsRefusedBeforeTheBoardStarts)
{
	const std::string Dir = qt::scratch_dir();
	qt::write_file(Dir + "s.toml", "[[request]]\nmask = 0x1\n\n[core]\naffinity = 1\ndebug_channel = true\n");
	const Outcome R = run_cli({"--scenario", Dir + "s.toml", "--json", Dir + "r.json"});
	EXPECT_EQ(R.status, 64);
	EXPECT_EQ(R.out, "");
	EXPECT_EQ(R.err, "qmb512-vboard: " + Dir + "s.toml:6: core.debug_channel: must be one of \"drained\", \"never-drained\"\n");
}

TEST(Reports, ProgressLineOnATerminal)
{
	int Master = -1;
	int Slave = -1;
	ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
	std::FILE *Err = ::fdopen(Slave, "w");
	const Outcome R = run_cli({"--request", "0x3"}, Err);
	std::fclose(Err);
	std::string Screen;
	char Buf[4096];
	for (ssize_t N; (N = ::read(Master, Buf, sizeof Buf)) > 0;) {
		Screen.append(Buf, static_cast<size_t>(N));
	}
	::close(Master);
	EXPECT_EQ(R.status, 1);
	EXPECT_TRUE(has(Screen, "\r\033[Kqmb512-vboard: batch 1, request 0x00000003: Passes (1 of 2) at 0.01 s")) << Screen;
	EXPECT_TRUE(has(Screen, "\r\033[Kqmb512-vboard: batch 1, request 0x00000003: Fails (2 of 2) at 1.33 s")) << Screen;
	EXPECT_TRUE(has(Screen, "\r\033[Kqmb512-vboard: batch 1: request 0x00000003, result 0x80000002")) << Screen;
}

} // namespace
