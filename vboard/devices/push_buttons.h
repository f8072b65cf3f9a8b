// The two user push-buttons SW4 and SW5 (GPIO block 19): a pin reads 1 while its button is
// pressed. Presses come from the back door (the operator, a scenario or a test), each by a
// hand: a button is down while any hand holds it, unless it is dead. Each button is a signal
// (buttons.sw4, buttons.sw5, 1 while its pin reads pressed).
#pragma once

#include <array>
#include <vector>

#include "gpio_block.h"
#include "hand.h"
#include "core/signals.h"

namespace vb {

class PushButtons : public GpioBlock {
public:
	static constexpr u32 SW4 = 0x1;
	static constexpr u32 SW5 = 0x2;
	static constexpr u32 kAll = SW4 | SW5;

	struct Change {
		u64 at;
		u32 pressed;
		bool operator==(const Change &) const = default;
	};

	PushButtons(Board &Owner, const Place &At);

	// Back door. Buttons is a mask of SW4 and SW5; a hand lets go only of its own presses.
	// What the pins read: the buttons held, less the dead ones.
	u32 pressed() const { return inputs(1); }
	u32 held(Hand H) const { return held_[static_cast<size_t>(H)]; }
	void press(u32 Buttons, Hand H = Hand::Script);
	void release(u32 Buttons, Hand H = Hand::Script);
	// Fault: the Buttons whose contacts never close, so their pins never read pressed.
	void set_dead(u32 Buttons);
	// Every change of the pressed buttons, with its virtual time.
	const std::vector<Change> &history() const { return history_; }
	Signals::Id signal(u32 Button) const { return Button == SW5 ? sw5_ : sw4_; }

private:
	void update();

	std::array<u32, kHands> held_{};
	u32 dead_ = 0;
	std::vector<Change> history_;
	Signals::Id sw4_;
	Signals::Id sw5_;
};

} // namespace vb
