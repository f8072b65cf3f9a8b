// [[clock]]: the clocks behind the programmable logic's frequency counters. Each entry sets
// one clock, from power-up or from a virtual time on.
#include <string>

#include "section.h"

#include "devices/clock_counter.h"
#include "core/machine.h"

namespace vb::scenario {

namespace {

// The counters' clock names, by counter number.
const std::vector<const char *> &clock_names()
{
	static const std::vector<const char *> Names = [] {
		std::vector<const char *> List;
		const std::string Prefix = "clock counter ";
		for (const Place &P : places_of<ClockCounter>()) {
			List.push_back(P.name + Prefix.size());
		}
		return List;
	}();
	return Names;
}

// The highest frequency a 32-bit count can show, in whole MHz.
constexpr double kMaxMhz = 409599;
static_assert(kMaxMhz * ClockCounter::kCountsPerMhz <= 4294967295.0);

} // namespace

void read_clocks(const std::vector<Table> &Entries, Scenario &S)
{
	std::vector<u64> Latest(clock_names().size(), kNever); // time of each clock's last entry
	for (const Table &T : Entries) {
		const Value Name = T.need("name");
		const unsigned Id = static_cast<unsigned>(Name.choice(clock_names()));

		const auto Mhz = T.get("mhz");
		const auto Count = T.get("count");
		const auto Absent = T.get("absent");
		if ((Mhz ? 1 : 0) + (Count ? 1 : 0) + (Absent ? 1 : 0) != 1) {
			T.fail("give exactly one of mhz, count and absent");
		}
		u32 Counts = 0;
		if (Mhz) {
			Counts = ClockCounter::count_for(Mhz->number(0, kMaxMhz));
		} else if (Count) {
			Counts = static_cast<u32>(Count->integer(0, 0xFFFFFFFFU));
		} else if (!Absent->boolean()) {
			Absent->fail("only true is meaningful: give mhz or count for a clock that runs");
		}

		const auto AtValue = T.get("at");
		const u64 At = AtValue ? AtValue->time() : 0;
		if (Latest[Id] != kNever && At <= Latest[Id]) {
			const std::string What = std::string("comes no later than the entry before it for ") + clock_names()[Id] +
						 ": list a clock's changes in time order, the one from power-up (no at) first";
			AtValue ? AtValue->fail(What) : T.fail(What);
		}
		Latest[Id] = At;
		if (At == 0) {
			S.add_setup([Id, Counts](Board &B) { B.model<ClockCounter>(Id).set_count(Counts); });
		} else {
			S.add_setup([Id, Counts, At](Board &B) { B.model<ClockCounter>(Id).change_count_at(At, Counts); });
		}
	}
}

} // namespace vb::scenario
