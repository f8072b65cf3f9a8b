#include "push_buttons.h"

#include "core/board.h"

namespace vb {

PushButtons::PushButtons(Board &Owner)
	: GpioBlock(Owner, kId, 2), sw4_(Owner.signals().add("buttons.sw4", 1, 0, true)),
	  sw5_(Owner.signals().add("buttons.sw5", 1, 0, true))
{
}

void PushButtons::set_pressed(u32 Buttons)
{
	const u32 Now = Buttons & kAll;
	if (Now != pressed()) {
		set_inputs(1, Now);
		history_.push_back(Change{board_.now(), Now});
		board_.signals().drive(sw4_, board_.now(), (Now & SW4) != 0 ? 1 : 0);
		board_.signals().drive(sw5_, board_.now(), (Now & SW5) != 0 ? 1 : 0);
	}
}

} // namespace vb
