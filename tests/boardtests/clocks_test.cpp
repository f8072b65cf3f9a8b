// The clock test on the virtual board: conversions and band edges, the measurement lines,
// the sampling that keeps the first in-band reading, and a fresh measurement on every run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "clocks.h"
#include "devices/clock_counter.h"
#include "support/board_run.h"

namespace {

constexpr std::array<const char *, 5> kNames = {"HSDP_156_25_REFCLK", "PL_ETH_25M_1V5", "RC21008A_GTCLK1_OUT6",
						"RC21008A_GTCLK1_OUT7", "RC21008A_GTCLK1_OUT8"};
constexpr std::array<u64, 5> kCounters = {0xA4070000, 0xA4080000, 0xA4090000, 0xA40A0000, 0xA40B0000};
constexpr unsigned kFirstId = 6; // GPIO device ID of row 0's counter

// A row's measurement as printed ("%4d.%09u"), and whether it passes.
struct Row {
	std::string value;
	bool passes;
};
using Rows = std::array<Row, 5>;

const Rows kHealthy = {Row{" 156.250000000", true}, Row{"  25.000000000", true}, Row{" 100.000000000", true},
		       Row{" 100.000000000", true}, Row{" 156.250000000", true}};

std::string report(const Rows &R)
{
	std::string Text = "Testing Clocks\r\n\r\n\r\n";
	int Failed = 0;
	for (size_t i = 0; i < R.size(); ++i) {
		char Line[96];
		std::snprintf(Line, sizeof Line, "%-24s = %s\t %s\r\n", kNames[i], R[i].value.c_str(),
			      R[i].passes ? "passed" : "failed");
		Text += Line;
		Failed += R[i].passes ? 0 : 1;
	}
	if (Failed != 0) {
		Text += "\r\n" + std::to_string(Failed) + " Clocks Failed\r\n\r\n";
	}
	return Text;
}

// Counter reads per row during a run.
struct Reads {
	std::map<u64, int> by_addr;
	int of(size_t Row) const
	{
		const auto It = by_addr.find(kCounters[Row]);
		return It == by_addr.end() ? 0 : It->second;
	}
};

qt::BoardTestRun run_clocks(vb::Board &B, Reads *Seen = nullptr)
{
	if (Seen != nullptr) {
		B.tracer = [Seen](const vb::AccessRecord &A) {
			if (!A.write && A.addr >= 0xA4070000 && A.addr <= 0xA40B0000) {
				Seen->by_addr[A.addr] += static_cast<int>(A.repeat);
			}
		};
	}
	return qt::run_board_test(B, clocks_test);
}

TEST(ClocksTest, HealthyBoardReadsEachCounterOnceAndPasses)
{
	vb::HostBoard B;
	Reads Seen;
	const qt::BoardTestRun Run = run_clocks(B, &Seen);
	ASSERT_TRUE(Run.returned) << Run.report.what;
	EXPECT_EQ(Run.verdict, 0);
	EXPECT_EQ(Run.console, report(kHealthy));
	for (size_t i = 0; i < 5; ++i) {
		EXPECT_EQ(Seen.of(i), 1) << kNames[i];
	}
	// 1000 pauses of 10 us at least.
	EXPECT_GE(Run.ended - Run.started, 1000U * 1000U);
}

struct OneClock {
	const char *name;
	size_t row;
	u32 count;
	const char *value;
	bool passes;
};

void PrintTo(const OneClock &C, std::ostream *Os) { *Os << C.name; }

class ClocksOneRow : public ::testing::TestWithParam<OneClock> {};

TEST_P(ClocksOneRow, PrintsTheMeasurementAndJudgesItAgainstTheBand)
{
	const OneClock &C = GetParam();
	vb::HostBoard B;
	B.model<vb::ClockCounter>(kFirstId + static_cast<unsigned>(C.row)).set_count(C.count);
	Reads Seen;
	const qt::BoardTestRun Run = run_clocks(B, &Seen);
	ASSERT_TRUE(Run.returned) << Run.report.what;
	Rows Want = kHealthy;
	Want[C.row] = Row{C.value, C.passes};
	EXPECT_EQ(Run.console, report(Want));
	EXPECT_EQ(Run.verdict, C.passes ? 0 : 1);
	// A clock out of band is read again in every one of the 1000 cycles.
	EXPECT_EQ(Seen.of(C.row), C.passes ? 1 : 1000);
}

INSTANTIATE_TEST_SUITE_P(
	Edges, ClocksOneRow,
	::testing::Values(OneClock{"below_lower_edge", 1, 256901, "  24.499988544", false}, // 24.499988555908203
			  OneClock{"above_lower_edge", 1, 256902, "  24.500083936", true},  // 24.500083923339844
			  OneClock{"below_upper_edge", 1, 267386, "  25.499916064", true},  // 25.499916076660156
			  OneClock{"above_upper_edge", 1, 267387, "  25.500011456", false}, // 25.500011444091797
			  OneClock{"small_fraction_keeps_zeros", 0, 1625293, " 155.000015258", true},
			  OneClock{"out6_just_below", 2, 1038090, "  98.999977088", false},
			  OneClock{"absent_0", 0, 0, "   0.000000000", false},
			  OneClock{"absent_1", 1, 0, "   0.000000000", false},
			  OneClock{"absent_2", 2, 0, "   0.000000000", false},
			  OneClock{"absent_3", 3, 0, "   0.000000000", false},
			  OneClock{"absent_4", 4, 0, "   0.000000000", false}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(ClocksTest, AllClocksAbsentFailsFive)
{
	vb::HostBoard B;
	for (unsigned Id = kFirstId; Id < kFirstId + 5; ++Id) {
		B.model<vb::ClockCounter>(Id).set_absent();
	}
	const qt::BoardTestRun Run = run_clocks(B);
	Rows Want;
	Want.fill(Row{"   0.000000000", false});
	EXPECT_EQ(Run.console, report(Want));
	EXPECT_NE(Run.console.find("\r\n5 Clocks Failed\r\n\r\n"), std::string::npos);
	EXPECT_EQ(Run.verdict, 1);
}

TEST(ClocksTest, ALateClockIsReadUntilInBandAndTheFirstInBandReadingIsKept)
{
	vb::HostBoard B;
	// Row 2 is absent for the first 5 ms; row 3 runs slow, comes into band at 99.5 MHz at
	// 3 ms and moves to 100.42 MHz at 6 ms, which the test no longer reads.
	vb::ClockCounter &Late = B.model<vb::ClockCounter>(kFirstId + 2);
	vb::ClockCounter &Drifting = B.model<vb::ClockCounter>(kFirstId + 3);
	Late.set_absent();
	Late.change_mhz_at(vb::ticks_from_us(5000), 100.0);
	Drifting.set_mhz(98.0);
	Drifting.change_count_at(vb::ticks_from_us(3000), 1043333);
	Drifting.change_count_at(vb::ticks_from_us(6000), 1053000);
	Reads Seen;
	const qt::BoardTestRun Run = run_clocks(B, &Seen);
	Rows Want = kHealthy;
	Want[3] = Row{"  99.499984736", true};
	EXPECT_EQ(Run.console, report(Want));
	EXPECT_EQ(Run.verdict, 0);
	// One read per cycle until the first in-band reading; a cycle lasts a little over its
	// 10 us pause, so 5 ms and 3 ms hold at most 500 and 300 cycles.
	EXPECT_LE(Seen.of(2), 501);
	EXPECT_GE(Seen.of(2), 450);
	EXPECT_LE(Seen.of(3), 301);
	EXPECT_GE(Seen.of(3), 270);
}

TEST(ClocksTest, EveryRunMeasuresAfreshSoAClockThatStoppedSinceFails)
{
	vb::HostBoard B;
	const qt::BoardTestRun First = run_clocks(B);
	EXPECT_EQ(First.verdict, 0);
	B.model<vb::ClockCounter>(kFirstId + 4).set_absent();
	Reads Seen;
	const qt::BoardTestRun Second = run_clocks(B, &Seen);
	Rows Want = kHealthy;
	Want[4] = Row{"   0.000000000", false};
	EXPECT_EQ(Second.console, report(Want));
	EXPECT_EQ(Second.verdict, 1);
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(Seen.of(i), 1) << "a clock in band is measured again on the next run: " << kNames[i];
	}
}

} // namespace
