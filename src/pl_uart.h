// The PL UART test: brings up the programmable logic's 16550 UART at 115200 8N1 and sends two
// lines through it for an operator's terminal. The far end cannot be seen: the test passes.
#pragma once

#include "hal_types.h"

int pl_uart_test(void);
// Sends the characters of Msg (without its NUL) on the PL UART, as they are.
void pluart_printf(const char8 *Msg);
