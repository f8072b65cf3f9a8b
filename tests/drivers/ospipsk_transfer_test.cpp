// Transfers against the controller and flash models: each way through the controller, and
// each failure the polled transfer reports.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "devices/dram.h"
#include "devices/iou_slcr.h"
#include "devices/sparse_memory.h"
#include "ospi_board.h"

namespace {

using namespace ospit;
using Path = vb::OspiController::Path;

// Values wrap after 0xFF, so counting(300, 0x80) goes 0x80 to 0xFF, then on from 0x00, and the
// pattern repeats every 256 bytes.
std::vector<u8> counting(size_t Len, u8 First)
{
	std::vector<u8> Bytes(Len);
	std::iota(Bytes.begin(), Bytes.end(), First);
	return Bytes;
}

// The part of a recorded command that the tests compare. The defaulted equality lets a whole list
// be checked at once, order and length included, so an extra or repeated command fails the test
// too.
struct Seen {
	Path path;
	u8 opcode;
	u32 addr;
	u32 bytes;
	bool operator==(const Seen &) const = default;
};

std::vector<Seen> seen(const vb::OspiController &C)
{
	std::vector<Seen> Out;
	for (const auto &Cmd : C.commands()) {
		// A command without address bytes gets address 0 here, so expected lists need not depend
		// on what the model recorded as its address.
		Out.push_back({Cmd.path, Cmd.opcode, Cmd.addr_bytes != 0 ? Cmd.addr : 0, Cmd.bytes});
	}
	return Out;
}

// B must stay the first member: the references below are initialised from it, and members are
// built in order of declaration.
class OspiTransfer : public testing::Test {
protected:
	// Brings the controller up, then records what reaches the flash while Code runs.
	void run(const std::function<void()> &Code)
	{
		// The ASSERT leaves only the lambda. After a failed bring-up Code is skipped, but
		// run_to_end still sees a normal return and the test goes on to its own expectations.
		// Recording starts after the bring-up, so the command lists hold only what Code causes.
		run_to_end(B, [&] {
			ASSERT_EQ(bring_up(Inst), static_cast<u32>(QST_SUCCESS));
			B.model<vb::OspiController>().record_commands(true);
			Code();
		});
	}

	// The driver's waits sleep by reading the counter, so it has to run for them to end.
	vb::HostBoard B{vb::BoardConfig{.counter_running = true}};
	vb::OspiController &Ctl = B.model<vb::OspiController>();
	vb::OspiFlash &Flash = B.model<vb::OspiController>().flash();
	QOspiPsk Inst{};
};

TEST_F(OspiTransfer, ShortCommandsCarryOpcodeAddressAndUpToEightBytes)
{
	u8 Id[8] = {};
	u8 Config = 0x5A;
	u8 ConfigBack = 0;
	std::vector<u8> Page = counting(8, 0x30);
	run([&] {
		EXPECT_EQ(transfer(Inst, {0x9F, RX, 8, nullptr, Id}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x06, TX}), static_cast<u32>(QST_SUCCESS));
		EXPECT_TRUE(Flash.write_enabled());
		// The write enables around this are sent by the test itself: on the short-command path
		// each transfer gives exactly one command, as the list below shows.
		EXPECT_EQ(transfer(Inst, {0x81, TX, 1, &Config, nullptr, 0, 3}), static_cast<u32>(QST_SUCCESS));
		// A read with an address goes by DMA even for one byte, so the controller fetches a whole
		// word and the list below shows 4 bytes for this request of 1.
		EXPECT_EQ(transfer(Inst, {0x85, RX, 1, nullptr, &ConfigBack, 0, 3, 8}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x06, TX}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x12, TX, 8, Page.data(), nullptr, 0x2000, 4}), static_cast<u32>(QST_SUCCESS));
	});
	EXPECT_EQ(std::vector<u8>(Id, Id + 8), std::vector<u8>(Flash.kDefaultId.begin(), Flash.kDefaultId.end()));
	EXPECT_EQ(Flash.config(0), 0x5A);
	EXPECT_EQ(ConfigBack, 0x5A) << "the register read back through a 4-byte DMA tail";
	EXPECT_EQ(Flash.contents(0x2000, 8), Page);
	EXPECT_EQ(seen(Ctl), (std::vector<Seen>{{Path::Command, 0x9F, 0, 8},
						{Path::Command, 0x06, 0, 0},
						{Path::Command, 0x81, 0, 1},
						{Path::IndirectRead, 0x85, 0, 4},
						{Path::Command, 0x06, 0, 0},
						{Path::Command, 0x12, 0x2000, 8}}));
	for (const auto &Cmd : Ctl.commands()) {
		// The lines are active low: 0xE drives chip select 0, 0xD drives chip select 1 and 0xF
		// none.
		EXPECT_EQ(Cmd.cs_lines, 0xEU);
	}
	EXPECT_EQ(Ctl.cs_lines(), 0xFU);
}

TEST_F(OspiTransfer, ChipSelectOneReachesNoFlash)
{
	u8 Id[8] = {};
	run([&] {
		ASSERT_EQ(QOspiPsk_SelectFlash(&Inst, 1), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x9F, RX, 8, nullptr, Id}), static_cast<u32>(QST_SUCCESS));
	});
	// With no flash answering, the bytes read as 0xFF and the transfer still succeeds; success
	// alone does not show that a device is there.
	EXPECT_EQ(std::vector<u8>(Id, Id + 8), std::vector<u8>(8, 0xFF));
	ASSERT_EQ(Ctl.commands().size(), 1U);
	EXPECT_EQ(Ctl.commands()[0].cs_lines, 0xDU);
	EXPECT_EQ(Ctl.cs_lines(), 0xFU);
}

TEST_F(OspiTransfer, DmaReadsGoByWordsWithATail)
{
	Flash.load(0, counting(8192, 0x40));
	alignas(64) static u8 Block[4096];
	// Both small buffers are longer than the count read into them, so that the zeros left at the
	// end show that the rest of the tail word was not copied.
	u8 Ten[12] = {};
	u8 One[2] = {};
	run([&] {
		EXPECT_EQ(transfer(Inst, {0xCC, RX, 4096, nullptr, Block, 0x1000, 4, 16, QOSPIPSK_READ_1_8_8}),
			  static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0xCC, RX, 10, nullptr, Ten, 5, 4, 16, QOSPIPSK_READ_1_8_8}),
			  static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0xCC, RX, 1, nullptr, One, 7, 4, 16, QOSPIPSK_READ_1_8_8}),
			  static_cast<u32>(QST_SUCCESS));
	});
	EXPECT_EQ(std::vector<u8>(Block, Block + 4096), Flash.contents(0x1000, 4096));
	std::vector<u8> Expected = Flash.contents(5, 10);
	Expected.resize(12, 0);
	EXPECT_EQ(std::vector<u8>(Ten, Ten + 12), Expected);
	EXPECT_EQ(One[0], Flash.contents(7, 1)[0]);
	EXPECT_EQ(One[1], 0);
	// 10 bytes from 5 split into a body of 8 at 5 and a tail word at 5 + 8 = 13, of which 2 bytes
	// are kept. One byte from 7 has no body, only the tail word.
	EXPECT_EQ(seen(Ctl), (std::vector<Seen>{{Path::IndirectRead, 0xCC, 0x1000, 4096},
						{Path::IndirectRead, 0xCC, 5, 8},
						{Path::IndirectRead, 0xCC, 13, 4},
						{Path::IndirectRead, 0xCC, 7, 4}}));
}

TEST_F(OspiTransfer, DmaWritesBoardMemoryToo)
{
	Flash.load(0, counting(256, 0x11));
	run([&] {
		// The destination is an address in the board's memory, not a host pointer, so the result
		// is looked up in the DDR model.
		EXPECT_EQ(transfer(Inst, {0xCC, RX, 256, nullptr, reinterpret_cast<u8 *>(0x200000), 0, 4, 16,
					  QOSPIPSK_READ_1_8_8}),
			  static_cast<u32>(QST_SUCCESS));
	});
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").memory(0x200000, 256), Flash.contents(0, 256));
}

TEST_F(OspiTransfer, LongerWritesGoThroughTheTriggerWindowPageByPage)
{
	std::vector<u8> Data = counting(300, 0x80);
	run([&] {
		EXPECT_EQ(transfer(Inst, {0x12, TX, 300, Data.data(), nullptr, 0x1F0, 4}), static_cast<u32>(QST_SUCCESS));
	});
	EXPECT_EQ(Flash.contents(0x1F0, 300), Data);
	EXPECT_EQ(Flash.contents(0x1F0 + 300, 1), std::vector<u8>{0xFF});
	// The first piece ends at the 256-byte page boundary: 0x200 - 0x1F0 = 16, then a full page of
	// 256, then 300 - 16 - 256 = 28. Here the driver sends the write enable before each piece
	// itself; the test makes a single transfer.
	EXPECT_EQ(seen(Ctl), (std::vector<Seen>{{Path::IndirectWrite, 0x06, 0, 0},
						{Path::IndirectWrite, 0x12, 0x1F0, 16},
						{Path::IndirectWrite, 0x06, 0, 0},
						{Path::IndirectWrite, 0x12, 0x200, 256},
						{Path::IndirectWrite, 0x06, 0, 0},
						{Path::IndirectWrite, 0x12, 0x300, 28}}));
	EXPECT_FALSE(B.model<vb::IouSlcr>().mux_linear()) << "back on the DMA path";
}

TEST_F(OspiTransfer, DirectAccessGoesThroughTheLinearWindow)
{
	std::vector<u8> Data = counting(16, 0xC0);
	u8 Back[16] = {};
	run([&] {
		ASSERT_EQ(QOspiPsk_SetOptions(&Inst, QOSPIPSK_DAC_EN_OPTION), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x12, TX, 16, Data.data(), nullptr, 0x400, 4}), static_cast<u32>(QST_SUCCESS));
		EXPECT_EQ(transfer(Inst, {0x13, RX, 16, nullptr, Back, 0x400, 4}), static_cast<u32>(QST_SUCCESS));
		// Nothing outside the window's 512 MiB, not even partly.
		EXPECT_EQ(transfer(Inst, {0x13, RX, 4, nullptr, Back, 0x20000000, 4}), static_cast<u32>(QST_FAILURE));
		// This one starts inside, but 0x1FFFFFFC + 8 ends 4 bytes past the window.
		EXPECT_EQ(transfer(Inst, {0x13, RX, 8, nullptr, Back, 0x1FFFFFFC, 4}), static_cast<u32>(QST_FAILURE));
		EXPECT_EQ(transfer(Inst, {0x12, TX, 8, Data.data(), nullptr, 0x1FFFFFFC, 4}), static_cast<u32>(QST_FAILURE));
	});
	EXPECT_EQ(Flash.contents(0x400, 16), Data);
	EXPECT_EQ(std::vector<u8>(Back, Back + 16), Data);
	// Each written word takes two commands, so the writes fill entries 0 to 7, with the first data
	// write at 1, and the reads fill 8 to 11. The count also shows that the three refused
	// transfers sent nothing.
	ASSERT_EQ(Ctl.commands().size(), 12U) << "four words written with their write enables, four read";
	EXPECT_EQ(Ctl.commands()[1].path, Path::DirectWrite);
	EXPECT_EQ(Ctl.commands()[8].path, Path::DirectRead);
	EXPECT_TRUE(B.model<vb::IouSlcr>().mux_linear());
}

// One failing transfer: fault prepares the board after the bring-up, and check looks at what is
// particular to the row. The buffer pointers in msg stay null, as the test fills them in by
// direction.
struct FailureRow {
	const char *name;
	std::function<void(vb::Board &)> fault;
	MsgSpec msg;
	u32 busy_after;
	std::function<void(vb::Board &, const QOspiPsk &)> check;
};

class OspiTransferFailure : public testing::TestWithParam<FailureRow> {};

// At namespace scope so that the check functions of the rows can look at it. Its size covers the
// longest read among the rows.
alignas(64) u8 g_rx[4096];
u8 g_tx[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_P(OspiTransferFailure, IsReportedWithTheStateItLeaves)
{
	const FailureRow &Row = GetParam();
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	QOspiPsk Inst{};
	// The rows share this buffer, so it is refilled each time; a remaining 0xEE then means that
	// this row's transfer wrote nothing there.
	std::fill(std::begin(g_rx), std::end(g_rx), 0xEE);
	u32 Status = QST_SUCCESS;
	run_to_end(B, [&] {
		ASSERT_EQ(bring_up(Inst), static_cast<u32>(QST_SUCCESS));
		// Only now, as a fault set earlier could already fail the bring-up.
		Row.fault(B);
		MsgSpec M = Row.msg;
		M.rx = M.flags == RX ? g_rx : nullptr;
		M.tx = M.flags == TX ? g_tx : nullptr;
		Status = transfer(Inst, M);
	});
	// Status starts as success, so a run that stops before the transfer returns fails here as
	// well.
	EXPECT_EQ(Status, static_cast<u32>(QST_FAILURE));
	EXPECT_EQ(Inst.IsBusy, Row.busy_after);
	EXPECT_EQ(B.model<vb::OspiController>().cs_lines(), 0xFU) << "chip select released";
	if (Row.check) {
		Row.check(B, Inst);
	}
}

// Only a controller that is not idle before the command leaves the record busy, which makes later
// transfers refuse. The other rows end with it free again.
INSTANTIATE_TEST_SUITE_P(
	Rows, OspiTransferFailure,
	testing::Values(
		FailureRow{"ShortReadOfNoBytes", [](vb::Board &B) { B.model<vb::OspiController>().record_commands(true); }, {0x9F, RX, 0}, 0,
			   [](vb::Board &B, const QOspiPsk &) { EXPECT_TRUE(B.model<vb::OspiController>().commands().empty()); }},
		FailureRow{"CommandRegisterStaysBusy", [](vb::Board &B) { B.model<vb::OspiController>().set_command_hangs(true); }, {0x9F, RX, 8}, 0,
			   [](vb::Board &, const QOspiPsk &) { EXPECT_EQ(g_rx[0], 0xEE) << "no data collected"; }},
		FailureRow{"DmaNeverDone", [](vb::Board &B) { B.model<vb::OspiController>().set_dma_never_completes(true); },
			   {0xCC, RX, 4096, nullptr, nullptr, 0, 4, 16, QOSPIPSK_READ_1_8_8}, 0,
			   [](vb::Board &B, const QOspiPsk &) {
				   EXPECT_EQ(B.model<vb::OspiController>().reg(vb::OspiController::OSPIDMA_DST_I_STS) & 0x2, 0U);
				   // A completed read writes 0x20 to this register to acknowledge it; after the
				   // DMA timeout that step is not reached, so the bit is still set.
				   EXPECT_EQ(B.model<vb::OspiController>().reg(vb::OspiController::INDIRECT_READ_XFER_CTRL) & 0x20, 0x20U)
					   << "the indirect status is left as it is";
				   EXPECT_EQ(g_rx[0], 0xEE);
			   }},
		FailureRow{"IndirectWriteNeverDone", [](vb::Board &B) { B.model<vb::OspiController>().flash().set_never_ready(true); },
			   {0x12, TX, 16, nullptr, nullptr, 0, 4}, 0,
			   [](vb::Board &B, const QOspiPsk &) { EXPECT_FALSE(B.model<vb::IouSlcr>().mux_linear()); }},
		FailureRow{"NotIdleAfterTheCommand",
			   [](vb::Board &B) {
				   // Set from within the command, so the idle check before it passes and only the
				   // one after it fails. The flash has acted on the write enable by then: a
				   // reported failure does not mean that the command had no effect.
				   B.model<vb::OspiController>().on_command = [&B](const vb::OspiController::Command &) { B.model<vb::OspiController>().set_never_idle(true); };
			   },
			   {0x06, TX}, 0,
			   [](vb::Board &B, const QOspiPsk &) { EXPECT_TRUE(B.model<vb::OspiController>().flash().write_enabled()); }},
		FailureRow{"NotIdleBeforeTheCommand",
			   [](vb::Board &B) {
				   B.model<vb::OspiController>().set_never_idle(true);
				   // Recording is on so that the empty list in the check shows that no command was
				   // sent.
				   B.model<vb::OspiController>().record_commands(true);
			   },
			   {0x06, TX}, 1, [](vb::Board &B, const QOspiPsk &) { EXPECT_TRUE(B.model<vb::OspiController>().commands().empty()); }}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
