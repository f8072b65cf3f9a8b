// qmb512-coverage ended from outside while its workers run: a signal stops every worker,
// writes nothing (the outputs keep what they held) and ends the program with 128 + N and one
// line saying so; a second signal ends it at once, and its workers with it. This process
// takes the workers over should the program leave any, so that none can go unseen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

// Faults whose runs take seconds of host time (the DRAM test reports hundreds of thousands of
// words): still going when the signal comes, and long after a worker left running is looked for.
constexpr const char *kLongCampaign = R"(title = "long runs"
[[family]]
name = "shorted"
request = 0x008
healthy = 0x80000000
max_time = 1e6
template = '''
[[dram_fault]]
kind = "shorted-address-lines"
lines = [12, {line}]
region = "DDR_0"
'''
[family.parameters]
line = [20, 21, 22]
)";

// Until no process this one took over is left; false when some are still running at the
// deadline (they are ended then).
bool no_worker_left(std::chrono::seconds Within)
{
	for (const auto Until = std::chrono::steady_clock::now() + Within; std::chrono::steady_clock::now() < Until;) {
		int Raw = 0;
		const pid_t Pid = ::waitpid(-1, &Raw, WNOHANG);
		if (Pid < 0) {
			return true; // no child at all
		}
		if (Pid == 0) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}
	for (const pid_t Left : qt::children(::getpid())) {
		::kill(Left, SIGKILL);
		::waitpid(Left, nullptr, 0);
	}
	return false;
}

struct SignalCase {
	const char *name;
	std::vector<int> signals; // sent while it is stopped, in this order
	int status;               // its exit status; 0: ended by one of the signals
	bool says;                // with a last line on standard error that says so
};

void PrintTo(const SignalCase &C, std::ostream *Os) { *Os << C.name; }

class CoverageEndedBySignal : public ::testing::TestWithParam<SignalCase> {
protected:
	void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
	void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(CoverageEndedBySignal, StopsEveryWorkerAndWritesNothing)
{
	const SignalCase &C = GetParam();
	const std::string D = qt::scratch_dir();
	qt::write_file(D + "c.toml", kLongCampaign);
	std::filesystem::create_directories(D + "out");
	qt::write_file(D + "out/coverage.json", "kept");
	const pid_t Pid = qt::spawn(QMB_COVERAGE_EXE, {"-j", "2", "--no-early-end", "--quiet", "--out", D + "out", D + "c.toml"},
				    qt::Streams{-1, D + "err"});
	// Two workers at once: the faults run (the healthy run before them is one).
	for (int i = 0; i < 3000 && qt::children(Pid).size() < 2; ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	ASSERT_EQ(qt::children(Pid).size(), 2U) << "the faults never ran";
	ASSERT_TRUE(qt::stop(Pid));
	for (const int Signal : C.signals) {
		::kill(Pid, Signal);
	}
	::kill(Pid, SIGCONT);
	const int Status = qt::exit_status(Pid);
	if (C.status != 0) {
		EXPECT_EQ(Status, C.status) << qt::read_file(D + "err");
	} else {
		EXPECT_TRUE(Status == 1000 + C.signals[0] || Status == 1000 + C.signals[1]) << Status;
	}
	EXPECT_TRUE(no_worker_left(std::chrono::seconds(2)));
	const std::string Err = qt::read_file(D + "err");
	if (C.says) {
		EXPECT_EQ(Err, "qmb512-coverage: ended by SIGTERM after 0 of 3 faults: nothing written, " + D + "out keeps what it held\n");
	}
	EXPECT_EQ(qt::read_file(D + "out/coverage.json"), "kept");
	std::vector<std::string> Files;
	for (const auto &E : std::filesystem::directory_iterator(D + "out")) {
		Files.push_back(E.path().filename().string());
	}
	EXPECT_EQ(Files, std::vector<std::string>{"coverage.json"});
}

INSTANTIATE_TEST_SUITE_P(
	Coverage, CoverageEndedBySignal,
	::testing::Values(SignalCase{"sigterm", {SIGTERM}, 128 + SIGTERM, true},
			  SignalCase{"a_second_ends_at_once", {SIGINT, SIGTERM}, 0, false}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
