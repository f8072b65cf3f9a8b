// The operator: the automatic one answers the console's prompts, on time; none touches
// nothing; scripted actions happen at their times in either mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "devices/dip_switch_block.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "agents/interactive.h"
#include "sleep.h"

namespace {

using Board = vb::HostBoard;
using vb::Operator;
using vb::OperatorMode;
using vb::PushButtons;

struct PromptCase {
	const char *name;
	std::string text; // printed by the firmware
	u32 button;       // the one the operator presses, 0 for none
};

void PrintTo(const PromptCase &C, std::ostream *Os) { *Os << C.name; }

class OperatorPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(OperatorPrompt, PressesTheAskedButtonShortlyAfterThePromptAndLetsGo)
{
	const PromptCase &C = GetParam();
	for (const OperatorMode Mode : {OperatorMode::Automatic, OperatorMode::None}) {
		Board B(vb::BoardConfig{.operator_mode = Mode});
		u64 LineEnd = 0; // when the firmware wrote the prompt's line feed
		B.model<vb::PsUart>().listen([&](u8 Byte, u64 At) {
			if (Byte == '\n') {
				LineEnd = At;
			}
		});
		hal_printf("%s", C.text.c_str());
		usleep(2000000UL);
		const auto &History = B.model<vb::PushButtons>().history();
		if (Mode == OperatorMode::None || C.button == 0) {
			EXPECT_TRUE(History.empty());
			continue;
		}
		ASSERT_EQ(History.size(), 2U);
		EXPECT_EQ(History[0], (PushButtons::Change{LineEnd + Operator::kReaction, C.button}));
		EXPECT_EQ(History[1], (PushButtons::Change{LineEnd + Operator::kReaction + Operator::kHold, 0}));
	}
}

INSTANTIATE_TEST_SUITE_P(
	Prompts, OperatorPrompt,
	::testing::Values(PromptCase{"sw4", "\r\n\r\nPress SW4 button\r\n", PushButtons::SW4},
			  PromptCase{"sw5", "\r\n\r\nPress SW5 button\r\n", PushButtons::SW5},
			  PromptCase{"any", "\r\n\r\nPress any button\r\n", PushButtons::SW4},
			  PromptCase{"not_a_prompt", "Press SW4 button later\r\n", 0},
			  PromptCase{"unfinished_line", "Press SW5 button", 0},
			  // Lines far longer than any prompt: the next line is heard afresh, and a prompt
			  // with more after it is still no prompt.
			  PromptCase{"after_a_long_line", std::string(600, '.') + "\r\nPress SW5 button\r\n", PushButtons::SW5},
			  PromptCase{"prompt_then_a_long_tail", "Press SW4 button" + std::string(600, ' ') + "\r\n", 0}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(OperatorAgent, TurnsTheDipSwitchesOnOneByOneThenOffAfterTheAnnouncement)
{
	Board B;
	u64 Heard = 0; // when the firmware wrote the announcement's line feed
	B.model<vb::PsUart>().listen([&](u8 Byte, u64 At) { Heard = Byte == '\n' ? At : Heard; });
	hal_printf("\r\n\rDIP switches read timeout = 50 secs\r\n");
	usleep(10000000UL);
	const auto &History = B.model<vb::DipSwitches>().history();
	const std::vector<u32> Want = {0x1, 0x3, 0x7, 0xF, 0xE, 0xC, 0x8, 0x0};
	ASSERT_EQ(History.size(), Want.size());
	for (size_t i = 0; i < Want.size(); ++i) {
		EXPECT_EQ(History[i].positions, Want[i]) << "change " << i;
		const u64 Step = i < 4 ? i : i + 1; // a pause of one step with all four on
		EXPECT_EQ(History[i].at, Heard + Operator::kReaction + Step * Operator::kSwitchStep) << "change " << i;
	}
}

TEST(OperatorAgent, ScriptedActionsHappenAtTheirTimesWithNoOperatorToo)
{
	Board B(vb::BoardConfig{.operator_mode = OperatorMode::None});
	B.operator_agent().press_at(1000, PushButtons::SW5);
	B.operator_agent().set_switch_at(1500, 2, true);
	B.operator_agent().release_at(2000, PushButtons::SW5);
	usleep(100UL);
	EXPECT_EQ(B.model<vb::PushButtons>().history(), (std::vector<PushButtons::Change>{{1000, PushButtons::SW5}, {2000, 0}}));
	EXPECT_EQ(B.model<vb::DipSwitches>().history(), (std::vector<vb::DipSwitches::Change>{{1500, 0x4}}));
}

// A button is down, and a switch on, while any hand holds it: the operator letting go of its
// press frees nothing the script holds, and the script's release leaves the person's press.
TEST(OperatorAgent, EachHandLetsGoOnlyOfItsOwnHold)
{
	Board B(vb::BoardConfig{.operator_mode = OperatorMode::None});
	PushButtons &Buttons = B.model<vb::PushButtons>();
	Buttons.press(PushButtons::SW4);
	Buttons.press(PushButtons::SW4 | PushButtons::SW5, vb::Hand::Operator);
	Buttons.release(PushButtons::SW4 | PushButtons::SW5, vb::Hand::Operator);
	EXPECT_EQ(Buttons.pressed(), PushButtons::SW4);
	Buttons.press(PushButtons::SW4, vb::Hand::Person);
	Buttons.release(PushButtons::SW4);
	EXPECT_EQ(Buttons.pressed(), PushButtons::SW4);
	Buttons.release(PushButtons::SW4, vb::Hand::Person);
	EXPECT_EQ(Buttons.pressed(), 0U);
	EXPECT_EQ(Buttons.history(), (std::vector<PushButtons::Change>{{0, PushButtons::SW4},
								      {0, PushButtons::SW4 | PushButtons::SW5},
								      {0, PushButtons::SW4},
								      {0, 0}}));

	vb::DipSwitches &Switches = B.model<vb::DipSwitches>();
	Switches.set(2, true);
	for (unsigned Switch = 0; Switch < 4; ++Switch) {
		Switches.set(Switch, true, vb::Hand::Operator);
	}
	for (unsigned Switch = 0; Switch < 4; ++Switch) {
		Switches.set(Switch, false, vb::Hand::Operator);
	}
	EXPECT_EQ(Switches.positions(), 0x4U);
	Switches.set(2, false);
	EXPECT_EQ(Switches.positions(), 0x0U);
}

// The interactive operator's keys act at once and the status row shows the board as it is.
TEST(InteractiveOperator, KeysToggleButtonsAndSwitchesAndTheStatusRowShowsThem)
{
	Board B(vb::BoardConfig{.operator_mode = OperatorMode::Interactive});
	EXPECT_EQ(vb::board_status(B), "LEDs 0[ ] 1[ ] 2[ ] 3[ ]  SW4 up  SW5 up  DIP 0:off 1:off 2:off 3:off");
	struct Step {
		char key;
		bool acts;
		u32 pressed;
		u32 switches;
	};
	const Step Steps[] = {
		{'4', true, PushButtons::SW4, 0x0},
		{'5', true, PushButtons::SW4 | PushButtons::SW5, 0x0},
		{'4', true, PushButtons::SW5, 0x0},
		{'3', true, PushButtons::SW5, 0x8},
		{'0', true, PushButtons::SW5, 0x9},
		{'3', true, PushButtons::SW5, 0x1},
		{'6', false, PushButtons::SW5, 0x1},
		{'q', false, PushButtons::SW5, 0x1},
		{'5', true, 0x0, 0x1},
	};
	for (const Step &S : Steps) {
		EXPECT_EQ(vb::operator_key(B, S.key), S.acts) << S.key;
		EXPECT_EQ(B.model<vb::PushButtons>().pressed(), S.pressed) << S.key;
		EXPECT_EQ(B.model<vb::DipSwitches>().positions(), S.switches) << S.key;
	}
	B.operator_agent().press_at(B.now(), PushButtons::SW5);
	Hal_Out32(0xA4130004, 0x0); // the LEDs are outputs
	Hal_Out32(0xA4130000, 0x9);
	EXPECT_EQ(vb::board_status(B), "LEDs 0[*] 1[ ] 2[ ] 3[*]  SW4 up  SW5 down  DIP 0:on 1:off 2:off 3:off");
	// The person answers the prompts, not the automatic operator.
	const size_t Changes = B.model<vb::PushButtons>().history().size();
	hal_printf("\r\n\r\nPress SW4 button\r\n");
	usleep(2000000UL);
	EXPECT_EQ(B.model<vb::PushButtons>().history().size(), Changes);
}

// The display's rows on an 80-column terminal, at their widest: what runs first, the keys last.
TEST(InteractiveOperator, StatusRowsFitEightyColumns)
{
	Board B(vb::BoardConfig{.operator_mode = OperatorMode::Interactive});
	B.model<vb::PushButtons>().press(PushButtons::SW4 | PushButtons::SW5);
	const std::string Widest = "batch 999, request 0x000001FF: DIP Switches (9 of 9)";
	const vb::Terminal::Status Rows = vb::status_rows(B, Widest, vb::ticks_from_seconds(1e9));
	EXPECT_EQ(Rows[0], Widest + "  1000000000.0 s");
	EXPECT_EQ(Rows[1], "LEDs 0[ ] 1[ ] 2[ ] 3[ ]  SW4 down  SW5 down  DIP 0:off 1:off 2:off 3:off");
	EXPECT_EQ(Rows[2], vb::kOperatorKeys);
	for (const std::string &Row : Rows) {
		EXPECT_LE(Row.size(), vb::kStatusWidth) << Row;
	}
	EXPECT_EQ(vb::status_rows(B, "", 0)[0], "no batch yet  0.0 s");
}

} // namespace
