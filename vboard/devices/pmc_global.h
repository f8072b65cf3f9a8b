// The platform management controller's global register block, as far as the mailbox goes:
// the persistent general-storage registers that carry requests and results.
#pragma once

#include <functional>

#include "core/device.h"

namespace vb {

class PmcGlobal : public RegisterDevice<PmcGlobal> {
public:
	static constexpr u32 PGGS_REG1 = 0x54; // request word
	static constexpr u32 PGGS_REG4 = 0x5C; // result word

	PmcGlobal(Board &Owner, const Place &At);

	// Back door, as the system controller sees the registers.
	u32 request() const { return static_cast<u32>(reg(PGGS_REG1)); }
	void set_request(u32 Value) { reg(PGGS_REG1) = Value; }
	u32 result() const { return static_cast<u32>(reg(PGGS_REG4)); }

	// Called when the core reads the request register or writes the result register.
	std::function<void(u64 At, u32 Value)> on_request_read;
	std::function<void(u64 At, u32 Value)> on_result_write;
	std::function<void(u64 At, u32 Value)> on_request_write;

private:
	u64 read_request(u64 Stored);
	void wrote_request(u64 Written);
	void wrote_result(u64 Written);
};

} // namespace vb
