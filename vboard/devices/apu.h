// The processing system's APU register block, as far as start-up goes: each core's reset
// vector base address (64 bits) and the register whose bit n, read by the start-up of core n,
// keeps the zero-initialised data as it is.
#pragma once

#include "core/device.h"

namespace vb {

class Apu : public RegisterDevice<Apu> {
public:
	static constexpr u32 RVBAR0 = 0x40; // core n at RVBAR0 + 8 n, for every n below KEEP_ZERO_DATA
	static constexpr u32 kCores = 10;
	static constexpr u32 KEEP_ZERO_DATA = 0x90;

	Apu(Board &Owner, const Place &At);

	// Back door.
	u64 rvbar(u32 Core) const { return reg(RVBAR0 + 8 * Core); }
	void set_keep_zero_data(u32 Cores) { reg(KEEP_ZERO_DATA) = Cores; }

private:
	static std::vector<Reg<Apu>> registers();
};

} // namespace vb
