// The register trace with its filters, the signal registry and the value-change dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "host_board.h"
#include "core/board.h"
#include "devices/dram.h"
#include "devices/dip_switch_block.h"
#include "devices/pl_uart16550.h"
#include "devices/pmc_global.h"
#include "devices/pmc_gpio.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"
#include "devices/user_leds.h"
#include "devices/sparse_memory.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "hal_util.h"
#include "common.h"
#include "ospi.h"
#include "pl_uart.h"
#include "sleep.h"
#include "trace/access_trace.h"
#include "support/files.h"
#include "trace/vcd.h"

namespace {

using qt::slurp;

// Runs small pieces of firmware-like traffic on a board and checks what is recorded about them.
// AccessTrace writes text lines to a temporary file, which the tests read back through slurp and
// through lines, which drops comments and blank lines. Signals keeps the changes of each pin by
// tick, if recording was switched on before the activity, and write_vcd turns them into a dump.
// The UART tests then decode that dump as a receiver would, so the whole path from register write
// to waveform is covered.
std::vector<std::string> lines(const std::string &Text)
{
	std::vector<std::string> Out;
	std::istringstream In(Text);
	for (std::string L; std::getline(In, L);) {
		if (!L.empty() && L[0] != '#') {
			Out.push_back(L);
		}
	}
	return Out;
}

// A little of everything: DRAM, a mailbox register, a poll that gets jumped.
void traffic(vb::Board &B)
{
	for (u64 A = 0x1000; A < 0x1010; A += 4) {
		Hal_Out32(A, 0xA5A5A5A5U);
	}
	Hal_Out32(0xF111005C, 0x80000000U);
	B.scheduler().at(B.now() + 500, [&B](u64) { B.model<vb::PmcGlobal>().set_request(1); });
	(void)Hal_PollIn32(0xF1110054, 1, 1, HAL_POLL_EQUAL, HAL_POLL_FOREVER, nullptr);
}

TEST(AccessTrace, WritesEveryAccessWithTimeWidthValueDeviceAndRegister)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	std::FILE *Out = std::tmpfile();
	vb::AccessTrace T(B, Out, {});
	traffic(B);
	const std::vector<std::string> L = lines(slurp(Out));
	ASSERT_GE(L.size(), 6U);
	EXPECT_EQ(L[0], "0 0.000000000 W4 0x0000000000001000 0xA5A5A5A5 [DDR_0]");
	EXPECT_EQ(L[4], "4 0.000000040 W4 0x00000000F111005C 0x80000000 [PMC global registers] PGGS_REG4");
	bool Jumped = false;
	for (const std::string &Line : L) {
		Jumped = Jumped || Line.find("[PMC global registers] PGGS_REG1 x") != std::string::npos;
	}
	EXPECT_TRUE(Jumped) << "a jumped poll shows as one line with its count and period";
}

// A filter has a list of device names and a list of address ranges with both ends included. An
// access is kept if either list matches it, and letter case in names does not matter.
struct FilterCase {
	const char *name;
	vb::TraceFilter filter;
	std::vector<std::string> devices; // the models the trace may name
	bool ddr_window;                  // whether DRAM keeps its direct window
};

void PrintTo(const FilterCase &C, std::ostream *Os) { *Os << C.name; }

class TraceFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TraceFilter, KeepsOnlyWhatItNamesAndLeavesOtherWindowsOpen)
{
	const FilterCase &C = GetParam();
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	std::FILE *Out = std::tmpfile();
	vb::AccessTrace T(B, Out, C.filter);
	traffic(B);
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").traced(), !C.ddr_window);
	const std::vector<std::string> L = lines(slurp(Out));
	EXPECT_FALSE(L.empty());
	for (const std::string &Line : L) {
		const std::string Device = Line.substr(Line.find('[') + 1, Line.find(']') - Line.find('[') - 1);
		EXPECT_NE(std::find(C.devices.begin(), C.devices.end(), Device), C.devices.end()) << Line;
	}
}

INSTANTIATE_TEST_SUITE_P(
	Trace, TraceFilter,
	::testing::Values(FilterCase{"by_device_any_case", {{"pmc GLOBAL registers"}, {}}, {"PMC global registers"}, true},
			  FilterCase{"by_range", {{}, {{0x1004, 0x1007}}}, {"DDR_0"}, false},
			  FilterCase{"by_single_register", {{}, {{0xF1110054, 0xF1110054}}}, {"PMC global registers"}, true},
			  FilterCase{"device_or_range", {{"system counter"}, {{0x1000, 0x1000}}}, {"system counter", "DDR_0"}, false}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(AccessTrace, RangeFilterKeepsOnlyItsAddresses)
{
	vb::HostBoard B;
	std::FILE *Out = std::tmpfile();
	vb::AccessTrace T(B, Out, vb::TraceFilter{{}, {{0x1004, 0x1007}}});
	traffic(B);
	const std::vector<std::string> L = lines(slurp(Out));
	ASSERT_EQ(L.size(), 1U);
	EXPECT_NE(L[0].find("0x0000000000001004"), std::string::npos);
}

TEST(AccessTrace, UnknownDeviceIsRefusedWithTheBoardsNames)
{
	vb::HostBoard B;
	try {
		vb::AccessTrace T(B, std::tmpfile(), vb::TraceFilter{{"no such block"}, {}});
		FAIL() << "accepted";
	} catch (const std::invalid_argument &E) {
		EXPECT_NE(std::string(E.what()).find("no device 'no such block' to trace; the board has 'DDR_0', "),
			  std::string::npos)
			<< E.what();
		EXPECT_NE(std::string(E.what()).find("'core memory'"), std::string::npos);
	}
}

// A model may decide in advance what a line will do and later change its mind. Driving at a tick
// therefore drops the changes already noted for that tick and later ones.
TEST(Signals, DrivingAtATimeReplacesWhatWasDrivenForLater)
{
	vb::Signals S;
	const auto Id = S.add("leds.state", 4, 0x0, true);
	S.drive(Id, 10, 0x1); // not recording: nothing kept
	EXPECT_TRUE(S.changes(Id).empty());
	S.record(true);
	S.drive(Id, 100, 0x1);
	S.drive(Id, 200, 0x3);
	S.drive(Id, 300, 0x7);
	// Removes the changes at 200 and 300, so those at 100 and 200 are left. The signal is 4 bits
	// wide, so 0x1F is kept as 0xF.
	S.drive(Id, 200, 0x1F); // a later decision for 200 on; masked to the width
	ASSERT_EQ(S.changes(Id).size(), 2U);
	EXPECT_EQ(S.level(Id, 150), 0x1U);
	EXPECT_EQ(S.level(Id, 350), 0xFU);
	// Before the first recorded change the initial level holds. The drive at tick 10 came before
	// recording and leaves no mark.
	EXPECT_EQ(S.level(Id, 50), 0x0U);
	EXPECT_THROW(S.add("leds.state", 1, 0), std::logic_error);
}

// A dump takes the changes as the run goes: what it was handed is forgotten unless it is a
// lane the timeline keeps, and a drive before what was handed over is a defect of a model.
TEST(Signals, HandedOverChangesAreForgottenButTheLanes)
{
	vb::Signals S;
	const auto Line = S.add("uart.tx", 1, 1);
	const auto Led = S.add("leds.led0", 1, 0, true);
	S.record(true, true);
	for (u64 At = 10; At <= 50; At += 10) {
		S.drive(Line, At, At / 10 % 2);
	}
	S.drive(Led, 25, 1);
	std::vector<std::pair<vb::Signals::Id, u64>> Got;
	S.hand_over(30, [&](vb::Signals::Id Id, const vb::Signals::Change &C) { Got.emplace_back(Id, C.at); });
	EXPECT_EQ(Got, (std::vector<std::pair<vb::Signals::Id, u64>>{{Line, 10}, {Line, 20}, {Led, 25}}));
	EXPECT_EQ(S.held(), 3U);
	EXPECT_EQ(S.changes(Line).size(), 3U) << "30, 40 and 50 are still to come";
	EXPECT_EQ(S.changes(Led).size(), 1U) << "a lane is kept for the timeline";
	S.drive(Line, 40, 1); // replaces 40 and 50, which were not handed over
	EXPECT_EQ(S.held(), 2U);
	EXPECT_THROW(S.drive(Line, 29, 0), std::logic_error);
	// Lanes alone: the lines are not even recorded.
	S.record(false, true);
	EXPECT_FALSE(S.recording(Line));
	EXPECT_TRUE(S.recording(Led));
}

// Written as the run goes, at every host check up to the time the board says is final, the
// dump is the one written whole at the end, byte for byte, while it holds only a few changes:
// the console UART lets its frames go lazily, the PL UART by events, the LEDs at once.
TEST(Vcd, WrittenAsTheRunGoesIsTheDumpWrittenWhole)
{
	const auto Firmware = [] {
		std::string Text;
		for (int i = 0; i < 400; ++i) {
			Text.push_back(static_cast<char>('!' + i % 90));
		}
		hal_printf("%s", Text.c_str());
		Hal_Out32(0xA4130004, 0x0);
		Hal_Out32(0xA4130000, 0x5);
		static_cast<void>(pl_uart_test());
		hal_printf("%s", Text.c_str());
		usleep(10000UL);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	};
	vb::HostBoard Whole;
	Whole.signals().record(true, false);
	const vb::RunReport R = Whole.run(Firmware);
	std::FILE *Out = std::tmpfile();
	vb::write_vcd(Out, Whole.signals(), R.end);
	const std::string Expected = slurp(Out);

	vb::HostBoard B;
	B.signals().record(true, false);
	std::FILE *Streamed = std::tmpfile();
	vb::VcdWriter W(Streamed, B.signals());
	const auto Sink = [&](vb::Signals::Id Id, const vb::Signals::Change &C) { W.change(Id, C); };
	size_t MostHeld = 0, HandOvers = 0;
	B.on_host_check = [&] {
		MostHeld = std::max(MostHeld, B.signals().held());
		B.signals().hand_over(B.signals_final_before(), Sink);
		++HandOvers;
	};
	const vb::RunReport Again = B.run(Firmware);
	B.signals().hand_over(Again.end + 1, Sink);
	W.finish(Again.end);
	EXPECT_EQ(slurp(Streamed), Expected);
	EXPECT_GT(HandOvers, 10U);
	EXPECT_LT(MostHeld, 2000U) << "of the " << std::count(Expected.begin(), Expected.end(), '\n') << " lines of the dump";
}

// Reads the bytes back off the UART line of a value-change dump, as a receiver would: find
// each start bit, sample the middle of each bit.
std::string receive(const std::string &Vcd, const std::string &Code, double BitNs)
{
	std::vector<std::pair<u64, int>> Edges;
	u64 Now = 0;
	// Starts after the declarations, so that their text is not taken for value changes.
	std::istringstream In(Vcd.substr(Vcd.find("$enddefinitions")));
	for (std::string L; std::getline(In, L);) {
		if (!L.empty() && L[0] == '#') {
			// A line with # sets the time, in nanoseconds, for the changes that follow it. A
			// change of a single wire is its value followed directly by its code, as in 0! for a
			// fall.
			Now = std::stoull(L.substr(1));
		} else if (L.size() == 1 + Code.size() && L.substr(1) == Code && (L[0] == '0' || L[0] == '1')) {
			Edges.emplace_back(Now, L[0] - '0');
		}
	}
	// The level at a time is that of the last edge at or before it. Ahead of the first edge the
	// line counts as idle, which is high for a UART.
	auto level = [&](double T) {
		int V = 1;
		for (const auto &[At, L] : Edges) {
			if (static_cast<double>(At) > T) {
				break;
			}
			V = L;
		}
		return V;
	};
	std::string Bytes;
	for (size_t i = 0; i < Edges.size(); ++i) {
		if (Edges[i].second != 0 || (i > 0 && static_cast<double>(Edges[i].first) < static_cast<double>(Edges[i - 1].first))) {
			continue;
		}
		const double Start = static_cast<double>(Edges[i].first);
		int Byte = 0;
		for (int b = 0; b < 8; ++b) {
			// Data bits come lowest first. The start bit fills the first bit time, so the middle
			// of bit b lies 1.5 + b bit times after the falling edge. With 8680 ns per bit, bit 0
			// is sampled at 13020 ns.
			Byte |= level(Start + (1.5 + b) * BitNs) << b;
		}
		EXPECT_EQ(level(Start + 9.5 * BitNs), 1) << "stop bit";
		Bytes.push_back(static_cast<char>(Byte));
		// Skips the edges inside this frame, since a fall between data bits is no start bit. The
		// limit of 9.6 lies past the middle of the stop bit and before 10, where the next frame
		// can begin at the earliest.
		while (i + 1 < Edges.size() && static_cast<double>(Edges[i + 1].first) < Start + 9.6 * BitNs) {
			++i;
		}
	}
	return Bytes;
}

TEST(Vcd, PsUartLineCarriesTheConsoleBytesFrameByFrame)
{
	vb::HostBoard B;
	B.signals().record(true);
	const std::string Text = "Hi\x80\x55\x00!";
	const vb::RunReport R = B.run([&] {
		for (const char C : std::string(Text.data(), 6)) {
			Hal_Out32(0xFF000000, static_cast<u8>(C));
		}
		usleep(10000UL);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	std::FILE *Out = std::tmpfile();
	vb::write_vcd(Out, B.signals(), R.end);
	const std::string Vcd = slurp(Out);
	EXPECT_NE(Vcd.find("$scope module ps_uart $end\n$var wire 1 ! ps_uart_tx $end\n$upscope $end\n$upscope $end\n"
			   "$enddefinitions $end\n$dumpvars\n1!\n"),
		  std::string::npos)
		<< Vcd.substr(0, 1200);
	const double BitNs = 868.0 * 1e9 / static_cast<double>(vb::kTicksPerSecond);
	EXPECT_EQ(receive(Vcd, "!", BitNs), std::string(Text.data(), 6));
}

// The FIFO holds the characters whose frames are still to come: a text much longer than the
// FIFO, written as fast as it takes them, leaves frame by frame in its own order.
TEST(Vcd, PsUartLineCarriesATextLongerThanItsFifo)
{
	vb::HostBoard B;
	B.signals().record(true);
	std::string Text;
	for (int i = 0; i < 3 * static_cast<int>(vb::PsUart::kFifoDepth) + 5; ++i) {
		Text.push_back(static_cast<char>('!' + i % 90));
	}
	const vb::RunReport R = B.run([&] {
		hal_printf("%s", Text.c_str());
		usleep(10000UL);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	std::FILE *Out = std::tmpfile();
	vb::write_vcd(Out, B.signals(), R.end);
	const double BitNs = 868.0 * 1e9 / static_cast<double>(vb::kTicksPerSecond);
	EXPECT_EQ(receive(slurp(Out), "!", BitNs), Text);
}

// The code a signal gets in the dump (the first 94 are one character).
std::string code_of(vb::Signals::Id Id) { return std::string(1, static_cast<char>('!' + Id)); }

TEST(Vcd, PlUartLineCarriesThePlUartTestsLines)
{
	vb::HostBoard B;
	B.signals().record(true);
	const vb::RunReport R = B.run([] {
		static_cast<void>(pl_uart_test());
		usleep(10000UL);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	std::FILE *Out = std::tmpfile();
	vb::write_vcd(Out, B.signals(), R.end);
	const std::string Vcd = slurp(Out);
	ASSERT_LT(B.model<vb::PlUart16550>().tx_line(), 94U);
	const double BitNs = 16.0 * 54 * 1e9 / static_cast<double>(vb::kTicksPerSecond); // divisor 54
	EXPECT_EQ(receive(Vcd, code_of(B.model<vb::PlUart16550>().tx_line()), BitNs), "Testing UART\r\nHello world!\r\n");
}

// The operator's pins and the LEDs as signals: each follows the model, at the time it changed.
TEST(Signals, LedsButtonsAndSwitchesFollowTheirModels)
{
	vb::HostBoard B(vb::BoardConfig{.operator_mode = vb::OperatorMode::None});
	B.signals().record(true);
	B.operator_agent().press_at(100, vb::PushButtons::SW5);
	B.operator_agent().release_at(300, vb::PushButtons::SW5);
	B.operator_agent().set_switch_at(200, 2, true);
	(void)B.run([&] {
		Hal_Out32(0xA4130000, 0x5); // LED data while the pins are still inputs: dark
		usleep(1UL);
		Hal_Out32(0xA4130004, 0x0); // outputs: LEDs 0 and 2 light
		usleep(1UL);
		Hal_Out32(0xA4130000, 0x2);
		usleep(10UL); // past the operator's last action
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	const vb::Signals &S = B.signals();
	const vb::UserLeds &L = B.model<vb::UserLeds>();
	const u64 DirAt = S.changes(L.signal(0)).at(1).at;
	const u64 DataAt = S.changes(L.signal(0)).back().at;
	EXPECT_LT(DirAt, DataAt);
	EXPECT_EQ(S.level(L.signal(0), DirAt - 1), 0U);
	const std::vector<u64> AtDir = {S.level(L.signal(0), DirAt), S.level(L.signal(1), DirAt), S.level(L.signal(2), DirAt),
					S.level(L.signal(3), DirAt)};
	EXPECT_EQ(AtDir, (std::vector<u64>{1, 0, 1, 0}));
	EXPECT_EQ(S.level(L.signal(0), DataAt), 0U);
	EXPECT_EQ(S.level(L.signal(1), DataAt), 1U);

	const auto Sw5 = B.model<vb::PushButtons>().signal(vb::PushButtons::SW5);
	EXPECT_EQ(S.level(Sw5, 99), 0U);
	EXPECT_EQ(S.level(Sw5, 100), 1U);
	EXPECT_EQ(S.level(Sw5, 300), 0U);
	EXPECT_EQ(S.level(B.model<vb::PushButtons>().signal(vb::PushButtons::SW4), 200), 0U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(2), 199), 0U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(2), 200), 1U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(1), 200), 0U);
	EXPECT_TRUE(S.info(L.signal(3)).lane && S.info(Sw5).lane && S.info(B.model<vb::DipSwitches>().signal(0)).lane);
}

// Faults of the LEDs, buttons and switches themselves: the firmware's reads and the LED
// block's data register are as on a healthy board, and the signals show what the parts did.
TEST(Signals, StuckLedsDeadButtonsAndStuckSwitchesShowOnTheirSignals)
{
	vb::HostBoard B(vb::BoardConfig{.operator_mode = vb::OperatorMode::None});
	B.signals().record(true);
	B.model<vb::UserLeds>().set_stuck(0x2, 0x8);
	B.model<vb::PushButtons>().set_dead(vb::PushButtons::SW4);
	B.model<vb::DipSwitches>().set_stuck(0x1, 0x4);
	B.operator_agent().press_at(100, vb::PushButtons::SW4 | vb::PushButtons::SW5);
	B.operator_agent().set_switch_at(200, 0, true);
	B.operator_agent().set_switch_at(200, 1, true);
	u32 LedData = 0;
	u32 Buttons = 0;
	u32 Switches = 0;
	(void)B.run([&] {
		Hal_Out32(0xA4130004, 0x0);
		Hal_Out32(0xA4130000, 0xF);
		LedData = Hal_In32(0xA4130000);
		usleep(10UL); // past the operator's actions
		Buttons = Hal_In32(0xA4140000);
		Switches = Hal_In32(0xA4120000);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	EXPECT_EQ(LedData, 0xFU) << "the pins drive what was written";
	EXPECT_EQ(Buttons, vb::PushButtons::SW5);
	EXPECT_EQ(Switches, 0x6U);

	const vb::Signals &S = B.signals();
	const vb::UserLeds &L = B.model<vb::UserLeds>();
	for (unsigned Led = 0; Led < 4; ++Led) {
		const auto &Changes = S.changes(L.signal(Led));
		const auto Lit = std::find_if(Changes.begin(), Changes.end(), [](const auto &C) { return C.value == 1; });
		const auto Dark = std::find_if(Changes.begin(), Changes.end(), [](const auto &C) { return C.value == 0; });
		EXPECT_EQ(Lit == Changes.end(), Led == 1) << "LED " << Led << " lit only if it is not stuck dark";
		EXPECT_EQ(Dark == Changes.end(), Led == 3) << "LED " << Led << " dark at times only if it is not stuck lit";
	}
	EXPECT_EQ(S.level(L.signal(3), 0), 1U) << "stuck lit from power-up";
	EXPECT_EQ(S.level(B.model<vb::PushButtons>().signal(vb::PushButtons::SW4), 150), 0U);
	EXPECT_EQ(S.level(B.model<vb::PushButtons>().signal(vb::PushButtons::SW5), 150), 1U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(2), 0), 1U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(0), 250), 0U);
	EXPECT_EQ(S.level(B.model<vb::DipSwitches>().signal(1), 250), 1U);
}

// The flash's reset line: low exactly while the PMC GPIO drives pin 12 low.
TEST(Signals, FlashResetLineFollowsPin12)
{
	vb::HostBoard B;
	B.signals().record(true);
	(void)B.run([] {
		EXPECT_EQ(ospi_test(), TEST_PASSED);
		Cpu_LoopForever("done", __FILE__, __LINE__);
	});
	const vb::PmcGpio &G = B.model<vb::PmcGpio>();
	std::vector<vb::Signals::Change> Want;
	for (const vb::PmcGpio::PinChange &C : G.mio12_history()) {
		if (C.at != 0) {
			Want.push_back({C.at, C.level == vb::PinLevel::Low ? 0U : 1U});
		}
	}
	const auto &Got = B.signals().changes(G.reset_signal());
	ASSERT_EQ(Got.size(), Want.size());
	ASSERT_FALSE(Got.empty());
	for (size_t i = 0; i < Got.size(); ++i) {
		EXPECT_EQ(Got[i].at, Want[i].at);
		EXPECT_EQ(Got[i].value, Want[i].value);
	}
	EXPECT_NE(std::find_if(Got.begin(), Got.end(), [](const auto &C) { return C.value == 0; }), Got.end());
	EXPECT_EQ(Got.back().value, 1U);
}

TEST(Vcd, StopsAtTheEndOfTheRun)
{
	vb::HostBoard B;
	B.signals().record(true);
	Hal_Out32(0xFF000000, 0x00); // the frame runs to 86.8 us
	std::FILE *Out = std::tmpfile();
	vb::write_vcd(Out, B.signals(), 2000); // 20 us: start bit and the first data bits only
	const std::string Vcd = slurp(Out);
	EXPECT_EQ(Vcd.substr(Vcd.rfind("$end\n") + 5), "#0\n0!\n#20000\n");
}

} // namespace
