// Low-level operations of a 16550-compatible UART: the baud-rate divisor and polled byte output.
// Stateless: each takes the UART's base address.
#pragma once

#include "hal_types.h"

// Sets the divisor for BaudRate (not 0) from InputClockHz, rounded to the nearest integer and
// cut to 16 bits; the line control register ends as it was found.
void QUartNs550_SetBaud(UINTPTR BaseAddress, u32 InputClockHz, u32 BaudRate);
// Waits, without limit, until the transmit holding register (or FIFO) is empty, then writes Data.
void QUartNs550_SendByte(UINTPTR BaseAddress, u8 Data);
