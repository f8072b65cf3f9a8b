#include "dip_switch_block.h"

#include <stdexcept>

#include "core/board.h"

namespace vb {

DipSwitches::DipSwitches(Board &Owner, const Place &At) : GpioBlock(Owner, At, kSwitches)
{
	for (unsigned Switch = 0; Switch < kSwitches; ++Switch) {
		signals_[Switch] = Owner.signals().add("dip_switches.sw" + std::to_string(Switch), 1, 0, true);
	}
}

void DipSwitches::set(unsigned Switch, bool On, Hand H)
{
	if (Switch >= kSwitches) {
		throw std::out_of_range("no DIP switch " + std::to_string(Switch));
	}
	const u32 Bit = 1U << Switch;
	u32 &Held = held_[static_cast<size_t>(H)];
	Held = On ? (Held | Bit) : (Held & ~Bit);
	update();
}

void DipSwitches::set_positions(u32 Positions)
{
	held_[static_cast<size_t>(Hand::Script)] = Positions;
	update();
}

void DipSwitches::set_stuck(u32 Off, u32 On)
{
	stuck_off_ = Off & kAll;
	stuck_on_ = On & kAll;
	update();
}

void DipSwitches::update()
{
	u32 Positions = stuck_on_;
	for (const u32 Held : held_) {
		Positions |= Held;
	}
	Positions &= ~stuck_off_;
	if (Positions != positions_) {
		positions_ = Positions;
		history_.push_back(Change{board_.now(), Positions});
		for (unsigned Switch = 0; Switch < kSwitches; ++Switch) {
			board_.signals().drive(signals_[Switch], board_.now(), (Positions >> Switch) & 1U);
		}
	}
}

} // namespace vb
