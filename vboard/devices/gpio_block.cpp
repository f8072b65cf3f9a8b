#include "gpio_block.h"

#include "core/board.h"

namespace vb {

namespace {

u32 mask_of(unsigned Pins) { return Pins >= 32 ? ~0U : (1U << Pins) - 1U; }

} // namespace

GpioBlock::GpioBlock(Board &Owner, const Place &At, unsigned Pins)
	: RegisterDevice(Owner, At,
			 {
				 // After reset every pin is an input.
				 {DATA, "GPIO_DATA", 0, Access::RW, &GpioBlock::read_data1, &GpioBlock::wrote_data1},
				 {TRI, "GPIO_TRI", mask_of(Pins), Access::RW, nullptr, &GpioBlock::wrote_tri1},
				 {DATA2, "GPIO2_DATA", 0, Access::RW, &GpioBlock::read_data2, &GpioBlock::wrote_data2},
				 {TRI2, "GPIO2_TRI", mask_of(Pins), Access::RW, nullptr, &GpioBlock::wrote_tri2},
			 }),
	  id_(At.unit), pin_mask_(mask_of(Pins))
{
}

u32 GpioBlock::outputs(unsigned Channel) const
{
	return static_cast<u32>(reg(Channel == 1 ? DATA : DATA2)) & pin_mask_;
}

u32 GpioBlock::direction(unsigned Channel) const { return static_cast<u32>(reg(Channel == 1 ? TRI : TRI2)); }

u32 GpioBlock::data(unsigned Channel) const
{
	const u32 Inputs = direction(Channel);
	return ((inputs(Channel) & Inputs) | (outputs(Channel) & ~Inputs)) & pin_mask_;
}

void GpioBlock::data_written(unsigned, u32) {}
void GpioBlock::direction_written(unsigned) {}

u64 GpioBlock::read_data1(u64) { return data(1); }
u64 GpioBlock::read_data2(u64) { return data(2); }
void GpioBlock::wrote_data1(u64 Written) { data_written(1, static_cast<u32>(Written)); }
void GpioBlock::wrote_data2(u64 Written) { data_written(2, static_cast<u32>(Written)); }
void GpioBlock::wrote_tri1(u64) { direction_written(1); }
void GpioBlock::wrote_tri2(u64) { direction_written(2); }

} // namespace vb
