#include "uart_frame.h"

namespace vb {

void drive_uart_frame(Signals &S, Signals::Id Line, u64 At, u8 Byte, const UartFormat &Format, u64 BitNum, u64 BitDen)
{
	auto bit_start = [&](unsigned Bit) { return At + Bit * BitNum / BitDen; };
	S.drive(Line, At, 0);
	unsigned Ones = 0;
	for (unsigned i = 0; i < Format.data_bits; ++i) {
		const unsigned Level = (Byte >> i) & 1U;
		Ones += Level;
		S.drive(Line, bit_start(1 + i), Level);
	}
	unsigned Bit = 1 + Format.data_bits;
	if (Format.parity) {
		const unsigned Parity = Format.stick ? (Format.even ? 0U : 1U) : ((Ones & 1U) ^ (Format.even ? 0U : 1U));
		S.drive(Line, bit_start(Bit++), Parity);
	}
	S.drive(Line, bit_start(Bit), 1);
}

} // namespace vb
