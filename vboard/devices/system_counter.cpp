#include "system_counter.h"

#include "core/board.h"
#include "qparameters.h"

namespace vb {

SystemCounter::SystemCounter(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {CNTCR, "CNTCR", Owner.config().counter_running ? 1U : 0U, Access::RW, nullptr, &SystemCounter::on_control},
				 {CNTSR, "CNTSR", 0, Access::RO},
				 {CNTCV_LO, "CNTCV[31:0]", 0, Access::RO, &SystemCounter::read_count_lo},
				 {CNTCV_HI, "CNTCV[63:32]", 0, Access::RO, &SystemCounter::read_count_hi},
				 {CNTFID0, "CNTFID0", Owner.config().counter_running ? kTicksPerSecond : 0U, Access::RW},
			 }),
	  enabled_(Owner.config().counter_running)
{
}

void SystemCounter::on_control(u64 Written)
{
	const bool Enable = (Written & 1U) != 0;
	const u64 Now = board_.now();
	if (Enable != enabled_) {
		base_ = value_at(Now);
		since_ = Now;
		enabled_ = Enable;
	}
}

u64 SystemCounter::read_count_lo(u64) { return value_at(board_.now()) & 0xFFFFFFFFU; }
u64 SystemCounter::read_count_hi(u64) { return value_at(board_.now()) >> 32; }

u64 SystemCounter::time_reaching(u64 Target, u64 From) const
{
	if (value_at(From) >= Target) {
		return From;
	}
	if (!enabled_) {
		return kNever;
	}
	return since_ + (Target - base_);
}

} // namespace vb
