// The runner's cycle on the virtual board, driven with test tables of its own.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "devices/pmc_global.h"
#include "devices/ps_uart.h"
#include "hal_printf.h"
#include "runner.h"
#include "support/console_capture.h"

namespace {

constexpr u64 REG1 = 0xF1110054;
constexpr u64 REG4 = 0xF111005C;

std::array<int, 9> g_verdict;
std::vector<int> g_calls;

template <int N> int fake_test()
{
	g_calls.push_back(N);
	hal_printf("test %d here\r\n", N);
	return g_verdict[N];
}

constexpr TestEntry kTable[9] = {
	{"Clocks", fake_test<0>},  {"RTC", fake_test<1>},     {"Kentra", fake_test<2>},
	{"DRAM", fake_test<3>},    {"OSPI", fake_test<4>},    {"PL UART", fake_test<5>},
	{"LEDs", fake_test<6>},    {"Buttons", fake_test<7>}, {"DIP Switches", fake_test<8>},
};

struct MailboxAccess {
	u64 at;
	u64 addr;
	bool write;
	u64 value;
};

struct RunnerRun {
	vb::RunReport report;
	std::string console;
	std::vector<MailboxAccess> mailbox;
	std::vector<u64> writes(u64 Addr) const
	{
		std::vector<u64> Values;
		for (const auto &A : mailbox) {
			if (A.write && A.addr == Addr) {
				Values.push_back(A.value);
			}
		}
		return Values;
	}
};

// Runs the runner over kTable. With Preset, the request register holds it at power-up and no
// controller takes part: the run lasts until MaxTicks.
RunnerRun run_runner(vb::BoardConfig Config, std::array<int, 9> Verdicts = {}, u32 Preset = 0)
{
	g_verdict = Verdicts;
	g_calls.clear();
	Config.counter_running = true;
	vb::HostBoard B(Config);
	const qt::ConsoleCapture Console(B);
	if (Preset != 0) {
		B.model<vb::PmcGlobal>().set_request(Preset);
	}
	RunnerRun Run;
	B.tracer = [&](const vb::AccessRecord &R) {
		if (R.addr == REG1 || R.addr == REG4) {
			Run.mailbox.push_back({R.at, R.addr, R.write, R.value});
		}
	};
	Run.report = B.run([] { Runner_Serve(kTable, 9); });
	Run.console = Console.uart();
	return Run;
}

const std::string kStars(56, '*');
const std::string kDots(56, '.');
const std::string kBanner = "\r\n" + kStars + "\r\n**                   QMB512 - Board Test              **\r\n" + kStars;

std::string test_block(const std::string &Name, int N, bool Failed)
{
	return "\n\r\n\r   **          QMB512 - " + Name + " Test            **\r\n" + kDots + "\n\r\n\rtest " +
	       std::to_string(N) + " here\r\n\n\r" + Name + " Test " + (Failed ? "FAILED!!" : "PASSED!!") + "\r\n" + kDots +
	       "\r\n";
}

TEST(Runner, IdleRunnerPollsEvery10msAndWritesNothing)
{
	const RunnerRun Run = run_runner({.max_ticks = 55 * vb::ticks_from_us(1000), .end_after_first_poll = false});
	EXPECT_EQ(Run.report.kind, vb::StopKind::TimeLimit);
	EXPECT_EQ(Run.console, kBanner);
	ASSERT_GE(Run.mailbox.size(), 5U);
	for (size_t i = 0; i < Run.mailbox.size(); ++i) {
		EXPECT_FALSE(Run.mailbox[i].write);
		EXPECT_EQ(Run.mailbox[i].addr, REG1);
		if (i > 0) {
			EXPECT_GE(Run.mailbox[i].at - Run.mailbox[i - 1].at, 1000000U); // 10 ms of 100 ticks/us
			EXPECT_LT(Run.mailbox[i].at - Run.mailbox[i - 1].at, 1000100U);
		}
	}
}

TEST(Runner, BatchRunsRequestedTestsInOrderWithClearingWrites)
{
	const RunnerRun Run = run_runner({.requests = {0x05}}, {1, 0, 0});
	EXPECT_EQ(Run.report.kind, vb::StopKind::Finished);
	EXPECT_EQ(g_calls, (std::vector<int>{0, 2}));
	EXPECT_EQ(Run.writes(REG1), (std::vector<u64>{0x04, 0x00}));
	EXPECT_EQ(Run.writes(REG4), (std::vector<u64>{0x0, 0x80000001}));
	EXPECT_EQ(Run.console, kBanner + test_block("Clocks", 0, true) + test_block("Kentra", 2, false));
	ASSERT_EQ(Run.report.batches.size(), 1U);
	EXPECT_EQ(Run.report.batches[0].result, 0x80000001U);
}

TEST(Runner, EachTestIsFollowedByASecondsPause)
{
	const RunnerRun Run = run_runner({.requests = {0x06}});
	std::vector<u64> Clears;
	for (const auto &A : Run.mailbox) {
		if (A.write && A.addr == REG1) {
			Clears.push_back(A.at);
		}
	}
	ASSERT_EQ(Clears.size(), 2U);
	EXPECT_GT(Clears[1] - Clears[0], 100000000U); // usleep(1000000) is 1e8 ticks
}

TEST(Runner, FullRequestRunsAllNineInTableOrder)
{
	std::array<int, 9> Verdicts{};
	Verdicts[3] = 1;
	Verdicts[7] = 1;
	const RunnerRun Run = run_runner({.requests = {0x1FF}}, Verdicts);
	EXPECT_EQ(g_calls, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_EQ(Run.writes(REG1), (std::vector<u64>{0x1FE, 0x1FC, 0x1F8, 0x1F0, 0x1E0, 0x1C0, 0x180, 0x100, 0x0}));
	EXPECT_EQ(Run.report.batches.at(0).result, 0x80000088U);
}

TEST(Runner, FailingTestSetsExactlyItsOwnBit)
{
	std::array<int, 9> Verdicts{};
	Verdicts[8] = 1;
	const RunnerRun Run = run_runner({.requests = {0x100}}, Verdicts);
	EXPECT_EQ(Run.report.batches.at(0).result, 0x80000100U);
}

TEST(Runner, BitsAboveTheTableMakeEmptyBatchesEveryPoll)
{
	const RunnerRun Run =
		run_runner({.max_ticks = 35 * vb::ticks_from_us(1000), .end_after_first_poll = false}, {}, 0x80000200);
	EXPECT_TRUE(g_calls.empty());
	EXPECT_TRUE(Run.writes(REG1).empty());
	const std::vector<u64> Results = Run.writes(REG4);
	ASSERT_GE(Results.size(), 6U);
	for (size_t i = 0; i < Results.size(); ++i) {
		EXPECT_EQ(Results[i], (i % 2 == 0) ? 0x0U : 0x80000000U);
	}
	EXPECT_EQ(Run.console, kBanner);
}

TEST(Runner, RequestWithBit31RunsTheTestThenEmptyBatches)
{
	const RunnerRun Run =
		run_runner({.max_ticks = 110 * vb::ticks_from_us(10000), .end_after_first_poll = false}, {}, 0x80000001);
	EXPECT_EQ(g_calls, (std::vector<int>{0}));
	EXPECT_EQ(Run.writes(REG1), (std::vector<u64>{0x80000000}));
	const std::vector<u64> Results = Run.writes(REG4);
	ASSERT_GE(Results.size(), 4U);
	EXPECT_EQ(std::vector<u64>(Results.begin(), Results.begin() + 4), (std::vector<u64>{0, 0x80000000, 0, 0x80000000}));
}

TEST(Runner, SuccessiveRequestsRunAsSeparateBatches)
{
	const RunnerRun Run = run_runner({.requests = {0x1, 0x4}}, {0, 0, 1});
	ASSERT_EQ(Run.report.batches.size(), 2U);
	EXPECT_EQ(Run.report.batches[0].result, 0x80000000U);
	EXPECT_EQ(Run.report.batches[1].result, 0x80000004U);
	EXPECT_EQ(g_calls, (std::vector<int>{0, 2}));
}

} // namespace
