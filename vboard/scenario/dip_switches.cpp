// [dip_switches]: the four-position DIP switch, and switches stuck off or on.
#include "section.h"

#include "devices/dip_switch_block.h"

namespace vb::scenario {

void read_dip_switch_block(const Table &T, Scenario &S)
{
	const StuckParts Stuck = read_stuck_parts(T, "stuck_off", "stuck_on", "DIP switch", DipSwitches::kSwitches);
	if (Stuck.first != 0 || Stuck.second != 0) {
		S.add_setup([Stuck](Board &B) { B.model<DipSwitches>().set_stuck(Stuck.first, Stuck.second); });
	}
}

} // namespace vb::scenario
