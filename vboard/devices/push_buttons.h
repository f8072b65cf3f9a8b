// The two user push-buttons SW4 and SW5 (GPIO block 19): a pin reads 1 while its button is
// pressed. Presses come from the back door (the operator, a scenario or a test). Each button
// is a signal (buttons.sw4, buttons.sw5, 1 while pressed).
#pragma once

#include <vector>

#include "gpio_block.h"
#include "core/signals.h"

namespace vb {

class PushButtons : public GpioBlock {
public:
	static constexpr unsigned kId = 19;
	static constexpr u32 SW4 = 0x1;
	static constexpr u32 SW5 = 0x2;
	static constexpr u32 kAll = SW4 | SW5;

	struct Change {
		u64 at;
		u32 pressed;
		bool operator==(const Change &) const = default;
	};

	explicit PushButtons(Board &Owner);

	// Back door. Buttons is a mask of SW4 and SW5.
	u32 pressed() const { return inputs(1); }
	void press(u32 Buttons) { set_pressed(pressed() | Buttons); }
	void release(u32 Buttons) { set_pressed(pressed() & ~Buttons); }
	void set_pressed(u32 Buttons);
	// Every change of the pressed buttons, with its virtual time.
	const std::vector<Change> &history() const { return history_; }
	Signals::Id signal(u32 Button) const { return Button == SW5 ? sw5_ : sw4_; }

private:
	std::vector<Change> history_;
	Signals::Id sw4_;
	Signals::Id sw5_;
};

} // namespace vb
