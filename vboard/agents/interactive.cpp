/*
 * Turns key presses into button and switch changes made with Hand::Person, and renders the board's
 * state as rows for the bottom of a terminal. When the console stream does not itself reach that
 * terminal, PS UART bytes gather in pending_, and draw() scrolls them out through flush() before
 * it compares the new rows with those last shown.
 */
#include "agents/interactive.h"

#include <unistd.h>

#include "core/board.h"
#include "devices/dip_switch_block.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"
#include "devices/user_leds.h"

namespace vb {

bool operator_key(Board &B, char Key)
{
	if (Key == '4' || Key == '5') {
		const u32 Button = Key == '4' ? PushButtons::SW4 : PushButtons::SW5;
		PushButtons &Buttons = B.model<PushButtons>();
		// The toggle looks at the person's own hold, not at pressed(), so a press by another hand
		// does not turn this key into a release.
		if ((Buttons.held(Hand::Person) & Button) != 0) {
			Buttons.release(Button, Hand::Person);
		} else {
			Buttons.press(Button, Hand::Person);
		}
		return true;
	}
	if (Key >= '0' && Key < static_cast<char>('0' + DipSwitches::kSwitches)) {
		const unsigned Switch = static_cast<unsigned>(Key - '0');
		DipSwitches &Switches = B.model<DipSwitches>();
		// With the person's bits at 0101, key '2' finds bit 2 set and passes false; key '1' finds
		// bit 1 clear and passes true.
		Switches.set(Switch, ((Switches.held(Hand::Person) >> Switch) & 1U) == 0, Hand::Person);
		return true;
	}
	return false;
}

std::string board_status(Board &B)
{
	std::string Text = "LEDs";
	const u32 Lit = B.model<UserLeds>().lit();
	for (unsigned Led = 0; Led < UserLeds::kLeds; ++Led) {
		Text += " " + std::to_string(Led) + (((Lit >> Led) & 1U) != 0 ? "[*]" : "[ ]");
	}
	const u32 Pressed = B.model<PushButtons>().pressed();
	Text += std::string("  SW4 ") + ((Pressed & PushButtons::SW4) != 0 ? "down" : "up");
	Text += std::string("  SW5 ") + ((Pressed & PushButtons::SW5) != 0 ? "down" : "up");
	Text += "  DIP";
	const u32 Positions = B.model<DipSwitches>().positions();
	for (unsigned Switch = 0; Switch < DipSwitches::kSwitches; ++Switch) {
		Text += " " + std::to_string(Switch) + (((Positions >> Switch) & 1U) != 0 ? ":on" : ":off");
	}
	return Text;
}

InteractiveOperator::InteractiveOperator(Board &B, Terminal &T, std::FILE *Console)
	: board_(B), term_(T), console_(Console), copy_(Console == nullptr || !T.shows(::fileno(Console)))
{
	// The listener captures this, so the object must outlive the UART's delivery of bytes.
	if (copy_) {
		board_.model<PsUart>().listen([this](u8 Byte, u64) { pending_.push_back(static_cast<char>(Byte)); });
	}
}

void InteractiveOperator::flush()
{
	if (console_ != nullptr) {
		std::fflush(console_);
	}
	if (!pending_.empty()) {
		term_.scroll(pending_);
		pending_.clear();
	}
}

Terminal::Status status_rows(Board &B, const std::string &Activity, u64 At)
{
	char Time[32];
	std::snprintf(Time, sizeof Time, "  %.1f s", seconds(At));
	return {(Activity.empty() ? std::string("no batch yet") : Activity) + Time, board_status(B), kOperatorKeys};
}

void InteractiveOperator::draw(u64 At)
{
	flush();
	const Terminal::Status Rows = status_rows(board_, activity_, At);
	// The time has one decimal, so draws that round to the same tenth of a second redraw only if
	// the activity or the board changed.
	if (Rows != shown_) {
		term_.status(Rows);
		shown_ = Rows;
	}
}

} // namespace vb
