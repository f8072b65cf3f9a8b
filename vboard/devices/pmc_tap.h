// The platform management controller's TAP block: the version register whose bits 15..8
// give the processing system's version.
#pragma once

#include "core/device.h"

namespace vb {

class PmcTap : public RegisterDevice<PmcTap> {
public:
	static constexpr u32 VERSION = 0x004;
	static constexpr u8 kDefaultPsVersion = 0x10;

	PmcTap(Board &Owner, const Place &At);

	// Back door.
	void set_ps_version(u8 Version) { reg(VERSION) = static_cast<u64>(Version) << 8; }
	u8 ps_version() const { return static_cast<u8>(reg(VERSION) >> 8); }
};

} // namespace vb
