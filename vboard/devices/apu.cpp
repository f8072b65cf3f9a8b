#include "apu.h"

namespace vb {

Apu::Apu(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 registers())
{
}

std::vector<Reg<Apu>> Apu::registers()
{
	static constexpr const char *kNames[kCores] = {"RVBAR0", "RVBAR1", "RVBAR2", "RVBAR3", "RVBAR4",
						       "RVBAR5", "RVBAR6", "RVBAR7", "RVBAR8", "RVBAR9"};
	static_assert(RVBAR0 + 8 * kCores == KEEP_ZERO_DATA, "the reset vector bases fill the block up to 0x90");
	std::vector<Reg<Apu>> Regs;
	for (u32 n = 0; n < kCores; ++n) {
		Regs.push_back({RVBAR0 + 8 * n, kNames[n], 0, Access::RW, nullptr, nullptr, 8});
	}
	Regs.push_back({KEEP_ZERO_DATA, "KEEP_ZERO_DATA", 0, Access::RW});
	return Regs;
}

} // namespace vb
