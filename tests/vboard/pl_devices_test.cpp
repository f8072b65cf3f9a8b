// The programmable logic's models: GPIO pins by direction, the clock counters, the DIP block
// that ignores its direction register, undeclared registers, and the 16550's divisor latch,
// line status, FIFO and pace.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host_board.h"
#include "qparameters.h"
#include "core/board.h"
#include "devices/clock_counter.h"
#include "devices/dip_switch_block.h"
#include "devices/gpio_block.h"
#include "devices/pl_uart16550.h"
#include "hal_io.h"
#include "pl_uart.h"
#include "sleep.h"

namespace {

using Board = vb::HostBoard;
using vb::PlUart16550;

TEST(GpioBlockModel, DataReadsInputsOnInputPinsAndTheLatchOnOutputs)
{
	Board B;
	vb::GpioBlock &Pmod = B.model<vb::GpioBlock>("GPIO PMOD_IN");
	EXPECT_EQ(Pmod.base(), 0xA4100000U);
	Pmod.set_inputs(1, 0xF0F0F0F0);
	Pmod.set_inputs(2, 0x0000FFFF);
	EXPECT_EQ(Hal_In32(0xA4100000), 0xF0F0F0F0U) << "every pin is an input after reset";
	// A 1 in the direction register makes a pin an input. The upper half therefore reads the
	// outside level 0xF0F0 and the lower half the latch's 0x5678, giving 0xF0F05678.
	Hal_Out32(0xA4100004, 0xFFFF0000);
	Hal_Out32(0xA4100000, 0x12345678);
	EXPECT_EQ(Hal_In32(0xA4100000), 0xF0F05678U);
	EXPECT_EQ(Hal_In32(0xA4100008), 0x0000FFFFU) << "channel 2 is separate";
	Hal_Out32(0xA410000C, 0);
	Hal_Out32(0xA4100008, 0xABCD);
	EXPECT_EQ(Hal_In32(0xA4100008), 0xABCDU);
}

TEST(GpioBlockModel, DipSwitchesReadWhateverTheDirectionRegisterHolds)
{
	Board B;
	B.model<vb::DipSwitches>().set(1, true);
	B.model<vb::DipSwitches>().set(3, true);
	// On an ordinary block this would make switches 1 to 3 outputs, and the zero latch would read
	// back as 0. The DIP block still returns switches 1 and 3, 0xA.
	Hal_Out32(0xA4120004, 0x1);
	Hal_Out32(0xA4120000, 0x0);
	EXPECT_EQ(Hal_In32(0xA4120000), 0xAU);
}

TEST(GpioBlockModel, RegistersOutsideTheLayoutAreFindings)
{
	// The access goes through Board::run so that the finding ends the run and comes back as a
	// report the test can inspect.
	Board B;
	// The interrupt registers exist on the block but the firmware never uses them.
	const vb::RunReport R = B.run([] { (void)Hal_In32(0xA414011C); });
	EXPECT_EQ(R.kind, vb::StopKind::Finding);
	EXPECT_NE(R.what.find("0xA414011C (GPIO push-buttons + 0x11C"), std::string::npos) << R.what;
}

TEST(ClockCounterModel, ReadsTheNominalCountsAndChangesAtItsEvent)
{
	Board B;
	// A count is the frequency in MHz times 2^20 / 100: 25 MHz gives 262144, and 24.5 MHz gives
	// 256901 once the fraction is dropped.
	const u32 Nominal[] = {1638400, 262144, 1048576, 1048576, 1638400}; // 156.25, 25, 100, 100, 156.25 MHz
	for (unsigned Row = 0; Row < 5; ++Row) {
		EXPECT_EQ(Hal_In32(0xA4070000 + Row * 0x10000), Nominal[Row]) << "row " << Row;
	}
	EXPECT_EQ(Hal_In32(0xA4010000), 0U) << "no FMC card: its clocks are absent";
	EXPECT_EQ(vb::ClockCounter::count_for(24.5), 256901U);

	// Counter 7 is the 25 MHz row at 0xA4080000. Tick 1,000,000 is 10 ms, so the read after 9999
	// us sees the old count and the one after the last microsecond the new.
	B.model<vb::ClockCounter>(7).change_mhz_at(1000000, 24.0);
	usleep(9999UL);
	EXPECT_EQ(Hal_In32(0xA4080000), 262144U);
	usleep(1UL);
	EXPECT_EQ(Hal_In32(0xA4080000), vb::ClockCounter::count_for(24.0));
}

// The first two addresses have a second use: while bit 7 of LCR (DLAB) is set they hold the low
// and high bytes of the divisor. IIR_FCR is the FIFO control when written and the interrupt
// identification when read.
constexpr u64 THR = QPAR_AXI_UART16550_0_BASEADDR + PlUart16550::RBR_THR;
constexpr u64 IER = QPAR_AXI_UART16550_0_BASEADDR + PlUart16550::IER;
constexpr u64 FCR = QPAR_AXI_UART16550_0_BASEADDR + PlUart16550::IIR_FCR;
constexpr u64 LCR = QPAR_AXI_UART16550_0_BASEADDR + PlUart16550::LCR;
constexpr u64 LSR = QPAR_AXI_UART16550_0_BASEADDR + PlUart16550::LSR;

// Opens the divisor latch, writes both bytes, then sets the frame format. Line must have bit 7
// clear, or later writes to THR would change the divisor instead of sending.
void set_divisor(u32 Divisor, u32 Line)
{
	Hal_Out32(LCR, 0x80);
	Hal_Out32(THR, Divisor & 0xFF);
	Hal_Out32(IER, Divisor >> 8);
	Hal_Out32(LCR, Line);
}

TEST(PlUartModel, TheDivisorLatchSitsBehindDlab)
{
	Board B;
	set_divisor(0x1234, 0x03);
	EXPECT_EQ(B.model<vb::PlUart16550>().divisor(), 0x1234U);
	EXPECT_EQ(B.model<vb::PlUart16550>().output(), "") << "divisor writes are not transmitted";
	Hal_Out32(IER, 0x5);
	EXPECT_EQ(Hal_In32(IER), 0x5U);
	// Reopening the latch shows that the write of 0x5 went to the interrupt enable register and
	// left the divisor's high byte at 0x12.
	Hal_Out32(LCR, 0x83);
	EXPECT_EQ(Hal_In32(IER), 0x12U);
	EXPECT_EQ(Hal_In32(THR), 0x34U);
	EXPECT_EQ(Hal_In32(FCR), 0x01U) << "FIFOs off, nothing pending";
	Hal_Out32(FCR, 0x01);
	// The two top bits report that the FIFOs are on; bit 0 still says that nothing is pending.
	EXPECT_EQ(Hal_In32(FCR), 0xC1U);
}

struct FrameCase {
	const char *name;
	u32 lcr;
	u64 ticks; // at divisor 54
};

void PrintTo(const FrameCase &C, std::ostream *Os) { *Os << C.name; }

class PlUartFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PlUartFrame, LastsItsBitsAtSixteenInputClocksTimesTheDivisor)
{
	Board B;
	set_divisor(54, GetParam().lcr);
	EXPECT_EQ(B.model<vb::PlUart16550>().frame_ticks(), GetParam().ticks);
}

// One bit lasts 16 * 54 = 864 ticks. A frame is the start bit, data, parity if used, and stop
// bits: 8e2 has 1 + 8 + 1 + 2 = 12. With five data bits the longer stop is one and a half bits, so
// 5n1_5 has 7.5, hence the extra 432.
INSTANTIATE_TEST_SUITE_P(Formats, PlUartFrame,
			 ::testing::Values(FrameCase{"8n1", 0x03, 10 * 864}, FrameCase{"8e2", 0x1F, 12 * 864},
					   FrameCase{"5n1_5", 0x04, 7 * 864 + 432}, FrameCase{"7o1", 0x0A, 10 * 864}),
			 [](const auto &Info) { return std::string(Info.param.name); });

TEST(PlUartModel, LineStatusFollowsTheHoldingRegisterAndTheShiftRegister)
{
	Board B;
	set_divisor(54, 0x03);
	// 0x20 means the holding register is empty, and 0x40 that the shift register is empty too.
	EXPECT_EQ(Hal_In32(LSR), 0x60U);
	const u64 Start = B.now();
	Hal_Out32(THR, 'a'); // straight into the shift register
	EXPECT_EQ(Hal_In32(LSR), 0x20U);
	Hal_Out32(THR, 'b'); // waits in the holding register
	EXPECT_EQ(Hal_In32(LSR), 0x00U);
	EXPECT_EQ(B.model<vb::PlUart16550>().idle_time(), Start + 2 * 8640);
	// One 8n1 frame is 10 * 864 = 8640 ticks. At its end 'b' moves into the shift register, which
	// frees the holding register while the line is still busy.
	B.advance_to(Start + 8640);
	EXPECT_EQ(Hal_In32(LSR), 0x20U);
	B.advance_to(Start + 2 * 8640);
	EXPECT_EQ(Hal_In32(LSR), 0x60U);
	EXPECT_EQ(B.model<vb::PlUart16550>().output(), "ab");
	// The 20 ticks between the writes are the time taken by the first write and the status read
	// after it.
	EXPECT_EQ(B.model<vb::PlUart16550>().written_at(), (std::vector<u64>{Start, Start + 20}));
}

TEST(PlUartModel, WritingAFullHoldingRegisterOrFifoIsAFinding)
{
	for (const bool Fifos : {false, true}) {
		Board B;
		const unsigned Room = Fifos ? 1 + 16 : 1 + 1; // the shift register, then the holding register or FIFO
		const vb::RunReport R = B.run([&] {
			set_divisor(54, 0x03);
			Hal_Out32(FCR, Fifos ? 1 : 0);
			// The bound is inclusive, so Room + 1 bytes are written: the last is the finding, and
			// the output must hold only the Room bytes before it.
			for (unsigned i = 0; i <= Room; ++i) {
				Hal_Out32(THR, 'x');
			}
		});
		EXPECT_EQ(R.kind, vb::StopKind::Finding);
		EXPECT_NE(R.what.find("while it is full"), std::string::npos) << R.what;
		EXPECT_EQ(B.model<vb::PlUart16550>().output(), std::string(Room, 'x'));
	}
}

TEST(PlUartModel, NothingLeavesWithoutADivisorUntilOneIsSet)
{
	Board B;
	Hal_Out32(LCR, 0x03);
	Hal_Out32(THR, 'z');
	// Without a divisor the byte cannot move on to the shift register, so neither empty bit is
	// set.
	EXPECT_EQ(Hal_In32(LSR), 0x00U);
	EXPECT_EQ(B.model<vb::PlUart16550>().idle_time(), vb::kNever);
	Hal_Out32(LCR, 0x83);
	// Taken before the write because the frame is timed from the moment that write begins. The
	// high byte is still 0, so the low byte alone completes the divisor.
	const u64 Set = B.now();
	Hal_Out32(THR, 54); // the divisor's low byte: the frame starts now, in the format of the moment
	Hal_Out32(LCR, 0x03);
	EXPECT_EQ(Hal_In32(LSR), 0x20U);
	EXPECT_EQ(B.model<vb::PlUart16550>().idle_time(), Set + 8640);
	EXPECT_EQ(B.model<vb::PlUart16550>().output(), "z");
}

// The PL UART test stepping through every poll and jumping over them give the same accesses,
// times and bytes.
TEST(PlUartModel, JumpsOverTheTransmitWaitsAreExact)
{
	// Runs the whole UART test on a fresh board and returns its accesses as text, followed by the
	// end time and the output.
	auto observe = [](bool Skip) {
		Board B(vb::BoardConfig{.skip_waits = Skip});
		std::vector<std::string> Seen;
		B.tracer = [&](const vb::AccessRecord &A) {
			// A record can stand for several equal polls. Writing each out at its own time, such
			// as 100, 120 and 140 for three polls 20 ticks apart, makes a jumped wait comparable
			// with a stepped one.
			for (u64 i = 0; i < A.repeat; ++i) {
				Seen.push_back(std::to_string(A.at + i * A.period) + (A.write ? " W " : " R ") +
					       std::to_string(A.addr) + "=" + std::to_string(A.value));
			}
		};
		(void)pl_uart_test();
		Seen.push_back("end " + std::to_string(B.now()) + " " + B.model<vb::PlUart16550>().output());
		return Seen;
	};
	EXPECT_EQ(observe(false), observe(true));
}

} // namespace
