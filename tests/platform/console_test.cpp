// outbyte and the PS UART's byte output: the debug channel's bounded wait, then the UART.
#include <gtest/gtest.h>

#include "host_board.h"
#include "core/board.h"
#include "devices/ps_uart.h"
#include "hal_printf.h"
#include "quartpsk.h"
#include "support/expect_seams.h"
#include "support/console_capture.h"

namespace {

constexpr u64 FR = 0xFF000018;
constexpr u64 DR = 0xFF000000;
// Bit 29 of MDCCSR_EL0 reads as set while the channel still holds an unread character.
constexpr u64 kTxFull = 1ULL << 29;

TEST(Outbyte, ChannelFirstThenUart)
{
	qt::ExpectSeams Bus;
	// 0xE9 has its top bit set, so a sign-extended character would show up as a wrong value in
	// either write.
	Bus.sysread(SysReg::MDCCSR_EL0, 0).syswrite(SysReg::DBGDTRTX_EL0, 0xE9).read(FR, 0x90).write(DR, 0xE9);
	EXPECT_TRUE(Bus.run([] { outbyte(static_cast<char8>(0xE9)); }));
}

TEST(Outbyte, WaitsForTheChannelAndForUartRoom)
{
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::MDCCSR_EL0, kTxFull).sysread(SysReg::MDCCSR_EL0, kTxFull).sysread(SysReg::MDCCSR_EL0, 0);
	Bus.syswrite(SysReg::DBGDTRTX_EL0, 'x');
	// Bit 5 (0x20) alone decides the wait: 0x20 and 0x28 are read again, 0x08 lets the write
	// through.
	Bus.read(FR, 0x20).read(FR, 0x28).read(FR, 0x08).write(DR, 'x');
	EXPECT_TRUE(Bus.run([] { outbyte('x'); }));
}

TEST(UartPsk, EmptyFifoTakesOneFlagRead)
{
	qt::ExpectSeams Bus;
	Bus.read(0xFF000018, 0x80).write(0xFF000000, 0x41);
	EXPECT_TRUE(Bus.run([] { QUartPsk_SendByte(0xFF000000, 0x41); }));
}

// A channel nobody drains costs every character after the first the full wait; the UART
// copy is never lost.
TEST(Outbyte, UndrainedChannelCostsTheFullWaitAndKeepsTheUartCopy)
{
	vb::HostBoard B(vb::BoardConfig{.dcc = vb::DccMode::NeverDrained});
	const qt::ConsoleCapture Console(B);
	hal_printf("ab");
	// The first character has filled the channel by now, so the time measured from here is that of
	// one full wait.
	const u64 AfterTwo = B.now();
	outbyte('c');
	EXPECT_EQ(Console.uart(), "abc");
	EXPECT_EQ(Console.dcc(), "a");
	constexpr u64 kStatusReads = 0x4000000 - 1;
	// The two device accesses are the UART's flag read and data write; the character dropped from
	// the channel adds only its status reads.
	EXPECT_EQ(B.now() - AfterTwo, kStatusReads * vb::kCpuOpTicks + 2 * vb::kDeviceAccessTicks);
}

TEST(Outbyte, DrainedChannelGetsEveryCharacter)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	hal_printf("Hello %s\r\n", "board");
	EXPECT_EQ(Console.dcc(), "Hello board\r\n");
	EXPECT_EQ(Console.uart(), "Hello board\r\n");
}

} // namespace
