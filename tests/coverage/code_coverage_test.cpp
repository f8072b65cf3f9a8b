// The firmware's code coverage: the tracefile and Cobertura writers; the image engine's
// record, its loop interpreter's against the library's; records that outlive a killed
// process; the lines scenarios reach on both engines; a campaign's coverage as the sum of its
// faults'.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cli/host_firmware.h"
#include "cli/image_firmware.h"
#include "code_coverage/cobertura.h"
#include "code_coverage/host_profile.h"
#include "code_coverage/image_recording.h"
#include "code_coverage/lcov.h"
#include "code_coverage/record_folder.h"
#include "core/board.h"
#include "coverage/cross_check.h"
#include "coverage/json_read.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "engines/host/host_board.h"
#include "engines/image/image_engine.h"
#include "support/board_image.h"
#include "support/console_capture.h"
#include "support/files.h"

int qmb512_firmware_main(void);

namespace {

using vb::LineCoverage;

const std::string kRoot = std::string(QMB_SOURCE_DIR) + "/";

// The line of File (under the project root) that holds Text; 0 when none does.
u32 line_of(const std::string &File, const std::string &Text)
{
	const std::string Source = qt::read_file(kRoot + File);
	const size_t At = Source.find(Text);
	return At == std::string::npos ? 0 : static_cast<u32>(std::count(Source.begin(), Source.begin() + static_cast<long>(At), '\n') + 1);
}

// The count of File:Line, or nothing when the coverage does not list that line.
std::optional<u64> count(const LineCoverage &C, const std::string &File, u32 Line)
{
	const auto F = C.files.find(kRoot + File);
	if (F == C.files.end() || F->second.lines.count(Line) == 0) {
		return std::nullopt;
	}
	return F->second.lines.at(Line);
}

LineCoverage fixture()
{
	LineCoverage C;
	vb::FileCoverage &A = C.files[kRoot + "src/a.cpp"];
	A.lines = {{3, 2}, {4, 0}, {9, 7}};
	A.branches = {{{3, 0, 0}, 1}, {{3, 0, 1}, 0}, {{9, 0, 0}, std::nullopt}, {{9, 0, 1}, std::nullopt}};
	A.functions = {{"_Z1fv", {2, 2}}, {"_ZN12_GLOBAL__N_11gEv", {8, 0}}};
	C.files[kRoot + "libsrc/x/b.cpp"].lines = {{1, 1}};
	return C;
}

std::string lcov_text(const LineCoverage &C)
{
	std::FILE *F = std::tmpfile();
	vb::write_lcov(F, C);
	return qt::slurp(F);
}

bool same(const LineCoverage &A, const LineCoverage &B)
{
	return lcov_text(A) == lcov_text(B);
}

TEST(CodeCoverage, TracefileReadsBackAndAddsUp)
{
	const LineCoverage C = fixture();
	const std::string Text = lcov_text(C);
	EXPECT_NE(Text.find("SF:" + kRoot + "src/a.cpp\nFN:2,_Z1fv\nFN:8,_ZN12_GLOBAL__N_11gEv\nFNDA:2,_Z1fv\n"), std::string::npos) << Text;
	EXPECT_NE(Text.find("BRDA:3,0,0,1\nBRDA:3,0,1,0\nBRDA:9,0,0,-\nBRDA:9,0,1,-\nBRF:4\nBRH:1\nDA:3,2\nDA:4,0\nDA:9,7\nLF:3\nLH:2\nend_of_record\n"),
		  std::string::npos)
		<< Text;
	EXPECT_TRUE(same(vb::read_lcov(Text), C));
	// A tracefile of two runs (or two tracefiles one after the other) adds up: a branch never
	// run stays '-' until a run takes one of its sides.
	LineCoverage Twice = C;
	vb::add(Twice, C);
	EXPECT_TRUE(same(vb::read_lcov(Text + Text), Twice));
	EXPECT_EQ(Twice.files.at(kRoot + "src/a.cpp").lines.at(9), 14U);
	EXPECT_EQ(Twice.files.at(kRoot + "src/a.cpp").branches.at({9, 0, 0}), std::nullopt);
	EXPECT_EQ(Twice.files.at(kRoot + "src/a.cpp").functions.at("_Z1fv").second, 4U);
	const vb::CoverageTotals T = vb::totals(Twice);
	EXPECT_EQ(T.lines, 4U);
	EXPECT_EQ(T.lines_hit, 3U);
	EXPECT_EQ(T.branches_hit, 1U);
	EXPECT_EQ(T.functions_hit, 1U);
	EXPECT_EQ(vb::display_name("src/a.cpp:_ZN12_GLOBAL__N_11gEv"), "(anonymous namespace)::g()");
}

TEST(CodeCoverage, TracefileRefusals)
{
	struct Case {
		const char *text;
		size_t line;
	} const Cases[] = {
		{"DA:1,1\n", 1},                                    // outside a file's record
		{"SF:/a\nDA:x,1\nend_of_record\n", 2},              // not a line number
		{"SF:/a\nDA:1,-1\nend_of_record\n", 2},             // not a count
		{"SF:/a\nBRDA:1,0,0\nend_of_record\n", 2},          // a field short
		{"SF:/a\nFNDA:1,f\nend_of_record\n", 2},            // a function it has not named
		{"SF:/a\nSF:/b\n", 2},                              // a record inside a record
		{"SF:/a\nDA:1,1\n", 2},                             // no end_of_record
		{"TN:t\nend_of_record\n", 2},                       // an end without a file
	};
	for (const Case &C : Cases) {
		try {
			vb::read_lcov(C.text);
			ADD_FAILURE() << "read: " << C.text;
		} catch (const vb::LcovError &E) {
			EXPECT_EQ(E.line, C.line) << C.text << ": " << E.what;
		}
	}
}

TEST(CodeCoverage, CoberturaValidatesAgainstTheFormatsDtd)
{
	if (std::system("command -v xmllint >/dev/null") != 0) {
		GTEST_SKIP() << "xmllint is not installed";
	}
	const std::string D = qt::scratch_dir();
	std::FILE *F = std::fopen((D + "c.xml").c_str(), "w");
	vb::write_cobertura(F, fixture(), 1700000000);
	std::fclose(F);
	const std::string Xml = qt::read_file(D + "c.xml");
	EXPECT_NE(Xml.find("lines-covered=\"3\" lines-valid=\"4\" branches-covered=\"1\" branches-valid=\"4\""), std::string::npos) << Xml;
	EXPECT_NE(Xml.find("<package name=\"src\""), std::string::npos);
	EXPECT_NE(Xml.find("<class name=\"a.cpp\" filename=\"src/a.cpp\" line-rate=\"0.6667\" branch-rate=\"0.2500\""), std::string::npos);
	EXPECT_NE(Xml.find("<line number=\"3\" hits=\"2\" branch=\"true\" condition-coverage=\"50% (1/2)\"/>"), std::string::npos);
	EXPECT_NE(Xml.find("<method name=\"(anonymous namespace)::g()\""), std::string::npos);
	const std::string Check = "xmllint --noout --nonet --dtdvalid " + kRoot + "tests/coverage/coverage-04.dtd " + D + "c.xml 2>" + D + "err";
	EXPECT_EQ(std::system(Check.c_str()), 0) << qt::read_file(D + "err");
}

const vb::ElfImage *image() { return qt::board_image(); }

// Skips a test of Engine that this build cannot run: the board image when the target preset
// has not built it (unless it is required), the host build's own firmware when it is not
// instrumented (only the host-coverage preset is).
bool unavailable(const std::string &Engine)
{
	if (Engine == "host") {
		return vb::host_code_recording() == nullptr;
	}
	if (image() == nullptr && std::getenv("QMB_REQUIRE_IMAGE") != nullptr) {
		ADD_FAILURE() << "no board image at " << QMB_TARGET_IMAGE;
	}
	return image() == nullptr;
}

#define SKIP_UNLESS(Engine)                                                                                            \
	if (unavailable(Engine)) {                                                                                     \
		GTEST_SKIP() << "this build cannot record the code of the " << (Engine) << " engine";                  \
	}

// The DRAM test with a stuck bit, recorded with its sweeps run by the engine's interpreter and
// all by the library: the same instructions ran and their branches took the same sides, and
// recording changes nothing of the run.
TEST(CodeCoverageImage, InterpreterRecordsWhatTheLibraryRuns)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	SKIP_UNLESS("image");
	struct Observed {
		std::vector<u8> code;
		std::string console;
		u64 end = 0;
	};
	const auto observe = [](bool Interpret, bool Record) {
		Observed Out;
		vb::Board B(vb::BoardConfig{.requests = {vb::PlannedRequest{0x8}}});
		B.model<vb::Dram>("DDR_0").stick_bits(0x100000, 0x100, true);
		vb::ImageEngine Engine(B, *image());
		Engine.interpret_loops(Interpret);
		u64 First = ~0ULL, Last = 0;
		for (const auto &S : image()->segments()) {
			if (S.executable) {
				First = std::min(First, S.addr);
				Last = std::max(Last, S.addr + S.mem_size - 1);
			}
		}
		Out.code.assign((Last - First) / 4 + 1, 0);
		vb::ExecutedCode Code{First, Out.code.data(), Out.code.size()};
		if (Record) {
			Engine.record_code(Code);
		}
		const qt::ConsoleCapture Console(B);
		Out.end = B.run([&] { Engine.run(); }).end;
		Out.console = Console.uart();
		return Out;
	};
	const Observed Library = observe(false, true);
	const Observed Interpreter = observe(true, true);
	const Observed Plain = observe(true, false);
	EXPECT_NE(Library.console.find("TEST0 - ERROR #1: Address = 0x00100000"), std::string::npos) << "the stuck bit is seen";
	ASSERT_EQ(Interpreter.code.size(), Library.code.size());
	size_t Ran = 0, Branched = 0;
	for (size_t i = 0; i < Library.code.size(); ++i) {
		EXPECT_EQ(Interpreter.code[i], Library.code[i]) << "instruction at +" << std::hex << 4 * i;
		Ran += (Library.code[i] & vb::ExecutedCode::kRan) != 0 ? 1 : 0;
		Branched += (Library.code[i] & (vb::ExecutedCode::kTaken | vb::ExecutedCode::kNotTaken)) != 0 ? 1 : 0;
	}
	EXPECT_GT(Ran, 500U);
	EXPECT_GT(Branched, 50U);
	EXPECT_EQ(Interpreter.console, Plain.console);
	EXPECT_EQ(Interpreter.end, Plain.end);
}

class CodeCoverageRuns : public ::testing::TestWithParam<const char *> {};

struct ToolRun {
	int status;
	std::string err;
};

ToolRun run(const std::string &Command, const std::string &Dir)
{
	const int Raw = std::system((Command + " >/dev/null 2>" + Dir + "err").c_str());
	return ToolRun{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qt::read_file(Dir + "err")};
}

std::string engine_option(const std::string &Engine) { return Engine == "image" ? std::string(" --image ") + QMB_TARGET_IMAGE : ""; }

LineCoverage scenario_coverage(const std::string &Engine, const std::string &Scenario, const std::string &Dir)
{
	const ToolRun R = run(std::string(QMB_VBOARD_EXE) + engine_option(Engine) + " --scenario " + Scenario + " --code-coverage " + Dir + "c.info", Dir);
	EXPECT_LE(R.status, 4) << R.err;
	return vb::read_lcov(qt::read_file(Dir + "c.info"));
}

// Scenarios whose reached lines follow from the code: a healthy flash test never says its
// restore failed, one whose write-enable latch is lost does; a request lost to the runner's
// clearing write reaches no line of the test it asked for, while the tests that ran are reached.
TEST_P(CodeCoverageRuns, ScenariosReachTheLinesTheirPathsTake)
{
	SKIP_UNLESS(GetParam());
	const std::string D = qt::scratch_dir();
	const u32 Restore = line_of("src/ospi.cpp", "hal_printf(\"Flash restore of original data failed");
	const u32 Erase = line_of("src/ospi.cpp", "FlashErase(&OspiPskInst, TEST_ADDRESS, SUB_SECTOR_SIZE) != 0U) {");
	ASSERT_NE(Restore, 0U);
	const LineCoverage Healthy = scenario_coverage(GetParam(), QMB_SOURCE_DIR "/scenarios/healthy.toml", D);
	EXPECT_EQ(count(Healthy, "src/ospi.cpp", Restore), 0U);
	EXPECT_GT(count(Healthy, "src/ospi.cpp", Erase).value_or(0), 0U);
	const LineCoverage Lost = scenario_coverage(GetParam(), QMB_SOURCE_DIR "/scenarios/flash_write_enable_lost_after_first_erase.toml", D);
	EXPECT_GT(count(Lost, "src/ospi.cpp", Restore).value_or(0), 0U);
	const LineCoverage NotRun = scenario_coverage(GetParam(), QMB_SOURCE_DIR "/scenarios/request_dip_switches_lost.toml", D);
	const vb::FileCoverage &Dip = NotRun.files.at(kRoot + "src/dip_switches.cpp");
	EXPECT_GT(Dip.lines.size(), 10U);
	EXPECT_EQ(vb::totals(Dip).lines_hit, 0U);
	EXPECT_EQ(vb::totals(Dip).functions_hit, 0U);
	EXPECT_GT(vb::totals(NotRun.files.at(kRoot + "src/rtc.cpp")).lines_hit, 10U);
}

// A run's record is the pages of its file: a process killed outright, with no chance to
// write anything, leaves what it reached up to then.
TEST_P(CodeCoverageRuns, RecordOutlivesAKill)
{
	SKIP_UNLESS(GetParam());
	const bool Image = std::string(GetParam()) == "image";
	const auto Shared = std::make_shared<const vb::ElfImage>(Image ? *image() : vb::ElfImage());
	std::shared_ptr<vb::CodeRecording> Recording = Image ? std::make_shared<vb::ImageRecording>(Shared) : vb::host_code_recording();
	const vb::RecordFolder Records;
	std::fflush(nullptr);
	const pid_t Child = ::fork();
	if (Child == 0) {
		Recording->record_into(Records.file(0));
		vb::HostBoard B(vb::BoardConfig{.requests = {vb::PlannedRequest{0x1FF}}});
		// Killed among the clock test's measurements: the start banner is out.
		size_t Bytes = 0;
		B.model<vb::PsUart>().listen([&Bytes](u8, u64) {
			if (++Bytes == 400) {
				::raise(SIGKILL);
			}
		});
		std::optional<vb::ImageEngine> Engine;
		if (Image) {
			Engine.emplace(B, *image());
			Engine->record_code(*std::dynamic_pointer_cast<vb::ImageRecording>(Recording)->active());
		}
		B.run([&] { Image ? Engine->run() : static_cast<void>(qmb512_firmware_main()); });
		::_exit(0);
	}
	int Status = 0;
	ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
	ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;
	ASSERT_TRUE(Recording->add_run(Records.file(0)));
	const LineCoverage C = Recording->lines();
	const u32 Banner = line_of("src/runner.cpp", "- Board Test");
	const u32 Rtc = line_of("src/rtc.cpp", "QRtcPsj_DT SetTestTime");
	ASSERT_NE(Banner * Rtc, 0U);
	EXPECT_GT(count(C, "src/runner.cpp", Banner).value_or(0), 0U);
	EXPECT_EQ(count(C, "src/rtc.cpp", Rtc), 0U) << "the clock test, the first, had not ended";
}

constexpr const char *kCampaign = R"(title = "code coverage"

[[family]]
name = "flash"
request = 0x010
healthy = 0x80000000
template = '''
[[flash_fault]]
kind = "write-enable-lost"
opcode = {opcode}
'''
[family.parameters]
opcode = [0x21, 0x12]

[[family]]
name = "clock"
request = 0x001
healthy = 0x80000000
template = '''
[[clock]]
name = "PL_ETH_25M_1V5"
mhz = {mhz}
'''
[family.parameters]
mhz = [0.0, 25.0]

[[family.known]]
match = { mhz = 25.0 }
reason = "in its band"

[[family]]
name = "dram"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "stuck-bits"
address = 0x234568
bits = 0x10
stuck_at = 1
'''
)";

// The campaign's code coverage is the sum of its faults' (each run again on its own through
// qmb512-vboard), to the count; a fault that ends once its outcome is certain keeps what it
// reached by then, the DRAM test's first error line.
TEST_P(CodeCoverageRuns, CampaignIsTheSumOfItsFaults)
{
	SKIP_UNLESS(GetParam());
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", kCampaign);
	const std::string Campaign = std::string(QMB_COVERAGE_EXE) + engine_option(GetParam()) + " --quiet -j 3 --code-coverage c.toml";
	const ToolRun Full = run("cd " + D + " && " + Campaign + " --no-early-end --out full", D);
	ASSERT_EQ(Full.status, 0) << Full.err;
	// Each fault again through qmb512-vboard, the tracefiles summed by code-coverage.
	const auto Faults = vb::coverage::parse_json(qt::read_file(D + "full/coverage.json"))["faults"].items;
	EXPECT_EQ(Faults.size(), 5U);
	std::string Tracefiles;
	for (size_t i = 0; i < Faults.size(); ++i) {
		const std::string Run = D + "fault" + std::to_string(i);
		qt::write_file(Run + ".toml", Faults[i]["scenario"].text);
		const ToolRun R = run(std::string(QMB_VBOARD_EXE) + engine_option(GetParam()) + " --scenario " + Run + ".toml --code-coverage " + Run + ".info", D);
		EXPECT_LE(R.status, 4) << R.err;
		Tracefiles += " " + Run + ".info";
	}
	const ToolRun Summed = run(std::string(QMB_COVERAGE_EXE) + " code-coverage --out " + D + "sum" + Tracefiles, D);
	ASSERT_EQ(Summed.status, 0) << Summed.err;
	EXPECT_EQ(qt::read_file(D + "sum/code-coverage.info"), qt::read_file(D + "full/code-coverage.info"))
		<< "the campaign's coverage is not the sum of its faults'";
	// Shards merged: the sum of their tracefiles, the campaign's again; a shard without code
	// coverage beside one with it is refused rather than merged into a smaller sum.
	for (const char *K : {"1", "2"}) {
		const ToolRun Shard = run("cd " + D + " && " + Campaign + " --no-early-end --shard " + K + "/2 --out shard" + K, D);
		ASSERT_EQ(Shard.status, 0) << Shard.err;
	}
	const std::string Merge = "cd " + D + " && " + QMB_COVERAGE_EXE + " merge --out ";
	const ToolRun Merged = run(Merge + "merged shard1/coverage.json shard2/coverage.json", D);
	ASSERT_EQ(Merged.status, 0) << Merged.err;
	EXPECT_EQ(qt::read_file(D + "merged/code-coverage.info"), qt::read_file(D + "full/code-coverage.info"))
		<< "the shards' merged coverage is not the campaign's";
	const ToolRun Plain = run("cd " + D + " && " + QMB_COVERAGE_EXE + engine_option(GetParam()) + " --quiet -j 3 --no-early-end --shard 2/2 --out plain c.toml", D);
	ASSERT_EQ(Plain.status, 0) << Plain.err;
	const ToolRun Mixed = run(Merge + "mixed shard1/coverage.json plain/coverage.json", D);
	EXPECT_EQ(Mixed.status, 64);
	EXPECT_NE(Mixed.err.find("only 1 of the 2 shards have code coverage"), std::string::npos) << Mixed.err;

	const ToolRun Early = run("cd " + D + " && " + Campaign + " --family dram --out early", D);
	ASSERT_EQ(Early.status, 0) << Early.err;
	ASSERT_TRUE(vb::coverage::parse_json(qt::read_file(D + "early/coverage.json"))["faults"].items.at(0)["cost"]["ended_early"].boolean);
	const LineCoverage Cut = vb::read_lcov(qt::read_file(D + "early/code-coverage.info"));
	const u32 Error = line_of("src/dram.cpp", "hal_printf(ErrorLine, Error");
	ASSERT_NE(Error, 0U);
	EXPECT_GT(count(Cut, "src/dram.cpp", Error).value_or(0), 0U);
}

INSTANTIATE_TEST_SUITE_P(Engines, CodeCoverageRuns, ::testing::Values("host", "image"));

// The comparison of the engines, given runs that took different paths (a healthy flash test
// on one, a lost write-enable latch on the other), names the lines of the path only one took:
// what a defect of one engine would show.
TEST(CodeCoverageCrossCheck, NamesTheLinesOfAPathOneEngineTookAlone)
{
	SKIP_UNLESS("host");
	SKIP_UNLESS("image");
	const vb::Firmware Host = vb::host_firmware();
	const auto Image = std::make_shared<const vb::ElfImage>(*image());
	const auto reach = [](const vb::Firmware &Fw, const char *Scenario) {
		vb::coverage::EngineReach R;
		EXPECT_TRUE(vb::coverage::reach_of(Fw, qt::read_file(kRoot + "scenarios/" + Scenario), Scenario, stderr, R));
		return R;
	};
	const vb::coverage::EngineReach Healthy = reach(Host, "healthy.toml");
	const vb::coverage::EngineReach Lost = reach(vb::image_firmware(Image), "flash_write_enable_lost_after_first_erase.toml");
	size_t Compared = 0;
	const std::vector<std::string> Differ = vb::coverage::engines_differ(Healthy, Lost, Compared);
	const std::string Restore =
		"src/ospi.cpp:" + std::to_string(line_of("src/ospi.cpp", "hal_printf(\"Flash restore of original data failed")) +
		" reached on the board image only: hal_printf(\"Flash restore of original data failed\\r\\n\");";
	EXPECT_NE(std::find(Differ.begin(), Differ.end(), Restore), Differ.end()) << testing::PrintToString(Differ);
	EXPECT_GT(Compared, 300U);
	// The healthy run on the host reaches the other tests the image's run never asked for.
	EXPECT_TRUE(std::any_of(Differ.begin(), Differ.end(), [](const std::string &D) {
		return D.rfind("src/clocks.cpp:", 0) == 0 && D.find("reached on the host build only") != std::string::npos;
	}));
}

} // namespace
