// [[request]]: the system controller's requests, in the order it writes them.
#include "section.h"

namespace vb::scenario {

void read_requests(const std::vector<Table> &Entries, Scenario &S)
{
	std::vector<PlannedRequest> Plan;
	u64 Previous = 0;
	for (const Table &T : Entries) {
		const u32 Mask = static_cast<u32>(T.need("mask").integer(0, 0xFFFFFFFF));
		u64 At = kNever;
		if (auto V = T.get("at")) {
			At = V->time();
			if (At < Previous) {
				V->fail("comes before the time of an earlier request: list timed requests in time order");
			}
			Previous = At;
		}
		Plan.emplace_back(Mask, At);
	}
	S.add_configure([Plan](BoardConfig &C) { C.requests = Plan; });
}

} // namespace vb::scenario
