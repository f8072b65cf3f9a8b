// [buttons]: the two user push-buttons, and buttons that never read pressed.
#include "section.h"

#include "devices/push_buttons.h"

namespace vb::scenario {

void read_buttons(const Table &T, Scenario &S)
{
	if (auto V = T.get("dead")) {
		// Bit 0 is SW4, bit 1 SW5, as in the block's data register.
		const u32 Dead = V->choices_mask({"SW4", "SW5"});
		S.add_setup([Dead](Board &B) { B.model<PushButtons>().set_dead(Dead); });
	}
}

} // namespace vb::scenario
