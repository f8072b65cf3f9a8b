// Running the octal-SPI driver on the virtual board: the bring-up the flash test uses, and
// messages written in one line.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host_board.h"
#include "core/board.h"
#include "devices/ospi_controller.h"
#include "qospipsk.h"

namespace ospit {

// Runs Code on the board; true when it returned (no stop, no finding).
inline bool run_to_end(vb::Board &B, const std::function<void()> &Code)
{
	const vb::RunReport R = B.run(Code);
	const bool Returned = R.kind == vb::StopKind::EndlessLoop && R.what.starts_with("main returned");
	EXPECT_TRUE(Returned) << vb::to_string(R.kind) << ": " << R.what;
	return Returned;
}

// Initialisation, indirect access, the serial clock divided by 12 and chip select 0.
inline u32 bring_up(QOspiPsk &Inst)
{
	Inst = QOspiPsk{};
	u32 Status = QOspiPsk_CfgInitialize(&Inst, QOspiPsk_LookupConfig(0));
	Status |= QOspiPsk_SetOptions(&Inst, QOSPIPSK_IDAC_EN_OPTION);
	Status |= QOspiPsk_SetClkPrescaler(&Inst, QOSPIPSK_CLK_PRESCALE_12);
	Status |= QOspiPsk_SelectFlash(&Inst, QOSPIPSK_SELECT_FLASH_CS0);
	return Status;
}

struct MsgSpec {
	u8 opcode;
	u32 flags;
	u32 bytes = 0;
	u8 *tx = nullptr;
	u8 *rx = nullptr;
	u32 addr = 0;
	u8 addr_bytes = 0; // with an address when not 0
	u8 dummy = 0;
	u8 proto = 0;
};

inline QOspiPsk_Msg make_msg(const MsgSpec &M)
{
	QOspiPsk_Msg Msg{};
	Msg.Opcode = M.opcode;
	Msg.Flags = M.flags;
	Msg.ByteCount = M.bytes;
	Msg.TxBfrPtr = M.tx;
	Msg.RxBfrPtr = M.rx;
	Msg.Addr = M.addr;
	Msg.Addrsize = M.addr_bytes;
	Msg.Addrvalid = M.addr_bytes != 0 ? 1 : 0;
	Msg.Dummy = M.dummy;
	Msg.Proto = M.proto;
	return Msg;
}

inline u32 transfer(QOspiPsk &Inst, const MsgSpec &M)
{
	QOspiPsk_Msg Msg = make_msg(M);
	return QOspiPsk_PollTransfer(&Inst, &Msg);
}

constexpr u32 RX = QOSPIPSK_MSG_FLAG_RX;
constexpr u32 TX = QOSPIPSK_MSG_FLAG_TX;

} // namespace ospit
