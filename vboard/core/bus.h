// Address decoding: which model owns an address.
#pragma once

#include <array>
#include <vector>

#include "core/device.h"

namespace vb {

class Bus {
public:
	// Adds a model's window; windows must not overlap.
	void attach(Device &Model);
	// The model whose window holds Addr, or null.
	Device *find(u64 Addr) const;
	const std::vector<Device *> &devices() const { return devices_; }

private:
	Device *search(u64 Addr) const;

	// Recently decoded 4 KiB pages that one model covers whole, or none at all.
	struct Slot {
		u64 page = ~0ULL;
		Device *device = nullptr;
	};
	static constexpr u64 kPageShift = 12;
	std::vector<Device *> devices_; // sorted by base
	mutable std::array<Slot, 64> recent_{};
};

} // namespace vb
