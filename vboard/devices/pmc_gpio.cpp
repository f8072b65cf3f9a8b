/*
 * Derives the level of the flash reset pin from the output latch, direction, output enable and the
 * pin's tri-state in the IouSlcr. Register writes and the IouSlcr's hook both end in update(),
 * which records and signals a level only when it differs from the last.
 */
#include "pmc_gpio.h"

#include "core/board.h"
#include "iou_slcr.h"

namespace vb {

const char *to_string(PinLevel Level)
{
	switch (Level) {
	case PinLevel::Released: return "released";
	case PinLevel::Low: return "low";
	case PinLevel::High: return "high";
	}
	return "?";
}

PmcGpio::PmcGpio(Board &Owner, const Place &At, IouSlcr &Slcr)
	: RegisterDevice(Owner, At,
			 {
				 {MASK_DATA_0_LSW, "MASK_DATA_0_LSW", 0, Access::RW, nullptr, &PmcGpio::wrote_data},
				 {DIRM_0, "DIRM_0", 0, Access::RW, nullptr, &PmcGpio::wrote_control},
				 {OEN_0, "OEN_0", 0, Access::RW, nullptr, &PmcGpio::wrote_control},
			 }),
	  slcr_(Slcr), reset_signal_(Owner.signals().add("flash.reset_n", 1, 1, true))
{
	slcr_.on_tri_change = [this] { update(); };
}

void PmcGpio::wrote_data(u64 Written)
{
	const u32 Keep = static_cast<u32>(Written >> 16) & 0xFFFF;
	// Example: 0xEFFF1000 keeps all pins but 12 and sets pin 12; 0xEFFF0000 clears it.
	out_ = (out_ & Keep) | (static_cast<u32>(Written) & 0xFFFF & ~Keep);
	reg(MASK_DATA_0_LSW) = out_;
	update();
}

void PmcGpio::wrote_control(u64) { update(); }

void PmcGpio::update()
{
	const u32 Bit = 1U << kResetPin;
	const bool Driven = !slcr_.tri_stated(kResetPin) && (reg(DIRM_0) & Bit) != 0 && (reg(OEN_0) & Bit) != 0;
	const PinLevel Level = !Driven ? PinLevel::Released : (out_ & Bit) != 0 ? PinLevel::High : PinLevel::Low;
	// The history starts with Released, so back() is valid from the first call. Released to High
	// counts as a change though the signal stays 1.
	if (Level == history_.back().level) {
		return;
	}
	history_.push_back({board_.now(), Level});
	board_.signals().drive(reset_signal_, board_.now(), Level == PinLevel::Low ? 0 : 1);
	if (on_mio12) {
		on_mio12(Level, board_.now());
	}
}

} // namespace vb
