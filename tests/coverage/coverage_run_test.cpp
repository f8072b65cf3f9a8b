// qmb512-coverage end to end: small campaigns whose outcomes the tests' algorithms decide,
// the early end against running to the end, determinism across workers, shards and merge,
// the known escapes and the exit status, a campaign file refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pty.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "code_coverage/lcov.h"
#include "core/version.h"
#include "coverage/json_read.h"
#include "engines/image/loop_interpreter.h"
#include "support/board_image.h"
#include "support/files.h"

namespace {

using vb::coverage::Json;

struct ToolRun {
	int status;
	std::string err;
	Json json; // coverage.json, when written
};

ToolRun coverage(const std::string &Dir, const std::string &Args)
{
	const std::string Cmd = std::string(QMB_COVERAGE_EXE) + " " + Args + " --quiet 2>" + Dir + "err.txt";
	const int Raw = std::system(Cmd.c_str());
	ToolRun R{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qt::read_file(Dir + "err.txt"), {}};
	const std::string Text = qt::read_file(Dir + "out/coverage.json");
	if (!Text.empty()) {
		R.json = vb::coverage::parse_json(Text);
	}
	return R;
}

// A fault's record without its cost (host time, virtual end, whether it ended early), which
// is all that may differ between two runs of one campaign on one engine; between engines the
// engine differs too.
std::string comparable(const Json &Fault, bool Engine = true)
{
	std::string Text;
	for (const auto &[Key, V] : Fault.members) {
		if (Key == "cost" || (!Engine && Key == "engine")) {
			continue;
		}
		Text += Key + "=" + V.text + (V.type == Json::Type::Boolean ? (V.boolean ? "true" : "false") : "");
		for (const Json &I : V.items) {
			Text += "," + I.text;
		}
		for (const auto &[K, M] : V.members) {
			Text += "," + K + ":" + M.text;
		}
		Text += "\n";
	}
	return Text;
}

std::vector<std::string> records(const Json &J, bool Engine = true)
{
	std::vector<std::string> Out;
	for (const Json &F : J["faults"].items) {
		Out.push_back(comparable(F, Engine));
	}
	return Out;
}

const Json *fault(const Json &J, const std::string &Family, const std::string &Param, const std::string &Value)
{
	for (const Json &F : J["faults"].items) {
		if (F["family"].text == Family && F["parameters"][Param].text == Value) {
			return &F;
		}
	}
	return nullptr;
}

// One fault of each class, whose outcome follows from the algorithm of the test it meets.
constexpr const char *kCampaign = R"(title = "small"

[[family]]
name = "dram"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "dead-word"
address = {word.address:hex}
'''
[family.parameters]
word = [
  { label = "inside the tested range", address = 0x234568 },
  { label = "above the tested range", address = 0x800000 },
  { label = "DDR_CH_1", address = 0x50000000000 },
]

[[family.known]]
match = { word = ["above the tested range", "DDR_CH_1"] }
reason = "no stage reads the word"

[[family]]
name = "clock"
request = 0x001
healthy = 0x80000000
template = '''
[[clock]]
name = "PL_ETH_25M_1V5"
count = {count}
'''
[family.parameters]
count = [256901, 256902, 267386, 267387]

[[family]]
name = "clock-drift"
request = 0x001
healthy = 0x80000000
template = '''
[[clock]]
name = "PL_ETH_25M_1V5"
absent = true
at = {at}
'''
[family.parameters]
at = [0.010, 1.0]

[[family]]
name = "rtc"
request = 0x002
healthy = 0x80000000
template = '''
[rtc]
safety_check_stuck_bits = {bits}
'''
[family.parameters]
bits = [0x1]

[[family]]
name = "flash"
request = 0x010
healthy = 0x80000000
template = '''
[[flash_stuck_bit]]
address = {address}
bit = 1
stuck_at = 0
'''
[family.parameters]
address = [0x400, 0x1000]

[[family]]
name = "pl-uart"
request = 0x020
healthy = 0x80000000
max_time = 30
template = '''
[pl_uart]
stalled = {stalled}
'''
[family.parameters]
stalled = [true]

[[family]]
name = "operator-parts"
request = 0x1C0
healthy = 0x80000000
template = '''
[leds]
stuck_dark = {part.dark}
[buttons]
dead = {part.dead}
[dip_switches]
stuck_on = {part.on}
'''
[family.parameters]
part = [
  { label = "LED 2 stuck dark", dark = [2], dead = [], on = [] },
  { label = "SW4 dead", dark = [], dead = ["SW4"], on = [] },
  { label = "DIP switch 1 stuck on", dark = [], dead = [], on = [1] },
]

[[family.known]]
match = { part = "LED 2 stuck dark" }
reason = "nothing reads the LEDs"

[[family]]
name = "clock-controls"
request = 0x001
healthy = 0x80000000
template = '''
[[clock]]
name = "PL_ETH_25M_1V5"
count = {count}
'''
[family.parameters]
count = [256902, 256901]

[[family.control]]
match = { count = 256902 }
reason = "one count inside the band"

[[family.control]]
match = { count = 256901 }
reason = "one count below the band, taken for healthy by mistake"

[[family]]
name = "flash-lost"
request = 0x010
healthy = 0x80000000
template = '''
[flash]
contents = 0x5A
expect_contents = "unchanged"
[[flash_fault]]
kind = "ignored"
opcode = {opcode}
count = 100
'''
[family.parameters]
opcode = [0x21]

[[family.lost]]
reason = "no erase takes effect: the pattern and the write-back are programmed over bytes never erased"
)";

class CoverageRun : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		dir_ = new std::string(testing::TempDir() + "qmb512-coverage-run-" + std::to_string(::getpid()) + "/");
		std::filesystem::create_directories(*dir_);
		qt::write_file(*dir_ + "c.toml", kCampaign);
		run_ = new ToolRun(coverage(*dir_, *dir_ + "c.toml -j 3 --out " + *dir_ + "out"));
	}
	static void TearDownTestSuite()
	{
		std::filesystem::remove_all(*dir_);
		delete run_;
		delete dir_;
	}
	static std::string *dir_;
	static ToolRun *run_;
};

std::string *CoverageRun::dir_ = nullptr;
ToolRun *CoverageRun::run_ = nullptr;

struct Expected {
	const char *family, *param, *value, *outcome, *test, *stage;
};

TEST_F(CoverageRun, EachFaultAsTheTestsAlgorithmDecides)
{
	const Json &J = run_->json;
	ASSERT_EQ(J["faults"].items.size(), 19U) << run_->err;
	const Expected Cases[] = {
		// TEST1 is the first stage to write ones over the word, in the cached pass.
		{"dram", "word", "inside the tested range", "detected", "DRAM", "pass A TEST1"},
		{"dram", "word", "above the tested range", "escaped", "", ""},
		{"dram", "word", "DDR_CH_1", "escaped", "", ""},
		// The band is inclusive at its single-precision edges.
		{"clock", "count", "256901", "detected", "Clocks", "PL_ETH_25M_1V5"},
		{"clock", "count", "256902", "escaped", "", ""},
		{"clock", "count", "267386", "escaped", "", ""},
		{"clock", "count", "267387", "detected", "Clocks", "PL_ETH_25M_1V5"},
		// Absent before the first sampling cycle, or only after its first in-band reading, which is kept.
		{"clock-drift", "at", "0.01", "detected", "Clocks", "PL_ETH_25M_1V5"},
		{"clock-drift", "at", "1", "escaped", "", ""},
		// The driver's self-test fails, and the test prints nothing of its own.
		{"rtc", "bits", "0x1", "detected", "RTC", "verdict only"},
		// The pattern has a 1 in bit 1 at 0x400 ((0x06 + 0x400) mod 256 = 0x06); 0x1000 lies beyond the 4 KiB the test uses.
		{"flash", "address", "0x400", "detected", "OSPI", "Flash data compare failed"},
		{"flash", "address", "0x1000", "escaped", "", ""},
		{"pl-uart", "stalled", "true", "stopped", "", ""},
		// The LEDs are only written; each button step waits for its button; the second DIP phase waits for all off.
		{"operator-parts", "part", "LED 2 stuck dark", "escaped", "", ""},
		{"operator-parts", "part", "SW4 dead", "detected", "Buttons", "Button read timeout"},
		{"operator-parts", "part", "DIP switch 1 stuck on", "detected", "DIP Switches", "DIP Switch read timeout"},
		// A healthy setting must pass; one that fails is the self-test's false alarm.
		{"clock-controls", "count", "256902", "control passed", "", ""},
		{"clock-controls", "count", "256901", "false alarm", "Clocks", "PL_ETH_25M_1V5"},
		// No erase takes effect: the write-back does not land, nor does the restore.
		{"flash-lost", "opcode", "0x21", "detected", "OSPI", "Flash write original data failed"},
	};
	for (const Expected &E : Cases) {
		const Json *F = fault(J, E.family, E.param, E.value);
		ASSERT_NE(F, nullptr) << E.family << " " << E.value;
		EXPECT_EQ((*F)["outcome"].text, E.outcome) << E.family << " " << E.value;
		EXPECT_EQ((*F)["evidence_test"].text, E.test) << E.family << " " << E.value;
		EXPECT_EQ((*F)["stage"].text, E.stage) << E.family << " " << E.value;
	}
	const Json *Stall = fault(J, "pl-uart", "stalled", "true");
	EXPECT_EQ((*Stall)["stop"].text.rfind("time limit: ", 0), 0U) << (*Stall)["stop"].text;
	EXPECT_NE((*Stall)["stop"].text.find(", in PL UART"), std::string::npos) << (*Stall)["stop"].text;
}

// The escapes the file lists are known; the clock's and the flash's are not, so the run
// fails, and names them; the JUnit file fails exactly those families.
TEST_F(CoverageRun, EscapesNotListedFailTheCampaign)
{
	EXPECT_EQ(run_->status, 1) << run_->err;
	EXPECT_NE(run_->err.find("escape not known: clock fault 2 (count = 256902)"), std::string::npos) << run_->err;
	EXPECT_EQ(run_->err.find("escape not known: dram"), std::string::npos) << run_->err;
	EXPECT_EQ((*fault(run_->json, "dram", "word", "DDR_CH_1"))["known"].text, "1");
	const std::string Junit = qt::read_file(*dir_ + "out/coverage-junit.xml");
	EXPECT_NE(Junit.find("<testcase classname=\"coverage\" name=\"clock\""), std::string::npos) << Junit;
	EXPECT_NE(Junit.find("tests=\"9\" failures=\"4\""), std::string::npos) << Junit; // clock, clock-drift, flash, clock-controls
	const std::string Cmd = "xmllint --noout " + *dir_ + "out/coverage-junit.xml";
	EXPECT_EQ(std::system(Cmd.c_str()), 0);
}

// Healthy controls are counted apart from the faults, and a false alarm fails the campaign;
// a fault after which the board lost data is named in the JUnit file.
TEST_F(CoverageRun, ControlsAndLostDataInEveryOutput)
{
	const Json &J = run_->json;
	EXPECT_EQ(J["summary"]["controls"].text, "2");
	EXPECT_EQ(J["summary"]["false_alarms"].text, "1");
	EXPECT_EQ((*fault(J, "clock-controls", "count", "256901"))["control"].text, "2");
	EXPECT_NE(run_->err.find("false alarm: clock-controls fault 2 (count = 256901), a healthy control, failed: Clocks: "),
		  std::string::npos)
		<< run_->err;
	EXPECT_NE(run_->err.find("qmb512-coverage: 17 faults: "), std::string::npos) << run_->err;
	EXPECT_NE(run_->err.find("; 2 healthy controls (1 false alarms);"), std::string::npos) << run_->err;
	const std::string Junit = qt::read_file(*dir_ + "out/coverage-junit.xml");
	const size_t Controls = Junit.find("name=\"clock-controls\"");
	ASSERT_NE(Controls, std::string::npos);
	EXPECT_EQ(Junit.find("<failure message=\"1 false alarms\">fault 2: count = 256901: a healthy control failed: Clocks: "), Junit.find("<failure", Controls));
	const size_t Lost = Junit.find("name=\"flash-lost\"");
	EXPECT_NE(Junit.find("1 runs lost the board&apos;s data:&#10;fault 1: opcode = 0x21: the board lost data, after the run: "
			     "flash.expect_contents: ",
			     Lost),
		  std::string::npos)
		<< Junit.substr(Lost, 800);
	const std::string Md = qt::read_file(*dir_ + "out/coverage.md");
	EXPECT_EQ(Md.find("17 faults and 2 healthy controls in 9 families"), 0U) << Md;
	EXPECT_NE(Md.find("| clock-controls | clock-controls | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 2 | 1 | 0 |"), std::string::npos) << Md;
}

// The saved scenario of an escape reproduces it with qmb512-vboard.
TEST_F(CoverageRun, AnEscapesScenarioReproducesIt)
{
	const Json *F = fault(run_->json, "clock", "count", "256902");
	ASSERT_NE(F, nullptr);
	qt::write_file(*dir_ + "escape.toml", (*F)["scenario"].text);
	const std::string Cmd = std::string(QMB_VBOARD_EXE) + " --scenario " + *dir_ + "escape.toml >/dev/null 2>&1";
	EXPECT_EQ(std::system(Cmd.c_str()), 0); // passes, as on a healthy board
}

TEST_F(CoverageRun, TheSameRecordsWithOneWorkerAndInShardsMerged)
{
	const std::string &D = *dir_;
	const ToolRun One = coverage(D, D + "c.toml -j 1 --out " + D + "one");
	std::filesystem::rename(D + "one", D + "one-kept");
	const ToolRun Shard1 = coverage(D, D + "c.toml -j 2 --shard 1/2 --out " + D + "s1");
	const ToolRun Shard2 = coverage(D, D + "c.toml -j 2 --shard=2/2 --out " + D + "s2");
	const ToolRun Merged = coverage(D, "merge --out " + D + "out-merged " + D + "s2/coverage.json " + D + "s1/coverage.json");
	EXPECT_EQ(Merged.status, 1) << Merged.err;
	ASSERT_EQ(records(run_->json).size(), 19U);
	const Json Kept = vb::coverage::parse_json(qt::read_file(D + "one-kept/coverage.json"));
	const Json M = vb::coverage::parse_json(qt::read_file(D + "out-merged/coverage.json"));
	EXPECT_EQ(records(Kept), records(run_->json));
	EXPECT_EQ(records(M), records(run_->json));
	EXPECT_EQ(M["summary"]["unknown_escapes"].text, run_->json["summary"]["unknown_escapes"].text);
	EXPECT_EQ(vb::coverage::parse_json(qt::read_file(D + "s1/coverage.json"))["faults"].items.size(), 10U);

	// A shard missing, or one of another campaign, is refused.
	const ToolRun Missing = coverage(D, "merge --out " + D + "m2 " + D + "s1/coverage.json");
	EXPECT_EQ(Missing.status, 64);
	EXPECT_NE(Missing.err.find("shard 2 of 2 is missing"), std::string::npos) << Missing.err;
	const ToolRun Other = coverage(D, "merge --out " + D + "m3 " + D + "s1/coverage.json " + D + "one-kept/coverage.json");
	EXPECT_EQ(Other.status, 64) << Other.err;
	// Nor may the merge overwrite a shard it reads, however the folder is named.
	const std::string Shard1Before = qt::read_file(D + "s1/coverage.json");
	const ToolRun Over = coverage(D, "merge --out " + D + "s2/../s1 " + D + "s1/coverage.json " + D + "s2/coverage.json");
	EXPECT_EQ(Over.status, 64);
	EXPECT_NE(Over.err.find("--out and the shard " + D + "s1/coverage.json name the same file"), std::string::npos) << Over.err;
	EXPECT_EQ(qt::read_file(D + "s1/coverage.json"), Shard1Before);
}

// An output that cannot be written is refused before the first run, not after the campaign.
TEST(CoverageCli, OutputsCheckedBeforeAnyRun)
{
	const std::string D = qt::scratch_dir();
	// Its healthy word is wrong: refused after its first run, were the outputs checked last.
	qt::write_file(D + "c.toml", "[[family]]\nname = \"x\"\nrequest = 1\nhealthy = 0x80000001\ntemplate = \"\"\n");
	qt::write_file(D + "file", "");
	for (const std::string &Out : {D + "file", D + "file/sub", std::string("/dev/null/out")}) {
		const ToolRun R = coverage(D, D + "c.toml --out " + Out);
		EXPECT_EQ(R.status, 64) << Out;
		EXPECT_EQ(std::count(R.err.begin(), R.err.end(), '\n'), 1) << R.err;
		EXPECT_EQ(R.err.find("qmb512-coverage: cannot "), 0U) << R.err;
	}
	std::filesystem::create_directories(D + "out/coverage.html");
	const ToolRun Folder = coverage(D, D + "c.toml --out " + D + "out");
	EXPECT_EQ(Folder.status, 64);
	EXPECT_NE(Folder.err.find("cannot write --out file '" + D + "out/coverage.html': it is a folder"), std::string::npos) << Folder.err;
	EXPECT_FALSE(std::filesystem::exists(D + "out/coverage.json")) << "nothing written";
}

// Ended at the first error line, a DRAM fault gives the record that running the test to its
// end gives: pass A and pass B, a quick check, the data and the address stages.
TEST(CoverageEarlyEnd, SameRecordsAsRunningToTheEnd)
{
	const std::string D = qt::scratch_dir();
	std::string Campaign;
	const char *const Faults[] = {
		"kind = \"stuck-bits\"\naddress = 0x800000400\nbits = 0x80000000\nstuck_at = 1", // a quick check's window
		"kind = \"stuck-bits\"\naddress = 0x7FFFFC\nbits = 0x1\nstuck_at = 0",
		"kind = \"aliased-word\"\naddress = 0x2A5554\ntarget = 0x2A5550",
		"kind = \"coupling\"\naggressor = 0x300004\nvictim = 0x300000\nbits = 0x1",
	};
	for (const char *F : Faults) {
		Campaign += "[[family]]\nname = \"dram-" + std::to_string(Campaign.size()) + "\"\nrequest = 0x008\nhealthy = 0x80000000\n"
			    "max_time = 1e6\ntemplate = \'\'\'\n[[dram_fault]]\n" + F + "\n\'\'\'\n";
	}
	qt::write_file(D + "c.toml", Campaign);
	const ToolRun Early = coverage(D, D + "c.toml -j 4 --out " + D + "out");
	std::filesystem::rename(D + "out", D + "early");
	const ToolRun Full = coverage(D, D + "c.toml -j 4 --no-early-end --out " + D + "out");
	const Json E = vb::coverage::parse_json(qt::read_file(D + "early/coverage.json"));
	ASSERT_EQ(records(E).size(), 4U) << Early.err;
	EXPECT_EQ(records(E), records(Full.json));
	size_t Cut = 0;
	for (const Json &F : E["faults"].items) {
		Cut += F["cost"]["ended_early"].boolean ? 1 : 0;
		EXPECT_EQ(F["outcome"].text, "detected") << comparable(F);
	}
	EXPECT_GE(Cut, 3U);
	for (const Json &F : Full.json["faults"].items) {
		EXPECT_FALSE(F["cost"]["ended_early"].boolean);
	}
}

// Faults of every outcome whose runs are short on the image engine too: no fault runs the
// whole DRAM test (the DRAM fault ends at its first error line).
constexpr const char *kEngineCampaign = R"(title = "host and image"

[[family]]
name = "dram"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "dead-word"
address = {address}
'''
[family.parameters]
address = [0x234568]

[[family]]
name = "clock"
request = 0x001
healthy = 0x80000000
template = '''
[[clock]]
name = "PL_ETH_25M_1V5"
count = {count}
'''
[family.parameters]
count = [256901, 256902]

[[family.known]]
match = { count = 256902 }
reason = "in the band"

[[family]]
name = "rtc-and-kentra"
request = 0x006
healthy = 0x80000000
template = '''
[rtc]
safety_check_stuck_bits = 0x1
[core]
affinity = {affinity}
'''
[family.parameters]
affinity = [0x2]

[[family]]
name = "flash"
request = 0x010
healthy = 0x80000000
template = '''
[flash]
contents = 0x5A
expect_contents = "unchanged"
[[flash_fault]]
kind = "ignored"
opcode = 0x21
count = {count}
'''
[family.parameters]
count = [1, 100]

[[family.lost]]
match = { count = 100 }
reason = "no erase takes effect"

[[family]]
name = "operator-parts"
request = 0x0C0
healthy = 0x80000000
template = '''
[leds]
stuck_dark = {part.dark}
[buttons]
dead = {part.dead}
'''
[family.parameters]
part = [
  { label = "LED 2 stuck dark", dark = [2], dead = [] },
  { label = "SW4 dead", dark = [], dead = ["SW4"] },
]

[[family.known]]
match = { part = "LED 2 stuck dark" }
reason = "nothing reads the LEDs"

[[family]]
name = "pl-uart"
request = 0x020
healthy = 0x80000000
max_time = 30
template = '''
[pl_uart]
stalled = {stalled}
'''
[family.parameters]
stalled = [true]
)";

// The same faults on the board image: the same records as on the host build but for the
// engine and the cost; merge refuses to mix the two.
TEST(CoverageImage, TheSameRecordsAsTheHostBuild)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	if (!std::filesystem::exists(QMB_TARGET_IMAGE)) {
		if (std::getenv("QMB_REQUIRE_IMAGE") != nullptr) {
			FAIL() << "no board image at " << QMB_TARGET_IMAGE;
		}
		GTEST_SKIP() << "no board image at " << QMB_TARGET_IMAGE << " (build the target preset)";
	}
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", kEngineCampaign);
	const ToolRun Host = coverage(D, D + "c.toml -j 4 --out " + D + "out");
	std::filesystem::rename(D + "out", D + "host");
	const ToolRun Image = coverage(D, D + "c.toml -j 4 --image " + QMB_TARGET_IMAGE + " --out " + D + "out");
	EXPECT_EQ(Host.status, 0) << Host.err;
	EXPECT_EQ(Image.status, 0) << Image.err;
	const Json H = vb::coverage::parse_json(qt::read_file(D + "host/coverage.json"));
	const Json &I = Image.json;
	ASSERT_EQ(records(I).size(), 9U) << Image.err;
	EXPECT_EQ(I["summary"]["data_lost"].text, "1");
	EXPECT_EQ(records(I, false), records(H, false));
	EXPECT_EQ(H["engine"].text, "host");
	EXPECT_EQ(I["engine"].text, "image");
	EXPECT_EQ(I["image"].text, QMB_TARGET_IMAGE);
	std::set<std::string> Outcomes;
	for (size_t i = 0; i < I["faults"].items.size(); ++i) {
		const Json &F = I["faults"].items[i];
		EXPECT_EQ(F["engine"].text, "image");
		Outcomes.insert(F["outcome"].text);
		EXPECT_EQ(F["cost"]["virtual_seconds"].number(), H["faults"].items[i]["cost"]["virtual_seconds"].number()) << comparable(F);
		EXPECT_EQ(F["cost"]["ended_early"].boolean, H["faults"].items[i]["cost"]["ended_early"].boolean) << comparable(F);
	}
	EXPECT_EQ(Outcomes, (std::set<std::string>{"detected", "escaped", "stopped"}));
	EXPECT_TRUE(I["faults"].items[0]["cost"]["ended_early"].boolean) << "the DRAM fault ends at its first error line";

	const ToolRun Mixed = coverage(D, "merge --out " + D + "mixed " + D + "host/coverage.json " + D + "out/coverage.json");
	EXPECT_EQ(Mixed.status, 64);
	EXPECT_NE(Mixed.err.find("out/coverage.json ran on the image engine (" + std::string(QMB_TARGET_IMAGE) + ", image digest "),
		  std::string::npos)
		<< Mixed.err;
	EXPECT_NE(Mixed.err.find("host/coverage.json on the host engine: shards of one engine only are merged"), std::string::npos)
		<< Mixed.err;
}

// A fault that sends the board image into a spin is killed at the host-time limit and recorded
// as timed out, the campaign finishing: the image's DRAM address and data test spins at the
// error path of its check, which only a word read back wrong reaches (a healthy board passes).
// The killed worker's code coverage is in the campaign's: the check it spins in was entered.
class CoverageTimeout : public qt::BoardImageTest {};

TEST_F(CoverageTimeout, ASpinningFaultEndsAsTimedOut)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	const auto Fill = qt::board_image()->find("(anonymous namespace)::FillAndCheck");
	ASSERT_TRUE(Fill.has_value());
	const auto Fetch = [](u64 Pc) {
		u32 Insn = 0;
		qt::board_image()->read(Pc, &Insn, sizeof Insn);
		return Insn;
	};
	u64 ErrorPath = 0; // the first instruction a checking loop's forward branch skips
	for (u64 Pc = Fill->addr; Pc < Fill->addr + Fill->size && ErrorPath == 0; Pc += 4) {
		if (const auto Loop = vb::memory_loop(Pc, Fetch)) {
			for (size_t i = 0; i < Loop->body.size() && ErrorPath == 0; ++i) {
				const bool Skips = Loop->body[i].kind == vb::a64::Op::BranchCond && Loop->body[i].imm > 0;
				ErrorPath = Skips ? Loop->head + 4 * (i + 1) : 0;
			}
		}
	}
	ASSERT_NE(ErrorPath, 0U);
	const std::string D = qt::scratch_dir();
	const std::string Image = qt::patched_image_file(D, "spin.elf", ErrorPath, {0x91000529 /* add x9, x9, #1 */, 0x17FFFFFF /* b .-4 */});
	qt::write_file(D + "c.toml", R"([[family]]
name = "dram"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "stuck-bits"
address = 0x234568
bits = 0x1
stuck_at = 1
'''
)");
	const ToolRun R = coverage(D, D + "c.toml --image " + Image + " --fault-timeout 3 --code-coverage --out " + D + "out");
	EXPECT_EQ(R.status, 2) << R.err;
	ASSERT_EQ(R.json["faults"].items.size(), 1U) << R.err;
	const Json &F = R.json["faults"].items[0];
	EXPECT_EQ(F["outcome"].text, "timed-out");
	EXPECT_EQ(F["stop"].text, "no end within 3 s of host time (--fault-timeout)");
	EXPECT_GE(F["cost"]["host_seconds"].number(), 3.0);
	EXPECT_EQ(R.json["summary"]["timed_out"].text, "1");
	EXPECT_NE(R.err.find("qmb512-coverage: run timed out: dram fault 1 (): no end within 3 s of host time (--fault-timeout)"),
		  std::string::npos)
		<< R.err;
	EXPECT_NE(R.err.find("0 errors, 1 timed out;"), std::string::npos) << R.err;
	EXPECT_EQ(R.err.find("left no code coverage record"), std::string::npos) << R.err;
	const vb::LineCoverage Code = vb::read_lcov(qt::read_file(D + "out/code-coverage.info"));
	const auto Dram = Code.files.find(QMB_SOURCE_DIR "/src/dram.cpp");
	ASSERT_NE(Dram, Code.files.end());
	const auto Check = Dram->second.functions.find("_ZN12_GLOBAL__N_112FillAndCheckEmmjPKcS1_");
	ASSERT_NE(Check, Dram->second.functions.end());
	EXPECT_EQ(Check->second.second, 1U) << "the killed run's record is lost";
}

struct CliCase {
	const char *name;
	std::string args;
	std::string says;
};

void PrintTo(const CliCase &C, std::ostream *Os) { *Os << C.name; }

class CoverageBadUsage : public testing::TestWithParam<CliCase> {};

// Refused in one line that names the argument, with whatever it holds shown as escapes.
TEST_P(CoverageBadUsage, RefusedInOneLineThatNamesTheArgument)
{
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c-toml", "[[family]]\nname = \"x\"\nrequest = 1\nhealthy = 0x80000000\ntemplate = \"\"\n");
	std::string Args = GetParam().args;
	for (size_t At; (At = Args.find("c.toml")) != std::string::npos;) {
		Args.replace(At, 6, D + "c-toml");
	}
	const ToolRun R = coverage(D, Args);
	EXPECT_EQ(R.status, 64) << R.err;
	EXPECT_NE(R.err.find(GetParam().says), std::string::npos) << R.err;
	EXPECT_EQ(std::count(R.err.begin(), R.err.end(), '\n'), 1) << R.err;
	EXPECT_TRUE(std::none_of(R.err.begin(), R.err.end(), [](char C) { return C != '\n' && (C < 0x20 || C == 0x7F); })) << R.err;
}

const std::string kEsc = "\"$(printf '\\033[2J')\"";

INSTANTIATE_TEST_SUITE_P(
	Cases, CoverageBadUsage,
	testing::Values(CliCase{"blank_in_a_shard", "--shard ' 1/4' c.toml", "bad --shard value ' 1/4': give K/N in digits"},
			CliCase{"sign_in_a_shard", "--shard +1/4 c.toml", "bad --shard value '+1/4'"},
			CliCase{"shard_past_its_count", "--shard 5/4 c.toml", "bad --shard value '5/4'"},
			CliCase{"blank_in_jobs", "-j ' 2' c.toml", "bad --jobs value ' 2'"},
			CliCase{"blank_in_a_fault_timeout", "--fault-timeout ' 5' c.toml",
				"bad --fault-timeout value ' 5': give a decimal number of seconds, more than 0 and at most 1e6"},
			CliCase{"sign_in_a_fault_timeout", "--fault-timeout +5 c.toml", "bad --fault-timeout value '+5'"},
			CliCase{"hexadecimal_fault_timeout", "--fault-timeout 0x10 c.toml", "bad --fault-timeout value '0x10'"},
			CliCase{"fault_timeout_past_its_bound", "--fault-timeout 1e7 c.toml", "bad --fault-timeout value '1e7'"},
			CliCase{"escape_in_a_family", "--family x" + kEsc + " c.toml", "--family 'x\\x1B[2J': the campaign has no such family"},
			CliCase{"escape_in_an_option", "--x" + kEsc + " c.toml", "unknown option '--x\\x1B[2J'"},
			CliCase{"escape_in_a_merge_input", "merge x" + kEsc + ".json", "cannot read 'x\\x1B[2J.json'"}),
	[](const testing::TestParamInfo<CliCase> &I) { return std::string(I.param.name); });

TEST(CoverageCli, VersionAndHelp)
{
	const std::string D = qt::scratch_dir();
	const std::string Cmd = std::string(QMB_COVERAGE_EXE) + " --version >" + D + "v.txt";
	EXPECT_EQ(std::system(Cmd.c_str()), 0);
	EXPECT_EQ(qt::read_file(D + "v.txt"), std::string("qmb512-coverage ") + vb::version() + "\n");
	EXPECT_EQ(std::system((std::string(QMB_COVERAGE_EXE) + " --version=1 2>/dev/null").c_str()) >> 8, 64);
}

// On a terminal the progress bar counts the known escapes and those not known apart, and the
// false alarms of the healthy controls.
TEST(CoverageCli, ProgressBarOnATerminalCountsEveryKindOfEscape)
{
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", "[[family]]\nname = \"clock\"\nrequest = 1\nhealthy = 0x80000000\n"
				     "template = \"[[clock]]\\nname = \\\"PL_ETH_25M_1V5\\\"\\ncount = {count}\"\n"
				     "[family.parameters]\ncount = [256901, 256902, 267386, 267387]\n"
				     "[[family.known]]\nmatch = { count = 256902 }\nreason = \"one count inside the band\"\n"
				     "[[family.control]]\nmatch = { count = 267387 }\nreason = \"wrongly taken for healthy\"\n");
	int Master = -1, Slave = -1;
	winsize Size{};
	Size.ws_row = 24;
	Size.ws_col = 120;
	ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, &Size), 0);
	const pid_t Pid = ::fork();
	if (Pid == 0) {
		::dup2(Slave, STDERR_FILENO);
		::execl(QMB_COVERAGE_EXE, QMB_COVERAGE_EXE, "-j", "1", "--out", (D + "out").c_str(), (D + "c.toml").c_str(), nullptr);
		::_exit(127);
	}
	::close(Slave);
	std::string Screen;
	char Buf[4096];
	for (ssize_t N; (N = ::read(Master, Buf, sizeof Buf)) > 0;) {
		Screen.append(Buf, static_cast<size_t>(N));
	}
	::close(Master);
	int Raw = 0;
	::waitpid(Pid, &Raw, 0);
	EXPECT_EQ(WEXITSTATUS(Raw), 1) << Screen; // the false alarm fails the campaign
	EXPECT_NE(Screen.find("] 4/4 runs, 2 escapes (1 known, 1 not known), 1 false alarm, 0:00 left"), std::string::npos) << Screen;
	EXPECT_NE(Screen.find("false alarm: clock fault 4 (count = 267387), a healthy control, failed: Clocks: PL_ETH_25M_1V5"),
		  std::string::npos)
		<< Screen;
	EXPECT_NE(Screen.find("qmb512-coverage: 3 faults: 1 detected, 0 detected with data lost (0 known, 0 not known), 0 stopped, "
			      "2 escaped (1 known, 1 not known), 0 errors; 1 healthy controls (1 false alarms);"),
		  std::string::npos)
		<< Screen;
}

// A fault detected with the flash's data lost counts apart from those detected with the data
// kept, and passes only as a known loss; an escape after which the board does not hold what
// the scenario expects is never a known escape.
constexpr const char *kLossCampaign = R"(title = "losses"

[[family]]
name = "flash-erases"
request = 0x010
healthy = 0x80000000
template = '''
[flash]
contents = 0x5A
expect_contents = "unchanged"
[[flash_fault]]
kind = "ignored"
opcode = 0x21
count = {count}
'''
[family.parameters]
# 1: the first erase does nothing, the pattern reads back wrong and the write-back lands; 100
# and 101: no erase takes effect, so neither the write-back nor the restore lands.
count = [1, 100, 101]

[[family.lost]]
match = { count = 100 }
reason = "no erase takes effect"

[[family]]
name = "expects-otherwise"
request = 0x010
healthy = 0x80000000
template = '''
[flash]
expect_contents = {byte}
'''
[family.parameters]
byte = [0xFF, 0x00]

[[family.known]]
reason = "the test passes, as it should"
)";

TEST(CoverageLosses, CountApartAndPassOnlyWhenKnown)
{
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", kLossCampaign);
	const ToolRun R = coverage(D, D + "c.toml -j 4 --out " + D + "out");
	EXPECT_EQ(R.status, 1) << R.err;
	const Json &J = R.json;
	ASSERT_EQ(J["faults"].items.size(), 5U) << R.err;
	struct Case {
		const char *family, *param, *value, *outcome, *known, *lost;
		bool checked; // the end check failed
	};
	for (const Case &E : {Case{"flash-erases", "count", "1", "detected", "", "", false},
			      Case{"flash-erases", "count", "100", "detected", "", "1", true},
			      Case{"flash-erases", "count", "101", "detected", "", "", true},
			      Case{"expects-otherwise", "byte", "0xFF", "escaped", "1", "", false},
			      Case{"expects-otherwise", "byte", "0x0", "escaped", "", "", true}}) {
		const Json *F = fault(J, E.family, E.param, E.value);
		ASSERT_NE(F, nullptr) << E.family << " " << E.value;
		EXPECT_EQ((*F)["outcome"].text, E.outcome) << E.value;
		EXPECT_EQ((*F)["known"].text, E.known) << E.value;
		EXPECT_EQ((*F)["lost"].text, E.lost) << E.value;
		EXPECT_EQ((*F)["end_check"].type != Json::Type::Null, E.checked) << E.value;
	}
	EXPECT_EQ(J["summary"]["data_lost"].text, "2");
	EXPECT_EQ(J["summary"]["unknown_losses"].text, "1");
	EXPECT_EQ(J["families"].items[0]["lost"].items.size(), 1U);
	EXPECT_NE(R.err.find("data lost, not a known loss: flash-erases fault 3 (count = 101): flash.expect_contents: 3840 of the 4096 bytes"),
		  std::string::npos)
		<< R.err;
	EXPECT_NE(R.err.find("escape not known: expects-otherwise fault 2 (byte = 0x0)"), std::string::npos) << R.err;
	EXPECT_NE(R.err.find("5 faults: 1 detected, 2 detected with data lost (1 known, 1 not known), 0 stopped, 2 escaped (1 known, 1 not known)"),
		  std::string::npos)
		<< R.err;
	const std::string Junit = qt::read_file(D + "out/coverage-junit.xml");
	EXPECT_NE(Junit.find("tests=\"2\" failures=\"2\""), std::string::npos) << Junit;
	EXPECT_NE(Junit.find("1 losses of data the campaign does not accept"), std::string::npos) << Junit;
	const std::string Md = qt::read_file(D + "out/coverage.md");
	EXPECT_NE(Md.find("| flash-erases | flash-erases | 3 | 1 | 1 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | 2 |"), std::string::npos) << Md;
	EXPECT_NE(Md.find("- **flash-erases**, count 100 (1 loss): no erase takes effect"), std::string::npos) << Md;
	EXPECT_NE(Md.find("### Losses not accepted\n\n1 faults were detected with the flash's data lost that no known loss covers:\n\n"
			  "- flash-erases: count = 101\n"),
		  std::string::npos)
		<< Md;
	const std::string Page = qt::read_file(D + "out/coverage.html");
	EXPECT_NE(Page.find("<table class=\"losses\">"), std::string::npos);
	// Named in the verdict, among what fails the campaign.
	EXPECT_NE(Page.find("<td>count = 101<details>"), std::string::npos) << "the loss not known, with its scenario";
	EXPECT_NE(Page.find(">detected, data lost (not known) by OSPI ("), std::string::npos);

	// Every loss listed: the campaign passes.
	std::string All = kLossCampaign;
	const std::string One = "match = { count = 100 }";
	All.replace(All.find(One), One.size(), "match = { count = [100, 101] }");
	qt::write_file(D + "c.toml", All);
	const ToolRun Known = coverage(D, D + "c.toml --family flash-erases --out " + D + "out");
	EXPECT_EQ(Known.status, 0) << Known.err;
	EXPECT_EQ(Known.json["summary"]["unknown_losses"].text, "0");
}

// A run that stops (here at its time limit, inside the restore's wait for an erase that takes
// 100 s) after which the flash does not hold its data is a loss too: it fails the campaign
// until it is listed as a known loss, in every output.
TEST(CoverageLosses, AStoppedRunWithTheDataLostIsALoss)
{
	const std::string D = qt::scratch_dir();
	const std::string Campaign = R"(title = "stopped"

[[family]]
name = "slow-erase"
request = 0x010
healthy = 0x80000000
max_time = 10
template = '''
[flash]
contents = 0x5A
expect_contents = "unchanged"
erase_time = {seconds}
'''
[family.parameters]
seconds = [100]
)";
	qt::write_file(D + "c.toml", Campaign);
	const ToolRun R = coverage(D, D + "c.toml --out " + D + "out");
	EXPECT_EQ(R.status, 1) << R.err;
	ASSERT_EQ(R.json["faults"].items.size(), 1U) << R.err;
	const Json &F = R.json["faults"].items[0];
	EXPECT_EQ(F["outcome"].text, "stopped");
	EXPECT_NE(F["end_check"].type, Json::Type::Null);
	EXPECT_EQ(R.json["summary"]["data_lost"].text, "1");
	EXPECT_EQ(R.json["summary"]["unknown_losses"].text, "1");
	EXPECT_NE(R.err.find("data lost, not a known loss: slow-erase fault 1 (seconds = 100): flash.expect_contents: "), std::string::npos)
		<< R.err;
	EXPECT_NE(R.err.find("1 faults: 0 detected, 1 detected with data lost (0 known, 1 not known), 0 stopped,"), std::string::npos) << R.err;
	EXPECT_NE(qt::read_file(D + "out/coverage-junit.xml").find("1 losses of data the campaign does not accept"), std::string::npos);
	EXPECT_NE(qt::read_file(D + "out/coverage.md").find("| slow-erase | slow-erase | 1 | 0 | 0 | 1 | 0 |"), std::string::npos)
		<< qt::read_file(D + "out/coverage.md");
	EXPECT_NE(qt::read_file(D + "out/coverage.html").find(">detected, data lost (not known) (time limit: "), std::string::npos);

	qt::write_file(D + "c.toml", Campaign + "\n[[family.lost]]\nreason = \"the run ends inside the erase\"\n");
	const ToolRun Known = coverage(D, D + "c.toml --out " + D + "out");
	EXPECT_EQ(Known.status, 0) << Known.err;
	EXPECT_EQ(Known.json["faults"].items.at(0)["lost"].text, "1");
}

// A bad campaign costs no run: exit status 64 and the field named.
TEST(CoverageCli, BadCampaignRefusedWithTheField)
{
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", "[[family]]\nname = \"x\"\nrequest = 8\nhealthy = 0x80000000\ntemplate = \"{nope}\"\n");
	const ToolRun R = coverage(D, D + "c.toml --out " + D + "out");
	EXPECT_EQ(R.status, 64);
	EXPECT_NE(R.err.find("c.toml:5: family[1].template: {nope}: no parameter 'nope'"), std::string::npos) << R.err;
	EXPECT_FALSE(std::filesystem::exists(D + "out"));
	// A healthy word the board does not give.
	qt::write_file(D + "c.toml", "[[family]]\nname = \"x\"\nrequest = 0x180\nhealthy = 0x80000000\noperator = \"none\"\n"
				     "template = \"[rtc]\\nticking = {t}\"\n[family.parameters]\nt = [true]\n");
	const ToolRun H = coverage(D, D + "c.toml --out " + D + "out");
	EXPECT_EQ(H.status, 64);
	EXPECT_NE(H.err.find("family[1].healthy: a healthy board under operator none gives 0x80000180, not 0x80000000"), std::string::npos)
		<< H.err;
	// An image the engine cannot run, before any run.
	const ToolRun I = coverage(D, D + "c.toml --image " + D + "c.toml --out " + D + "out");
	EXPECT_EQ(I.status, 64);
	EXPECT_NE(I.err.find("--image: " + D + "c.toml: not a 64-bit little-endian ELF file"), std::string::npos) << I.err;
	EXPECT_FALSE(std::filesystem::exists(D + "out"));
}

} // namespace

// The fault-class table: per class, what the self-test made of its families' faults, beside
// the faults a March C- run over the tested range detects (those its families do not list as
// March C- escapes), with the known escape of each fault this test lets through and March C-
// does not. Shards merged give the same table.
TEST(CoverageClasses, EachClassBesideMarchC)
{
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", R"(title = "classes"

[[family]]
name = "dead"
class = "stuck-at"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "dead-word"
address = {word}
'''
[family.parameters]
word = [0x234568, 0x800000]

[[family.known]]
match = { word = 0x800000 }
reason = "no stage reads the word"

[[family.march_c_escapes]]
match = { word = 0x800000 }
reason = "outside the range"

[[family]]
name = "coupling"
class = "coupling-disturb"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "coupling"
aggressor = 0x2FFFFC
victim = 0x300000
bits = 0x1
'''

[[family.known]]
reason = "the sweeps write the victim after its aggressor"
)");
	const ToolRun R = coverage(D, D + "c.toml -j 3 --out " + D + "out");
	ASSERT_EQ(R.status, 0) << R.err;
	const Json &Classes = R.json["classes"];
	ASSERT_EQ(Classes.items.size(), 2U);
	const Json &Stuck = Classes.items[0];
	EXPECT_EQ(Stuck["class"].text, "stuck-at");
	const auto Counts = [](const Json &Row, std::initializer_list<const char *> Keys) {
		std::vector<std::string> Out;
		for (const char *K : Keys) {
			Out.push_back(Row[K].text);
		}
		return Out;
	};
	using Texts = std::vector<std::string>;
	EXPECT_EQ(Counts(Stuck, {"faults", "detected", "escaped"}), (Texts{"2", "1", "1"}));
	EXPECT_EQ(Stuck["stages"]["pass A TEST1"].text, "1");
	EXPECT_EQ(Counts(Stuck, {"march_c_detected", "escaped_detected_by_march_c", "detected_missed_by_march_c"}), (Texts{"1", "0", "0"}));
	const Json &Coupling = Classes.items[1];
	EXPECT_EQ(Coupling["class"].text, "coupling-disturb");
	EXPECT_EQ(Counts(Coupling, {"march_c_detected", "escaped_detected_by_march_c"}), (Texts{"1", "1"}));
	EXPECT_EQ((*fault(R.json, "dead", "word", "0x800000"))["march_c_escape"].text, "1");
	EXPECT_EQ((*fault(R.json, "dead", "word", "0x234568"))["march_c_escape"].type, Json::Type::Null);

	const std::string Md = qt::read_file(D + "out/coverage.md");
	EXPECT_NE(Md.find("| 1 | 0 | 1 | 0 | - | 1 of 1 | 1 | 0 |"), std::string::npos) << Md;
	EXPECT_NE(Md.find("- **coupling-disturb**, coupling (1 fault): the sweeps write the victim after its aggressor\n"), std::string::npos) << Md;
	EXPECT_NE(qt::read_file(D + "out/coverage.html").find("<h2 id=\"classes\">Fault classes</h2>"), std::string::npos);

	coverage(D, D + "c.toml -j 2 --shard 1/2 --out " + D + "s1");
	coverage(D, D + "c.toml -j 2 --shard 2/2 --out " + D + "s2");
	const ToolRun Merged = coverage(D, "merge --out " + D + "out " + D + "s1/coverage.json " + D + "s2/coverage.json");
	ASSERT_EQ(Merged.status, 0) << Merged.err;
	EXPECT_EQ(comparable(Merged.json["classes"].items[1]), comparable(Coupling));
	EXPECT_EQ(records(Merged.json), records(R.json));
}
