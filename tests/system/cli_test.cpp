// qmb512-vboard end to end: exit status, standard output as the console's bytes, the report
// on standard error, and bad usage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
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
	const vb::Firmware Fw{[] { Runner_Serve(kTable, 3); }, {"First", "Second", "Third"}};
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
}

INSTANTIATE_TEST_SUITE_P(
	Cli, BadUsage,
	::testing::Values(UsageCase{"unknown_option", "--frobnicate", "unknown argument '--frobnicate'"},
			  UsageCase{"bad_mask", "--request 0xZZ", "bad --request value '0xZZ'"},
			  UsageCase{"mask_too_wide", "--request 0x100000000", "bad --request value"},
			  UsageCase{"negative_mask", "--request -1", "bad --request value '-1'"},
			  UsageCase{"missing_value", "--request", "--request needs a value"},
			  UsageCase{"bad_time", "--max-time soon", "bad --max-time value 'soon'"},
			  UsageCase{"zero_time", "--max-time 0", "bad --max-time value '0'"},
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
				    "cannot write --junit file '/nonexistent/r.xml': No such file or directory"},
			  UsageCase{"missing_scenario", "--scenario /nonexistent/s.toml",
				    "/nonexistent/s.toml: cannot read the scenario file: No such file or directory"},
			  UsageCase{"missing_image", "--image /nonexistent/b.elf", "--image: cannot read image '/nonexistent/b.elf'"},
			  UsageCase{"image_not_elf", "--image /etc/hostname", "--image: /etc/hostname: not a 64-bit little-endian ELF file"},
			  UsageCase{"image_of_the_host", "--image /proc/self/exe", "--image: /proc/self/exe: not an AArch64 executable"},
			  UsageCase{"output_over_the_image", "--image b.elf --json ./b.elf", "--json and --image name the same file './b.elf'"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Program, RunsTheFirmwaresOwnMain)
{
	const Result R = run_program("");
	EXPECT_EQ(R.status, 0);
	EXPECT_EQ(R.out, kBanner);
}

} // namespace
