// The polled transfer's exact register sequences: chip select, the short-command path, the
// DMA read's body and tail, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ospipsk_script.h"
#include "qospipsk.h"

namespace {

using namespace ospit;

constexpr u64 CMD_EXEC = 0x1;
constexpr u64 CMD_BUSY = 0x2;

// Chip select and idle check, up to the address length.
void expect_start(Script &S, u64 Lines, u64 AddrBytesField)
{
	S.rmw(CFG, CS_FIELD, Lines << 10).idle().rmw(DEVSIZE, 0xF, AddrBytesField);
}

// IRQ acknowledge, idle check and chip-select release.
void expect_end(Script &S)
{
	S.rd(IRQ_STATUS, 0x4).wr(IRQ_STATUS, 0x4).idle().rmw(CFG, CS_FIELD, 0xFULL << 10);
}

// The command register written in one piece, then started and polled once busy.
void expect_command(Script &S, u64 Ctrl)
{
	S.wr(CMD_CTRL, Ctrl).rmw(CMD_CTRL, CMD_EXEC, CMD_EXEC);
	S.wait(CMD_CTRL, S.regs[CMD_CTRL] | CMD_BUSY, 1, S.regs[CMD_CTRL]);
}

struct CsCase {
	u8 chip_select;
	u64 lines;
};

class OspiChipSelect : public testing::TestWithParam<CsCase> {};

// A write enable: a command without address, data or dummy cycles, with the chip-select lines
// driven only for the transfer.
TEST_P(OspiChipSelect, IsDrivenForTheTransferAndReleasedAfter)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[RD_INSTR] = 0x300;
	expect_start(S, GetParam().lines, 0);
	S.wr(WR_INSTR, 0x06).rmw(RD_INSTR, 0x300, 0);
	expect_command(S, 0x06030000);
	expect_end(S);

	QOspiPsk Inst = ready_instance();
	Inst.ChipSelect = GetParam().chip_select;
	QOspiPsk_Msg Msg{};
	Msg.Opcode = 0x06;
	Msg.Flags = QOSPIPSK_MSG_FLAG_TX;
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_PollTransfer(&Inst, &Msg); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.IsBusy, 0U);
	EXPECT_EQ(Inst.Msg, &Msg);
}

INSTANTIATE_TEST_SUITE_P(Lines, OspiChipSelect, testing::Values(CsCase{0, 0xE}, CsCase{1, 0xD}));

TEST(OspiShortCommand, ReadOfEightBytesTakesLowerThenUpperDataRegister)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	expect_start(S, 0xE, 0);
	S.wr(RD_INSTR, 0x0100009F).rmw(CAPTURE, 0x100, 0);
	// opcode, read data, 8 bytes, address field 3 (no address), 1 dummy cycle
	expect_command(S, 0x9FF30080);
	S.rd(RD_LOWER, 0x44332211).rd(RD_UPPER, 0x88776655);
	expect_end(S);

	QOspiPsk Inst = ready_instance();
	std::array<u8, 9> Rx{};
	QOspiPsk_Msg Msg{};
	Msg.Opcode = 0x9F;
	Msg.Flags = QOSPIPSK_MSG_FLAG_RX;
	Msg.RxBfrPtr = Rx.data();
	Msg.ByteCount = 8;
	Msg.Dummy = 1;
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_PollTransfer(&Inst, &Msg); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Rx, (std::array<u8, 9>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00}));
	EXPECT_EQ(Inst.RxBytes, 0U);
}

TEST(OspiShortCommand, WriteWithAddressLoadsBothDataWords)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	expect_start(S, 0xE, 3);
	S.wr(WR_INSTR, 0x12).rmw(RD_INSTR, 0x300, 0);
	S.wr(CMD_ADDR, 0x1234560).wr(WR_LOWER, 0x04030201).wr(WR_UPPER, 0x00070605);
	// opcode, address on, 4 address bytes, write data, 7 bytes, no dummy cycles
	expect_command(S, 0x120BE000);
	expect_end(S);

	QOspiPsk Inst = ready_instance();
	std::array<u8, 7> Tx{1, 2, 3, 4, 5, 6, 7};
	QOspiPsk_Msg Msg{};
	Msg.Opcode = 0x12;
	Msg.Flags = QOSPIPSK_MSG_FLAG_TX;
	Msg.TxBfrPtr = Tx.data();
	Msg.ByteCount = 7;
	Msg.Addr = 0x1234560;
	Msg.Addrsize = 4;
	Msg.Addrvalid = 1;
	Msg.Dummy = 9; // a write has no dummy cycles
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_PollTransfer(&Inst, &Msg); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.TxBytes, 0U);
}

// One DMA transfer of Bytes from flash address Addr to Dest, with its cache maintenance.
void expect_dma(Script &S, u64 Dest, u64 Addr, u64 Bytes)
{
	S.wr(DMA_PERIPH, 0x602).invalidate(Dest, Bytes);
	S.wr(DMA_DST, Dest & 0xFFFFFFFC).wr(DMA_DST_MSB, (Dest >> 32) & 0x1FFFF).wr(SRAM, 0xFE);
	S.wr(DMA_SRC, 0xC0000000).wr(DMA_SIZE, Bytes).wr(DMA_CTRL, 0xF43FFA00);
	S.wr(RD_WATERMARK, 0).wr(RD_START, Addr).wr(RD_BYTES, Bytes).wr(TRIGGER, 0xC0000000).wr(TRIGGER_RANGE, 6);
	S.rmw(RD_CTRL, 1, 1).wait(DMA_STS, 0, 1, 0x2);
	S.rd(DMA_STS, 0x2).wr(DMA_STS, 0x2).wr(RD_CTRL, 0x20);
	S.invalidate(Dest, Bytes);
}

struct SplitCase {
	u32 bytes;
	u32 body;
	bool tail;
};

class OspiDmaRead : public testing::TestWithParam<SplitCase> {};

// Whole words go to the caller's buffer; a last partial word is read whole into the
// instance's buffer and only the bytes asked for are copied.
TEST_P(OspiDmaRead, SplitsIntoBodyAndTail)
{
	const SplitCase &C = GetParam();
	constexpr u32 Addr = 0x100;
	alignas(64) static u8 Rx[4096 + 64];
	std::fill(std::begin(Rx), std::end(Rx), 0xEE);
	QOspiPsk Inst = ready_instance();
	const std::array<u8, 4> Tail{0xA1, 0xA2, 0xA3, 0xA4};
	std::copy(Tail.begin(), Tail.end(), Inst.UnalignReadBuffer);

	qt::ExpectSeams Bus;
	Script S(Bus);
	expect_start(S, 0xE, 3);
	S.wr(RD_INSTR, 0x100330CC).rmw(CAPTURE, 0x100, 0);
	const u64 Buffer = reinterpret_cast<u64>(Rx);
	if (C.body != 0) {
		expect_dma(S, Buffer, Addr, C.body);
	}
	if (C.tail) {
		expect_dma(S, reinterpret_cast<u64>(Inst.UnalignReadBuffer), Addr + C.body, 4);
	}
	expect_end(S);

	QOspiPsk_Msg Msg{};
	Msg.Opcode = 0xCC;
	Msg.Flags = QOSPIPSK_MSG_FLAG_RX;
	Msg.RxBfrPtr = Rx;
	Msg.ByteCount = C.bytes;
	Msg.Addr = Addr;
	Msg.Addrsize = 4;
	Msg.Addrvalid = 1;
	Msg.Dummy = 16;
	Msg.Proto = QOSPIPSK_READ_1_8_8;
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_PollTransfer(&Inst, &Msg); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.IsUnaligned, 0U);
	// Nothing moves the body here; the tail's bytes come from the instance's buffer.
	for (u32 i = 0; i < C.bytes % 4; ++i) {
		EXPECT_EQ(Rx[C.body + i], Tail[i]) << "byte " << C.body + i;
	}
	EXPECT_EQ(Rx[C.bytes], 0xEE) << "nothing written past the count";
	if (C.tail) {
		EXPECT_EQ(Msg.RxBfrPtr, Inst.UnalignReadBuffer);
		EXPECT_EQ(Msg.ByteCount, 4U);
		EXPECT_EQ(Msg.Addr, Addr + C.body);
	} else {
		EXPECT_EQ(Msg.RxBfrPtr, Rx);
		EXPECT_EQ(Msg.ByteCount, C.bytes);
	}
}

INSTANTIATE_TEST_SUITE_P(Counts, OspiDmaRead,
			 testing::Values(SplitCase{1, 0, true}, SplitCase{4, 4, false}, SplitCase{10, 8, true},
					 SplitCase{4096, 4096, false}),
			 [](const auto &Info) { return std::to_string(Info.param.bytes) + "Bytes"; });

struct TransferRefusal {
	const char *name;
	u32 is_busy;
	u32 flags;
	u32 status;
};

class OspiRefusedTransfer : public testing::TestWithParam<TransferRefusal> {};

TEST_P(OspiRefusedTransfer, TouchesNothing)
{
	qt::ExpectSeams Bus;
	QOspiPsk Inst = ready_instance();
	Inst.IsBusy = GetParam().is_busy;
	QOspiPsk_Msg Msg{};
	Msg.Flags = GetParam().flags;
	u32 Status = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_PollTransfer(&Inst, &Msg); }));
	EXPECT_EQ(Status, GetParam().status);
	EXPECT_EQ(Inst.IsBusy, GetParam().is_busy);
	EXPECT_EQ(Inst.Msg, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Refusals, OspiRefusedTransfer,
			 testing::Values(TransferRefusal{"Busy", 1, QOSPIPSK_MSG_FLAG_RX, QST_DEVICE_BUSY},
					 TransferRefusal{"BothDirections", 0, 6, QST_FAILURE},
					 TransferRefusal{"NoDirection", 0, 0, QST_FAILURE}),
			 [](const auto &Info) { return std::string(Info.param.name); });

// A controller not idle before the command: the chip select is released and the record stays
// busy, so that later transfers and a new initialisation refuse.
TEST(OspiIdleFailure, LeavesTheRecordBusy)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.rmw(CFG, CS_FIELD, 0xEULL << 10);
	S.wait(CFG, 0x3801, 10000, std::nullopt);
	S.rmw(CFG, CS_FIELD, 0xFULL << 10);
	QOspiPsk Inst = ready_instance();
	QOspiPsk_Msg Msg{};
	Msg.Opcode = 0x06;
	Msg.Flags = QOSPIPSK_MSG_FLAG_TX;
	u32 First = QST_SUCCESS;
	u32 Second = QST_SUCCESS;
	u32 Init = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] {
		First = QOspiPsk_PollTransfer(&Inst, &Msg);
		Second = QOspiPsk_PollTransfer(&Inst, &Msg);
		Init = QOspiPsk_CfgInitialize(&Inst, &QOspiPsk_ConfigTable[0]);
	}));
	Bus.verify();
	EXPECT_EQ(First, static_cast<u32>(QST_FAILURE));
	EXPECT_EQ(Second, static_cast<u32>(QST_DEVICE_BUSY));
	EXPECT_EQ(Init, static_cast<u32>(QST_DEVICE_IS_STARTED));
	EXPECT_EQ(Inst.IsBusy, 1U);
}

} // namespace
