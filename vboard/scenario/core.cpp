// [core]: the core the firmware runs on and its debug channel.
#include "section.h"

#include <string>

#include "devices/apu.h"

namespace vb::scenario {

void read_core(const Table &T, Scenario &S)
{
	if (auto V = T.get("debug_channel")) {
		const DccMode Mode = V->choice({"drained", "never-drained"}) == 0 ? DccMode::Drained : DccMode::NeverDrained;
		S.add_configure([Mode](BoardConfig &C) { C.dcc = Mode; });
	}
	if (auto V = T.get("affinity")) {
		const u32 Affinity = static_cast<u32>(V->integer(0, 0xFFFFFF));
		// The start-up writes the reset vector base of core n (bits 7..0) and reads bit n of a
		// 32-bit register: the APU block holds neither for a core it has no registers for.
		if ((Affinity & 0xFF) >= Apu::kCores) {
			V->fail("its core number (bits 7..0) must be below " + std::to_string(Apu::kCores) +
				": the APU block has reset vector bases for cores 0 to " + std::to_string(Apu::kCores - 1) +
				" only, which the start-up writes");
		}
		S.add_configure([Affinity](BoardConfig &C) { C.affinity = Affinity; });
	}
}

} // namespace vb::scenario
