#include "dip_switch_block.h"

#include <stdexcept>

#include "board.h"

namespace vb {

DipSwitches::DipSwitches(Board &Owner) : GpioBlock(Owner, kId, kSwitches) {}

void DipSwitches::set(unsigned Switch, bool On)
{
	if (Switch >= kSwitches) {
		throw std::out_of_range("no DIP switch " + std::to_string(Switch));
	}
	const u32 Bit = 1U << Switch;
	set_positions(On ? (positions_ | Bit) : (positions_ & ~Bit));
}

void DipSwitches::set_positions(u32 Positions)
{
	if (Positions != positions_) {
		positions_ = Positions;
		history_.push_back(Change{board_.now(), Positions});
	}
}

} // namespace vb
