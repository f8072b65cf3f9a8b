#include "gpio_block.h"

#include <stdexcept>

#include "core/board.h"

namespace vb {

namespace {

constexpr std::array<const char *, GpioBlock::kBlocks> kNames = {
	"clock counter FMCP1_GBTCLK0_M2C",    "clock counter FMCP1_GBTCLK1_M2C",
	"clock counter FMCP1_REFCLK_M2C",     "clock counter HDMI_8T49N241_OUT",
	"clock counter HDMI_RCLK_OUT_C",      "clock counter HDMI_RX_REFCLK_OUT",
	"clock counter HSDP_156_25_REFCLK",   "clock counter PL_ETH_25M_1V5",
	"clock counter RC21008A_GTCLK1_OUT6", "clock counter RC21008A_GTCLK1_OUT7",
	"clock counter RC21008A_GTCLK1_OUT8", "clock counter SMA_1588_CLK_IN",
	"GPIO FMCP1_LA_IN",                   "GPIO GPIO_1588_IN",
	"GPIO GPIO_1588_OUT",                 "GPIO PMOD_IN",
	"GPIO PMOD_OUT",                      "GPIO DIP switches",
	"GPIO user LEDs",                     "GPIO push-buttons",
	"GPIO SYSCTLR_GPIO",
};

u32 mask_of(unsigned Pins) { return Pins >= 32 ? ~0U : (1U << Pins) - 1U; }

} // namespace

const char *GpioBlock::block_name(unsigned Id)
{
	if (Id >= kBlocks) {
		throw std::out_of_range("no GPIO block " + std::to_string(Id));
	}
	return kNames[Id];
}

GpioBlock::GpioBlock(Board &Owner, unsigned Id, unsigned Pins)
	: RegisterDevice(Owner, block_name(Id), base_of(Id), kStride,
			 {
				 // After reset every pin is an input.
				 {DATA, "GPIO_DATA", 0, Access::RW, &GpioBlock::read_data1, &GpioBlock::wrote_data1},
				 {TRI, "GPIO_TRI", mask_of(Pins), Access::RW, nullptr, &GpioBlock::wrote_tri1},
				 {DATA2, "GPIO2_DATA", 0, Access::RW, &GpioBlock::read_data2, &GpioBlock::wrote_data2},
				 {TRI2, "GPIO2_TRI", mask_of(Pins), Access::RW, nullptr, &GpioBlock::wrote_tri2},
			 }),
	  id_(Id), pin_mask_(mask_of(Pins))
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
