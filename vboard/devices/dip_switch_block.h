// The four-position DIP switch (GPIO block 17): switch n on reads as bit n of channel 1's
// data register. The block's pins are inputs whatever its direction register holds, so a read
// always gives all four positions. A switch is on while any hand holds it on, unless it is
// stuck. Each switch is a signal (dip_switches.sw0 to sw3, 1 while its pin reads on).
#pragma once

#include <array>
#include <vector>

#include "gpio_block.h"
#include "hand.h"
#include "core/signals.h"

namespace vb {

class DipSwitches : public GpioBlock {
public:
	static constexpr unsigned kSwitches = 4;
	static constexpr u32 kAll = (1U << kSwitches) - 1;

	struct Change {
		u64 at;
		u32 positions;
		bool operator==(const Change &) const = default;
	};

	DipSwitches(Board &Owner, const Place &At);

	// Back door. Switch is 0 to 3; a hand turns off only what it turned on.
	u32 positions() const { return positions_; }
	u32 held(Hand H) const { return held_[static_cast<size_t>(H)]; }
	void set(unsigned Switch, bool On, Hand H = Hand::Script);
	// What the script's hand holds: the whole value the data register reads when no other
	// hand holds a switch; bits above the four switches stand for a faulty block.
	void set_positions(u32 Positions);
	// Faults (bit n for switch n): Off never reads on, On always reads on, whoever turns them.
	void set_stuck(u32 Off, u32 On);
	const std::vector<Change> &history() const { return history_; }
	Signals::Id signal(unsigned Switch) const { return signals_.at(Switch); }

	u32 data(unsigned Channel) const override { return Channel == 1 ? positions_ : GpioBlock::data(Channel); }

private:
	void update();

	std::array<u32, kHands> held_{};
	u32 stuck_off_ = 0;
	u32 stuck_on_ = 0;
	u32 positions_ = 0;
	std::vector<Change> history_;
	std::array<Signals::Id, kSwitches> signals_{};
};

} // namespace vb
