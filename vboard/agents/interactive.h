// The interactive operator: a person at a terminal presses the push-buttons and turns the DIP
// switches with keys, and the bottom of the screen shows the LEDs, the buttons and the
// switches as they are. The command line reads the keys and paces virtual time to the wall
// clock (cli/realtime.h); this is the key map and the display.
#pragma once

#include <cstdio>
#include <string>

#include "agents/terminal.h"
#include "core/timing.h"

namespace vb {

class Board;

// What the keys do.
inline constexpr const char *kOperatorKeys = "keys: 4 SW4, 5 SW5 (press / let go), 0-3 DIP switch on / off, Ctrl-C quits";
// The widest a status row may be: one column short of an 80-column terminal.
inline constexpr size_t kStatusWidth = 79;

// A key acts on the board at once: 4 and 5 press SW4 or SW5, or let it go when it is
// pressed; 0 to 3 turn that DIP switch over. False for any other key (it does nothing).
bool operator_key(Board &B, char Key);
// The LEDs, the buttons and the switches as the display shows them:
// "LEDs 0[*] 1[ ] 2[ ] 3[ ]  SW4 down  SW5 up  DIP 0:on 1:off 2:off 3:off".
std::string board_status(Board &B);
// The display's rows at virtual time At: what the runner does (Activity) and the time, the
// board's status, the keys. None is wider than kStatusWidth.
Terminal::Status status_rows(Board &B, const std::string &Activity, u64 At);

class InteractiveOperator {
public:
	// Console: where the console text goes (null: not to a stream, but to a port); it is
	// flushed before each redraw, and copied to the terminal when it does not write there
	// itself.
	InteractiveOperator(Board &B, Terminal &T, std::FILE *Console);
	InteractiveOperator(const InteractiveOperator &) = delete;
	InteractiveOperator &operator=(const InteractiveOperator &) = delete;

	// What the runner is doing, for the display ("batch 1, request ...: Buttons (8 of 9)").
	void set_activity(std::string Text) { activity_ = std::move(Text); }
	// Shows what is left of the console text (at the end of the run).
	void flush();
	// Brings the display up to date at virtual time At.
	void draw(u64 At);

private:

	Board &board_;
	Terminal &term_;
	std::FILE *console_;
	bool copy_;           // the console text goes elsewhere: copy it to the terminal
	std::string pending_; // console text not yet copied
	std::string activity_;
	Terminal::Status shown_;
};

} // namespace vb
