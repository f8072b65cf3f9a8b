// [ps_uart]: the console UART.
#include "section.h"

#include "devices/ps_uart.h"

namespace vb::scenario {

void read_ps_uart(const Table &T, Scenario &S)
{
	read_bool_keys<PsUart>(T, S, [](Board &B) -> PsUart & { return B.model<PsUart>(); }, {{"stalled", &PsUart::set_stalled}});
}

} // namespace vb::scenario
