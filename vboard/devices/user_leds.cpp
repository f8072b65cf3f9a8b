#include "user_leds.h"

#include "core/board.h"

namespace vb {

UserLeds::UserLeds(Board &Owner, const Place &At) : GpioBlock(Owner, At, kLeds)
{
	for (unsigned Led = 0; Led < kLeds; ++Led) {
		signals_[Led] = Owner.signals().add("leds.led" + std::to_string(Led), 1, 0, true);
	}
}

void UserLeds::data_written(unsigned Channel, u32 Value)
{
	if (Channel == 1) {
		history_.push_back(Write{board_.now(), Value});
		drive();
	}
}

void UserLeds::direction_written(unsigned Channel)
{
	if (Channel == 1) {
		drive();
	}
}

void UserLeds::set_stuck(u32 Dark, u32 Lit)
{
	stuck_dark_ = Dark & kAll;
	stuck_lit_ = Lit & kAll;
	drive();
}

void UserLeds::drive()
{
	const u32 Lit = lit();
	for (unsigned Led = 0; Led < kLeds; ++Led) {
		board_.signals().drive(signals_[Led], board_.now(), (Lit >> Led) & 1U);
	}
}

} // namespace vb
