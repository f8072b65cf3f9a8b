// Scenario files: every key reaches the board, and a bad file is refused naming the file,
// the line and the key.
#include <gtest/gtest.h>

#include <fstream>

#include "host_board.h"
#include "qparameters.h"
#include "core/board.h"
#include "devices/dram.h"
#include "devices/clock_counter.h"
#include "devices/dip_switch_block.h"
#include "devices/ospi_controller.h"
#include "devices/ospi_flash.h"
#include "devices/pmc_tap.h"
#include "devices/pl_uart16550.h"
#include "devices/ps_uart.h"
#include "devices/push_buttons.h"
#include "devices/rtc.h"
#include "devices/user_leds.h"
#include "hal_cache.h"
#include "hal_io.h"
#include "scenario/scenario.h"
#include "core/timing.h"

namespace {

using vb::BoardConfig;
using vb::Scenario;
using vb::ScenarioError;

// Parses the text and applies it to a default BoardConfig, without ever building a board. That is
// enough for keys that end up in the configuration; keys that act on device models also need
// setup() on a live board.
BoardConfig configured(const std::string &Text)
{
	BoardConfig C;
	Scenario::parse(Text, "s.toml").configure(C);
	return C;
}

// The text sets values that differ from each other and are checked in the order in which they take
// effect: first in the BoardConfig that configure() fills, then on a board built from it. The
// second argument of parse() is only the name that error messages carry, so no file is opened.
TEST(Scenario, EveryKeyReachesTheBoard)
{
	// The second and third requests are timed and stand in time order, since an entry that comes
	// before an earlier one is refused. A mask of 0 is accepted and still counts as a request,
	// which is why three of them are expected below.
	const Scenario S = Scenario::parse(R"(
[run]
max_time = 12.5
[core]
debug_channel = "never-drained"
affinity = 0x000102
[system_counter]
running = true
[ps_uart]
stalled = true
[[request]]
mask = 0x1FF
[[request]]
mask = 0x80000004
at = 2
[[request]]
mask = 0
at = 2.25
)",
					   "s.toml");
	BoardConfig C;
	S.configure(C);
	EXPECT_EQ(C.max_ticks, vb::ticks_from_seconds(12.5));
	EXPECT_EQ(C.dcc, vb::DccMode::NeverDrained);
	// The leading zeros in the file carry no meaning: 0x000102 has 0x02 in its lowest byte, the
	// core number, and 0x01 in the byte above. A core number of 10 or more would be refused.
	EXPECT_EQ(C.affinity, 0x102U);
	EXPECT_TRUE(C.counter_running);
	ASSERT_EQ(C.requests.size(), 3U);
	EXPECT_EQ(C.requests[0].mask, 0x1FFU);
	// A request without a time is marked with kNever and not with 0, so it stays distinct from one
	// that is timed.
	EXPECT_EQ(C.requests[0].at, vb::kNever);
	EXPECT_EQ(C.requests[1].mask, 0x80000004U);
	// Two whole seconds are an exact multiple of the tick rate, so this expectation needs no
	// conversion from a floating-point number. The 2.25 s of the next request goes through
	// ticks_from_seconds().
	EXPECT_EQ(C.requests[1].at, 2 * vb::kTicksPerSecond);
	EXPECT_EQ(C.requests[2].at, vb::ticks_from_seconds(2.25));

	// The order matters: configure() has to fill C before the board is constructed from it, and
	// setup() needs the finished board, because it reaches into the models.
	vb::HostBoard B(C);
	S.setup(B);
	// The mask keeps the three low affinity fields of MPIDR_EL1, bits 23 to 0. The register has
	// other bits above them, which would make a plain comparison fail.
	EXPECT_EQ(B.core().sysreg(SysReg::MPIDR_EL1) & 0xFFFFFF, 0x102U);
	(void)B.run([] { Hal_Out32(0xFF000000, 'x'); Hal_Out32(0xFF000000, 'y'); });
	// Both bytes written during the run are still queued when it is over. A transmitter that
	// drained its queue could leave fewer than 2.
	EXPECT_EQ(B.model<vb::PsUart>().pending(), 2U) << "a stalled transmitter sends nothing";
}

// Covers keys of two sorts: those that hold from power-up, checked right after setup(), and those
// with a time, checked by moving virtual time forward past each of them. The operator is set to
// none so that the script's presses and switch changes are the ones seen.
TEST(Scenario, DeviceKeysReachTheModelsAtTheirTimes)
{
	// PL_ETH_25M_1V5 has two entries: the one without a time holds from power-up, and the one at
	// 1.5 s replaces it. A clock's entries have to be listed in that order. One gives a frequency
	// and the other a raw count, so both ways of setting a clock are exercised.
	const Scenario S = Scenario::parse(R"(
operator = "none"
[[clock]]
name = "PL_ETH_25M_1V5"
mhz = 24.0
[[clock]]
name = "PL_ETH_25M_1V5"
count = 262144
at = 1.5
[[clock]]
name = "RC21008A_GTCLK1_OUT6"
absent = true
[rtc]
time = 2023-04-17T09:30:00
last_set = 86400
ticking = false
safety_check_stuck_bits = 0x80
[pl_uart]
stalled = true
[[press]]
button = "SW5"
at = 2.5
hold = 0.3
[[press]]
button = "SW4"
at = 3
[[dip_switch]]
number = 3
on = 1
off = 2
)",
					   "s.toml");
	BoardConfig C;
	S.configure(C);
	EXPECT_EQ(C.operator_mode, vb::OperatorMode::None);
	vb::HostBoard B(C);
	S.setup(B);
	// The models are picked by channel: 7 is PL_ETH_25M_1V5 and 8 is RC21008A_GTCLK1_OUT6, whose
	// absence shows as a count of 0. Channel 7 still has its power-up value here, since virtual
	// time has not reached 1.5 s.
	EXPECT_EQ(B.model<vb::ClockCounter>(7).count(), vb::ClockCounter::count_for(24.0));
	EXPECT_EQ(B.model<vb::ClockCounter>(8).count(), 0U);
	EXPECT_EQ(B.model<vb::ClockCounter>(6).count(), vb::ClockCounter::count_for(156.25)) << "a clock left out stays nominal";
	// The date is converted to seconds since 1999-12-31T00:00:00. Up to 2023-04-17 that is 8508
	// days, or 735091200 s, and 09:30 adds 34200 s, which gives 735125400. With ticking off the
	// value does not move on.
	EXPECT_EQ(B.model<vb::Rtc>().current_time(), 735125400U);
	EXPECT_EQ(B.model<vb::Rtc>().last_set_time(), 86400U);
	// Writing 0 makes the stuck bit visible: whatever reads back as 1 cannot have come from the
	// write.
	Hal_Out32(QPAR_QRTCPSJ_0_BASEADDR + vb::Rtc::SFTY_CHK, 0);
	EXPECT_EQ(Hal_In32(QPAR_QRTCPSJ_0_BASEADDR + vb::Rtc::SFTY_CHK), 0x80U);

	// What each back door shows at a time: the scripted changes are events.
	struct Seen {
		u32 eth, buttons, switches, flag;
	};
	// Seconds is an absolute virtual time, not a step, so the calls below have to go forward in
	// time. Advancing to a time includes the events due at that very time, which is why each check
	// can sit exactly on the moment named in the scenario.
	auto at = [&](double Seconds) {
		B.advance_to(vb::ticks_from_seconds(Seconds));
		return Seen{B.model<vb::ClockCounter>(7).count(), B.model<vb::PushButtons>().pressed(), B.model<vb::DipSwitches>().positions(),
			    B.model<vb::Rtc>().interrupt_status() & vb::Rtc::kSecondsFlag};
	};
	const Seen Start = at(0.5);
	EXPECT_EQ(Start.switches, 0U);
	EXPECT_EQ(Start.flag, 0U) << "the seconds flag never rises";
	// Switch n is bit n of the positions, so switch 3 reads as 1 << 3 = 0x8. It is turned on at 1
	// s and off again at 2 s.
	EXPECT_EQ(at(1.0).switches, 0x8U);
	// The second clock entry takes over here. Its count is reported as written, without a
	// conversion from a frequency.
	EXPECT_EQ(at(1.5).eth, 262144U);
	EXPECT_EQ(at(2.0).switches, 0U);
	EXPECT_EQ(at(2.5).buttons, vb::PushButtons::SW5);
	// The press at 2.5 s with a hold of 0.3 s ends at 2.8 s, and the release has already acted
	// when time stands at 2.8 s.
	EXPECT_EQ(at(2.8).buttons, 0U);
	EXPECT_EQ(at(3.0).buttons, vb::PushButtons::SW4);
	EXPECT_EQ(at(900.0).buttons, vb::PushButtons::SW4) << "a press without hold lasts";

	// On a 16550, bit 7 of LCR switches the data register's address to the low divisor byte. So 54
	// is a divisor and not a character. Writing 0x03 selects 8 data bits and clears bit 7 again,
	// after which 'x' goes to the transmitter. Without that second LCR write it would overwrite
	// the divisor and nothing would be waiting.
	Hal_Out32(QPAR_AXI_UART16550_0_BASEADDR + vb::PlUart16550::LCR, 0x80);
	Hal_Out32(QPAR_AXI_UART16550_0_BASEADDR + vb::PlUart16550::RBR_THR, 54);
	Hal_Out32(QPAR_AXI_UART16550_0_BASEADDR + vb::PlUart16550::LCR, 0x03);
	Hal_Out32(QPAR_AXI_UART16550_0_BASEADDR + vb::PlUart16550::RBR_THR, 'x');
	// The offset is taken from now() because the checks above have already moved the board to 900
	// s; an absolute time of one second would lie in the past.
	B.advance_to(B.now() + vb::kTicksPerSecond);
	EXPECT_EQ(B.model<vb::PlUart16550>().waiting(), 1U) << "a stalled transmitter sends nothing";
}

// Pairs each fault with a stimulus that would show if the fault were absent: a press of the dead
// button and a turn of the switch that is stuck off. Faults present from power-up are checked
// first, then virtual time passes the stimuli.
TEST(Scenario, OperatorDeviceFaultKeysReachTheModels)
{
	const Scenario S = Scenario::parse(R"(
operator = "none"
[leds]
stuck_dark = [1]
stuck_lit = [3, 0]
[buttons]
dead = ["SW5"]
[dip_switches]
stuck_off = [0]
stuck_on = [2]
[[press]]
button = "SW5"
at = 1
[[dip_switch]]
number = 0
on = 1
)",
					   "s.toml");
	BoardConfig C;
	S.configure(C);
	vb::HostBoard B(C);
	S.setup(B);
	// LEDs 3 and 0 give 0x8 + 0x1 = 0x9, whatever their order in the array. LED 1 is stuck dark
	// and adds nothing.
	EXPECT_EQ(B.model<vb::UserLeds>().lit(), 0x9U) << "dark until the pins drive, but for the LEDs stuck lit";
	// Switch 2 reads as on (1 << 2 = 0x4) although no entry in the scenario turns it.
	EXPECT_EQ(B.model<vb::DipSwitches>().positions(), 0x4U);
	B.advance_to(vb::ticks_from_seconds(1.5));
	// held() tells what a hand is doing and pressed() what the board reads. Checking both proves
	// that the scripted press did happen and was lost at the button, not that the script failed to
	// run.
	EXPECT_EQ(B.model<vb::PushButtons>().held(vb::Hand::Script), vb::PushButtons::SW5);
	EXPECT_EQ(B.model<vb::PushButtons>().pressed(), 0U) << "a dead button never reads pressed";
	EXPECT_EQ(B.model<vb::DipSwitches>().positions(), 0x4U) << "switch 0 turned on, stuck off";
}

// Each DRAM fault is shown by its effect on ordinary loads and stores, not by looking into the
// fault set. The addresses of the faults are kept apart so that one does not disturb the check of
// another.
TEST(Scenario, MemoryFlashAndChipKeysReachTheModels)
{
	const Scenario S = Scenario::parse(R"(
[[dram_fault]]
kind = "dead-word"
address = 0x1000
[[dram_fault]]
kind = "stuck-bits"
address = 0x800000010
last = 0x800000014
bits = 0x80000001
stuck_at = 1
[[dram_fault]]
kind = "aliased-word"
address = 0x2000
target = 0x2100
[[dram_fault]]
kind = "coupling"
aggressor = 0x3000
victim = 0x3004
bits = 0xF0
[[dram_fault]]
kind = "shorted-address-lines"
lines = [20, 21]
region = "DDR_CH_1"
[flash]
part = 0x20BA22
contents = [1, 2, 3]
[[flash_stuck_bit]]
address = 1
bit = 7
stuck_at = 1
[ospi_controller]
never_idle = true
[chip]
ps_version = 0x20
)",
					   "s.toml");
	// A default board is enough here, because these keys act on device models and so need setup()
	// alone.
	vb::HostBoard B;
	S.setup(B);
	// With the data cache on, a store and the load after it could both be served by the cache, and
	// the faulty cells would never be consulted.
	Hal_DCacheDisable(); // the faults act on the array
	// Stores a word and loads it back from the same address. The value is chosen per fault to be
	// the opposite of what the fault forces: all ones for a dead word, zero for bits stuck at 1.
	auto roundtrip = [](u64 Addr, u32 Value) {
		Hal_Out32(Addr, Value);
		return Hal_In32(Addr);
	};
	EXPECT_EQ(roundtrip(0x1000, 0xFFFFFFFFU), 0U);
	// The word next to the dead one works, so the fault covers one word and not a larger block.
	EXPECT_EQ(roundtrip(0x1004, 0xFFFFFFFFU), 0xFFFFFFFFU);
	// The stuck range runs from 0x800000010 to 0x800000014 with its last word included, so this
	// address still shows bits 31 and 0 set. The next word, 0x800000018, is outside it.
	EXPECT_EQ(roundtrip(0x800000014, 0x0U), 0x80000001U);
	EXPECT_EQ(roundtrip(0x800000018, 0x0U), 0x0U);
	// The value is stored at the target and loaded through the faulty address, which shows that
	// 0x2000 selects the cells of 0x2100.
	Hal_Out32(0x2100, 0x12345678U);
	EXPECT_EQ(Hal_In32(0x2000), 0x12345678U);
	// The victim has to be cleared before the aggressor is written: a store to the victim
	// afterwards would cover up the disturbance. The store to 0x3000 then leaves bits 7 to 4 of
	// 0x3004 set, although the stored value is itself 0.
	Hal_Out32(0x3004, 0x0U);
	Hal_Out32(0x3000, 0x0U);
	EXPECT_EQ(Hal_In32(0x3004), 0xF0U);
	Hal_Out32(0x50000000000ULL, 0xAU);
	EXPECT_EQ(Hal_In32(0x50000100000ULL), 0xAU) << "bit 20 alone reaches the cells with neither line";

	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	// The part number is split into identification bytes with the highest first: 0x20, 0xBA, 0x22.
	// The capacity of 256 MiB follows from the part and is not given in the scenario.
	EXPECT_EQ(F.id()[0], 0x20);
	EXPECT_EQ(F.id()[2], 0x22);
	EXPECT_EQ(F.capacity(), 256ULL << 20);
	// The contents begin at address 0. Byte 1 was given as 2, and its bit 7 stuck at 1 makes it
	// 0x82. Byte 3 lies past the three listed bytes and reads as erased flash, 0xFF.
	EXPECT_EQ(F.contents(0, 4), (std::vector<u8>{1, 0x82, 3, 0xFF}));
	EXPECT_FALSE(B.model<vb::OspiController>().idle());
	EXPECT_EQ(B.model<vb::PmcTap>().ps_version(), 0x20);
}

// Shows the two ways a fault can be triggered: by counting the commands of one opcode, and by a
// moment in virtual time. The flash and its controller each get a busy spell of their own.
TEST(Scenario, MidRunFaultKeysReachTheModels)
{
	const Scenario S = Scenario::parse(R"(
[[flash_fault]]
kind = "ignored"
opcode = 0x06
nth = 2
count = 2
[[flash_fault]]
kind = "busy"
at = 1.5
time = 0.25
[[ospi_controller_fault]]
kind = "busy"
at = 2
time = 0.5
)",
					   "s.toml");
	vb::HostBoard B;
	S.setup(B);
	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	std::vector<bool> Latched;
	for (int i = 0; i < 4; ++i) {
		// Clearing the latch first makes each pass independent. Otherwise the enable accepted in
		// pass 1 would still be set in passes 2 and 3 and hide that theirs were ignored. These
		// commands have another opcode, so they do not count towards nth.
		F.execute(vb::FlashCommand{.opcode = 0x04}, B.now()); // write disable
		F.execute(vb::FlashCommand{.opcode = 0x06}, B.now());
		Latched.push_back(F.write_enabled());
	}
	// With nth = 2 and count = 2 the fault takes the second and third write enable, and the fourth
	// works again.
	EXPECT_EQ(Latched, (std::vector<bool>{true, false, false, true})) << "write enables 2 and 3 ignored";
	B.advance_to(vb::ticks_from_seconds(1.5));
	EXPECT_TRUE(F.busy());
	// The busy spell that began at 1.5 s lasts 0.25 s and is over at exactly 1.75 s.
	B.advance_to(vb::ticks_from_seconds(1.75));
	EXPECT_FALSE(F.busy());
	// The flash's spell has passed and the controller's, from 2 s to 2.5 s, has not begun, so the
	// controller still reads idle.
	EXPECT_TRUE(B.model<vb::OspiController>().idle());
	B.advance_to(vb::ticks_from_seconds(2.0));
	EXPECT_FALSE(B.model<vb::OspiController>().idle());
	B.advance_to(vb::ticks_from_seconds(2.5));
	EXPECT_TRUE(B.model<vb::OspiController>().idle());
}

// Checks both forms of the expectation: the word "unchanged", which compares with the contents at
// power-up, and a list of bytes.
TEST(Scenario, ExpectedFlashContentsAreCheckedAtTheEnd)
{
	const Scenario S = Scenario::parse(R"(
[flash]
contents = [0x11, 0x22]
expect_contents = "unchanged"
[[flash_stuck_bit]]
address = 2
bit = 0
stuck_at = 0
)",
					   "s.toml");
	vb::HostBoard B;
	S.setup(B);
	// The check is obtained before the flash is altered and then asked twice. differs() looks at
	// the flash each time it is called: an empty text means a match, anything else describes the
	// difference.
	const std::vector<vb::EndCheck> Checks = S.end_checks(B);
	ASSERT_EQ(Checks.size(), 1U);
	EXPECT_EQ(Checks[0].key, "flash.expect_contents");
	EXPECT_EQ(Checks[0].differs(B), "") << "as at power-up, the stuck bit included";
	// Both loaded bytes, at 0x21 and 0x22, replace erased 0xFF, hence a count of 2. The message
	// gives the address and values of the first one only.
	B.model<vb::OspiController>().flash().load(0x21, {0x00, 0x01});
	EXPECT_EQ(Checks[0].differs(B),
		  "2 of the 4096 bytes at 0x0 to 0xFFF differ, the first at 0x21: 0x00 where 0xFF is expected");

	// One byte is listed, yet 4096 are compared and just one differs. So the bytes after the list
	// are expected to be erased, as they are in this flash.
	const Scenario Given = Scenario::parse("[flash]\nexpect_contents = [0x11]\n", "s.toml");
	vb::HostBoard Erased;
	Given.setup(Erased);
	EXPECT_EQ(Given.end_checks(Erased)[0].differs(Erased),
		  "1 of the 4096 bytes at 0x0 to 0xFFF differ, the first at 0x0: 0xFF where 0x11 is expected");
}

// The expected values come from a default-constructed BoardConfig and not from literals, so the
// test keeps holding when a default changes.
TEST(Scenario, AnEmptyFileLeavesTheHealthyDefaults)
{
	const BoardConfig C = configured("# nothing but a comment\n");
	const BoardConfig D;
	EXPECT_EQ(C.max_ticks, D.max_ticks);
	EXPECT_EQ(C.dcc, D.dcc);
	EXPECT_TRUE(C.requests.empty());
}

// Each DRAM fault kind reaches the region its words, or its region key, name; the faults of one
// region are given to it together, in file order.
TEST(Scenario, EveryDramFaultKindReachesItsRegion)
{
	// The order of the entries matters to the checks below, which index into the lists. Most
	// entries find their region through an address; those about address lines, data lines or byte
	// lanes have no address and use the region key.
	const Scenario S = Scenario::parse(R"(
[[dram_fault]]
kind = "transition"
address = 0x800000010
bits = 0x3
fails = "fall"
[[dram_fault]]
kind = "retention"
address = 0x800000020
bits = 0x1
time = 0.5
decays_to = 1
[[dram_fault]]
kind = "read-disturb"
address = 0x800000030
victim = 0x800000034
bits = 0x80000000
deceptive = true
[[dram_fault]]
kind = "intermittent"
address = 0x800000040
bits = 0x1
stuck_at = 0
probability = 0.5
seed = 9
[[dram_fault]]
kind = "no-cell"
address = 0x800000050
[[dram_fault]]
kind = "multi-cell"
address = 0x800000060
also = [0x800000064, 0x800000068]
wired = "or"
[[dram_fault]]
kind = "aliased-word"
address = [0x800000070, 0x800000074]
target = 0x800000078
[[dram_fault]]
kind = "state-coupling"
aggressor = 0x50000000000
aggressor_bit = 31
state = 1
victim = 0x50000000000
bits = 0x1
forces = 0
[[dram_fault]]
kind = "idempotent-coupling"
aggressor = 0x50000000004
aggressor_bit = 2
transition = "fall"
victim = 0x50000000008
bits = 0x6
forces = 1
[[dram_fault]]
kind = "inversion-coupling"
aggressor = 0x50000000010
aggressor_bit = 0
transition = "rise"
victim = 0x50000000014
bits = 0x1
[[dram_fault]]
kind = "neighbourhood-pattern"
victim = 0x50000012008
bit = 4
pattern = [1, 0, 0, 1]
[[dram_fault]]
kind = "stuck-address-line"
line = 30
stuck_at = 1
region = "DDR_CH_1"
[[dram_fault]]
kind = "shorted-address-lines"
lines = [3, 9]
wired = "or"
[[dram_fault]]
kind = "shorted-data-lines"
lines = [0, 31]
region = "DDR_1"
[[dram_fault]]
kind = "byte-lane"
lane = 2
strobe = "dead"
region = "DDR_1"
)",
					   "s.toml");
	vb::HostBoard B;
	S.setup(B);
	const vb::DramFaultSet &One = B.model<vb::Dram>("DDR_1").faults();
	// The sum is checked first; the at() calls that follow throw if a list is empty, so a fault
	// filed under the wrong kind is noticed too.
	EXPECT_EQ(One.transitions.size() + One.retention.size() + One.read_disturbs.size() + One.intermittents.size(), 4U);
	// A fault set holds offsets within its region and not board addresses: 0x800000010 in DDR_1,
	// which begins at 0x800000000, becomes 0x10.
	EXPECT_EQ(One.transitions.at(0).first, 0x10U);
	EXPECT_EQ(One.retention.at(0).ticks, vb::ticks_from_seconds(0.5));
	EXPECT_TRUE(One.read_disturbs.at(0).deceptive);
	EXPECT_EQ(One.read_disturbs.at(0).victim, 0x34U);
	// Three entries make four decoder faults: one for no-cell, one for multi-cell, and two for the
	// aliased word, whose address key lists two words.
	ASSERT_EQ(One.decoder.size(), 4U);
	EXPECT_TRUE(One.decoder[0].cells.empty());
	// The faulty word's own cell comes first, followed by the further ones from the also key.
	EXPECT_EQ(One.decoder[1].cells, (std::vector<u64>{0x60, 0x64, 0x68}));
	EXPECT_EQ(One.decoder[1].wired, vb::Wired::Or);
	// Index 3 is the second address of the aliased-word entry. Both of its addresses lead to the
	// single target at 0x78.
	EXPECT_EQ(One.decoder[3].word, 0x74U);
	EXPECT_EQ(One.decoder[3].cells, (std::vector<u64>{0x78}));
	EXPECT_EQ(One.data_lines.size(), 1U);
	// Dead lanes are a bit mask: lane 2 is 1 << 2 = 0x4.
	EXPECT_EQ(One.dead_lanes, 0x4U);
	const vb::DramFaultSet &Ch1 = B.model<vb::Dram>("DDR_CH_1").faults();
	// The first of these couplings has the same word as aggressor and victim. That is accepted
	// because bit 31 acts on bit 0; a bit that would be its own victim is refused.
	ASSERT_EQ(Ch1.couplings.size(), 3U);
	EXPECT_EQ(Ch1.couplings[0].kind, vb::CouplingKind::State);
	EXPECT_EQ(Ch1.couplings[1].kind, vb::CouplingKind::Idempotent);
	// A transition of "fall" is stored as a level of false, and forces = 1 as one being true.
	EXPECT_FALSE(Ch1.couplings[1].level);
	EXPECT_TRUE(Ch1.couplings[1].one);
	EXPECT_EQ(Ch1.couplings[2].kind, vb::CouplingKind::Inversion);
	ASSERT_EQ(Ch1.neighbourhoods.size(), 1U);
	// The four pattern values are packed into bits, 1 + 8 = 0x9. The pattern reads the same from
	// either end, so this value does not show which end is bit 0.
	EXPECT_EQ(Ch1.neighbourhoods[0].pattern, 0x9U);
	ASSERT_EQ(Ch1.address_lines.size(), 1U);
	EXPECT_EQ(Ch1.address_lines[0].lines, 1ULL << 30);
	// The entry for the shorted address lines names no region, and its fault lands in DDR_0.
	ASSERT_EQ(B.model<vb::Dram>("DDR_0").faults().address_lines.size(), 1U);
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").faults().address_lines[0].kind, vb::LineFault::Kind::Or);
}

// One refused scenario. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores.
struct BadCase {
	const char *name;
	std::string text;
	std::string error; // the whole message, or its start when it ends in "..."
};

// Part, N times, joined by Sep.
std::string repeat(const std::string &Part, size_t N, const std::string &Sep = ".")
{
	// The separator goes before each part but the first: three times "a" gives "a.a.a", a key of
	// three parts. An empty separator gives an unbroken run, and N = 0 an empty text.
	std::string Text;
	for (size_t i = 0; i < N; ++i) {
		Text += (i == 0 ? "" : Sep) + Part;
	}
	return Text;
}

const std::string kTooDeep = "s.toml:1: nested 33 levels deep; a scenario nests tables, dotted keys, arrays and inline "
			     "tables at most 32 deep";
// Holds no file or line, so each case puts its own in front.
const std::string kTooLong = "a key longer than 256 bytes; scenario keys are short words";

// GoogleTest calls this to print a parameter. Without it a failure could dump the whole struct,
// and some of these texts run to a mebibyte.
void PrintTo(const BadCase &C, std::ostream *Os) { *Os << C.name; }

class BadScenario : public ::testing::TestWithParam<BadCase> {};

// Expects parse() itself to throw; no board is built and configure() is not called. An exception
// of another type is not caught here, and GoogleTest reports it as a failure.
TEST_P(BadScenario, IsRefusedWithFileLineAndField)
{
	const BadCase &C = GetParam();
	try {
		(void)Scenario::parse(C.text, "s.toml");
		// Reached only if parse() returned. FAIL() also leaves the test function, so an accepted
		// file does not go on to the comparison.
		FAIL() << "accepted";
	} catch (const ScenarioError &E) {
		std::string Want = C.error;
		// Only an ending of "..." asks for a comparison of the start. Dots in the middle, as in
		// the message for long_unknown_key, are compared literally. The size check keeps a bare
		// "..." from matching every message.
		if (Want.size() > 3 && Want.compare(Want.size() - 3, 3, "...") == 0) {
			Want.resize(Want.size() - 3);
			// substr() stops at the end of a shorter message, so a message that is too short fails
			// the comparison and does not throw.
			EXPECT_EQ(E.text().substr(0, Want.size()), Want) << E.text();
		} else {
			EXPECT_EQ(E.text(), Want);
		}
	}
}

// Some cases sit right at a limit. Nesting adds up across forms: a header of 10 parts, a key of 10
// and 13 arrays make 33, one too many, while a header of exactly 32 gets as far as the section
// check. Keys of 50000 parts are refused for their length, not their depth. Brackets inside
// strings do not count as nesting. A long key is shown up to 80 characters: "core." and 75 of its
// 200 letters.
INSTANTIATE_TEST_SUITE_P(
	Scenario, BadScenario,
	::testing::Values(
		BadCase{"syntax", "[core]\naffinity = = 1\n", "s.toml:2: not valid TOML: ..."},
		BadCase{"unknown_section", "\n[cores]\n",
			"s.toml:2: cores: unknown section; a scenario has run, core, system_counter, ps_uart, request, clock, rtc, "
			"pl_uart, operator, press, dip_switch, leds, buttons, dip_switches, dram_fault, flash, flash_stuck_bit, "
			"flash_fault, ospi_controller, ospi_controller_fault, chip"},
		BadCase{"unknown_key", "[core]\naffinity = 1\nafinity = 2\n",
			"s.toml:3: core.afinity: unknown key; core takes debug_channel, affinity"},
		BadCase{"nested_table", "[core]\n[core.extra]\n", "s.toml:2: core.extra: unknown key; ..."},
		BadCase{"string_for_integer", "[core]\naffinity = \"1\"\n",
			"s.toml:2: core.affinity: must be an integer from 0 to 16777215 (0xFFFFFF), not a string"},
		BadCase{"integer_too_big", "[core]\naffinity = 0x1000000\n",
			"s.toml:2: core.affinity: must be an integer from 0 to 16777215 (0xFFFFFF)"},
		BadCase{"core_without_reset_vector", "[core]\naffinity = 0x00010A\n",
			"s.toml:2: core.affinity: its core number (bits 7..0) must be below 10: the APU block has reset "
			"vector bases for cores 0 to 9 only, which the start-up writes"},
		BadCase{"negative_integer", "[[request]]\nmask = -1\n",
			"s.toml:2: request[1].mask: must be an integer from 0 to 4294967295 (0xFFFFFFFF)"},
		BadCase{"mask_too_wide", "[[request]]\nmask = 0x100000000\n", "s.toml:2: request[1].mask: must be an integer ..."},
		BadCase{"bad_choice", "[core]\ndebug_channel = \"sometimes\"\n",
			"s.toml:2: core.debug_channel: must be one of \"drained\", \"never-drained\""},
		BadCase{"integer_for_boolean", "[system_counter]\nrunning = 1\n",
			"s.toml:2: system_counter.running: must be true or false, not an integer"},
		BadCase{"missing_mask", "[[request]]\nmask = 1\n[[request]]\nat = 1.0\n",
			"s.toml:3: request[2].mask: missing: this key is required"},
		BadCase{"requests_out_of_order", "[[request]]\nmask = 1\nat = 2\n[[request]]\nmask = 2\nat = 1.5\n",
			"s.toml:6: request[2].at: comes before the time of an earlier request: list timed requests in time order"},
		BadCase{"negative_time", "[[request]]\nmask = 1\nat = -0.5\n",
			"s.toml:3: request[1].at: must be a number of seconds from 0 to 1e9"},
		BadCase{"not_a_number_time", "[run]\nmax_time = nan\n", "s.toml:2: run.max_time: must be a finite number of seconds"},
		BadCase{"date_for_time", "[run]\nmax_time = 1979-05-27\n",
			"s.toml:2: run.max_time: must be a number of seconds, not a date or time"},
		BadCase{"zero_time_limit", "[run]\nmax_time = 0\n", "s.toml:2: run.max_time: must be at least one counter tick (1/99999908 s)"},
		BadCase{"time_limit_below_one_tick", "[run]\nmax_time = 9.9e-9\n",
			"s.toml:2: run.max_time: must be at least one counter tick (1/99999908 s)"},
		BadCase{"time_limit_past_its_bound", "[run]\nmax_time = 2e9\n", "s.toml:2: run.max_time: must be at most 1e9 seconds"},
		BadCase{"time_limit_of_text", "[run]\nmax_time = \"1\"\n", "s.toml:2: run.max_time: must be a number of seconds, not a string"},
		BadCase{"value_for_table", "core = 1\n", "s.toml:1: core: must be a table: write [core] and its keys below it"},
		BadCase{"table_for_array", "[request]\nmask = 1\n",
			"s.toml:1: request: must be an array of tables: write each entry as [[request]]"},
		BadCase{"unknown_clock", "[[clock]]\nname = \"PL_ETH_25M\"\nmhz = 25\n",
			"s.toml:2: clock[1].name: must be one of \"FMCP1_GBTCLK0_M2C\", ..."},
		BadCase{"clock_two_settings", "[[clock]]\nname = \"PL_ETH_25M_1V5\"\nmhz = 25\ncount = 5\n",
			"s.toml:1: clock[1]: give exactly one of mhz, count and absent"},
		BadCase{"clock_absent_false", "[[clock]]\nname = \"PL_ETH_25M_1V5\"\nabsent = false\n",
			"s.toml:3: clock[1].absent: only true is meaningful: give mhz or count for a clock that runs"},
		BadCase{"clock_too_fast", "[[clock]]\nname = \"PL_ETH_25M_1V5\"\nmhz = 5e5\n",
			"s.toml:3: clock[1].mhz: must be a number from 0 to 409599"},
		BadCase{"clock_changes_out_of_order",
			"[[clock]]\nname = \"PL_ETH_25M_1V5\"\nmhz = 2\nat = 1\n[[clock]]\nname = \"PL_ETH_25M_1V5\"\nmhz = 3\n",
			"s.toml:5: clock[2]: comes no later than the entry before it for PL_ETH_25M_1V5: list a clock's changes in "
			"time order, the one from power-up (no at) first"},
		BadCase{"rtc_before_its_epoch", "[rtc]\ntime = 1999-12-30T23:59:59\n",
			"s.toml:2: rtc.time: must be a count of seconds from 0 to 4294967295 (0xFFFFFFFF) or a date and time from "
			"1999-12-31T00:00:00 to 2136-02-06T06:28:15"},
		BadCase{"rtc_time_with_offset", "[rtc]\ntime = 2023-04-17T09:30:00Z\n",
			"s.toml:2: rtc.time: must be a count of seconds from 0 to 4294967295 (0xFFFFFFFF) or a date and time from "
			"1999-12-31T00:00:00 to 2136-02-06T06:28:15: give a local date and time in whole seconds (2023-04-17T09:30:00)"},
		BadCase{"rtc_date_alone", "[rtc]\nlast_set = 2023-04-17\n",
			"s.toml:2: rtc.last_set: must be a count of seconds from 0 to 4294967295 (0xFFFFFFFF) or a date and time from "
			"1999-12-31T00:00:00 to 2136-02-06T06:28:15, not a date alone (2023-04-17T00:00:00 is its midnight)"},
		BadCase{"operator_unknown", "operator = \"robot\"\n",
			"s.toml:1: operator: must be one of \"auto\", \"none\", \"interactive\""},
		BadCase{"operator_table", "[operator]\nmode = \"none\"\n", "s.toml:1: operator: must be a single value (operator = ...)"},
		BadCase{"press_unknown_button", "[[press]]\nbutton = \"SW6\"\nat = 1\n",
			"s.toml:2: press[1].button: must be one of \"SW4\", \"SW5\""},
		BadCase{"press_while_held",
			"[[press]]\nbutton = \"SW4\"\nat = 1\nhold = 0.5\n[[press]]\nbutton = \"SW4\"\nat = 1.2\n",
			"s.toml:7: press[2].at: SW4 is still held then: an earlier press lets it go at 1.500000 s; list a button's "
			"presses in time order, each after the one before"},
		BadCase{"press_after_one_held_for_good", "[[press]]\nbutton = \"SW5\"\nat = 1\n[[press]]\nbutton = \"SW5\"\nat = 3\n",
			"s.toml:6: press[2].at: SW5 is held for good by an earlier press; ..."},
		BadCase{"press_zero_hold", "[[press]]\nbutton = \"SW4\"\nat = 1\nhold = 0\n",
			"s.toml:4: press[1].hold: must be at least one counter tick (1/99999908 s)"},
		BadCase{"switch_unknown", "[[dip_switch]]\nnumber = 4\non = 1\n",
			"s.toml:2: dip_switch[1].number: must be an integer from 0 to 3"},
		BadCase{"switch_never_turned", "[[dip_switch]]\nnumber = 1\n",
			"s.toml:1: dip_switch[1]: give on, off or both: the times at which the switch is turned"},
		BadCase{"switch_off_before_on", "[[dip_switch]]\nnumber = 1\non = 2\noff = 1\n",
			"s.toml:4: dip_switch[1].off: must come after on: an entry turns the switch on and later off"},
		BadCase{"switch_entries_overlap", "[[dip_switch]]\nnumber = 1\non = 2\noff = 3\n[[dip_switch]]\nnumber = 1\non = 2.5\n",
			"s.toml:7: dip_switch[2].on: comes no later than the earlier entry of DIP switch 1 (3.000000 s); list a "
			"switch's entries in time order"},
		BadCase{"led_unknown", "[leds]\nstuck_lit = [4]\n",
			"s.toml:2: leds.stuck_lit: must be an array of 0 to 4 integers, each from 0 to 3: entry 1 is not"},
		BadCase{"led_stuck_both_ways", "[leds]\nstuck_dark = [0, 2]\nstuck_lit = [2]\n",
			"s.toml:3: leds.stuck_lit: LED 2 is in stuck_dark too: it cannot be stuck both ways"},
		BadCase{"switch_stuck_both_ways", "[dip_switches]\nstuck_off = [3]\nstuck_on = [1, 3]\n",
			"s.toml:3: dip_switches.stuck_on: DIP switch 3 is in stuck_off too: it cannot be stuck both ways"},
		BadCase{"button_dead_unknown", "[buttons]\ndead = [\"SW4\", \"SW6\"]\n",
			"s.toml:2: buttons.dead: must be an array of strings, each one of \"SW4\", \"SW5\": entry 2 is not"},
		BadCase{"button_dead_not_an_array", "[buttons]\ndead = \"SW4\"\n",
			"s.toml:2: buttons.dead: must be an array of strings, each one of \"SW4\", \"SW5\", not a string"},
		BadCase{"dram_unknown_kind", "[[dram_fault]]\nkind = \"rust\"\n",
			"s.toml:2: dram_fault[1].kind: must be one of \"stuck-bits\", \"dead-word\", \"transition\", \"retention\", "
			"\"read-disturb\", \"intermittent\", \"coupling\", \"inversion-coupling\", \"idempotent-coupling\", "
			"\"state-coupling\", \"neighbourhood-pattern\", \"aliased-word\", \"no-cell\", \"multi-cell\", "
			"\"shorted-address-lines\", \"stuck-address-line\", \"shorted-data-lines\", \"byte-lane\""},
		BadCase{"dram_key_of_another_kind", "[[dram_fault]]\nkind = \"dead-word\"\naddress = 0x10\nbits = 1\n",
			"s.toml:4: dram_fault[1].bits: is no key of a dead-word fault, which takes address"},
		BadCase{"dram_missing_key", "[[dram_fault]]\nkind = \"stuck-bits\"\naddress = 0x10\nbits = 1\n",
			"s.toml:1: dram_fault[1].stuck_at: missing: this key is required"},
		BadCase{"dram_unaligned", "[[dram_fault]]\nkind = \"dead-word\"\naddress = 0x12\n",
			"s.toml:3: dram_fault[1].address: must be the address of a word (a multiple of 4)"},
		BadCase{"dram_outside", "[[dram_fault]]\nkind = \"dead-word\"\naddress = 0x80000000\n",
			"s.toml:3: dram_fault[1].address: must be an address in DRAM (0x0 to 0x7FFFFFFF, 0x800000000 to "
			"0x97FFFFFFF, 0x50000000000 to 0x500FFFFFFFF)"},
		BadCase{"dram_alias_across_regions", "[[dram_fault]]\nkind = \"aliased-word\"\naddress = 0x10\ntarget = 0x800000000\n",
			"s.toml:4: dram_fault[1].target: must be another word of the region that holds address 0x10"},
		BadCase{"dram_range_downwards", "[[dram_fault]]\nkind = \"stuck-bits\"\naddress = 0x10\nlast = 0xC\nbits = 1\nstuck_at = 0\n",
			"s.toml:4: dram_fault[1].last: must be a word of the same region at or above address 0x10"},
		BadCase{"dram_one_line", "[[dram_fault]]\nkind = \"shorted-address-lines\"\nlines = [5]\n",
			"s.toml:3: dram_fault[1].lines: must be an array of 2 integers, each from 2 to 63 (0x3F), not 1"},
		BadCase{"dram_same_line_twice", "[[dram_fault]]\nkind = \"shorted-address-lines\"\nlines = [5, 5]\n",
			"s.toml:3: dram_fault[1].lines: must name two different address lines"},
		BadCase{"dram_stuck_both_ways",
			"[[dram_fault]]\nkind = \"stuck-bits\"\naddress = 0x10\nlast = 0x20\nbits = 3\nstuck_at = 1\n"
			"[[dram_fault]]\nkind = \"dead-word\"\naddress = 0x18\n",
			"s.toml:7: dram_fault[2]: bit 0 of the word at 0x18 is stuck at 1 already"},
		BadCase{"dram_two_decoder_faults",
			"[[dram_fault]]\nkind = \"no-cell\"\naddress = 0x10\n[[dram_fault]]\nkind = \"multi-cell\"\naddress = 0x10\nalso = [0x20]\n",
			"s.toml:4: dram_fault[2]: the address 0x10 has a decoder fault already"},
		BadCase{"dram_coupling_with_itself", "[[dram_fault]]\nkind = \"coupling\"\naggressor = 0x10\nvictim = 0x10\nbits = 1\n",
			"s.toml:1: dram_fault[1]: coupling: the victim 0x10 is the aggressor itself"},
		BadCase{"dram_bit_its_own_victim",
			"[[dram_fault]]\nkind = \"state-coupling\"\naggressor = 0x10\naggressor_bit = 3\nstate = 0\nvictim = 0x10\nbits = 8\n"
			"forces = 1\n",
			"s.toml:1: dram_fault[1]: coupling: bit 3 of 0x10 would be its own victim"},
		BadCase{"dram_further_cell_elsewhere",
			"[[dram_fault]]\nkind = \"multi-cell\"\naddress = 0x10\nalso = [0x14, 0x800000000]\n",
			"s.toml:4: dram_fault[1].also: must be words of the region that holds address 0x14"},
		BadCase{"dram_alias_onto_one_of_its_addresses",
			"[[dram_fault]]\nkind = \"aliased-word\"\naddress = [0x10, 0x20]\ntarget = 0x20\n",
			"s.toml:4: dram_fault[1].target: must be another word of the region that holds address 0x10"},
		BadCase{"dram_neighbourhood_at_an_edge",
			"[[dram_fault]]\nkind = \"neighbourhood-pattern\"\nvictim = 0x1000\nbit = 0\npattern = [0, 0, 0, 0]\n",
			"s.toml:1: dram_fault[1]: neighbourhood victim 0x1000 lies at an edge of the array: ..."},
		BadCase{"dram_pattern_of_three", "[[dram_fault]]\nkind = \"neighbourhood-pattern\"\nvictim = 0x12008\nbit = 0\npattern = [0, 1, 0]\n",
			"s.toml:5: dram_fault[1].pattern: must be an array of 4 integers, each from 0 to 1, not 3"},
		BadCase{"dram_probability_0",
			"[[dram_fault]]\nkind = \"intermittent\"\naddress = 0x10\nbits = 1\nstuck_at = 1\nprobability = 0\nseed = 1\n",
			"s.toml:6: dram_fault[1].probability: must be more than 0 and at most 1"},
		BadCase{"dram_retention_time_0",
			"[[dram_fault]]\nkind = \"retention\"\naddress = 0x10\nbits = 1\ntime = 0\ndecays_to = 0\n",
			"s.toml:5: dram_fault[1].time: must be at least one counter tick (1/99999908 s)"},
		BadCase{"dram_wired_xor", "[[dram_fault]]\nkind = \"shorted-data-lines\"\nlines = [1, 2]\nwired = \"xor\"\n",
			"s.toml:4: dram_fault[1].wired: must be one of \"and\", \"or\""},
		BadCase{"dram_data_line_32", "[[dram_fault]]\nkind = \"shorted-data-lines\"\nlines = [1, 32]\n",
			"s.toml:3: dram_fault[1].lines: must be an array of 2 integers, each from 0 to 31 (0x1F): entry 2 is not"},
		BadCase{"dram_strobe_both_ways",
			"[[dram_fault]]\nkind = \"byte-lane\"\nlane = 1\nstrobe = \"dead\"\n[[dram_fault]]\nkind = \"byte-lane\"\nlane = 1\n"
			"strobe = \"stuck\"\n",
			"s.toml:5: dram_fault[2]: byte lane 1's write strobe is dead already"},
		BadCase{"dram_address_line_both_ways",
			"[[dram_fault]]\nkind = \"stuck-address-line\"\nline = 7\nstuck_at = 0\n[[dram_fault]]\nkind = \"stuck-address-line\"\n"
			"line = 7\nstuck_at = 1\n",
			"s.toml:5: dram_fault[2]: address line 7 is stuck at 0 already"},
		BadCase{"flash_part_and_id", "[flash]\npart = 0x20BB18\nid = [0x20]\n", "s.toml:3: flash.id: give part or id, not both"},
		BadCase{"flash_byte_too_big", "[flash]\ncontents = [1, 256]\n",
			"s.toml:2: flash.contents: must be an array of 1 to 4096 integers, each from 0 to 255 (0xFF): entry 2 is not"},
		BadCase{"flash_stuck_bit_8", "[[flash_stuck_bit]]\naddress = 0\nbit = 8\nstuck_at = 0\n",
			"s.toml:3: flash_stuck_bit[1].bit: must be an integer from 0 to 7"},
		BadCase{"flash_expect_unknown_word", "[flash]\nexpect_contents = \"same\"\n",
			"s.toml:2: flash.expect_contents: must be one of \"unchanged\""},
		BadCase{"fault_never_strikes", "[[flash_fault]]\nkind = \"ignored\"\n",
			"s.toml:1: flash_fault[1]: give opcode (with nth), at or both: when the fault strikes"},
		BadCase{"fault_nth_without_opcode", "[[flash_fault]]\nkind = \"ignored\"\nat = 1\nnth = 2\n",
			"s.toml:4: flash_fault[1].nth: counts the commands of an opcode: give opcode too"},
		BadCase{"fault_slow_write_enable", "[[flash_fault]]\nkind = \"slow\"\nopcode = 0x06\ntime = 1\n",
			"s.toml:3: flash_fault[1].opcode: must be a program's or an erase's (0x02, 0x12, 0x20, 0x21): only they can "
			"be slow"},
		BadCase{"fault_busy_counted", "[[flash_fault]]\nkind = \"busy\"\nat = 1\ntime = 1\ncount = 2\n",
			"s.toml:5: flash_fault[1].count: is no key of a busy fault, which takes time, opcode, nth, at"},
		BadCase{"fault_busy_without_time", "[[ospi_controller_fault]]\nkind = \"busy\"\nat = 1\n",
			"s.toml:1: ospi_controller_fault[1].time: missing: this key is required"},
		BadCase{"fault_nth_zero", "[[ospi_controller_fault]]\nkind = \"dma-never-completes\"\nopcode = 0xCC\nnth = 0\n",
			"s.toml:4: ospi_controller_fault[1].nth: must be an integer from 1 to 4294967295 (0xFFFFFFFF)"},
		BadCase{"taps_reversed", "[ospi_controller]\npassing_taps = [9, 3]\n",
			"s.toml:2: ospi_controller.passing_taps: must be [first, last] with first at most last, or [] for no passing tap"},
		BadCase{"taps_too_high", "[ospi_controller]\npassing_taps = [9, 128]\n",
			"s.toml:2: ospi_controller.passing_taps: must be an array of 0 to 2 integers, each from 0 to 127 (0x7F): entry 2 is not"},
		BadCase{"chip_version_too_big", "[chip]\nps_version = 0x100\n",
			"s.toml:2: chip.ps_version: must be an integer from 0 to 255 (0xFF)"},
		// Hostile files: refused before the TOML reader, whose stack they would exhaust, sees them.
		BadCase{"header_of_50000_parts", "[" + repeat("a", 50000) + "]\n", "s.toml:1: " + kTooLong},
		BadCase{"dotted_key_of_50000_parts", "[core]\n" + repeat("a", 50000) + " = 1\n", "s.toml:2: " + kTooLong},
		BadCase{"array_of_tables_too_deep", "[[" + repeat("a", 32) + "]]\n", kTooDeep},
		BadCase{"header_key_and_arrays_add_up", "# the depths add up\n[" + repeat("a", 10) + "]\n" + repeat("b", 10) + " = " +
								std::string(13, '[') + "1" + std::string(13, ']') + "\n",
			"s.toml:3: nested 33 levels deep; ..."},
		BadCase{"inline_tables_too_deep", "x = " + repeat("{a = ", 33, "") + "1" + std::string(33, '}') + "\n", kTooDeep},
		BadCase{"deep_key_after_a_multi_line_string", "x = \"\"\"\n[[[[\n\"\"\"\n" + repeat("a", 33) + " = 1\n",
			"s.toml:4: nested 33 levels deep; ..."},
		BadCase{"long_quoted_key", "[core]\n\"" + std::string(300, 'k') + "\" = 1\n", "s.toml:2: " + kTooLong},
		BadCase{"larger_than_a_mebibyte", "# " + std::string(1U << 20, 'x') + "\n",
			"s.toml: larger than a scenario file may be (1 MiB)"},
		// Near the limits, and what only looks deep, reach the sections' own checks.
		BadCase{"header_32_deep", "[" + repeat("a", 32) + "]\n", "s.toml:1: a: unknown section; ..."},
		BadCase{"dots_and_brackets_in_strings", "[[clock]]\nname = \"" + repeat("a", 40) + "[[[{{{\"\nmhz = 25\n",
			"s.toml:2: clock[1].name: must be one of ..."},
		// Keys are shown escaped, and a long one cut.
		BadCase{"escape_in_a_key", "[\"co\\u001b[31mre\"]\n", "s.toml:1: co\\x1B[31mre: unknown section; ..."},
		BadCase{"long_unknown_key", "[core]\n" + std::string(200, 'k') + " = 1\n",
			"s.toml:2: core." + std::string(75, 'k') + "...: unknown key; core takes debug_channel, affinity"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Goes through load(), which opens a path, where the other tests hand text to parse(). The error
// is of the same type but has no line number, since nothing was read.
TEST(Scenario, AFileThatCannotBeReadIsNamed)
{
	try {
		(void)Scenario::load("/nonexistent/board.toml");
		FAIL() << "accepted";
	} catch (const ScenarioError &E) {
		// The last part is the system's own text for a missing file, so the message tells this
		// apart from other reasons why a file cannot be opened.
		EXPECT_EQ(E.text(), "/nonexistent/board.toml: cannot read the scenario file: No such file or directory");
	}
}

} // namespace
