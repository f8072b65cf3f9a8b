/*
 * Describes the board as a constant table whose rows pair a place in the address map with a
 * class's type_info and a pointer to a builder made for that class. The class is fixed when a row
 * is compiled, so code that walks the table can build a model or compare its type without naming
 * the class. A builder looks up the models it depends on at the moment it runs, so their rows must
 * come first: the linear window needs the OSPI controller, which in turn needs IouSlcr and
 * PmcGpio.
 */
#include "core/machine.h"

#include "core/board.h"
#include "devices/apu.h"
#include "devices/clock_counter.h"
#include "devices/dip_switch_block.h"
#include "devices/dram.h"
#include "devices/gic.h"
#include "devices/iou_slcr.h"
#include "devices/ospi_controller.h"
#include "devices/pl_uart16550.h"
#include "devices/pmc_global.h"
#include "devices/pmc_gpio.h"
#include "devices/pmc_tap.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"
#include "devices/rtc.h"
#include "devices/sparse_memory.h"
#include "devices/system_counter.h"
#include "devices/user_leds.h"
#include "qparameters.h"

namespace vb {

namespace {

// A model of class D at its place, with the models of the classes Uses (built above it).
template <class D, class... Uses> Device &make(Board &B, const Place &At) { return B.add<D>(At, B.model<Uses>()...); }

// Both the type and the builder come from D, so a row cannot announce one class and build another.
// Uses must follow the order of D's constructor parameters after the board and the place. Unit
// tells rows of one class apart, as with redistributors 0 and 1.
template <class D, class... Uses> constexpr MachineRow row(const char *Name, u64 Base, u64 Size, unsigned Unit = 0)
{
	return MachineRow{Place{Name, Base, Size, Unit}, &typeid(D), &make<D, Uses...>};
}

// The programmable logic's GPIO-layout block Id, 64 KiB each from 0xA4010000.
template <class D> constexpr MachineRow gpio(const char *Name, unsigned Id)
{
	// Id sets both the address and the unit, which keeps the two in step: Id 17 gives 0xA4010000 +
	// 0x110000 = 0xA4120000. Two rows with the same Id would claim the same window.
	return row<D>(Name, 0xA4010000ULL + Id * 0x10000ULL, 0x10000, Id);
}

// The order is the order of construction: models add their signals (the waveforms' order)
// and their first events as they are built.
const MachineRow kMachine[] = {
	row<SystemCounter>("system counter", QPAR_PSK_SCNTRS_0_S_AXI_BASEADDR, 0x10000),
	row<PmcGlobal>("PMC global registers", 0xF1110000, 0x10000),
	row<PsUart>("PS UART", STDOUT_BASEADDRESS, 0x1000),
	row<Rtc>("RTC", 0xF12A0000, 0x10000),
	row<GicDistributor>("GIC distributor", 0xF9000000, 0x10000),
	row<GicRedistributor>("GIC redistributor 0", 0xF9080000, 0x20000, 0),
	row<GicRedistributor>("GIC redistributor 1", 0xF90A0000, 0x20000, 1),
	row<Dram>("DDR_0", 0x0, 0x80000000),
	row<Dram>("DDR_1", 0x800000000, 0x180000000),
	row<Dram>("DDR_CH_1", 0x50000000000, 0x100000000),
	row<SparseMemory>("on-chip memory", 0xFFFC0000, 0x40000),
	gpio<ClockCounter>("clock counter FMCP1_GBTCLK0_M2C", 0),
	gpio<ClockCounter>("clock counter FMCP1_GBTCLK1_M2C", 1),
	gpio<ClockCounter>("clock counter FMCP1_REFCLK_M2C", 2),
	gpio<ClockCounter>("clock counter HDMI_8T49N241_OUT", 3),
	gpio<ClockCounter>("clock counter HDMI_RCLK_OUT_C", 4),
	gpio<ClockCounter>("clock counter HDMI_RX_REFCLK_OUT", 5),
	gpio<ClockCounter>("clock counter HSDP_156_25_REFCLK", 6),
	gpio<ClockCounter>("clock counter PL_ETH_25M_1V5", 7),
	gpio<ClockCounter>("clock counter RC21008A_GTCLK1_OUT6", 8),
	gpio<ClockCounter>("clock counter RC21008A_GTCLK1_OUT7", 9),
	gpio<ClockCounter>("clock counter RC21008A_GTCLK1_OUT8", 10),
	gpio<ClockCounter>("clock counter SMA_1588_CLK_IN", 11),
	gpio<GpioBlock>("GPIO FMCP1_LA_IN", 12),
	gpio<GpioBlock>("GPIO GPIO_1588_IN", 13),
	gpio<GpioBlock>("GPIO GPIO_1588_OUT", 14),
	gpio<GpioBlock>("GPIO PMOD_IN", 15),
	gpio<GpioBlock>("GPIO PMOD_OUT", 16),
	gpio<DipSwitches>("GPIO DIP switches", 17),
	gpio<UserLeds>("GPIO user LEDs", 18),
	gpio<PushButtons>("GPIO push-buttons", 19),
	gpio<GpioBlock>("GPIO SYSCTLR_GPIO", 20),
	row<PlUart16550>("PL UART", 0xA4000000, 0x10000),
	row<IouSlcr>("IOU_SLCR", 0xF1060000, 0x10000),
	row<PmcGpio, IouSlcr>("PMC GPIO", 0xF1020000, 0x10000),
	row<PmcTap>("PMC TAP", 0xF11A0000, 0x10000),
	row<Apu>("APU", 0xFD5C0000, 0x10000),
	row<OspiController, IouSlcr, PmcGpio>("OSPI", 0xF1010000, 0x10000),
	row<OspiLinearWindow, OspiController>("OSPI linear window", 0xC0000000, 0x20000000),
};

} // namespace

// The span refers to the static table itself, so it stays valid while the program runs and nothing
// is copied; its order is the construction order.
std::span<const MachineRow> machine() { return kMachine; }

} // namespace vb
