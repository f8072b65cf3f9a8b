// [chip]: the chip itself, as its version register shows it.
#include "section.h"

#include "devices/pmc_tap.h"

namespace vb::scenario {

void read_chip(const Table &T, Scenario &S)
{
	if (auto V = T.get("ps_version")) {
		const u8 Version = static_cast<u8>(V->integer(0, 0xFF));
		S.add_setup([Version](Board &B) { B.model<PmcTap>().set_ps_version(Version); });
	}
}

} // namespace vb::scenario
