// A UART frame on a transmit line signal, as both UART models send theirs: start bit, data
// bits from the lowest, the parity bit if any, then the line back at its idle 1 for the stop
// bits.
#pragma once

#include "core/signals.h"

namespace vb {

struct UartFormat {
	unsigned data_bits; // 5 to 8
	bool parity;        // a parity bit follows the data
	bool even;          // even parity (else odd)
	bool stick;         // stick parity: the bit is 0 for even, 1 for odd, whatever the data
};

// Drives the frame of Byte from At on; bit n starts BitNum * n / BitDen ticks after At.
void drive_uart_frame(Signals &S, Signals::Id Line, u64 At, u8 Byte, const UartFormat &Format, u64 BitNum, u64 BitDen);

} // namespace vb
