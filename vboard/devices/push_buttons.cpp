/*
 * Merges the buttons each hand holds, takes out the dead ones, and passes a changed result to the
 * pins, the history and the two signals.
 */
#include "push_buttons.h"

#include "core/board.h"

namespace vb {

PushButtons::PushButtons(Board &Owner, const Place &At)
	: GpioBlock(Owner, At, 2), sw4_(Owner.signals().add("buttons.sw4", 1, 0, true)),
	  sw5_(Owner.signals().add("buttons.sw5", 1, 0, true))
{
}

void PushButtons::press(u32 Buttons, Hand H)
{
	held_[static_cast<size_t>(H)] |= Buttons & kAll;
	update();
}

void PushButtons::release(u32 Buttons, Hand H)
{
	held_[static_cast<size_t>(H)] &= ~Buttons;
	update();
}

void PushButtons::set_dead(u32 Buttons)
{
	// Replaces the earlier dead mask: a button left out works again, and reads pressed at once if
	// still held.
	dead_ = Buttons & kAll;
	update();
}

void PushButtons::update()
{
	u32 Now = 0;
	for (const u32 Held : held_) {
		Now |= Held;
	}
	Now &= ~dead_;
	if (Now != pressed()) {
		set_inputs(1, Now);
		history_.push_back(Change{board_.now(), Now});
		board_.signals().drive(sw4_, board_.now(), (Now & SW4) != 0 ? 1 : 0);
		board_.signals().drive(sw5_, board_.now(), (Now & SW5) != 0 ? 1 : 0);
	}
}

} // namespace vb
