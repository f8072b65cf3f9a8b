// Short flash commands through the command register: up to 8 data bytes each way, carried in
// the two data registers.
#include "hal_util.h"
#include "qospipsk_internal.h"

namespace {

constexpr u32 WORD_BYTES = 4U;

// Does nothing for single-byte opcodes. It must run before QOspiPsk_Exec_Flash_Cmd, which starts
// the command with whatever extension the register holds.
void SetExtStigOpcode(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	if (InstancePtr->DualByteOpcodeEn != 0U) {
		QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_OPCODE_EXT_LOWER_REG,
				   QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_STIG_OPCODE_FLD_MASK,
				   static_cast<u32>(Msg->ExtendedOpcode) << QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_STIG_OPCODE_FLD_SHIFT);
	}
}

// Shifts first and masks afterwards, so Mask is given in register position and bits of Value too
// wide for the field are dropped.
u32 Field(u32 Value, u32 Shift, u32 Mask) { return (Value << Shift) & Mask; }

} // namespace

// Builds the control word from zero and writes it without the execute bit, so nothing is sent yet.
// Byte counts are stored minus one, 8 as 7; since a count of 0 cannot be expressed that way,
// separate enable bits say whether a data phase exists. Address sizes 0 and 4 both give 3, and the
// address enable bit tells them apart.
void QOspiPsk_Setup_Stig_Ctrl(const QOspiPsk *InstancePtr, const QOspiPsk_StigCmd &Cmd)
{
	u32 Ctrl = Field(Cmd.Opcode, QOSPIPSK_FLASH_CMD_CTRL_REG_CMD_OPCODE_FLD_SHIFT,
			 QOSPIPSK_FLASH_CMD_CTRL_REG_CMD_OPCODE_FLD_MASK);
	if (Cmd.RdBytes != 0U) {
		Ctrl |= QOSPIPSK_FLASH_CMD_CTRL_REG_ENB_READ_DATA_FLD_MASK |
			Field(Cmd.RdBytes - 1U, QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_RD_DATA_BYTES_FLD_SHIFT,
			      QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_RD_DATA_BYTES_FLD_MASK);
	}
	if (Cmd.Addrvalid != 0U) {
		Ctrl |= QOSPIPSK_FLASH_CMD_CTRL_REG_ENB_COMD_ADDR_FLD_MASK;
	}
	// Addrsize 0 wraps to the field's 3, as the field is written even without an address.
	Ctrl |= Field(static_cast<u32>(Cmd.Addrsize) - 1U, QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_ADDR_BYTES_FLD_SHIFT,
		      QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_ADDR_BYTES_FLD_MASK);
	if (Cmd.WrBytes != 0U) {
		Ctrl |= QOSPIPSK_FLASH_CMD_CTRL_REG_ENB_WRITE_DATA_FLD_MASK |
			Field(Cmd.WrBytes - 1U, QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_WR_DATA_BYTES_FLD_SHIFT,
			      QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_WR_DATA_BYTES_FLD_MASK);
	}
	Ctrl |= Field(Cmd.Dummy, QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_DUMMY_CYCLES_FLD_SHIFT,
		      QOSPIPSK_FLASH_CMD_CTRL_REG_NUM_DUMMY_CYCLES_FLD_MASK);
	QOspiPsk_WriteReg(InstancePtr->Config.BaseAddress, QOSPIPSK_FLASH_CMD_CTRL_REG, Ctrl);
}

u32 QOspiPsk_Exec_Flash_Cmd(const QOspiPsk *InstancePtr)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	// Read-modify-write, as the command's parameters sit in the same register and must be kept.
	// The wait then ends when the execution status bit reads 0.
	QOspiPsk_UpdateReg(Base, QOSPIPSK_FLASH_CMD_CTRL_REG, QOSPIPSK_FLASH_CMD_CTRL_REG_CMD_EXEC_FLD_MASK,
			   QOSPIPSK_FLASH_CMD_CTRL_REG_CMD_EXEC_FLD_MASK);
	return Hal_WaitForEvent(Base + QOSPIPSK_FLASH_CMD_CTRL_REG, QOSPIPSK_FLASH_CMD_CTRL_REG_CMD_EXEC_STATUS_FLD_MASK, 0U,
				QOSPIPSK_CMD_EXEC_POLL_COUNT) == QST_SUCCESS
		       ? QST_SUCCESS
		       : QST_FAILURE;
}

// Takes RxBytes bytes, which QOspiPsk_Stig_Read has limited to 1 to 8; beyond 8 the shift in the
// second loop would reach 32. For 6 bytes, four come from the lower register and two from the
// upper. RxBytes ends at 0, nothing being left to receive.
void QOspiPsk_FifoRead(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	const u32 Lower = QOspiPsk_ReadReg(Base, QOSPIPSK_FLASH_RD_DATA_LOWER_REG);
	const u32 Count = InstancePtr->RxBytes;
	// Bytes of a data word go out in memory order: bits 7..0 first.
	for (u32 i = 0U; i < Count && i < WORD_BYTES; ++i) {
		Msg->RxBfrPtr[i] = static_cast<u8>(Lower >> (8U * i));
	}
	if (Count > WORD_BYTES) {
		const u32 Upper = QOspiPsk_ReadReg(Base, QOSPIPSK_FLASH_RD_DATA_UPPER_REG);
		for (u32 i = 0U; i < Count - WORD_BYTES; ++i) {
			Msg->RxBfrPtr[WORD_BYTES + i] = static_cast<u8>(Upper >> (8U * i));
		}
	}
	InstancePtr->RxBytes = 0U;
}

// Packs in the order QOspiPsk_FifoRead unpacks: bytes 01 02 03 become 0x00030201, with unused
// positions 0. TxBytes must not exceed 8, the size of the two registers.
void QOspiPsk_FifoWrite(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	const u32 Count = InstancePtr->TxBytes;
	u32 Lower = 0U;
	for (u32 i = 0U; i < Count && i < WORD_BYTES; ++i) {
		Lower |= static_cast<u32>(Msg->TxBfrPtr[i]) << (8U * i);
	}
	QOspiPsk_WriteReg(Base, QOSPIPSK_FLASH_WR_DATA_LOWER_REG, Lower);
	if (Count > WORD_BYTES) {
		u32 Upper = 0U;
		for (u32 i = 0U; i < Count - WORD_BYTES; ++i) {
			Upper |= static_cast<u32>(Msg->TxBfrPtr[WORD_BYTES + i]) << (8U * i);
		}
		QOspiPsk_WriteReg(Base, QOSPIPSK_FLASH_WR_DATA_UPPER_REG, Upper);
	}
	InstancePtr->TxBytes = 0U;
}

u32 QOspiPsk_Stig_Read(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	// The data registers hold 8 bytes; a longer read cannot be carried this way.
	if (InstancePtr->RxBytes == 0U || InstancePtr->RxBytes > QOSPIPSK_STIG_MAX_DATA_BYTES) {
		return QST_FAILURE;
	}
	if (Msg->Addrvalid != 0U) {
		QOspiPsk_WriteReg(InstancePtr->Config.BaseAddress, QOSPIPSK_FLASH_CMD_ADDR_REG, Msg->Addr);
	}
	QOspiPsk_Setup_Stig_Ctrl(InstancePtr,
				 QOspiPsk_StigCmd{Msg->Opcode, InstancePtr->RxBytes, Msg->Addrvalid, Msg->Addrsize, 0U, Msg->Dummy});
	SetExtStigOpcode(InstancePtr, Msg);
	const u32 Status = QOspiPsk_Exec_Flash_Cmd(InstancePtr);
	// The data registers are read after the command has finished; on failure the buffer and
	// RxBytes are left as they were.
	if (Status == QST_SUCCESS) {
		QOspiPsk_FifoRead(InstancePtr, Msg);
	}
	return Status;
}

u32 QOspiPsk_Stig_Write(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	if (Msg->Addrvalid != 0U) {
		QOspiPsk_WriteReg(InstancePtr->Config.BaseAddress, QOSPIPSK_FLASH_CMD_ADDR_REG, Msg->Addr);
	}
	// Copied first, because QOspiPsk_FifoWrite zeroes TxBytes and the control word still needs the
	// count. A count of 0 is valid and gives a command without data.
	const u32 ByteCount = InstancePtr->TxBytes;
	if (ByteCount > 0U) {
		QOspiPsk_FifoWrite(InstancePtr, Msg);
	}
	QOspiPsk_Setup_Stig_Ctrl(InstancePtr, QOspiPsk_StigCmd{Msg->Opcode, 0U, Msg->Addrvalid, Msg->Addrsize, ByteCount, 0U});
	SetExtStigOpcode(InstancePtr, Msg);
	return QOspiPsk_Exec_Flash_Cmd(InstancePtr);
}
