// Virtual time paced to host time, and the keys of the parties outside: the pace of each
// slice, a fresh start after the board stood still (a restart, a SIGCONT), and keys that turn
// over the same button twice in one slice.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "cli/interruptions.h"
#include "cli/outside.h"
#include "cli/realtime.h"
#include "core/board.h"
#include "host_board.h"
#include "devices/dip_switch_block.h"
#include "devices/push_buttons.h"

namespace {

using Board = vb::HostBoard;
using vb::Pacer;
using Clock = Pacer::Clock;
using namespace std::chrono_literals;

TEST(Pacer, VirtualTimeIsDueAtItsRateAfterTheOrigin)
{
	const Clock::time_point Start{};
	const u64 Origin = vb::ticks_from_seconds(3);
	EXPECT_EQ(vb::due_at(Origin, Origin, Start, 1), Start);
	EXPECT_EQ(vb::due_at(Origin + vb::kTicksPerSecond, Origin, Start, 1), Start + 1s);
	EXPECT_EQ(vb::due_at(Origin + vb::kTicksPerSecond, Origin, Start, 10), Start + 100ms);
	EXPECT_EQ(vb::due_at(Origin + vb::kTicksPerSecond / 2, Origin, Start, 0.5), Start + 1s);
	// A limit of a billion seconds at the slowest rate stays within the clock's range.
	EXPECT_GT(vb::due_at(vb::ticks_from_seconds(1e9), 0, Start, 0.001), Start + 24h);
}

struct Slice {
	u64 at;
	Clock::time_point until;
	Clock::time_point now;
};

double ns(Clock::duration D) { return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(D).count()); }

// Runs the board's events for Seconds of virtual time, each slice recorded.
void run_for(Board &B, double Seconds) { B.advance_to(B.now() + vb::ticks_from_seconds(Seconds)); }

TEST(Pacer, SlicesArePacedAndStartAfreshAfterTheBoardStoodStill)
{
	Board B;
	std::vector<Slice> Slices;
	Pacer Pace(B, 100, [&](u64 At, Clock::time_point Until) { Slices.push_back({At, Until, Clock::now()}); });
	run_for(B, 0.1);
	ASSERT_EQ(Slices.size(), 11U); // at 0, 10 ms, ..., 100 ms
	for (size_t i = 1; i < Slices.size(); ++i) {
		EXPECT_EQ(Slices[i].at - Slices[i - 1].at, Pacer::kSlice);
		// 10 ms of virtual time (to the tick) at 100 times the wall clock's pace: 100 us of
		// host time.
		EXPECT_NEAR(ns(Slices[i].until - Slices[i - 1].until), 100'000, 1) << i;
	}
	for (const auto &Stood : {+[](Pacer &P) { P.restart(); }, +[](Pacer &) { static_cast<void>(raise(SIGCONT)); }}) {
		std::this_thread::sleep_for(20ms);
		Stood(Pace);
		Slices.clear();
		const Clock::time_point Before = Clock::now();
		run_for(B, 0.02);
		ASSERT_EQ(Slices.size(), 2U);
		// Not due 100 us after the slice before the wait, long past, which the run would
		// race to make up: the pace starts again at the first slice after it.
		EXPECT_GE(Slices[0].until, Before);
		EXPECT_NEAR(ns(Slices[1].until - Slices[0].until), 100'000, 1);
	}
}

TEST(Pacer, UnpacedSlicesAreDueAtOnce)
{
	Board B;
	std::vector<Slice> Slices;
	Pacer Pace(B, 0, [&](u64 At, Clock::time_point Until) { Slices.push_back({At, Until, Clock::now()}); });
	EXPECT_FALSE(Pace.paced());
	run_for(B, 1);
	ASSERT_EQ(Slices.size(), 101U);
	for (const Slice &S : Slices) {
		EXPECT_LE(S.until, S.now);
	}
}

// Keys act at once, but a key that turns over what an earlier key of the same slice turned
// waits for the next slice: a press and its release sent together make a press.
TEST(Outside, KeysThatTurnTheSameThingTwiceWaitForTheNextSlice)
{
	Board B(vb::BoardConfig{.operator_mode = vb::OperatorMode::None});
	vb::Outside Parties(B, nullptr, {});
	struct Step {
		const char *keys; // sent in this slice
		u32 pressed;      // after it
		u32 switches;
	};
	const Step Steps[] = {
		{"44", vb::PushButtons::SW4, 0x0},                     // pressed, the release kept
		{"", 0x0, 0x0},                                        // released
		{"45x0", vb::PushButtons::SW4 | vb::PushButtons::SW5, 0x1}, // others act in one slice
		{"0000", vb::PushButtons::SW4 | vb::PushButtons::SW5, 0x0},
		{"", vb::PushButtons::SW4 | vb::PushButtons::SW5, 0x1},
		{"", vb::PushButtons::SW4 | vb::PushButtons::SW5, 0x0},
		{"", vb::PushButtons::SW4 | vb::PushButtons::SW5, 0x1},
	};
	for (const Step &S : Steps) {
		Parties.serve(Clock::now()); // a new slice: what the last one kept acts
		Parties.act(S.keys);
		EXPECT_EQ(B.model<vb::PushButtons>().pressed(), S.pressed) << S.keys;
		EXPECT_EQ(B.model<vb::DipSwitches>().positions(), S.switches) << S.keys;
	}
	// A flood of keys keeps a few for the slices to come, not all of them.
	const size_t Before = B.model<vb::PushButtons>().history().size();
	Parties.act(std::string(1'000'000, '5'));
	for (int Slice = 0; Slice < 100; ++Slice) {
		Parties.serve(Clock::now());
	}
	EXPECT_EQ(B.model<vb::PushButtons>().history().size() - Before, 64U);
}

// A signal that came after the run last asked, and before the parties' wait began, ends that
// wait at once: the wait lets the signals in only while it waits, and looks first. (A wait
// that missed it would last the hour.)
TEST(Outside, ASignalBeforeTheWaitEndsItAtOnce)
{
	Board B(vb::BoardConfig{.operator_mode = vb::OperatorMode::None});
	vb::Outside Parties(B, nullptr, {});
	{
		const vb::Interruptions Signals;
		ASSERT_EQ(::raise(SIGTERM), 0);
		ASSERT_EQ(vb::Interruptions::caught(), SIGTERM);
		Parties.serve(Clock::now() + 1h);
	}
	const vb::Interruptions Reset; // the signal noted stays with this test
}

} // namespace
