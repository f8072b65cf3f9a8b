// Register-level steps of every transfer: controller enable, chip select, the multiplexer,
// address length and the read and write instruction registers.
#include "qospipsk_internal.h"

namespace {

// Transfer-type codes of the lines a phase uses.
constexpr u32 DQ0 = 0U;   // one line
constexpr u32 DQ0_7 = 3U; // eight lines

struct ProtoLanes {
	u8 Proto;
	QOspiPsk_Lanes Lanes;
};

// The digits of a code give the lines of the three phases, so 8-0-8 becomes 3, 0, 3. A 0 marks a
// phase the command does not have. It is stored as DQ0, the same value as one line, so the lanes
// alone cannot tell whether an address is sent.
constexpr ProtoLanes ReadProtocols[] = {
	{QOSPIPSK_READ_1_1_8, {DQ0, DQ0, DQ0_7}},
	{QOSPIPSK_READ_1_8_8, {DQ0, DQ0_7, DQ0_7}},
	{QOSPIPSK_READ_8_8_8, {DQ0_7, DQ0_7, DQ0_7}},
	{QOSPIPSK_READ_8_0_8, {DQ0_7, DQ0, DQ0_7}},
};

constexpr ProtoLanes WriteProtocols[] = {
	{QOSPIPSK_WRITE_1_1_8, {DQ0, DQ0, DQ0_7}},
	{QOSPIPSK_WRITE_1_8_8, {DQ0, DQ0_7, DQ0_7}},
	{QOSPIPSK_WRITE_8_8_8, {DQ0_7, DQ0_7, DQ0_7}},
	{QOSPIPSK_WRITE_8_0_0, {DQ0_7, DQ0, DQ0}},
	{QOSPIPSK_WRITE_8_8_0, {DQ0_7, DQ0_7, DQ0}},
	{QOSPIPSK_WRITE_8_0_8, {DQ0_7, DQ0, DQ0_7}},
};

// Linear search by protocol code; N is deduced from the table, so a new row needs no other change
// here. A code without a row, 1-1-1 among them, yields one line for the three phases and no error.
template <u32 N> QOspiPsk_Lanes FindLanes(const ProtoLanes (&Table)[N], u8 Proto)
{
	for (const ProtoLanes &Row : Table) {
		if (Row.Proto == Proto) {
			return Row.Lanes;
		}
	}
	return QOspiPsk_Lanes{DQ0, DQ0, DQ0}; // 1-1-1
}

} // namespace

QOspiPsk_Lanes QOspiPsk_ReadLanes(u8 Proto) { return FindLanes(ReadProtocols, Proto); }
QOspiPsk_Lanes QOspiPsk_WriteLanes(u8 Proto) { return FindLanes(WriteProtocols, Proto); }

void QOspiPsk_Enable(const QOspiPsk *InstancePtr)
{
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_CONFIG_REG, QOSPIPSK_CONFIG_REG_ENB_SPI_FLD_MASK,
			   QOSPIPSK_CONFIG_REG_ENB_SPI_FLD_MASK);
}

void QOspiPsk_Disable(const QOspiPsk *InstancePtr)
{
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_CONFIG_REG, QOSPIPSK_CONFIG_REG_ENB_SPI_FLD_MASK, 0U);
}

// ChipSelect 1, for example, clears bit 1 and leaves bit 0 set; the AND trims the inverted word to
// the width of the field before the shift.
void QOspiPsk_AssertCS(const QOspiPsk *InstancePtr)
{
	// The lines are active low: only the selected one is 0.
	const u32 Lines = ~(1U << InstancePtr->ChipSelect) & QOSPIPSK_NO_SLAVE_SELCT_VALUE;
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_CONFIG_REG,
			   QOSPIPSK_CONFIG_REG_PERIPH_CS_LINES_FLD_MASK, Lines << QOSPIPSK_CONFIG_REG_PERIPH_CS_LINES_FLD_SHIFT);
}

void QOspiPsk_DeAssertCS(const QOspiPsk *InstancePtr)
{
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_CONFIG_REG,
			   QOSPIPSK_CONFIG_REG_PERIPH_CS_LINES_FLD_MASK,
			   QOSPIPSK_NO_SLAVE_SELCT_VALUE << QOSPIPSK_CONFIG_REG_PERIPH_CS_LINES_FLD_SHIFT);
}

// The multiplexer is switched with the controller disabled, so the path does not change under an
// active controller. The controller is left enabled on return, whatever its state was on entry.
void QOspiPsk_ConfigureMux_Linear(const QOspiPsk *InstancePtr)
{
	QOspiPsk_Disable(InstancePtr);
	QOspiPsk_UpdateAbs(QPMC_IOU_SLCR_OSPI_MUX_SEL, QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK,
			   QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK);
	QOspiPsk_Enable(InstancePtr);
}

void QOspiPsk_ConfigureMux_Dma(const QOspiPsk *InstancePtr)
{
	QOspiPsk_Disable(InstancePtr);
	QOspiPsk_UpdateAbs(QPMC_IOU_SLCR_OSPI_MUX_SEL, QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK, 0U);
	QOspiPsk_Enable(InstancePtr);
}

void QOspiPsk_Setup_Devsize(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	// The field holds the address length minus one: 4 bytes are written as 3, 3 as 2. Size 0 is
	// caught before the subtraction and written as 0, since it would otherwise wrap to 0xFFFFFFFF
	// and fill the whole field.
	const u32 AddrBytes = (Msg->Addrsize != 0U) ? Msg->Addrsize - 1U : 0U;
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_DEV_SIZE_CONFIG_REG,
			   QOSPIPSK_DEV_SIZE_CONFIG_REG_NUM_ADDR_BYTES_FLD_MASK, AddrBytes);
}

void QOspiPsk_Setup_Dev_Read_Instr_Reg(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	const QOspiPsk_Lanes Lanes = QOspiPsk_ReadLanes(Msg->Proto);
	// The register is built from zero and written whole, so nothing of an earlier command remains,
	// including the instruction lines a write may have put there. Dummy is masked after the shift
	// so that a large count cannot spill into other fields.
	const u32 Instr = (static_cast<u32>(Msg->Opcode) << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_RD_OPCODE_NON_XIP_FLD_SHIFT) |
			  (Lanes.Instr << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_INSTR_TYPE_FLD_SHIFT) |
			  (Lanes.Addr << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_ADDR_XFER_TYPE_STD_MODE_FLD_SHIFT) |
			  (Lanes.Data << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_DATA_XFER_TYPE_EXT_MODE_FLD_SHIFT) |
			  ((Msg->IsDDROpCode & 1U) << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_DDR_EN_FLD_SHIFT) |
			  ((static_cast<u32>(Msg->Dummy) << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_DUMMY_RD_CLK_CYCLES_FLD_SHIFT) &
			   QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_DUMMY_RD_CLK_CYCLES_FLD_MASK);
	QOspiPsk_WriteReg(Base, QOSPIPSK_DEV_INSTR_RD_CONFIG_REG, Instr);

	// The strobe is wanted for a DDR opcode or in the DDR PHY edge mode. In other cases the bit is
	// cleared, or a previous DDR command would leave it on.
	const bool Dqs = Msg->IsDDROpCode != 0U || InstancePtr->SdrDdrMode == QOSPIPSK_EDGE_MODE_DDR_PHY;
	QOspiPsk_UpdateReg(Base, QOSPIPSK_RD_DATA_CAPTURE_REG, QOSPIPSK_RD_DATA_CAPTURE_REG_DQS_ENABLE_FLD_MASK,
			   Dqs ? QOSPIPSK_RD_DATA_CAPTURE_REG_DQS_ENABLE_FLD_MASK : 0U);

	if (InstancePtr->DualByteOpcodeEn != 0U) {
		QOspiPsk_UpdateReg(Base, QOSPIPSK_OPCODE_EXT_LOWER_REG, QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_READ_OPCODE_FLD_MASK,
				   static_cast<u32>(Msg->ExtendedOpcode) << QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_READ_OPCODE_FLD_SHIFT);
	}
}

void QOspiPsk_Setup_Dev_Write_Instr_Reg(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	const QOspiPsk_Lanes Lanes = QOspiPsk_WriteLanes(Msg->Proto);
	// No instruction lines go in here, as Lanes.Instr is placed in the read register below. With
	// 8-8-0 this word gets address code 3 and data code 0, and the read register gets instruction
	// code 3.
	const u32 Instr = (static_cast<u32>(Msg->Opcode) << QOSPIPSK_DEV_INSTR_WR_CONFIG_REG_WR_OPCODE_FLD_SHIFT) |
			  (Lanes.Addr << QOSPIPSK_DEV_INSTR_WR_CONFIG_REG_ADDR_XFER_TYPE_STD_MODE_FLD_SHIFT) |
			  (Lanes.Data << QOSPIPSK_DEV_INSTR_WR_CONFIG_REG_DATA_XFER_TYPE_EXT_MODE_FLD_SHIFT);
	QOspiPsk_WriteReg(Base, QOSPIPSK_DEV_INSTR_WR_CONFIG_REG, Instr);

	// Short commands take their instruction lines from the read instruction register.
	QOspiPsk_UpdateReg(Base, QOSPIPSK_DEV_INSTR_RD_CONFIG_REG, QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_INSTR_TYPE_FLD_MASK,
			   Lanes.Instr << QOSPIPSK_DEV_INSTR_RD_CONFIG_REG_INSTR_TYPE_FLD_SHIFT);

	if (InstancePtr->DualByteOpcodeEn != 0U) {
		QOspiPsk_UpdateReg(Base, QOSPIPSK_OPCODE_EXT_LOWER_REG, QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_WRITE_OPCODE_FLD_MASK,
				   static_cast<u32>(Msg->ExtendedOpcode) << QOSPIPSK_OPCODE_EXT_LOWER_REG_EXT_WRITE_OPCODE_FLD_SHIFT);
	}
}
