// The flash test on the virtual board: a healthy flash of each supported part, an unknown
// one, every failing step with its message, and the first 4 KiB restored whenever the flash
// can still be written.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "devices/ps_uart.h"
#include "drivers/ospi_board.h"
#include "ospi.h"
#include "support/console_capture.h"

namespace {

using ospit::run_to_end;

constexpr size_t kBlock = 4096;
constexpr size_t kKept = 2 * kBlock; // the bytes the tests look at: the test's block and the next

std::vector<u8> random_bytes(size_t Len, unsigned Seed)
{
	std::mt19937 Gen(Seed);
	std::vector<u8> Bytes(Len);
	for (u8 &B : Bytes) {
		B = static_cast<u8>(Gen());
	}
	return Bytes;
}

std::vector<u8> pattern()
{
	std::vector<u8> Bytes(kBlock);
	for (size_t i = 0; i < kBlock; ++i) {
		Bytes[i] = static_cast<u8>(0x06 + i);
	}
	return Bytes;
}

std::string id_line(const std::array<u8, 8> &Id)
{
	std::string Line = "FlashID = ";
	for (u8 Byte : Id) {
		char Text[8];
		std::snprintf(Text, sizeof Text, "0x%X ", Byte);
		Line += Text;
	}
	return Line + "\n\r";
}

struct OspiRun {
	int verdict = -1;
	std::string console;
};

// A board whose flash holds random bytes; the test runs once or more on it.
class OspiTest : public testing::Test {
protected:
	OspiTest() { Flash.load(0, Before); }

	OspiRun run()
	{
		OspiRun R;
		const qt::ConsoleCapture Console(B);
		run_to_end(B, [&] { R.verdict = ospi_test(); });
		R.console = Console.uart();
		return R;
	}

public:
	// Makes the controller stay busy for 15 ms after the Nth command with Opcode, so that
	// the transfer carrying it fails on its closing idle wait and the next one goes through.
	void slow_after(u8 Opcode, int Nth)
	{
		Ctl.on_command = [this, Opcode, Nth, Count = 0](const vb::OspiController::Command &Cmd) mutable {
			if (Cmd.opcode == Opcode && ++Count == Nth) {
				Ctl.hold_busy_until(Cmd.at + vb::ticks_from_us(15000));
			}
		};
	}

protected:
	std::vector<u8> with_block(const std::vector<u8> &Block) const
	{
		std::vector<u8> Bytes = Before;
		std::copy(Block.begin(), Block.end(), Bytes.begin());
		return Bytes;
	}

	vb::HostBoard B{vb::BoardConfig{.counter_running = true}};
	vb::OspiController &Ctl = B.model<vb::OspiController>();
	vb::OspiFlash &Flash = B.model<vb::OspiController>().flash();
	const std::vector<u8> Before = random_bytes(kKept, 512);
	const std::string IdLine = id_line(vb::OspiFlash::kDefaultId);
};

TEST_F(OspiTest, HealthyFlashPassesAndKeepsItsContents)
{
	Ctl.record_commands(true);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_PASSED);
	EXPECT_EQ(R.console, "FlashID = 0x20 0xBB 0x20 0x10 0x44 0x0 0x0 0x0 \n\r");
	EXPECT_EQ(Flash.contents(0, kKept), Before);
	EXPECT_TRUE(Flash.four_byte_mode());
	EXPECT_EQ(Flash.config(0), 0xFF);
	EXPECT_GT(B.now(), vb::ticks_from_us(200000)) << "512 x 2 programs with their 200 us of delays";

	// Each erase is one subsector erase at address 0 after one write enable.
	const auto &Cmds = Ctl.commands();
	int Erases = 0;
	int Programs = 0;
	for (size_t i = 0; i < Cmds.size(); ++i) {
		if (Cmds[i].opcode == 0x21) {
			++Erases;
			EXPECT_EQ(Cmds[i].addr, 0U);
			ASSERT_GT(i, 0U);
			EXPECT_EQ(Cmds[i - 1].opcode, 0x06);
			EXPECT_NE(i > 1 ? Cmds[i - 2].opcode : 0, 0x06);
		}
		if (Cmds[i].opcode == 0x12) {
			EXPECT_EQ(Cmds[i].bytes, 8U);
			++Programs;
		}
	}
	EXPECT_EQ(Erases, 2);
	EXPECT_EQ(Programs, 1024);
	for (const auto &Cmd : Cmds) {
		EXPECT_NE(Cmd.opcode, 0x13) << "a copy that is not all 0xFF needs no single-line read";
	}
}

// A copy that reads 0xFF throughout is what floating lines give too: one single-line read of
// the block confirms it before the first erase.
TEST_F(OspiTest, ErasedBlockIsConfirmedBeforeItIsErased)
{
	vb::HostBoard Fresh{vb::BoardConfig{.counter_running = true}};
	vb::OspiController &C = Fresh.model<vb::OspiController>();
	C.record_commands(true);
	int Verdict = -1;
	run_to_end(Fresh, [&] { Verdict = ospi_test(); });
	EXPECT_EQ(Verdict, TEST_PASSED);
	EXPECT_EQ(C.flash().contents(0, kKept), std::vector<u8>(kKept, 0xFF));
	std::vector<std::array<u32, 4>> Reads; // opcode, address, address bytes, data bytes
	for (const auto &Cmd : C.commands()) {
		if (Cmd.opcode == 0x21) {
			break;
		}
		if (Cmd.opcode == 0xCC || Cmd.opcode == 0x13) {
			Reads.push_back({Cmd.opcode, Cmd.addr, Cmd.addr_bytes, Cmd.bytes});
		}
	}
	EXPECT_EQ(Reads, (std::vector<std::array<u32, 4>>{{0xCC, 0, 4, 4096}, {0xCC, 0, 4, 4096}, {0x13, 0, 4, 4096}}));
}

TEST_F(OspiTest, RunsAgainOnTheSameFlash)
{
	EXPECT_EQ(run().verdict, TEST_PASSED);
	const OspiRun Second = run();
	EXPECT_EQ(Second.verdict, TEST_PASSED) << "the pin reset puts the flash back in 3-byte addresses";
	EXPECT_EQ(Second.console, IdLine);
	EXPECT_EQ(Flash.contents(0, kKept), Before);
}

struct PartCase {
	u32 jedec;
	u32 row;
};

class OspiSupportedPart : public OspiTest, public testing::WithParamInterface<PartCase> {};

TEST_P(OspiSupportedPart, IsIdentifiedAndPasses)
{
	Flash.set_part(GetParam().jedec);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_PASSED);
	EXPECT_EQ(FCTIndex, GetParam().row);
	EXPECT_EQ(R.console, id_line(Flash.id()));
	EXPECT_EQ(Flash.contents(0, kKept), Before);
}

INSTANTIATE_TEST_SUITE_P(Parts, OspiSupportedPart,
			 testing::Values(PartCase{0x20BB18, 0}, PartCase{0x20BA18, 1}, PartCase{0x20BB19, 2},
					 PartCase{0x20BA19, 3}, PartCase{0x20BB20, 4}, PartCase{0x20BA20, 5},
					 PartCase{0x20BB21, 6}, PartCase{0x20BA21, 7}, PartCase{0x20BB22, 8},
					 PartCase{0x20BA22, 9}, PartCase{0x2C5B1C, 10}),
			 [](const auto &Info) {
				 char Name[16];
				 std::snprintf(Name, sizeof Name, "Id%06X", Info.param.jedec);
				 return std::string(Name);
			 });

TEST_F(OspiTest, UnknownPartFailsAfterItsBytesArePrinted)
{
	Flash.set_id({0x20, 0xBB, 0x23, 0x10, 0x00, 0xAB, 0x07, 0x01});
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, "FlashID = 0x20 0xBB 0x23 0x10 0x0 0xAB 0x7 0x1 \n\rFlash read id failed\r\n");
	EXPECT_EQ(Flash.contents(0, kKept), Before);
}

// Failures before the save: the flash is not touched.
struct EarlyCase {
	const char *name;
	std::function<void(OspiTest &, vb::Board &)> fault;
	bool id_printed;
	const char *message;
};

class OspiEarlyFailure : public OspiTest, public testing::WithParamInterface<EarlyCase> {};

TEST_P(OspiEarlyFailure, PrintsItsStepAndLeavesTheFlash)
{
	GetParam().fault(*this, B);
	Ctl.record_commands(true);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, (GetParam().id_printed ? IdLine : std::string()) + GetParam().message);
	EXPECT_EQ(Flash.contents(0, kKept), Before);
	for (const auto &Cmd : Ctl.commands()) {
		EXPECT_NE(Cmd.opcode, 0x21) << "no erase";
	}
}

INSTANTIATE_TEST_SUITE_P(
	Steps, OspiEarlyFailure,
	testing::Values(
		EarlyCase{"ControllerNeverIdle", [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().set_never_idle(true); }, false,
			  "Flash read id failed\r\n"},
		EarlyCase{"ConfigurationReadsBackOther",
			  [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().flash().set_config_readback(0xE7); }, true,
			  "Flash set DDR mode failed\r\n"},
		EarlyCase{"NeverReady", [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().flash().set_never_ready(true); }, true,
			  "Flash set 4-byte address mode failed\r\n"},
		EarlyCase{"SaveReadFails",
			  [](OspiTest &T, vb::Board &) { T.slow_after(0xCC, 1); }, true,
			  "Flash read sub sector failed\r\n"},
		// The save read floats to 0xFF, or the flash is busy for it: the second read disagrees.
		EarlyCase{"SaveReadFloats",
			  [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().flash().add_fault({vb::FlashFault::Kind::Ignored, {0xCC, 1}, 1, 0}); },
			  true, "Flash read sub sector failed\r\n"},
		EarlyCase{"BusyThroughTheSaveRead",
			  [](OspiTest &, vb::Board &B) {
				  B.model<vb::OspiController>().flash().add_fault({vb::FlashFault::Kind::Busy, {0x70, 1}, 1, vb::ticks_from_us(30000)});
			  },
			  true, "Flash read sub sector failed\r\n"},
		EarlyCase{"StaysBusyAfterTheSaveRead",
			  [](OspiTest &, vb::Board &B) {
				  B.model<vb::OspiController>().flash().add_fault({vb::FlashFault::Kind::Busy, {0xCC, 1}, 1, vb::ticks_from_us(6000000)});
			  },
			  true, "Flash read sub sector failed\r\n"},
		EarlyCase{"SecondSaveReadFails",
			  [](OspiTest &T, vb::Board &) { T.slow_after(0xCC, 2); }, true,
			  "Flash read sub sector failed\r\n"},
		// Both save reads float, or every octal read does: the two agree on 0xFF, and the
		// single-line read that must confirm such a copy gives the block's bytes.
		EarlyCase{"BothSaveReadsFloat",
			  [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().flash().add_fault({vb::FlashFault::Kind::Ignored, {0xCC, 1}, 2, 0}); },
			  true, "Flash read sub sector failed\r\n"},
		EarlyCase{"EveryOctalReadFloats",
			  [](OspiTest &, vb::Board &B) { B.model<vb::OspiController>().flash().add_fault({vb::FlashFault::Kind::Ignored, {0xCC, 1}, 1000, 0}); },
			  true, "Flash read sub sector failed\r\n"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Failures from the first erase on: the message once, then the saved bytes go back.
struct LateCase {
	const char *name;
	u8 opcode;
	int nth;
	const char *message;
};

class OspiLateFailure : public OspiTest, public testing::WithParamInterface<LateCase> {};

TEST_P(OspiLateFailure, RestoresTheSavedBytes)
{
	slow_after(GetParam().opcode, GetParam().nth);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, IdLine + GetParam().message);
	EXPECT_EQ(Flash.contents(0, kKept), Before);
}

INSTANTIATE_TEST_SUITE_P(Steps, OspiLateFailure,
			 testing::Values(LateCase{"FirstErase", 0x21, 1, "Flash erase failed\r\n"},
					 LateCase{"PatternProgram", 0x12, 100, "Flash write failed\r\n"},
					 LateCase{"ReadBack", 0xCC, 3, "Flash read failed\r\n"},
					 LateCase{"SecondErase", 0x21, 2, "Flash erase sub sector failed\r\n"},
					 LateCase{"RestoreProgram", 0x12, 600, "Flash write original data failed\r\n"}),
			 [](const auto &Info) { return std::string(Info.param.name); });

TEST_F(OspiTest, RestoreThatCannotRunSaysSo)
{
	// From the 100th program on the controller never goes idle again.
	Ctl.on_command = [this, Count = 0](const vb::OspiController::Command &Cmd) mutable {
		if (Cmd.opcode == 0x12 && ++Count == 100) {
			Ctl.set_never_idle(true);
		}
	};
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, IdLine + "Flash write failed\r\nFlash restore of original data failed\r\n");
	std::vector<u8> Block(kBlock, 0xFF);
	const std::vector<u8> Pattern = pattern();
	std::copy(Pattern.begin(), Pattern.begin() + 800, Block.begin());
	EXPECT_EQ(Flash.contents(0, kKept), with_block(Block));
}

TEST_F(OspiTest, FlashBadBeyondByte255Fails)
{
	Flash.stick_bit(1000, 0, true); // the pattern's byte 1000 is 0xEE
	const std::vector<u8> Cells = Flash.contents(0, kKept);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, IdLine + "Flash data compare failed\r\n");
	EXPECT_EQ(Flash.contents(0, kKept), Cells) << "restored before the verdict";
}

// Faults the flash reports no error for. When the saved bytes still land (nothing ever
// changed the block), the test fails at its compare; when they do not, the read-back of the
// restored block catches it and the console says the restore failed. Either way it leaves
// what the flash could take.
struct SilentCase {
	const char *name;
	std::function<void(vb::OspiFlash &)> fault;
	const char *messages;
	std::function<std::vector<u8>(const std::vector<u8> &Saved)> block_after;
};

class OspiSilentFault : public OspiTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(OspiSilentFault, FailsAndSaysWhereTheBlockWasLost)
{
	GetParam().fault(Flash);
	const OspiRun R = run();
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, IdLine + GetParam().messages);
	const std::vector<u8> Saved(Before.begin(), Before.begin() + kBlock);
	EXPECT_EQ(Flash.contents(0, kKept), with_block(GetParam().block_after(Saved)));
}

constexpr const char *kRestoreFailed = "Flash write original data failed\r\nFlash restore of original data failed\r\n";

INSTANTIATE_TEST_SUITE_P(
	Faults, OspiSilentFault,
	testing::Values(SilentCase{"WriteEnableNeverSets", [](vb::OspiFlash &F) { F.set_wel_never_sets(true); },
				   "Flash data compare failed\r\n", [](const std::vector<u8> &Saved) { return Saved; }},
			SilentCase{"EraseDoesNothing", [](vb::OspiFlash &F) { F.set_erase_fails_silently(true); }, kRestoreFailed,
				   [](const std::vector<u8> &Saved) {
					   std::vector<u8> Block = pattern();
					   for (size_t i = 0; i < kBlock; ++i) {
						   Block[i] &= Saved[i]; // programs can only clear bits
					   }
					   return Block;
				   }},
			SilentCase{"ProgramDoesNothing", [](vb::OspiFlash &F) { F.set_program_fails_silently(true); }, kRestoreFailed,
				   [](const std::vector<u8> &) { return std::vector<u8>(kBlock, 0xFF); }}),
	[](const auto &Info) { return std::string(Info.param.name); });

// The write-back before the verdict does not land (its erase ignored), and of the restore's
// own erases the first, or both, are ignored too: the restore tries once more, and says it
// failed only when that did not land either.
TEST_F(OspiTest, RestoreTriesOnceMoreThenSaysItFailed)
{
	struct Case {
		u32 ignored; // erases ignored from the second on
		std::string messages;
		bool restored;
	};
	for (const Case &C : {Case{2, "Flash write original data failed\r\n", true}, Case{3, kRestoreFailed, false}}) {
		vb::HostBoard Board{vb::BoardConfig{.counter_running = true}};
		const qt::ConsoleCapture Console(Board);
		vb::OspiFlash &F = Board.model<vb::OspiController>().flash();
		F.load(0, Before);
		F.add_fault({vb::FlashFault::Kind::Ignored, {0x21, 2}, C.ignored, 0});
		int Verdict = -1;
		run_to_end(Board, [&] { Verdict = ospi_test(); });
		EXPECT_EQ(Verdict, TEST_FAILED);
		EXPECT_TRUE(Console.uart().ends_with(IdLine + C.messages)) << Console.uart();
		EXPECT_EQ(F.contents(0, kKept) == Before, C.restored) << C.ignored;
	}
}

// The flash layer over more than the test's block.
TEST_F(OspiTest, EraseCoversEverySubsectorOfTheRangeAndWriteTakesARemainder)
{
	QOspiPsk Inst{};
	u32 Erased = 1;
	u32 Written = 1;
	u32 Nothing = 1;
	u32 Top = 1;
	u32 PastTop = 0;
	std::vector<u8> Data = random_bytes(13, 7);
	Flash.load(0x4000, std::vector<u8>(1, 0x5A));
	run_to_end(B, [&] {
		ASSERT_EQ(ospit::bring_up(Inst), static_cast<u32>(QST_SUCCESS));
		ASSERT_EQ(FlashReadID(&Inst), 0U);
		ASSERT_EQ(FlashEnterExit4BAddMode(&Inst, 0xB7), 0U);
		Ctl.record_commands(true);
		Erased = FlashErase(&Inst, 0x1800, 0x2000); // 0x1800..0x37FF: three subsectors
		Nothing = FlashErase(&Inst, 0x5800, 0);
		Top = FlashErase(&Inst, 0x3FFF800, 0x800);      // the last subsector of the 64 MiB part
		PastTop = FlashErase(&Inst, 0x3FFF000, 0x2000); // would come round to its address 0
		Written = FlashWrite(&Inst, 0x1100, Data.data(), 13);
	});
	EXPECT_EQ(Erased, 0U);
	EXPECT_EQ(Nothing, 0U);
	EXPECT_EQ(Top, 0U);
	EXPECT_EQ(PastTop, 1U) << "refused";
	EXPECT_EQ(Written, 0U);
	std::vector<std::array<u32, 3>> Sent; // opcode, address, data bytes
	for (const auto &Cmd : Ctl.commands()) {
		if (Cmd.opcode != 0x70) {
			Sent.push_back({Cmd.opcode, Cmd.addr_bytes != 0 ? Cmd.addr : 0, Cmd.bytes});
		}
	}
	EXPECT_EQ(Sent, (std::vector<std::array<u32, 3>>{{0x06, 0, 0},
							 {0x21, 0x1000, 0},
							 {0x06, 0, 0},
							 {0x21, 0x2000, 0},
							 {0x06, 0, 0},
							 {0x21, 0x3000, 0},
							 {0x06, 0, 0},
							 {0x21, 0x3FFF000, 0},
							 {0x06, 0, 0},
							 {0x12, 0x1100, 8},
							 {0x06, 0, 0},
							 {0x12, 0x1108, 5}}));
	EXPECT_EQ(Flash.contents(0xFFF, 1), std::vector<u8>{Before[0xFFF]});
	EXPECT_EQ(Flash.contents(0x4000, 1), std::vector<u8>{0x5A});
	std::vector<u8> Expected(0x3000, 0xFF);
	std::copy(Data.begin(), Data.end(), Expected.begin() + 0x100);
	EXPECT_EQ(Flash.contents(0x1000, 0x3000), Expected);
}

// An erase range ends at the end of the identified part, smaller or larger than the fitted
// one: its last subsector is erased, and a range one byte longer, which the part would take
// round to its first subsector, is refused before any command.
TEST_F(OspiTest, EraseRangeStopsAtThePartsCapacity)
{
	for (const auto &Part : {std::pair<u32, u32>{0x20BB18, 16U << 20}, std::pair<u32, u32>{0x2C5B1C, 256U << 20}}) {
		// Named copies: the lambda below captures them, which clang 14 refuses for bindings.
		const u32 Jedec = Part.first, Capacity = Part.second;
		vb::HostBoard Board{vb::BoardConfig{.counter_running = true}};
		vb::OspiFlash &F = Board.model<vb::OspiController>().flash();
		F.set_part(Jedec);
		F.load(0, Before);
		F.load(Capacity - kBlock, std::vector<u8>(kBlock, 0x5A));
		QOspiPsk Inst{};
		u32 Last = 1;
		u32 Past = 0;
		size_t Erases = 0;
		run_to_end(Board, [&] {
			ASSERT_EQ(ospit::bring_up(Inst), static_cast<u32>(QST_SUCCESS));
			ASSERT_EQ(FlashReadID(&Inst), 0U);
			ASSERT_EQ(FlashEnterExit4BAddMode(&Inst, 0xB7), 0U);
			Board.model<vb::OspiController>().record_commands(true);
			Past = FlashErase(&Inst, Capacity - kBlock, kBlock + 1);
			Erases = Board.model<vb::OspiController>().commands().size();
			Last = FlashErase(&Inst, Capacity - kBlock, kBlock);
		});
		EXPECT_EQ(Past, 1U) << std::hex << Jedec;
		EXPECT_EQ(Erases, 0U) << "nothing sent for the refused range";
		EXPECT_EQ(Last, 0U);
		EXPECT_EQ(F.contents(Capacity - kBlock, kBlock), std::vector<u8>(kBlock, 0xFF));
		EXPECT_EQ(F.contents(0, kKept), Before);
	}
}

} // namespace
