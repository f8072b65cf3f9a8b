// [rtc]: the real-time clock as the firmware finds it, and its faults.
#include "section.h"

#include "devices/rtc.h"

namespace vb::scenario {

namespace {

// The clock counts seconds from midnight of 31 December 1999 (86400 is 1 January 2000).
constexpr CivilDate kRtcEpoch{1999, 12, 31};

} // namespace

void read_rtc(const Table &T, Scenario &S)
{
	if (auto V = T.get("time")) {
		const u32 Seconds = static_cast<u32>(V->seconds_since(kRtcEpoch, 0xFFFFFFFFU));
		S.add_setup([Seconds](Board &B) { B.model<Rtc>().set_current_time(Seconds); });
	}
	if (auto V = T.get("last_set")) {
		const u32 Seconds = static_cast<u32>(V->seconds_since(kRtcEpoch, 0xFFFFFFFFU));
		S.add_setup([Seconds](Board &B) { B.model<Rtc>().set_last_set_time(Seconds); });
	}
	if (auto V = T.get("ticking")) {
		const bool Dead = !V->boolean();
		S.add_setup([Dead](Board &B) { B.model<Rtc>().set_seconds_flag_never_rises(Dead); });
	}
	if (auto V = T.get("safety_check_stuck_bits")) {
		const u32 Bits = static_cast<u32>(V->integer(0, 0xFFFFFFFFU));
		S.add_setup([Bits](Board &B) { B.model<Rtc>().set_safety_check_stuck_bits(Bits); });
	}
}

} // namespace vb::scenario
