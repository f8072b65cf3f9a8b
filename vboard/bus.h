// Address decoding: which model owns an address.
#pragma once

#include <vector>

#include "device.h"

namespace vb {

class Bus {
public:
	// Adds a model's window; windows must not overlap.
	void attach(Device &Model);
	// The model whose window holds Addr, or null.
	Device *find(u64 Addr) const;
	const std::vector<Device *> &devices() const { return devices_; }

private:
	std::vector<Device *> devices_; // sorted by base
	mutable Device *last_ = nullptr;
};

} // namespace vb
