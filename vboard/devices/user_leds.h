// The four user LEDs (GPIO block 18): every write of the data register is kept with its
// virtual time, so that a test can see the patterns an operator would have seen.
#pragma once

#include <vector>

#include "gpio_block.h"

namespace vb {

class UserLeds : public GpioBlock {
public:
	static constexpr unsigned kId = 18;
	static constexpr unsigned kLeds = 4;

	struct Write {
		u64 at;
		u32 value;
		bool operator==(const Write &) const = default;
	};

	explicit UserLeds(Board &Owner);

	// Back door: the LEDs lit now (bit n for LED n), and every value written to channel 1's
	// data register, in order.
	u32 lit() const { return outputs(1) & ~direction(1); }
	const std::vector<Write> &history() const { return history_; }
	void clear_history() { history_.clear(); }

private:
	void data_written(unsigned Channel, u32 Value) override;

	std::vector<Write> history_;
};

} // namespace vb
