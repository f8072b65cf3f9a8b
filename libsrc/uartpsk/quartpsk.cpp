/*
 * Sends a byte by polling the flag register until TXFF reads 0, then writing the data register.
 */
#include "quartpsk.h"

#include "hal_io.h"
#include "quartpsk_hw.h"

void QUartPsk_SendByte(UINTPTR BaseAddress, u8 Data)
{
	(void)Hal_PollIn32(BaseAddress + QUARTPSK_UARTFR_OFFSET, QUARTPSK_UARTFR_TXFF, 0U, HAL_POLL_EQUAL,
			   HAL_POLL_FOREVER, nullptr);
	Hal_Out32(BaseAddress + QUARTPSK_UARTDR_OFFSET, Data);
}
