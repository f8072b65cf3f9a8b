// The PL UART test on the virtual board: the register order on the UART, the console's three
// lines ahead of the UART's two, and the pace of the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/pl_uart16550.h"
#include "pl_uart.h"
#include "qparameters.h"
#include "support/board_run.h"

namespace {

using vb::PlUart16550;

constexpr u64 kBase = QPAR_AXI_UART16550_0_BASEADDR;
const std::string kPlLines = "Testing UART\r\nHello world!\r\n";

// The UART's accesses in order, one word each, with a run of line-status reads as one "LSR*";
// and the times of the console's data writes.
struct UartTrace {
	std::vector<std::string> uart;
	std::vector<u64> console_writes;

	void attach(vb::Board &B)
	{
		B.tracer = [this](const vb::AccessRecord &A) {
			if (A.addr == 0xFF000000 && A.write) {
				console_writes.push_back(A.at);
			}
			if (A.addr < kBase || A.addr >= kBase + 0x10000) {
				return;
			}
			const u64 Off = A.addr - kBase;
			if (!A.write && Off == PlUart16550::LSR) {
				if (uart.empty() || uart.back() != "LSR*") {
					uart.push_back("LSR*");
				}
				return;
			}
			char Text[32];
			std::snprintf(Text, sizeof Text, A.write ? "W%04llX=%02llX" : "R%04llX",
				      static_cast<unsigned long long>(Off), static_cast<unsigned long long>(A.value));
			uart.push_back(Text);
		};
	}
};

TEST(PlUartTest, SetsTheLineUpThenSendsTwoLinesAfterTheConsolesThree)
{
	vb::HostBoard B;
	UartTrace Trace;
	Trace.attach(B);
	const qt::BoardTestRun Run = qt::run_board_test(B, pl_uart_test);
	ASSERT_TRUE(Run.returned) << Run.report.what;
	EXPECT_EQ(Run.verdict, 0);
	EXPECT_EQ(Run.console, "Testing UART\r\n115200,8,N,1\r\nHello world!\r\n");

	// The divisor behind DLAB with the line control restored, then 8N1 and the FIFOs on.
	std::vector<std::string> Want = {"R100C",       "W100C=80", "W1000=FF", "W1004=00",
					 "W1000=36",    "W100C=00", "W100C=03", "W1008=01"};
	for (const char Ch : kPlLines) {
		char Text[16];
		std::snprintf(Text, sizeof Text, "W1000=%02X", static_cast<unsigned char>(Ch));
		Want.push_back("LSR*");
		Want.push_back(Text);
	}
	EXPECT_EQ(Trace.uart, Want);

	const PlUart16550 &Uart = B.model<vb::PlUart16550>();
	EXPECT_EQ(Uart.output(), kPlLines);
	ASSERT_EQ(Uart.written_at().size(), kPlLines.size());
	ASSERT_FALSE(Trace.console_writes.empty());
	EXPECT_LT(Trace.console_writes.back(), Uart.written_at().front()) << "the console's lines come first";
	// 115741 baud (divisor 54): the frames leave back to back, 8640 ticks each.
	EXPECT_EQ(Uart.divisor(), 54U);
	EXPECT_EQ(Uart.frame_ticks(), 8640U);
	EXPECT_EQ(Uart.idle_time(), Uart.written_at().front() + kPlLines.size() * 8640U);
}

TEST(PlUartTest, AStalledTransmitterHoldsTheCoreInTheSend)
{
	vb::HostBoard B(vb::BoardConfig{.max_ticks = vb::kTicksPerSecond});
	B.model<vb::PlUart16550>().set_stalled(true);
	const qt::BoardTestRun Run = qt::run_board_test(B, pl_uart_test);
	EXPECT_FALSE(Run.returned);
	EXPECT_EQ(Run.report.kind, vb::StopKind::TimeLimit);
	EXPECT_EQ(B.model<vb::PlUart16550>().output(), "T"); // the first byte never leaves the holding register
}

} // namespace
