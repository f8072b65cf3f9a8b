// The Arm system counter: its control frame and the count that CNTPCT_EL0 reads. The count
// advances one per tick of virtual time while the counter is enabled.
#pragma once

#include "core/device.h"

namespace vb {

class SystemCounter : public RegisterDevice<SystemCounter> {
public:
	static constexpr u32 CNTCR = 0x00;
	static constexpr u32 CNTSR = 0x04;
	static constexpr u32 CNTCV_LO = 0x08;
	static constexpr u32 CNTCV_HI = 0x0C;
	static constexpr u32 CNTFID0 = 0x20;

	// Runs from power-up when the board's configuration says so (counter_running).
	SystemCounter(Board &Owner, const Place &At);

	u64 value_at(u64 Time) const { return enabled_ ? base_ + (Time - since_) : base_; }
	bool enabled() const { return enabled_; }
	// The earliest time (not before From) at which the count reaches Target, or kNever.
	u64 time_reaching(u64 Target, u64 From) const;

private:
	void on_control(u64 Written);
	u64 read_count_lo(u64 Stored);
	u64 read_count_hi(u64 Stored);

	bool enabled_;
	u64 base_ = 0;  // the count when it was last enabled or stopped
	u64 since_ = 0; // virtual time of that moment
};

} // namespace vb
