// The push-button test on the virtual board: the automatic operator, no operator at all, and
// scripted presses for the mask and release rules of each step.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "buttons.h"
#include "devices/push_buttons.h"
#include "support/board_run.h"

namespace {

using vb::OperatorMode;
using vb::PushButtons;

constexpr u32 SW4 = PushButtons::SW4;
constexpr u32 SW5 = PushButtons::SW5;

// One scripted action: press (true) or release the buttons at a virtual time in seconds.
struct Act {
	double at;
	bool press;
	u32 buttons;
};

struct ButtonCase {
	const char *name;
	OperatorMode mode;
	std::vector<Act> script;
	std::array<bool, 3> ok; // the outcome of each step
	double min_s;           // how long the test takes, in virtual seconds
	double max_s;
};

void PrintTo(const ButtonCase &C, std::ostream *Os) { *Os << C.name; }

std::string console(const std::array<bool, 3> &Ok)
{
	const char *const Prompts[] = {"Press SW4 button", "Press SW5 button", "Press any button"};
	std::string Text = "Button press timeout = 50 secs\r\n";
	for (size_t i = 0; i < 3; ++i) {
		Text += std::string("\r\n\r\n") + Prompts[i] + "\r\n" + (Ok[i] ? "Read button OK\r\n" : "Button read timeout\r\n");
	}
	return Text + "\r\n";
}

class ButtonsTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonsTest, GivesEveryPromptAndJudgesEachStep)
{
	const ButtonCase &C = GetParam();
	vb::HostBoard B(vb::BoardConfig{.operator_mode = C.mode});
	for (const Act &A : C.script) {
		const u64 At = vb::ticks_from_seconds(A.at);
		if (A.press) {
			B.operator_agent().press_at(At, A.buttons);
		} else {
			B.operator_agent().release_at(At, A.buttons);
		}
	}
	const qt::BoardTestRun Run = qt::run_board_test(B, buttons_test);
	ASSERT_TRUE(Run.returned) << Run.report.what;
	EXPECT_EQ(Run.console, console(C.ok));
	const bool AllOk = C.ok[0] && C.ok[1] && C.ok[2];
	EXPECT_EQ(Run.verdict, AllOk ? 0 : 1);
	EXPECT_GE(Run.seconds(), C.min_s);
	EXPECT_LE(Run.seconds(), C.max_s);
	// Both pins are inputs.
	EXPECT_EQ(B.model<vb::PushButtons>().direction(1), 0x3U);
}

INSTANTIATE_TEST_SUITE_P(
	Scenarios, ButtonsTest,
	::testing::Values(
		// Presses 0.5 s after each prompt, held 0.2 s.
		ButtonCase{"automatic_operator", OperatorMode::Automatic, {}, {true, true, true}, 2.1, 2.11},
		// Each wait runs its full 50 s.
		ButtonCase{"no_operator", OperatorMode::None, {}, {false, false, false}, 150.0, 150.01},
		// SW5 is no answer to the SW4 prompt.
		ButtonCase{"sw5_in_the_sw4_step", OperatorMode::None, {{1.0, true, SW5}, {1.2, false, SW5}},
			   {false, false, false}, 150.0, 150.01},
		// SW4 already held at the prompt is taken at once; the step ends with its release.
		ButtonCase{"held_at_the_prompt",
			   OperatorMode::None,
			   {{0.0, true, SW4}, {1.0, false, SW4}, {2.0, true, SW5}, {2.2, false, SW5}, {3.0, true, SW4},
			    {3.2, false, SW4}},
			   {true, true, true},
			   3.2,
			   3.21},
		// Either button answers the third prompt, and the step ends only when both are up.
		ButtonCase{"third_step_waits_for_both_up",
			   OperatorMode::None,
			   {{1.0, true, SW4}, {1.2, false, SW4}, {2.0, true, SW5}, {2.2, false, SW5}, {3.0, true, SW5},
			    {3.1, true, SW4}, {3.2, false, SW5}, {8.0, false, SW4}},
			   {true, true, true},
			   8.0,
			   8.01},
		// A button never let go: its release wait runs out, and the next steps still follow.
		ButtonCase{"never_released", OperatorMode::None, {{1.0, true, SW4}}, {false, false, false}, 151.0, 151.01}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
