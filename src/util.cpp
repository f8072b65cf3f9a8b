// Console byte output: the debug communication channel (unless the image leaves it out),
// then the processing-system UART.
#include "hal_cpu.h"
#include "hal_printf.h"
#include "qparameters.h"
#include "quartpsk.h"

namespace {
constexpr u32 TIMEOUT_COUNT = 0x4000000U;
constexpr u64 DCC_TX_FULL = 1ULL << 29;
} // namespace

void outbyte(char8 c)
{
	const u8 Byte = static_cast<u8>(c);
	// The counter starts at TIMEOUT_COUNT and the channel gives up when it reaches 0, so at
	// most TIMEOUT_COUNT - 1 status reads are spent on one character.
	if constexpr (STDOUT_USES_DCC) {
		if (Cpu_PollSysRegClear(SysReg::MDCCSR_EL0, DCC_TX_FULL, TIMEOUT_COUNT - 1U)) {
			Cpu_WriteSysReg(SysReg::DBGDTRTX_EL0, Byte);
		}
	}
	QUartPsk_SendByte(STDOUT_BASEADDRESS, Byte);
}
