// [pl_uart]: the 16550 UART in the programmable logic.
#include "section.h"

#include "devices/pl_uart16550.h"

namespace vb::scenario {

void read_pl_uart(const Table &T, Scenario &S)
{
	if (auto V = T.get("stalled")) {
		const bool Stalled = V->boolean();
		S.add_setup([Stalled](Board &B) { B.pl_uart().set_stalled(Stalled); });
	}
}

} // namespace vb::scenario
