/*
 * Queues button and switch actions on the board's scheduler, to act at their virtual times, and in
 * automatic mode derives them from the console text. heard() collects bytes into line_, a newline
 * hands the line to answer(), and a matching prompt queues its actions, counted from that
 * newline's time.
 */
#include "agents/operator.h"

#include "core/board.h"
#include "devices/dip_switch_block.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"

namespace vb {

Operator::Operator(Board &Owner) : board_(Owner) {}

void Operator::attach(OperatorMode Mode)
{
	mode_ = Mode;
	if (Mode == OperatorMode::Automatic) {
		board_.model<PsUart>().listen([this](u8 Byte, u64 At) { heard(Byte, At); });
	}
}

void Operator::press_at(u64 At, u32 Buttons, Hand H)
{
	board_.scheduler().at(At, [this, Buttons, H](u64) { board_.model<PushButtons>().press(Buttons, H); });
}

void Operator::release_at(u64 At, u32 Buttons, Hand H)
{
	board_.scheduler().at(At, [this, Buttons, H](u64) { board_.model<PushButtons>().release(Buttons, H); });
}

void Operator::set_switch_at(u64 At, unsigned Switch, bool On, Hand H)
{
	board_.scheduler().at(At, [this, Switch, On, H](u64) { board_.model<DipSwitches>().set(Switch, On, H); });
}

void Operator::heard(u8 Byte, u64 At)
{
	if (Byte == '\n') {
		// The view points into line_, which the next line overwrites, so answer() must not keep
		// it.
		answer(std::string_view(line_.data(), length_), At);
		length_ = 0;
	} else if (Byte != '\r' && length_ < kLineKept) {
		line_[length_++] = static_cast<char>(Byte);
	}
}

void Operator::answer(std::string_view Line, u64 At)
{
	// Button prompts must match the whole line, which works because heard() drops carriage
	// returns; the DIP prompt is matched by its start, since a value follows.
	if (Line == "Press SW4 button") {
		push_button(PushButtons::SW4, At);
	} else if (Line == "Press SW5 button") {
		push_button(PushButtons::SW5, At);
	} else if (Line == "Press any button") {
		push_button(PushButtons::SW4, At);
	} else if (Line.starts_with("DIP switches read timeout = ")) {
		turn_switches(At);
	}
}

void Operator::push_button(u32 Button, u64 At)
{
	press_at(At + kReaction, Button, Hand::Operator);
	release_at(At + kReaction + kHold, Button, Hand::Operator);
}

void Operator::turn_switches(u64 At)
{
	// On one by one, a pause with all four on, then off one by one.
	u64 When = At + kReaction;
	// For a prompt at 0 s the four switches go on at 0.5, 1.0, 1.5 and 2.0 s, and off at 3.0, 3.5,
	// 4.0 and 4.5 s.
	for (unsigned Switch = 0; Switch < DipSwitches::kSwitches; ++Switch, When += kSwitchStep) {
		set_switch_at(When, Switch, true, Hand::Operator);
	}
	When += kSwitchStep;
	for (unsigned Switch = 0; Switch < DipSwitches::kSwitches; ++Switch, When += kSwitchStep) {
		set_switch_at(When, Switch, false, Hand::Operator);
	}
}

} // namespace vb
