// The flash, controller and pin models behind the octal-SPI driver: what they do on their
// own, seen through their back doors.
#include <gtest/gtest.h>

#include <vector>

#include "devices/iou_slcr.h"
#include "devices/pmc_gpio.h"
#include "devices/pmc_tap.h"
#include "drivers/ospi_board.h"
#include "qplatform_info.h"
#include "sleep.h"

namespace {

using namespace ospit;
using vb::FlashCommand;
using vb::PinLevel;

// Builds a command that the tests hand straight to the flash model, with no controller or driver
// between. The defaults describe a bare opcode. The number of address bytes is given apart from
// the address, since the flash judges a command by that count as well as by its opcode.
FlashCommand command(u8 Opcode, unsigned AddrBytes = 0, u32 Addr = 0, std::vector<u8> Data = {}, size_t Read = 0)
{
	FlashCommand C;
	C.opcode = Opcode;
	C.addr_bytes = AddrBytes;
	C.addr = Addr;
	C.data = std::move(Data);
	C.read_bytes = Read;
	return C;
}

TEST(OspiFlashModel, ProgramClearsBitsWithinItsPageAndEraseClearsOneSubsector)
{
	vb::HostBoard B;
	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	// These values are the bits left to clear. Programming four bytes from 0x1FE puts two at 0x1FE
	// and 0x1FF, then wraps to 0x100: 0xF0 & 0x1F gives 0x10, and 0x3C & 0xF0 gives 0x30.
	F.load(0x1FE, {0xF0, 0xF0});
	F.load(0x100, {0x3C, 0x3C});
	// Markers around the subsector 0x1000 to 0x1FFF: 0x11 lies just below it, 0x22 is its first
	// byte and 0x33 lies just above it. The erase must take only the middle one.
	F.load(0xFFF, {0x11, 0x22});
	F.load(0x2000, {0x33});

	F.execute(command(0x06), B.now());
	F.execute(command(0x12, 4, 0x1FE, {0x0F, 0x1F, 0xF0, 0x0F}), B.now());
	EXPECT_EQ(F.contents(0x1FE, 2), (std::vector<u8>{0x00, 0x10})) << "only bits that were 1 clear";
	EXPECT_EQ(F.contents(0x100, 2), (std::vector<u8>{0x30, 0x0C})) << "the program wraps within its page";

	// While it programs, only the status registers answer, and the latch stays set.
	EXPECT_TRUE(F.busy());
	EXPECT_FALSE(F.execute(command(0x03, 3, 0, {}, 1), B.now()).driven);
	EXPECT_EQ(F.execute(command(0x70, 0, 0, {}, 1), B.now()).data[0] & 0x80, 0);
	// Bit 0 says a write is in progress and bit 1 is the write-enable latch, so 0x03 shows both
	// while the program runs.
	EXPECT_EQ(F.execute(command(0x05, 0, 0, {}, 1), B.now()).data[0], 0x03);
	B.advance_to(B.now() + vb::OspiFlash::kDefaultProgramTicks);
	EXPECT_FALSE(F.busy());
	EXPECT_FALSE(F.write_enabled()) << "the latch clears when the program completes";

	// The finished program used up the latch, so this erase has none and starts nothing. The
	// address need not be aligned: 0x1234 selects the whole subsector from 0x1000.
	F.execute(command(0x21, 4, 0x1234), B.now());
	EXPECT_FALSE(F.busy()) << "no erase without the write-enable latch";
	F.execute(command(0x06), B.now());
	F.execute(command(0x21, 4, 0x1234), B.now());
	EXPECT_TRUE(F.busy());
	// The back door shows the erased bytes at once, although the flash still reports itself busy.
	EXPECT_EQ(F.contents(0x1000, 0x1000), std::vector<u8>(0x1000, 0xFF));
	EXPECT_EQ(F.contents(0xFFF, 1), std::vector<u8>{0x11});
	EXPECT_EQ(F.contents(0x2000, 1), std::vector<u8>{0x33});
}

TEST(OspiFlashModel, AddressModeDecidesHowManyAddressBytesACommandTakes)
{
	vb::HostBoard B;
	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	F.set_part(0x20BB18); // 16 MiB: higher address bits are ignored
	F.load(0x10, {0x42});
	EXPECT_TRUE(F.execute(command(0x03, 3, 0x10, {}, 1), B.now()).driven);
	EXPECT_FALSE(F.execute(command(0x03, 4, 0x10, {}, 1), B.now()).driven) << "not understood in 3-byte mode";
	// Opcode 0x13 takes four address bytes in either mode. On a 16 MiB part 0x1000010 wraps to
	// 0x10, where 0x42 was loaded.
	EXPECT_EQ(F.execute(command(0x13, 4, 0x1000010, {}, 1), B.now()).data[0], 0x42);

	F.execute(command(0xB7), B.now());
	EXPECT_FALSE(F.four_byte_mode()) << "entering 4-byte addresses takes the write-enable latch";
	F.execute(command(0x06), B.now());
	F.execute(command(0xB7), B.now());
	EXPECT_TRUE(F.four_byte_mode());
	// Bit 7 means ready and bit 0 means 4-byte addressing, hence 0x81.
	EXPECT_EQ(F.execute(command(0x70, 0, 0, {}, 1), B.now()).data[0], 0x81);
	EXPECT_FALSE(F.execute(command(0x03, 3, 0x10, {}, 1), B.now()).driven);
	EXPECT_EQ(F.execute(command(0x03, 4, 0x10, {}, 1), B.now()).data[0], 0x42);
}

// Faults that begin partway through a run, struck by the nth command of an opcode.
TEST(OspiFlashModel, FaultsStrikeAtTheNthCommandOfTheirOpcode)
{
	using Kind = vb::FlashFault::Kind;
	vb::HostBoard B;
	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	F.load(0, {0x5A, 0x5A});
	// A trigger of {0x12, 2} means the second command with opcode 0x12. The number after it is how
	// many commands the fault affects, and the last value is a duration, left at 0 where the kind
	// needs none.
	F.add_fault({Kind::Slow, {0x12, 2}, 1, vb::ticks_from_seconds(2.0)});
	F.add_fault({Kind::Ignored, {0x21, 1}, 1, 0});
	F.add_fault({Kind::WriteEnableLost, {0x21, 2}, 1, 0});
	// Programs one byte and returns how long the flash will then be busy. It sends 0x06 each time
	// because a completed program clears the latch, and callers must advance to ready_at first,
	// since a busy flash would drop both commands.
	auto program = [&](u8 Byte) {
		F.execute(command(0x06), B.now());
		F.execute(command(0x12, 4, 0, {Byte}), B.now());
		return F.ready_at(B.now()) - B.now();
	};
	EXPECT_EQ(program(0x7E), vb::OspiFlash::kDefaultProgramTicks);
	B.advance_to(F.ready_at(B.now()));
	EXPECT_EQ(program(0x7F), vb::ticks_from_seconds(2.0)) << "the second program is slow";
	B.advance_to(F.ready_at(B.now()));
	EXPECT_EQ(program(0xFF), vb::OspiFlash::kDefaultProgramTicks) << "and only that one";
	B.advance_to(F.ready_at(B.now()));
	// Each byte programmed has a 1 wherever 0x5A has one (0x5A & 0x7E is still 0x5A), so the three
	// programs changed only the timing.
	EXPECT_EQ(F.contents(0, 1), std::vector<u8>{0x5A});

	F.execute(command(0x06), B.now());
	F.execute(command(0x21, 4, 0), B.now());
	EXPECT_FALSE(F.busy()) << "the first erase is ignored";
	EXPECT_TRUE(F.write_enabled()) << "it did not even take the latch";
	EXPECT_EQ(F.contents(0, 1), std::vector<u8>{0x5A});
	// No new 0x06 is sent: the ignored erase left the latch set, and this one uses it. It also
	// counts as the second 0x21, which triggers the lost latch, yet it is itself carried out.
	F.execute(command(0x21, 4, 0), B.now());
	EXPECT_TRUE(F.busy()) << "the second erase is carried out";
	EXPECT_EQ(F.contents(0, 1), std::vector<u8>{0xFF});
	B.advance_to(F.ready_at(B.now()));
	F.execute(command(0x06), B.now());
	EXPECT_FALSE(F.write_enabled()) << "then the latch is lost for good";
}

// Faults struck at a time: the flash busy for a while, commands ignored from then on.
TEST(OspiFlashModel, FaultsStrikeAtATime)
{
	using Kind = vb::FlashFault::Kind;
	vb::HostBoard B;
	vb::OspiFlash &F = B.model<vb::OspiController>().flash();
	const u64 Second = vb::ticks_from_seconds(1.0);
	// With no opcode the trigger is a time. The flash is busy from 1 s to 1.5 s without having
	// received a command.
	F.add_fault({Kind::Busy, {std::nullopt, 1, Second}, 1, Second / 2});
	// Here the count of 2 covers the first two commands at or after 2 s, whatever their opcode.
	// The status reads made earlier in the test do not use it up.
	F.add_fault({Kind::Ignored, {std::nullopt, 1, 2 * Second}, 2, 0});
	auto flag_status = [&] { return F.execute(command(0x70, 0, 0, {}, 1), B.now()); };

	B.advance_to(Second - 1);
	EXPECT_FALSE(F.busy());
	B.advance_to(Second);
	EXPECT_TRUE(F.busy());
	EXPECT_EQ(flag_status().data[0] & 0x80, 0) << "not ready";
	EXPECT_EQ(F.ready_at(B.now()), Second + Second / 2);
	F.execute(command(0x06), B.now());
	EXPECT_FALSE(F.write_enabled()) << "a busy flash takes no command but status reads";
	B.advance_to(Second + Second / 2);
	EXPECT_FALSE(F.busy());

	B.advance_to(2 * Second);
	EXPECT_FALSE(flag_status().driven) << "the first command from 2 s on is ignored";
	EXPECT_FALSE(flag_status().driven) << "and the second";
	EXPECT_TRUE(flag_status().driven);
}

// The controller busy for a while from the command that strikes, and DMA reads that never
// complete, seen through the driver.
TEST(OspiControllerModel, FaultsStrikeMidRun)
{
	using Kind = vb::OspiControllerFault::Kind;
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	// The trigger counts each 0x9F from here on, so the first transfer below must be number one;
	// bring_up may not send that opcode itself.
	B.model<vb::OspiController>().add_fault({Kind::Busy, {0x9F, 2}, 1, vb::ticks_from_us(30'000)});
	B.model<vb::OspiController>().add_fault({Kind::DmaNeverCompletes, {0xCC, 2}, 1, 0});
	QOspiPsk Inst{};
	u8 Id[8] = {};
	alignas(64) u8 Block[64] = {};
	run_to_end(B, [&] {
		ASSERT_EQ(bring_up(Inst), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x9F, RX, 8, nullptr, Id}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x9F, RX, 8, nullptr, Id}), static_cast<u32>(QST_FAILURE))
			<< "busy after the second identification: its closing idle wait runs out";
		EXPECT_FALSE(B.model<vb::OspiController>().idle());
		// The 30 ms run from the command, and the failed transfer has already used part of them,
		// so this sleep surely reaches the end.
		usleep(30'000UL);
		EXPECT_TRUE(B.model<vb::OspiController>().idle()) << "idle again 30 ms after the command";
		const ospit::MsgSpec Read{0xCC, RX, 64, nullptr, Block, 0, 4, 16, QOSPIPSK_READ_1_8_8};
		EXPECT_EQ(transfer(Inst, Read), static_cast<u32>(QST_SUCCESS));
		EXPECT_NE(transfer(Inst, Read), static_cast<u32>(QST_SUCCESS)) << "the second octal read's DMA never completes";
		// The fault covers one read, and the driver works again after it without another bring_up.
		EXPECT_EQ(transfer(Inst, Read), static_cast<u32>(QST_SUCCESS));
	});
}

TEST(OspiControllerModel, AnExtraDummyCycleShiftsTheDataByOneBit)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	QOspiPsk Inst{};
	u8 Id[8] = {};
	run_to_end(B, [&] {
		ASSERT_EQ(bring_up(Inst), static_cast<u32>(QST_SUCCESS));
		// The final 1 is the dummy cycle count. The identification comes over one data line, one
		// bit per clock, so one extra cycle costs exactly one bit.
		EXPECT_EQ(transfer(Inst, {0x9F, RX, 8, nullptr, Id, 0, 0, 1}), static_cast<u32>(QST_SUCCESS));
	});
	// Sampling one cycle late loses the first bit: 20 BB 20 10 44 00 00 00 becomes
	const std::vector<u8> Shifted{0x41, 0x76, 0x40, 0x20, 0x88, 0x00, 0x00, 0x00};
	// Each byte moves left one bit and takes in the top bit of the next: 0x20 followed by 0xBB
	// becomes 0x40 | 1 = 0x41, and 0xBB followed by 0x20 becomes 0x76.
	EXPECT_EQ(std::vector<u8>(Id, Id + 8), Shifted);
}

// The pin reset seen on MIO pin 12, and what it does to the flash.
TEST(OspiPmcPins, PinResetIsHighLowHighAndResetsTheFlash)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	QOspiPsk Inst{};
	u8 Zero = 0;
	run_to_end(B, [&] {
		ASSERT_EQ(bring_up(Inst), static_cast<u32>(QST_SUCCESS));
		// Puts the flash in a state that a reset must undo. Each change needs its own 0x06, and
		// once 0xB7 has taken effect the register write has to carry four address bytes.
		EXPECT_EQ(transfer(Inst, {0x06, TX}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0xB7, TX}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x06, TX}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x81, TX, 1, &Zero, nullptr, 0, 4}), static_cast<u32>(QST_SUCCESS));
		// Confirms the changed state first; otherwise the checks after the reset could pass on
		// values that never changed.
		ASSERT_TRUE(B.model<vb::OspiController>().flash().four_byte_mode());
		ASSERT_EQ(B.model<vb::OspiController>().flash().config(0), 0x00);
		EXPECT_EQ(QOspiPsk_DeviceReset(QOSPIPSK_HWPIN_RESET), static_cast<u32>(QST_SUCCESS));
	});
	const auto &History = B.model<vb::PmcGpio>().mio12_history();
	// The first entry is the undriven pin before the reset, so the three driven levels start at
	// index 1.
	ASSERT_EQ(History.size(), 4U);
	EXPECT_EQ(History[0].level, PinLevel::Released);
	EXPECT_EQ(History[1].level, PinLevel::High);
	EXPECT_EQ(History[2].level, PinLevel::Low);
	EXPECT_EQ(History[3].level, PinLevel::High);
	// These are lower bounds on the pulse: at least 5 us high, 150 us low, and 1200 us of recovery
	// before the driver returns.
	EXPECT_GE(History[2].at - History[1].at, vb::ticks_from_us(5));
	EXPECT_GE(History[3].at - History[2].at, vb::ticks_from_us(150));
	EXPECT_GE(B.now() - History[3].at, vb::ticks_from_us(1200));
	EXPECT_TRUE(B.model<vb::IouSlcr>().schmitt(12));
	EXPECT_FALSE(B.model<vb::IouSlcr>().tri_stated(12));
	EXPECT_FALSE(B.model<vb::OspiController>().flash().four_byte_mode()) << "back in 3-byte addresses";
	EXPECT_EQ(B.model<vb::OspiController>().flash().config(0), 0xFF);
}

TEST(OspiPmcPins, VersionRegisterReadsWhatTheBoardIsSetTo)
{
	vb::HostBoard B;
	u32 Default = 0;
	u32 Other = 0;
	run_to_end(B, [&] {
		Default = QGetPSVersion_Info();
		// Changing the value between two calls shows that the function reads the register each
		// time and keeps no earlier answer.
		B.model<vb::PmcTap>().set_ps_version(0x21);
		Other = QGetPSVersion_Info();
	});
	EXPECT_EQ(Default, 0x10U);
	EXPECT_EQ(Other, 0x21U);
}

} // namespace
