// [pl_uart]: the 16550 UART in the programmable logic.
#include "section.h"

#include "devices/pl_uart16550.h"

namespace vb::scenario {

void read_pl_uart(const Table &T, Scenario &S)
{
	read_bool_keys<PlUart16550>(T, S, [](Board &B) -> PlUart16550 & { return B.model<PlUart16550>(); },
				    {{"stalled", &PlUart16550::set_stalled}});
}

} // namespace vb::scenario
