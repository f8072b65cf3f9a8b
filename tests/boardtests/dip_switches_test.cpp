// The DIP switch test on the virtual board: both phases with and without an operator, the
// time-outs, whole-byte comparisons and the LED blinker's periods.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/dip_switch_block.h"
#include "devices/user_leds.h"
#include "dip_switches.h"
#include "support/board_run.h"

namespace {

using vb::OperatorMode;

constexpr u64 kDipData = 0xA4120000;
constexpr u64 kLedData = 0xA4130000;
const std::string kAnnounce = "\r\n\rDIP switches read timeout = 50 secs\r\n";
const std::string kTimeout = "DIP Switch read timeout\r\n";

// The passes of the test as the bus saw them: each switch read, and each LED write with the
// running pass count (Counter) it was made in.
struct Passes {
	std::vector<u32> reads;
	struct LedWrite {
		u32 pass;
		u32 value;
	};
	std::vector<LedWrite> led_writes;
};

struct DipRun {
	qt::BoardTestRun run;
	Passes passes;
};

// Switches: positions at the start; Script: (seconds, switch, on) actions.
struct Turn {
	double at;
	unsigned sw;
	bool on;
};

DipRun run_dip(OperatorMode Mode, u32 Switches = 0, const std::vector<Turn> &Script = {})
{
	vb::HostBoard B(vb::BoardConfig{.operator_mode = Mode});
	B.model<vb::DipSwitches>().set_positions(Switches);
	for (const Turn &T : Script) {
		B.operator_agent().set_switch_at(vb::ticks_from_seconds(T.at), T.sw, T.on);
	}
	DipRun R;
	B.tracer = [&R](const vb::AccessRecord &A) {
		if (A.addr == kDipData && !A.write) {
			R.passes.reads.push_back(static_cast<u32>(A.value));
		} else if (A.addr == kLedData && A.write) {
			R.passes.led_writes.push_back({static_cast<u32>(R.passes.reads.size() + 1), static_cast<u32>(A.value)});
		}
	};
	R.run = qt::run_board_test(B, dip_switches_test);
	EXPECT_TRUE(R.run.returned) << R.run.report.what;
	EXPECT_EQ(B.model<vb::UserLeds>().lit(), 0U) << "the LEDs end dark";
	EXPECT_EQ(B.model<vb::DipSwitches>().direction(1), 1U);
	return R;
}

// The passes in which the blinker wrote, leaving out the closing write of 0.
std::vector<u32> blink_passes(const Passes &P)
{
	std::vector<u32> Passes;
	for (size_t i = 0; i + 1 < P.led_writes.size(); ++i) {
		Passes.push_back(P.led_writes[i].pass);
	}
	return Passes;
}

std::vector<u32> multiples(u32 Step, u32 From, u32 To)
{
	std::vector<u32> Out;
	for (u32 N = (From + Step - 1) / Step * Step; N <= To; N += Step) {
		Out.push_back(N);
	}
	return Out;
}

TEST(DipSwitchesTest, AutomaticOperatorTurnsAllOnThenAllOffAndPasses)
{
	const DipRun R = run_dip(OperatorMode::Automatic);
	EXPECT_EQ(R.run.console, kAnnounce);
	EXPECT_EQ(R.run.verdict, 0);
	ASSERT_FALSE(R.passes.led_writes.empty());
	EXPECT_EQ(R.passes.led_writes.front().value, 0xFU) << "the blinker's first write lights all four";
	EXPECT_EQ(R.passes.reads.back(), 0U);
	EXPECT_LT(R.run.seconds(), 10.0);
}

TEST(DipSwitchesTest, NoOperatorTimesOutInPhaseOneAndPhaseTwoEndsAtOnce)
{
	const DipRun R = run_dip(OperatorMode::None);
	EXPECT_EQ(R.run.console, kAnnounce + kTimeout);
	EXPECT_EQ(R.run.verdict, 1);
	// 5000 reads in phase 1, then phase 2 reads 0 at once.
	EXPECT_EQ(R.passes.reads.size(), 5001U);
	// Slow blinking throughout: every 100 passes, 0xF first, then alternating; then dark.
	EXPECT_EQ(blink_passes(R.passes), multiples(100, 1, 5001));
	for (size_t i = 0; i + 1 < R.passes.led_writes.size(); ++i) {
		EXPECT_EQ(R.passes.led_writes[i].value, (i % 2 == 0) ? 0xFU : 0x0U) << "blink " << i;
	}
	EXPECT_EQ(R.passes.led_writes.back().value, 0U);
	// Each pass pauses 10 ms.
	EXPECT_GE(R.run.seconds(), 50.01);
	EXPECT_LT(R.run.seconds(), 50.02);
}

struct DipCase {
	const char *name;
	u32 start;
	std::vector<Turn> script;
	std::string console; // after the announcement
	int verdict;
	size_t phase1_reads; // 0: not checked
	size_t phase2_reads;
};

void PrintTo(const DipCase &C, std::ostream *Os) { *Os << C.name; }

class DipScenario : public ::testing::TestWithParam<DipCase> {};

TEST_P(DipScenario, EndsEachPhaseOnItsWholeByteOrAfter5000Reads)
{
	const DipCase &C = GetParam();
	const DipRun R = run_dip(OperatorMode::None, C.start, C.script);
	EXPECT_EQ(R.run.console, kAnnounce + C.console);
	EXPECT_EQ(R.run.verdict, C.verdict);
	// Phase 1 ends with the first read of 15, or after 5000 reads.
	const std::vector<u32> &Reads = R.passes.reads;
	const auto Limit = Reads.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Reads.size(), 5000));
	const auto AllOn = std::find(Reads.begin(), Limit, 0xFU);
	const size_t Phase1 = static_cast<size_t>(AllOn - Reads.begin()) + (AllOn != Limit ? 1 : 0);
	if (C.phase1_reads != 0) {
		EXPECT_EQ(Phase1, C.phase1_reads);
	}
	EXPECT_EQ(Reads.size() - Phase1, C.phase2_reads);
}

const std::vector<Turn> kAllOffAtOneSecond = {{1.0, 0, false}, {1.0, 1, false}, {1.0, 2, false}, {1.0, 3, false}};
const std::vector<Turn> kOnOneByOne = {{1.0, 0, true}, {1.5, 1, true}, {2.0, 2, true}, {2.5, 3, true}};

INSTANTIATE_TEST_SUITE_P(
	Phases, DipScenario,
	::testing::Values(
		// Phase 1 ends after one read and one pause; phase 2 reads every 10 ms until the
		// switches go off at 1 s.
		DipCase{"already_on_then_off", 0xF, kAllOffAtOneSecond, "", 0, 1, 100},
		DipCase{"already_on_never_off", 0xF, {}, kTimeout, 1, 1, 5000},
		DipCase{"turned_on_never_off", 0x0, kOnOneByOne, kTimeout, 1, 0, 5000},
		// 15 and 0 are whole-byte values: a stray fifth bit is neither all on nor all off.
		DipCase{"stray_bit_is_neither", 0x1F, {}, kTimeout + kTimeout, 1, 5000, 5000}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(DipSwitchesTest, BlinkingTurnsFastFromThePassAfterASwitchIsSeen)
{
	// Switch 0 goes on at 1.5 s, the others later; all stay on, so phase 2 blinks slowly.
	const DipRun R = run_dip(OperatorMode::None, 0,
				 {{1.505, 0, true}, {2.0, 1, true}, {2.5, 2, true}, {3.0, 3, true}});
	const std::vector<u32> &Reads = R.passes.reads;
	u32 FirstSeen = 0; // the pass whose read first saw a switch on
	u32 AllOn = 0;     // the pass that ended phase 1
	for (u32 Pass = 1; Pass <= Reads.size(); ++Pass) {
		if (FirstSeen == 0 && Reads[Pass - 1] != 0) {
			FirstSeen = Pass;
		}
		if (AllOn == 0 && Reads[Pass - 1] == 0xF) {
			AllOn = Pass;
		}
	}
	ASSERT_GT(FirstSeen, 100U);
	ASSERT_GT(AllOn, FirstSeen);
	std::vector<u32> Want = multiples(100, 1, FirstSeen);
	const std::vector<u32> Fast = multiples(25, FirstSeen + 1, AllOn);
	Want.insert(Want.end(), Fast.begin(), Fast.end());
	// Phase 2 starts with the fast period left by phase 1 and reads all on in its first pass.
	const std::vector<u32> Phase2 = multiples(25, AllOn + 1, AllOn + 1);
	const std::vector<u32> Slow = multiples(100, AllOn + 2, static_cast<u32>(Reads.size()));
	Want.insert(Want.end(), Phase2.begin(), Phase2.end());
	Want.insert(Want.end(), Slow.begin(), Slow.end());
	EXPECT_EQ(blink_passes(R.passes), Want);
}

} // namespace
