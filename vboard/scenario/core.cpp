// [core]: the core the firmware runs on and its debug channel.
#include "section.h"

namespace vb::scenario {

void read_core(const Table &T, Scenario &S)
{
	if (auto V = T.get("debug_channel")) {
		const DccMode Mode = V->choice({"drained", "never-drained"}) == 0 ? DccMode::Drained : DccMode::NeverDrained;
		S.add_configure([Mode](BoardConfig &C) { C.dcc = Mode; });
	}
	if (auto V = T.get("affinity")) {
		const u32 Affinity = static_cast<u32>(V->integer(0, 0xFFFFFF));
		S.add_configure([Affinity](BoardConfig &C) { C.affinity = Affinity; });
	}
}

} // namespace vb::scenario
