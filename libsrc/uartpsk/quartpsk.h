// Byte output on the processing-system UART.
#pragma once

#include "hal_types.h"

// Waits, without limit, until the transmit FIFO has room, then writes Data.
void QUartPsk_SendByte(UINTPTR BaseAddress, u8 Data);
