// [system_counter]: the Arm system counter behind the generic timer.
#include "section.h"

namespace vb::scenario {

void read_system_counter(const Table &T, Scenario &S)
{
	if (auto V = T.get("running")) {
		const bool Running = V->boolean();
		S.add_configure([Running](BoardConfig &C) { C.counter_running = Running; });
	}
}

} // namespace vb::scenario
