// The platform management controller's GPIO block, as far as MIO pin 12 (the flash's reset
// line) goes: direction, output enable and the masked data register. The pin's level is
// recorded with the virtual time of every change, and is the signal flash.reset_n (0 while
// driven low; released, the board's pull-up holds it at 1).
#pragma once

#include <functional>
#include <vector>

#include "core/device.h"
#include "core/signals.h"

namespace vb {

class IouSlcr;

enum class PinLevel : u8 {
	Released, // not driven (tri-stated or an input); the board's pull-up holds it high
	Low,
	High,
};

const char *to_string(PinLevel Level);

class PmcGpio : public RegisterDevice<PmcGpio> {
public:
	// Bits 31..16: mask (1 keeps a pin's level), bits 15..0: levels of pins 0..15.
	static constexpr u32 MASK_DATA_0_LSW = 0x000;
	static constexpr u32 DIRM_0 = 0x204;
	static constexpr u32 OEN_0 = 0x208;
	static constexpr unsigned kResetPin = 12;

	struct PinChange {
		u64 at;
		PinLevel level;
		bool operator==(const PinChange &) const = default;
	};

	PmcGpio(Board &Owner, const Place &At, IouSlcr &Slcr);

	// Back door: every level pin 12 took, the power-up one first (the last is the level now).
	const std::vector<PinChange> &mio12_history() const { return history_; }

	// Called when pin 12 changes level.
	std::function<void(PinLevel Level, u64 At)> on_mio12;
	Signals::Id reset_signal() const { return reset_signal_; }

private:
	void wrote_data(u64 Written);
	void wrote_control(u64 Written);
	void update();

	IouSlcr &slcr_;
	u32 out_ = 0; // output levels of pins 0..15
	std::vector<PinChange> history_{{0, PinLevel::Released}};
	Signals::Id reset_signal_;
};

} // namespace vb
