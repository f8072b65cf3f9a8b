#include "ospi.h"

#include "common.h"
#include "hal_printf.h"
#include "sleep.h"

namespace {

constexpr u16 OSPI_DEVICE_ID = 0U;
constexpr u32 TEST_ADDRESS = 0U;
constexpr u8 UNIQUE_VALUE = 0x06U;
constexpr u32 MAX_DELAY_CNT = 1000000U;
constexpr u32 FLASH_MSG_FLAG_RX = 0x2U;
constexpr u32 FLASH_MSG_FLAG_TX = 0x4U;
static_assert(FLASH_MSG_FLAG_RX == QOSPIPSK_MSG_FLAG_RX && FLASH_MSG_FLAG_TX == QOSPIPSK_MSG_FLAG_TX);

// Flash commands.
constexpr u8 WRITE_ENABLE_CMD = 0x06U;
constexpr u8 READ_FLAG_STATUS_CMD = 0x70U;
constexpr u8 WRITE_CONFIG_REG = 0x81U;
constexpr u8 READ_CONFIG_REG = 0x85U;
constexpr u8 ENTER_4B_ADDR_MODE = 0xB7U;
constexpr u8 READ_ID = 0x9FU;
constexpr u8 SUB_SEC_ERASE_CMD_4B = 0x21U;
constexpr u8 READ_CMD_OCTAL_IO_4B = 0xCCU;
constexpr u8 READ_CMD_4B = 0x13U;
constexpr u8 WRITE_CMD_4B = 0x12U;

constexpr u8 FLASH_READY_MASK = 0x80U; // flag status bit 7
constexpr u32 READ_ID_BYTES = 8U;
constexpr u8 CONFIG_REG_ADDR_BYTES = 3U;
constexpr u8 CONFIG_REG_READ_DUMMY = 8U;
constexpr u8 OCTAL_READ_DUMMY = 16U;
constexpr u8 ERASED_BYTE = 0xFFU;
constexpr u8 ADDR_BYTES_4B = 4U;
constexpr u8 CONFIG_REG_VALUE = 0xFFU;
constexpr unsigned long PROGRAM_SETTLE_US = 100UL;
constexpr u32 RESTORE_TRIES = 2U;

// A bounded wait: up to Polls checks, DelayUs apart.
struct PollBudget {
	u32 Polls;
	unsigned long DelayUs;
};
// The test's own ready wait: at least 1 s plus the transfer times, far more than a page
// program takes.
constexpr PollBudget TEST_WAIT = {MAX_DELAY_CNT, 1UL};
// The restore's ready wait, for an erase or a program still running before its pin reset and
// for its own erase: 100000 flag status reads 100 us apart, at least 10 s. That is well beyond
// the test's own wait (at least 1 s, about 4 s with its status reads), so that a part whose
// erases outlast that wait still gets its block back; and it is bounded, so that a flash that
// never becomes ready does not hold the board.
constexpr PollBudget RESTORE_WAIT = {100000U, 100UL};
// The restore's wait for a controller still busy with the failed step: at least 10 s of checks
// of its idle bit, each a bounded poll of its own.
constexpr PollBudget RESTORE_IDLE_WAIT = {1000U, 10000UL};

QOspiPsk_Msg FlashMsg;
alignas(64) u8 DataBuf[SUB_SECTOR_SIZE];
alignas(64) u8 SaveDataBuf[SUB_SECTOR_SIZE];

// Fills the message for one command; every command clears the DDR and extended opcodes.
void SetMsg(u8 Opcode, u32 Flags, u8 *TxBfrPtr, u8 *RxBfrPtr, u32 ByteCount)
{
	FlashMsg.Opcode = Opcode;
	FlashMsg.Flags = Flags;
	FlashMsg.TxBfrPtr = TxBfrPtr;
	FlashMsg.RxBfrPtr = RxBfrPtr;
	FlashMsg.ByteCount = ByteCount;
	FlashMsg.Proto = 0U;
	FlashMsg.IsDDROpCode = 0U;
	FlashMsg.ExtendedOpcode = 0U;
}

void SetAddress(u32 Addr, u8 Addrsize, u8 Addrvalid)
{
	FlashMsg.Addr = Addr;
	FlashMsg.Addrsize = Addrsize;
	FlashMsg.Addrvalid = Addrvalid;
}

u32 Transfer(QOspiPsk *OspiPskPtr) { return (QOspiPsk_PollTransfer(OspiPskPtr, &FlashMsg) == QST_SUCCESS) ? 0U : 1U; }

u8 PatternByte(u32 Index) { return static_cast<u8>(UNIQUE_VALUE + Index); }

// A fresh, zero-filled instance initialised (a zero-filled record never reads as busy to the
// initialisation). 0 on success.
u32 StartController(QOspiPsk *OspiPskPtr)
{
	const QOspiPsk_Config *OspiPskConfig = QOspiPsk_LookupConfig(OSPI_DEVICE_ID);
	if (OspiPskConfig == nullptr) {
		return 1U;
	}
	u8 *Record = reinterpret_cast<u8 *>(OspiPskPtr);
	for (u32 i = 0U; i < sizeof(*OspiPskPtr); ++i) {
		Record[i] = 0U;
	}
	return (QOspiPsk_CfgInitialize(OspiPskPtr, OspiPskConfig) == QST_SUCCESS) ? 0U : 1U;
}

// Indirect access, the prescaler and chip select 0; their results are not examined.
void SelectAccess(QOspiPsk *OspiPskPtr)
{
	(void)QOspiPsk_SetOptions(OspiPskPtr, QOSPIPSK_IDAC_EN_OPTION);
	(void)QOspiPsk_SetClkPrescaler(OspiPskPtr, QOSPIPSK_CLK_PRESCALE_12);
	(void)QOspiPsk_SelectFlash(OspiPskPtr, QOSPIPSK_SELECT_FLASH_CS0);
}

// Waits until the controller reports idle, or the budget is spent.
void WaitIdle(const QOspiPsk *OspiPskPtr, PollBudget Wait)
{
	for (u32 Count = 0U; Count < Wait.Polls && QOspiPsk_CheckOspiIdle(OspiPskPtr) != QST_SUCCESS; ++Count) {
		usleep(Wait.DelayUs);
	}
}

u32 ResetFlash(void) { return (QOspiPsk_DeviceReset(QOSPIPSK_HWPIN_RESET) == QST_SUCCESS) ? 0U : 1U; }

// Reads the flag status until it says ready: 0 then, 1 when a read fails or the budget is spent.
u32 WaitReady(QOspiPsk *OspiPskPtr, PollBudget Wait)
{
	u8 StatusReg[2] = {0U, 0U};
	for (u32 Count = 0U; Count < Wait.Polls; ++Count) {
		SetMsg(READ_FLAG_STATUS_CMD, FLASH_MSG_FLAG_RX, nullptr, StatusReg, 1U);
		FlashMsg.Addrsize = 0U;
		FlashMsg.Addrvalid = 0U;
		FlashMsg.Dummy = OspiPskPtr->Extra_DummyCycle;
		if (Transfer(OspiPskPtr) != 0U) {
			return 1U;
		}
		if ((StatusReg[0] & FLASH_READY_MASK) != 0U) {
			return 0U;
		}
		usleep(Wait.DelayUs);
	}
	return 1U;
}

// Erases every 4 KiB subsector that holds a byte of [Address, Address + ByteCount), waiting
// for each. A range that runs past the end of the identified part is refused before any
// command: the part ignores the address bits above its capacity, so such an erase would come
// round to its first subsectors.
u32 EraseRange(QOspiPsk *OspiPskPtr, u32 Address, u32 ByteCount, PollBudget Wait)
{
	const u64 End = static_cast<u64>(Address) + ByteCount;
	if (End > FlashConfigTable[FCTIndex].FlashDeviceSize) {
		return 1U;
	}
	// An empty range erases nothing, wherever it starts.
	const u64 First = (ByteCount == 0U) ? End : (Address & ~static_cast<u64>(SUB_SECTOR_SIZE - 1U));
	for (u64 EraseAddress = First; EraseAddress < End; EraseAddress += SUB_SECTOR_SIZE) {
		// The flash clears its write-enable latch when an erase completes.
		if (WriteEnable(OspiPskPtr) != QST_SUCCESS) {
			return 1U;
		}
		SetMsg(SUB_SEC_ERASE_CMD_4B, FLASH_MSG_FLAG_TX, nullptr, nullptr, 0U);
		SetAddress(static_cast<u32>(EraseAddress), ADDR_BYTES_4B, 1U);
		FlashMsg.Dummy = 0U;
		if (Transfer(OspiPskPtr) != 0U || WaitReady(OspiPskPtr, Wait) != 0U) {
			return 1U;
		}
	}
	return 0U;
}

// One read of ByteCount bytes from Address with the given command, lines and dummy cycles.
u32 ReadWith(QOspiPsk *OspiPskPtr, u8 Opcode, u8 Proto, u8 Dummy, u32 Address, u8 *ReadBfrPtr, u32 ByteCount)
{
	SetMsg(Opcode, FLASH_MSG_FLAG_RX, nullptr, ReadBfrPtr, ByteCount);
	SetAddress(Address, ADDR_BYTES_4B, 1U);
	FlashMsg.Dummy = static_cast<u8>(OspiPskPtr->Extra_DummyCycle + Dummy);
	FlashMsg.Proto = Proto;
	return Transfer(OspiPskPtr);
}

// 0 when DataBuf holds the saved bytes.
u32 DataMatchesSaved(void)
{
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		if (DataBuf[i] != SaveDataBuf[i]) {
			return 1U;
		}
	}
	return 0U;
}

// Reads the block again into DataBuf: 0 when the flash holds the saved bytes.
u32 MatchesSaved(QOspiPsk *OspiPskPtr)
{
	return (FlashRead(OspiPskPtr, TEST_ADDRESS, DataBuf, SUB_SECTOR_SIZE) != 0U) ? 1U : DataMatchesSaved();
}

// 0 when the saved copy is sure to be what the block holds. The flash's lines float high for a
// read it does not take, so two octal reads that agree on anything but 0xFF throughout read the
// block. 0xFF throughout is also what an erased block holds: that copy is taken only when a
// read with another command, over one line, gives it too.
u32 SavedCopyIsSure(QOspiPsk *OspiPskPtr)
{
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		if (SaveDataBuf[i] != ERASED_BYTE) {
			return 0U;
		}
	}
	if (ReadWith(OspiPskPtr, READ_CMD_4B, QOSPIPSK_READ_1_1_1, 0U, TEST_ADDRESS, DataBuf, SUB_SECTOR_SIZE) != 0U) {
		return 1U;
	}
	return DataMatchesSaved();
}

// One attempt at putting the saved 4 KiB back. The failed step may have left the controller
// instance refusing every transfer and the flash busy or in any mode, so both are brought up
// afresh, and a controller still busy is waited for. A program or erase still running is
// waited for before the pin reset, which would cut it short, and the restore's own erase gets
// the restore's long wait. The configuration's read-back (a DMA read, like the block's)
// decides nothing here: the block's own read-back does. 0 when the flash holds the saved bytes.
u32 RestoreOnce(void)
{
	alignas(64) QOspiPsk OspiPskInst;
	if (StartController(&OspiPskInst) != 0U) {
		return 1U;
	}
	WaitIdle(&OspiPskInst, RESTORE_IDLE_WAIT);
	SelectAccess(&OspiPskInst);
	(void)WaitReady(&OspiPskInst, RESTORE_WAIT);
	if (ResetFlash() != 0U) {
		return 1U;
	}
	(void)FlashSetSDRDDRMode(&OspiPskInst, static_cast<int>(QOSPIPSK_EDGE_MODE_SDR_NON_PHY));
	if (FlashEnterExit4BAddMode(&OspiPskInst, ENTER_4B_ADDR_MODE) != 0U || WaitReady(&OspiPskInst, RESTORE_WAIT) != 0U ||
	    EraseRange(&OspiPskInst, TEST_ADDRESS, SUB_SECTOR_SIZE, RESTORE_WAIT) != 0U ||
	    FlashWrite(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U) {
		return 1U;
	}
	return MatchesSaved(&OspiPskInst);
}

// After a failure from the first erase on: put the saved 4 KiB back, so that a failed run
// leaves the flash as it found it whenever the flash can still be written, and say so when
// two attempts could not.
int FailAndRestore(const char8 *Message)
{
	hal_printf("%s", Message);
	u32 Tries = 0U;
	while (Tries < RESTORE_TRIES && RestoreOnce() != 0U) {
		++Tries;
	}
	if (Tries == RESTORE_TRIES) {
		hal_printf("Flash restore of original data failed\r\n");
	}
	return TEST_FAILED;
}

} // namespace

const FlashInfo FlashConfigTable[FLASH_CONFIG_TABLE_ROWS] = {
	{0x20BB18U, 0x10000U, 256U, 256U, 65536U, 0x1000000U, 0xFFFF0000U, 1U},
	{0x20BA18U, 0x10000U, 256U, 256U, 65536U, 0x1000000U, 0xFFFF0000U, 1U},
	{0x20BB19U, 0x10000U, 512U, 256U, 131072U, 0x2000000U, 0xFFFF0000U, 1U},
	{0x20BA19U, 0x10000U, 512U, 256U, 131072U, 0x2000000U, 0xFFFF0000U, 1U},
	{0x20BB20U, 0x10000U, 1024U, 256U, 262144U, 0x4000000U, 0xFFFF0000U, 2U},
	{0x20BA20U, 0x10000U, 1024U, 256U, 262144U, 0x4000000U, 0xFFFF0000U, 2U},
	{0x20BB21U, 0x10000U, 2048U, 256U, 524288U, 0x8000000U, 0xFFFF0000U, 4U},
	{0x20BA21U, 0x10000U, 2048U, 256U, 524288U, 0x8000000U, 0xFFFF0000U, 4U},
	{0x20BB22U, 0x10000U, 4096U, 256U, 1048576U, 0x10000000U, 0xFFFF0000U, 4U},
	{0x20BA22U, 0x10000U, 4096U, 256U, 1048576U, 0x10000000U, 0xFFFF0000U, 4U},
	{0x2C5B1CU, 0x20000U, 2048U, 256U, 1048576U, 0x10000000U, 0xFFFE0000U, 1U},
};

u32 FCTIndex;

u32 GetFCTIndex(u32 JedecId, u32 *Index)
{
	for (u32 Row = 0U; Row < FLASH_CONFIG_TABLE_ROWS; ++Row) {
		if (FlashConfigTable[Row].JedecId == JedecId) {
			*Index = Row;
			return 0U;
		}
	}
	return 1U;
}

u32 WriteEnable(QOspiPsk *OspiPskPtr)
{
	SetMsg(WRITE_ENABLE_CMD, FLASH_MSG_FLAG_TX, nullptr, nullptr, 0U);
	SetAddress(0U, 0U, 0U);
	return QOspiPsk_PollTransfer(OspiPskPtr, &FlashMsg);
}

u32 GetFlashStatus(QOspiPsk *OspiPskPtr) { return WaitReady(OspiPskPtr, TEST_WAIT); }

u32 FlashSetSDRDDRMode(QOspiPsk *OspiPskPtr, int Mode)
{
	u8 ConfigReg[2] = {CONFIG_REG_VALUE, CONFIG_REG_VALUE};
	u8 Data[2] = {0U, 0U};

	if (WriteEnable(OspiPskPtr) != QST_SUCCESS) {
		return 1U;
	}
	SetMsg(WRITE_CONFIG_REG, FLASH_MSG_FLAG_TX, ConfigReg, nullptr, 1U);
	SetAddress(0U, CONFIG_REG_ADDR_BYTES, 1U);
	if (Transfer(OspiPskPtr) != 0U) {
		return 1U;
	}
	if (QOspiPsk_SetSdrDdrMode(OspiPskPtr, static_cast<u32>(Mode)) != QST_SUCCESS) {
		return 1U;
	}
	// The read-back already runs in the new controller mode.
	SetMsg(READ_CONFIG_REG, FLASH_MSG_FLAG_RX, nullptr, Data, 1U);
	SetAddress(0U, CONFIG_REG_ADDR_BYTES, 1U);
	FlashMsg.Dummy = static_cast<u8>(OspiPskPtr->Extra_DummyCycle + CONFIG_REG_READ_DUMMY);
	if (Transfer(OspiPskPtr) != 0U) {
		return 1U;
	}
	return (Data[0] == ConfigReg[0]) ? 0U : 1U;
}

u32 FlashEnterExit4BAddMode(QOspiPsk *OspiPskPtr, u8 Mode)
{
	if (WriteEnable(OspiPskPtr) != QST_SUCCESS) {
		return 1U;
	}
	SetMsg(Mode, FLASH_MSG_FLAG_TX, nullptr, nullptr, 0U);
	FlashMsg.Addrsize = CONFIG_REG_ADDR_BYTES;
	FlashMsg.Addrvalid = 0U;
	if (Transfer(OspiPskPtr) != 0U) {
		return 1U;
	}
	return GetFlashStatus(OspiPskPtr);
}

u32 FlashReadID(QOspiPsk *OspiPskPtr)
{
	u8 ReadBfr[READ_ID_BYTES] = {0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U};
	SetMsg(READ_ID, FLASH_MSG_FLAG_RX, nullptr, ReadBfr, READ_ID_BYTES);
	SetAddress(0U, 0U, 0U);
	FlashMsg.Dummy = OspiPskPtr->Extra_DummyCycle;
	if (Transfer(OspiPskPtr) != 0U) {
		return 1U;
	}

	hal_printf("FlashID = ");
	for (u32 i = 0U; i < READ_ID_BYTES; ++i) {
		hal_printf("0x%x ", ReadBfr[i]);
	}
	hal_printf("\n\r");

	// The tuning of the PHY modes compares its reads with the first four bytes.
	OspiPskPtr->DeviceIdData = static_cast<u32>(ReadBfr[0]) | (static_cast<u32>(ReadBfr[1]) << 8) |
				   (static_cast<u32>(ReadBfr[2]) << 16) | (static_cast<u32>(ReadBfr[3]) << 24);
	const u32 JedecId = (static_cast<u32>(ReadBfr[0]) << 16) | (static_cast<u32>(ReadBfr[1]) << 8) | ReadBfr[2];
	return GetFCTIndex(JedecId, &FCTIndex);
}

u32 FlashErase(QOspiPsk *OspiPskPtr, u32 Address, u32 ByteCount)
{
	return EraseRange(OspiPskPtr, Address, ByteCount, TEST_WAIT);
}

u32 FlashRead(QOspiPsk *OspiPskPtr, u32 Address, u8 *ReadBfrPtr, u32 ByteCount)
{
	return ReadWith(OspiPskPtr, READ_CMD_OCTAL_IO_4B, QOSPIPSK_READ_1_8_8, OCTAL_READ_DUMMY, Address, ReadBfrPtr, ByteCount);
}

u32 FlashWrite(QOspiPsk *OspiPskPtr, u32 Address, u8 *WriteBfrPtr, u32 ByteCount)
{
	while (ByteCount != 0U) {
		const u32 Chunk = (ByteCount < CHUNK_SIZE) ? ByteCount : CHUNK_SIZE;
		if (WriteEnable(OspiPskPtr) != QST_SUCCESS) {
			return 1U;
		}
		SetMsg(WRITE_CMD_4B, FLASH_MSG_FLAG_TX, WriteBfrPtr, nullptr, Chunk);
		SetAddress(Address, ADDR_BYTES_4B, 1U);
		FlashMsg.Dummy = 0U;
		if (Transfer(OspiPskPtr) != 0U) {
			return 1U;
		}
		usleep(PROGRAM_SETTLE_US);
		if (GetFlashStatus(OspiPskPtr) != 0U) {
			return 1U;
		}
		usleep(PROGRAM_SETTLE_US);
		ByteCount -= Chunk;
		Address += Chunk;
		WriteBfrPtr += Chunk;
	}
	return 0U;
}

int ospi_test(void)
{
	QOspiPsk OspiPskInst;
	if (StartController(&OspiPskInst) != 0U || ResetFlash() != 0U) {
		return TEST_FAILED;
	}
	SelectAccess(&OspiPskInst);

	if (FlashReadID(&OspiPskInst) != 0U) {
		hal_printf("Flash read id failed\r\n");
		return TEST_FAILED;
	}
	const u32 PageSize = FlashConfigTable[FCTIndex].PageSize;

	if (FlashSetSDRDDRMode(&OspiPskInst, static_cast<int>(QOSPIPSK_EDGE_MODE_SDR_NON_PHY)) != 0U) {
		hal_printf("Flash set DDR mode failed\r\n");
		return TEST_FAILED;
	}
	if (FlashEnterExit4BAddMode(&OspiPskInst, ENTER_4B_ADDR_MODE) != 0U) {
		hal_printf("Flash set 4-byte address mode failed\r\n");
		return TEST_FAILED;
	}
	// A save read the flash did not answer (busy, or with its lines floating) gives bytes the
	// block does not hold, and the block would be erased on the strength of them: the flash
	// must be ready, a second read must give the same bytes, and a copy that reads as erased
	// must be confirmed by a read of another kind.
	if (FlashRead(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U || GetFlashStatus(&OspiPskInst) != 0U ||
	    MatchesSaved(&OspiPskInst) != 0U || SavedCopyIsSure(&OspiPskInst) != 0U) {
		hal_printf("Flash read sub sector failed\r\n");
		return TEST_FAILED;
	}

	// From here on the flash holds the saved bytes only in SaveDataBuf.
	if (FlashErase(&OspiPskInst, TEST_ADDRESS, PageSize) != 0U) {
		return FailAndRestore("Flash erase failed\r\n");
	}
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		DataBuf[i] = PatternByte(i);
	}
	if (FlashWrite(&OspiPskInst, TEST_ADDRESS, DataBuf, SUB_SECTOR_SIZE) != 0U) {
		return FailAndRestore("Flash write failed\r\n");
	}
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		DataBuf[i] = 0U;
	}
	if (FlashRead(&OspiPskInst, TEST_ADDRESS, DataBuf, SUB_SECTOR_SIZE) != 0U) {
		return FailAndRestore("Flash read failed\r\n");
	}
	// The verdict comes from this copy of the pattern, over the whole block; DataBuf then
	// takes the read-back of the restored block.
	bool PatternHeld = true;
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		PatternHeld = PatternHeld && DataBuf[i] == PatternByte(i);
	}
	if (FlashErase(&OspiPskInst, TEST_ADDRESS, SUB_SECTOR_SIZE) != 0U) {
		return FailAndRestore("Flash erase sub sector failed\r\n");
	}
	// A write-back that did not land (an erase or a program the flash ignored) is a failed
	// write-back, not a silent one.
	if (FlashWrite(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U || MatchesSaved(&OspiPskInst) != 0U) {
		return FailAndRestore("Flash write original data failed\r\n");
	}

	if (!PatternHeld) {
		hal_printf("Flash data compare failed\r\n");
		return TEST_FAILED;
	}
	return TEST_PASSED;
}
