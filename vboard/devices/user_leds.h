// The four user LEDs (GPIO block 18): every write of the data register is kept with its
// virtual time, so that a test can see the patterns an operator would have seen. Each LED is
// a signal (leds.led0 to leds.led3, 1 while lit) that shows what the LED does, a faulty one
// too.
#pragma once

#include <array>
#include <vector>

#include "gpio_block.h"
#include "core/signals.h"

namespace vb {

class UserLeds : public GpioBlock {
public:
	static constexpr unsigned kLeds = 4;
	static constexpr u32 kAll = (1U << kLeds) - 1;

	struct Write {
		u64 at;
		u32 value;
		bool operator==(const Write &) const = default;
	};

	UserLeds(Board &Owner, const Place &At);

	// Back door: the LEDs lit now (bit n for LED n), and every value written to channel 1's
	// data register, in order.
	u32 lit() const { return ((outputs(1) & ~direction(1)) | stuck_lit_) & ~stuck_dark_ & kAll; }
	const std::vector<Write> &history() const { return history_; }
	// Faults of the LEDs themselves (bit n for LED n): Dark never light, Lit stay lit
	// whatever the pins drive. The pins, and so the data register, work as on a healthy board.
	void set_stuck(u32 Dark, u32 Lit);
	Signals::Id signal(unsigned Led) const { return signals_.at(Led); }

private:
	void data_written(unsigned Channel, u32 Value) override;
	void direction_written(unsigned Channel) override;
	void drive();

	std::vector<Write> history_;
	u32 stuck_dark_ = 0;
	u32 stuck_lit_ = 0;
	std::array<Signals::Id, kLeds> signals_{};
};

} // namespace vb
