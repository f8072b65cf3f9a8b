// The programmable logic's GPIO-layout blocks: 21 blocks at 0xA4010000 + ID x 0x10000, each
// with two channels of a data and a direction register. A data read gives, pin by pin, the
// level driven from outside on an input (direction bit 1) and the output latch on an output
// (bit 0). Blocks with a particular job (clock counters, LEDs, push-buttons, DIP switches)
// derive from this one.
#pragma once

#include <array>
#include <string>

#include "core/device.h"

namespace vb {

class GpioBlock : public RegisterDevice<GpioBlock> {
public:
	static constexpr u32 DATA = 0x0;
	static constexpr u32 TRI = 0x4;
	static constexpr u32 DATA2 = 0x8;
	static constexpr u32 TRI2 = 0xC;
	// The block's ID is At.unit; Pins: how many pins each channel has (reads of the others give 0).
	GpioBlock(Board &Owner, const Place &At, unsigned Pins = 32);

	unsigned id() const { return id_; }

	// Back door. Channel is 1 or 2.
	u32 inputs(unsigned Channel) const { return inputs_.at(Channel - 1); }
	void set_inputs(unsigned Channel, u32 Levels) { inputs_.at(Channel - 1) = Levels & pin_mask_; }
	u32 outputs(unsigned Channel) const;   // the output latch
	u32 direction(unsigned Channel) const; // 1 = input
	// What a read of the channel's data register gives now.
	virtual u32 data(unsigned Channel) const;

protected:
	// Run after a write of the channel's data or direction register.
	virtual void data_written(unsigned Channel, u32 Value);
	virtual void direction_written(unsigned Channel);

private:
	u64 read_data1(u64 Stored);
	u64 read_data2(u64 Stored);
	void wrote_data1(u64 Written);
	void wrote_data2(u64 Written);
	void wrote_tri1(u64 Written);
	void wrote_tri2(u64 Written);

	unsigned id_;
	u32 pin_mask_;
	std::array<u32, 2> inputs_{};
};

} // namespace vb
