// The 16550 driver: the divisor's rounding and access sequence, and the polled byte output.
#include <gtest/gtest.h>

#include <string>

#include "quartns550.h"
#include "support/expect_seams.h"

namespace {

// Scripts the register accesses the driver must make, in order, on a qt::ExpectSeams bus, then
// runs the driver call through Bus.run and expects true. The baud-rate cases share one expected
// sequence and differ only in their numbers, while two plain tests cover byte output with and
// without polling. Each test builds its own bus, so no script carries over.
constexpr u64 kBase = 0xA4000000;
constexpr u64 THR_DLL = kBase + 0x1000;
constexpr u64 DLM = kBase + 0x1004;
constexpr u64 LCR = kBase + 0x100C;
constexpr u64 LSR = kBase + 0x1014;

struct BaudCase {
	const char *name;
	u32 clock_hz;
	u32 baud;
	u32 lcr; // as found
	// High and low bytes of clock_hz / (16 * baud), rounded: 99999908 / 153600 is 651.04, so 651 =
	// 0x28B gives 0x02 and 0x8B.
	u32 msb;
	u32 lsb;
};

void PrintTo(const BaudCase &C, std::ostream *Os) { *Os << C.name; }

class SetBaud : public ::testing::TestWithParam<BaudCase> {};

TEST_P(SetBaud, WritesTheRoundedDivisorBehindDlabAndRestoresTheLineControl)
{
	const BaudCase &C = GetParam();
	qt::ExpectSeams Bus;
	// Bit 7 of the line control (DLAB) puts the divisor behind THR_DLL and DLM. The interim 0xFF
	// keeps the divisor from being zero while its high byte changes.
	Bus.read(LCR, C.lcr)
		.write(LCR, C.lcr | 0x80)
		.write(THR_DLL, 0xFF)
		.write(DLM, C.msb)
		.write(THR_DLL, C.lsb)
		.write(LCR, C.lcr);
	EXPECT_TRUE(Bus.run([&] { QUartNs550_SetBaud(kBase, C.clock_hz, C.baud); }));
}

INSTANTIATE_TEST_SUITE_P(
	Divisors, SetBaud,
	::testing::Values(
		// 54.25 rounds to 54; 108.51 rounds up to 109, where truncation would give 108.
		BaudCase{"board_115200", 99999908, 115200, 0x03, 0x00, 0x36},
		BaudCase{"board_57600_rounds_up", 99999908, 57600, 0x03, 0x00, 0x6D},
		BaudCase{"two_byte_divisor", 99999908, 9600, 0x1B, 0x02, 0x8B},          // 651
		BaudCase{"half_rounds_up", 168000, 1000, 0x00, 0x00, 0x0B},               // 10.5 -> 11
		BaudCase{"cut_to_16_bits", 99999908, 50, 0x03, 0xE8, 0x48},               // 125000 = 0x1E848
		BaudCase{"dlab_already_set", 99999908, 115200, 0x83, 0x00, 0x36},
		BaudCase{"no_overflow_in_32_bits", 0xFFFFFFFF, 0x20000000, 0x03, 0x00, 0x00}), // 0.53 -> 0
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(SendByte, WritesAfterASingleReadWhenTheHoldingRegisterIsEmpty)
{
	qt::ExpectSeams Bus;
	Bus.read(LSR, 0x60).write(THR_DLL, 'A');
	EXPECT_TRUE(Bus.run([] { QUartNs550_SendByte(kBase, 'A'); }));
}

TEST(SendByte, PollsTheLineStatusUntilTheHoldingRegisterEmpties)
{
	qt::ExpectSeams Bus;
	// Every bit but "holding register empty" is ignored.
	Bus.read(LSR, 0x00).read(LSR, 0xDF).read(LSR, 0x41).read(LSR, 0x20).write(THR_DLL, 0xFF);
	EXPECT_TRUE(Bus.run([] { QUartNs550_SendByte(kBase, 0xFF); }));
}

} // namespace
