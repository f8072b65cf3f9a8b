// The I/O unit's system-level control registers that the flash driver touches: the OSPI
// multiplexer between the DMA and the linear path, and the pin-control bits of MIO pin 12.
#pragma once

#include <functional>

#include "core/device.h"

namespace vb {

class IouSlcr : public RegisterDevice<IouSlcr> {
public:
	static constexpr u32 BNK0_EN_RX_SCHMITT_HYST = 0x10C;
	static constexpr u32 MIO_TRI0 = 0x200;   // bit n: MIO pin n tri-stated (1) or driven (0)
	static constexpr u32 OSPI_MUX_SEL = 0x504; // bit 1: linear (direct-access) path
	static constexpr u64 kMuxLinear = 0x2;

	IouSlcr(Board &Owner, const Place &At);

	// Back door.
	bool mux_linear() const { return (reg(OSPI_MUX_SEL) & kMuxLinear) != 0; }
	bool tri_stated(unsigned Pin) const { return ((reg(MIO_TRI0) >> Pin) & 1U) != 0; }
	bool schmitt(unsigned Pin) const { return ((reg(BNK0_EN_RX_SCHMITT_HYST) >> Pin) & 1U) != 0; }

	// Called after each write of the tri-state register (the pin owner recomputes its level).
	std::function<void()> on_tri_change;

private:
	void wrote_tri(u64 Written);
};

} // namespace vb
