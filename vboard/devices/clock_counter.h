// A frequency counter of the programmable logic (GPIO blocks 0 to 11). Channel 1's data
// register reads, whatever the direction register holds, the count its clock gives over the
// counter's gate: the count that the clock test's factor 25 / 2^18 MHz per count turns into
// the clock's frequency. A clock that is absent reads 0.
#pragma once

#include "gpio_block.h"

namespace vb {

class ClockCounter : public GpioBlock {
public:
	static constexpr unsigned kCounters = 12;
	// Counts per MHz: the inverse of the clock test's conversion factor.
	static constexpr double kCountsPerMhz = 262144.0 / 25.0;

	// Starts with the clock's nominal frequency (0, absent, for those the board does not fit).
	ClockCounter(Board &Owner, const Place &At);

	// The count for a frequency, rounded to the nearest count.
	static u32 count_for(double Mhz);
	static double nominal_mhz(unsigned Id);

	// Back door.
	u32 count() const { return inputs(1); }
	void set_count(u32 Count) { set_inputs(1, Count); }
	void set_mhz(double Mhz) { set_count(count_for(Mhz)); }
	void set_absent() { set_count(0); }
	// The clock changes to Count at virtual time At (an event).
	void change_count_at(u64 At, u32 Count);
	void change_mhz_at(u64 At, double Mhz) { change_count_at(At, count_for(Mhz)); }

	// The counter drives channel 1 whatever its direction register holds.
	u32 data(unsigned Channel) const override { return Channel == 1 ? count() : GpioBlock::data(Channel); }
};

} // namespace vb
