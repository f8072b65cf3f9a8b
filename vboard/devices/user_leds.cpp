#include "user_leds.h"

#include "board.h"

namespace vb {

UserLeds::UserLeds(Board &Owner) : GpioBlock(Owner, kId, kLeds) {}

void UserLeds::data_written(unsigned Channel, u32 Value)
{
	if (Channel == 1) {
		history_.push_back(Write{board_.now(), Value});
	}
}

} // namespace vb
