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
constexpr u8 WRITE_CMD_4B = 0x12U;

constexpr u8 FLASH_READY_MASK = 0x80U; // flag status bit 7
constexpr u32 READ_ID_BYTES = 8U;
constexpr u8 CONFIG_REG_ADDR_BYTES = 3U;
constexpr u8 CONFIG_REG_READ_DUMMY = 8U;
constexpr u8 OCTAL_READ_DUMMY = 16U;
constexpr u8 ADDR_BYTES_4B = 4U;
constexpr u8 CONFIG_REG_VALUE = 0xFFU;
constexpr unsigned long PROGRAM_SETTLE_US = 100UL;
constexpr u32 RESTORE_TRIES = 2U;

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

// The steps the test starts with, and the restore after it: a fresh, zero-filled instance
// initialised (a zero-filled record never reads as busy to the initialisation), the flash
// reset through its pin, indirect access, the prescaler and chip select 0. 0 on success.
u32 BringUp(QOspiPsk *OspiPskPtr)
{
	const QOspiPsk_Config *OspiPskConfig = QOspiPsk_LookupConfig(OSPI_DEVICE_ID);
	if (OspiPskConfig == nullptr) {
		return 1U;
	}
	u8 *Record = reinterpret_cast<u8 *>(OspiPskPtr);
	for (u32 i = 0U; i < sizeof(*OspiPskPtr); ++i) {
		Record[i] = 0U;
	}
	if (QOspiPsk_CfgInitialize(OspiPskPtr, OspiPskConfig) != QST_SUCCESS) {
		return 1U;
	}
	if (QOspiPsk_DeviceReset(QOSPIPSK_HWPIN_RESET) != QST_SUCCESS) {
		return 1U;
	}
	(void)QOspiPsk_SetOptions(OspiPskPtr, QOSPIPSK_IDAC_EN_OPTION);
	(void)QOspiPsk_SetClkPrescaler(OspiPskPtr, QOSPIPSK_CLK_PRESCALE_12);
	(void)QOspiPsk_SelectFlash(OspiPskPtr, QOSPIPSK_SELECT_FLASH_CS0);
	return 0U;
}

// Reads the block back into DataBuf: 0 when the flash holds the saved bytes.
u32 CheckRestored(QOspiPsk *OspiPskPtr)
{
	if (FlashRead(OspiPskPtr, TEST_ADDRESS, DataBuf, SUB_SECTOR_SIZE) != 0U) {
		return 1U;
	}
	for (u32 i = 0U; i < SUB_SECTOR_SIZE; ++i) {
		if (DataBuf[i] != SaveDataBuf[i]) {
			return 1U;
		}
	}
	return 0U;
}

// One attempt at putting the saved 4 KiB back. The failed step may have left the controller
// instance refusing every transfer and the flash busy or in any mode, so both are brought up
// afresh, and the flash is waited for before it is erased. 0 when the flash holds them.
u32 RestoreOnce(void)
{
	alignas(64) QOspiPsk OspiPskInst;
	if (BringUp(&OspiPskInst) != 0U ||
	    FlashSetSDRDDRMode(&OspiPskInst, static_cast<int>(QOSPIPSK_EDGE_MODE_SDR_NON_PHY)) != 0U ||
	    FlashEnterExit4BAddMode(&OspiPskInst, ENTER_4B_ADDR_MODE) != 0U || GetFlashStatus(&OspiPskInst) != 0U ||
	    FlashErase(&OspiPskInst, TEST_ADDRESS, SUB_SECTOR_SIZE) != 0U ||
	    FlashWrite(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U) {
		return 1U;
	}
	return CheckRestored(&OspiPskInst);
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

u32 GetFlashStatus(QOspiPsk *OspiPskPtr)
{
	u8 StatusReg[2] = {0U, 0U};
	for (u32 Count = 0U; Count < MAX_DELAY_CNT; ++Count) {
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
		usleep(1UL);
	}
	return 1U;
}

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
	const u64 First = Address & ~static_cast<u64>(SUB_SECTOR_SIZE - 1U);
	const u64 End = static_cast<u64>(Address) + ByteCount;
	const u64 Subsectors = (ByteCount == 0U) ? 0U : (End - First + SUB_SECTOR_SIZE - 1U) / SUB_SECTOR_SIZE;
	u32 EraseAddress = static_cast<u32>(First);
	for (u64 i = 0U; i < Subsectors; ++i) {
		// The flash clears its write-enable latch when an erase completes.
		if (WriteEnable(OspiPskPtr) != QST_SUCCESS) {
			return 1U;
		}
		SetMsg(SUB_SEC_ERASE_CMD_4B, FLASH_MSG_FLAG_TX, nullptr, nullptr, 0U);
		SetAddress(EraseAddress, ADDR_BYTES_4B, 1U);
		FlashMsg.Dummy = 0U;
		if (Transfer(OspiPskPtr) != 0U) {
			return 1U;
		}
		if (GetFlashStatus(OspiPskPtr) != 0U) {
			return 1U;
		}
		EraseAddress += SUB_SECTOR_SIZE;
	}
	return 0U;
}

u32 FlashRead(QOspiPsk *OspiPskPtr, u32 Address, u8 *ReadBfrPtr, u32 ByteCount)
{
	SetMsg(READ_CMD_OCTAL_IO_4B, FLASH_MSG_FLAG_RX, nullptr, ReadBfrPtr, ByteCount);
	SetAddress(Address, ADDR_BYTES_4B, 1U);
	FlashMsg.Dummy = static_cast<u8>(OspiPskPtr->Extra_DummyCycle + OCTAL_READ_DUMMY);
	FlashMsg.Proto = QOSPIPSK_READ_1_8_8;
	return Transfer(OspiPskPtr);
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
	if (BringUp(&OspiPskInst) != 0U) {
		return TEST_FAILED;
	}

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
	if (FlashRead(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U) {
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
	if (FlashWrite(&OspiPskInst, TEST_ADDRESS, SaveDataBuf, SUB_SECTOR_SIZE) != 0U || CheckRestored(&OspiPskInst) != 0U) {
		return FailAndRestore("Flash write original data failed\r\n");
	}

	if (!PatternHeld) {
		hal_printf("Flash data compare failed\r\n");
		return TEST_FAILED;
	}
	return TEST_PASSED;
}
