// [leds]: the four user LEDs, and LEDs stuck dark or lit.
#include "section.h"

#include "devices/user_leds.h"

namespace vb::scenario {

void read_leds(const Table &T, Scenario &S)
{
	const StuckParts Stuck = read_stuck_parts(T, "stuck_dark", "stuck_lit", "LED", UserLeds::kLeds);
	if (Stuck.first != 0 || Stuck.second != 0) {
		S.add_setup([Stuck](Board &B) { B.model<UserLeds>().set_stuck(Stuck.first, Stuck.second); });
	}
}

} // namespace vb::scenario
