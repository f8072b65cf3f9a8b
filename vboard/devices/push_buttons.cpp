#include "push_buttons.h"

#include "board.h"

namespace vb {

PushButtons::PushButtons(Board &Owner) : GpioBlock(Owner, kId, 2) {}

void PushButtons::set_pressed(u32 Buttons)
{
	const u32 Now = Buttons & kAll;
	if (Now != pressed()) {
		set_inputs(1, Now);
		history_.push_back(Change{board_.now(), Now});
	}
}

} // namespace vb
