// [run]: the run as a whole.
#include "section.h"

namespace vb::scenario {

void read_run(const Table &T, Scenario &S)
{
	if (auto V = T.get("max_time")) {
		const u64 Limit = V->positive_time();
		S.add_configure([Limit](BoardConfig &C) { C.max_ticks = Limit; });
	}
}

} // namespace vb::scenario
