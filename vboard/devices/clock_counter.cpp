#include "clock_counter.h"

#include <array>
#include <cmath>

#include "core/board.h"

namespace vb {

namespace {

// The clocks the board provides, in MHz; 0 where the block's clock comes from a card or a
// connector that a bare board does not have.
constexpr std::array<double, ClockCounter::kCounters> kNominalMhz = {
	0, 0, 0, 0, 0, 0, // FMC card and HDMI clocks
	156.25,           // HSDP_156_25_REFCLK
	25.0,             // PL_ETH_25M_1V5
	100.0,            // RC21008A_GTCLK1_OUT6
	100.0,            // RC21008A_GTCLK1_OUT7
	156.25,           // RC21008A_GTCLK1_OUT8
	0,                // SMA_1588_CLK_IN
};

} // namespace

ClockCounter::ClockCounter(Board &Owner, const Place &At) : GpioBlock(Owner, At) { set_mhz(nominal_mhz(At.unit)); }

u32 ClockCounter::count_for(double Mhz)
{
	const double Count = std::round(Mhz * kCountsPerMhz);
	return Count <= 0 ? 0 : Count >= 4294967295.0 ? ~0U : static_cast<u32>(Count);
}

double ClockCounter::nominal_mhz(unsigned Id) { return kNominalMhz.at(Id); }

void ClockCounter::change_count_at(u64 At, u32 Count)
{
	board_.scheduler().at(At, [this, Count](u64) { set_count(Count); });
}

} // namespace vb
