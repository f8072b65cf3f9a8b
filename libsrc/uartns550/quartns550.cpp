#include "quartns550.h"

#include "hal_io.h"
#include "quartns550_hw.h"

void QUartNs550_SetBaud(UINTPTR BaseAddress, u32 InputClockHz, u32 BaudRate)
{
	// The ideal divisor InputClockHz / (16 x BaudRate), rounded to the nearest integer.
	const u64 Divisor = (static_cast<u64>(InputClockHz) + 8U * static_cast<u64>(BaudRate)) /
			    (16U * static_cast<u64>(BaudRate));
	const u32 BaudMSB = static_cast<u32>((Divisor >> 8) & 0xFFU);
	const u32 BaudLSB = static_cast<u32>(Divisor & 0xFFU);

	const u32 LcrRegister = Hal_In32(BaseAddress + QUN_LCR_OFFSET);
	Hal_Out32(BaseAddress + QUN_LCR_OFFSET, LcrRegister | QUN_LCR_DLAB);
	Hal_Out32(BaseAddress + QUN_DLL_OFFSET, QUN_DLL_PRESET);
	Hal_Out32(BaseAddress + QUN_DLM_OFFSET, BaudMSB);
	Hal_Out32(BaseAddress + QUN_DLL_OFFSET, BaudLSB);
	// DLAB goes back to its earlier state; the line format stays as it was.
	Hal_Out32(BaseAddress + QUN_LCR_OFFSET, LcrRegister);
}

void QUartNs550_SendByte(UINTPTR BaseAddress, u8 Data)
{
	(void)Hal_PollIn32(BaseAddress + QUN_LSR_OFFSET, QUN_LSR_TX_BUFFER_EMPTY, QUN_LSR_TX_BUFFER_EMPTY,
			   HAL_POLL_EQUAL, HAL_POLL_FOREVER, nullptr);
	Hal_Out32(BaseAddress + QUN_THR_OFFSET, Data);
}
