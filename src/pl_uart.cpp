#include "pl_uart.h"

#include "common.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "qparameters.h"
#include "quartns550.h"
#include "quartns550_hw.h"

namespace {

constexpr UINTPTR PL_UART_ADDR = QPAR_AXI_UART16550_0_BASEADDR;
constexpr u32 PL_UART_FEQ_HZ = QPAR_AXI_UART16550_0_CLOCK_FREQ_HZ;
constexpr u32 UART_BAUD = 115200U;

} // namespace

void pluart_printf(const char8 *Msg)
{
	for (const char8 *Ch = Msg; *Ch != '\0'; ++Ch) {
		QUartNs550_SendByte(PL_UART_ADDR, static_cast<u8>(*Ch));
	}
}

int pl_uart_test(void)
{
	QUartNs550_SetBaud(PL_UART_ADDR, PL_UART_FEQ_HZ, UART_BAUD);
	// Whole-register writes: 8 data bits, 1 stop bit, no parity, DLAB off; FIFOs on.
	Hal_Out32(PL_UART_ADDR + QUN_LCR_OFFSET, QUN_LCR_8_DATA_BITS);
	Hal_Out32(PL_UART_ADDR + QUN_FCR_OFFSET, QUN_FIFO_ENABLE);

	hal_printf("Testing UART\r\n");
	hal_printf("%d,8,N,1\r\n", UART_BAUD);
	hal_printf("Hello world!\r\n");

	pluart_printf("Testing UART\r\n");
	pluart_printf("Hello world!\r\n");
	return TEST_PASSED;
}
