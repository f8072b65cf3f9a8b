// [ps_uart]: the console UART.
#include "section.h"

#include "devices/ps_uart.h"

namespace vb::scenario {

void read_ps_uart(const Table &T, Scenario &S)
{
	if (auto V = T.get("stalled")) {
		const bool Stalled = V->boolean();
		S.add_setup([Stalled](Board &B) { B.uart().set_stalled(Stalled); });
	}
}

} // namespace vb::scenario
