// Access-mode options, the serial clock divider, the chip select and the edge mode.
#include "hal_assert.h"
#include "qospipsk.h"
#include "qospipsk_internal.h"

// Maps an option to its bits in the configuration register. QOspiPsk_SetOptions recognises the DAC
// and IDAC rows by the bits in their masks, so no other row may contain the direct access or DMA
// interface bit.
const QOspiPsk_OptionMap OptionsTable[QOSPIPSK_NUM_OPTIONS] = {
	{QOSPIPSK_CLK_POL_OPTION, QOSPIPSK_CONFIG_REG_SEL_CLK_POL_FLD_MASK},
	{QOSPIPSK_CLK_PHASE_OPTION, QOSPIPSK_CONFIG_REG_SEL_CLK_PHASE_FLD_MASK},
	{QOSPIPSK_DAC_EN_OPTION,
	 QOSPIPSK_CONFIG_REG_ENB_AHB_ADDR_REMAP_FLD_MASK | QOSPIPSK_CONFIG_REG_ENB_DIR_ACC_CTLR_FLD_MASK},
	{QOSPIPSK_IDAC_EN_OPTION, QOSPIPSK_CONFIG_REG_ENB_DMA_IF_FLD_MASK},
	{QOSPIPSK_CRC_EN_OPTION, QOSPIPSK_CONFIG_REG_CRC_ENABLE_FLD_MASK},
	{QOSPIPSK_DB_OP_EN_OPTION, QOSPIPSK_CONFIG_REG_DUAL_BYTE_OPCODE_EN_FLD_MASK},
};

namespace {

struct EdgeModeSettings {
	u32 Phy;        // PHY_MODE_ENABLE
	u32 Dtr;        // ENABLE_DTR_PROTOCOL
	u32 PollCount;  // POLL_COUNT of the write-completion register
	u32 CaptureDly; // DELAY of the read data capture register
};

// Indexed directly by the edge mode, so the rows must stay in the order of the mode values.
constexpr EdgeModeSettings EdgeModes[] = {
	{1U, 0U, QOSPIPSK_POLL_CNT_FLD_PHY, 0U},                         // SDR PHY
	{0U, 0U, QOSPIPSK_POLL_CNT_FLD_NON_PHY, QOSPIPSK_NON_PHY_RD_DLY}, // SDR non-PHY
	{1U, 1U, QOSPIPSK_POLL_CNT_FLD_PHY, 0U},                         // DDR PHY
};

} // namespace

u32 QOspiPsk_SetOptions(QOspiPsk *InstancePtr, u32 Options)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return QST_FAILURE;
	}
	if (InstancePtr->IsBusy == 1U) {
		return QST_DEVICE_BUSY;
	}

	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_Disable(InstancePtr);
	// Read after the disable, so the enable bit is 0 in this copy and writing it back below keeps
	// the controller off until QOspiPsk_Enable.
	u32 ConfigReg = QOspiPsk_ReadReg(Base, QOSPIPSK_CONFIG_REG);
	// Options is the complete set: every option of the table that it does not name goes off.
	for (const QOspiPsk_OptionMap &Row : OptionsTable) {
		// Rows apply in table order. If both access modes are named, the bits of both are set, but
		// the IDAC row comes later and decides OpMode and the multiplexer.
		if ((Options & Row.Option) != 0U) {
			if ((Row.Mask & QOSPIPSK_CONFIG_REG_ENB_DIR_ACC_CTLR_FLD_MASK) != 0U) {
				QOspiPsk_WriteReg(Base, QOSPIPSK_REMAP_ADDR_REG, QOSPIPSK_REMAP_ADDR_VAL);
				InstancePtr->OpMode = QOSPIPSK_DAC_MODE;
				QOspiPsk_UpdateAbs(QPMC_IOU_SLCR_OSPI_MUX_SEL, QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK,
						   QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK);
			} else {
				QOspiPsk_WriteReg(Base, QOSPIPSK_REMAP_ADDR_REG, 0U);
				if ((Row.Mask & QOSPIPSK_CONFIG_REG_ENB_DMA_IF_FLD_MASK) != 0U) {
					InstancePtr->OpMode = QOSPIPSK_IDAC_MODE;
					QOspiPsk_UpdateAbs(QPMC_IOU_SLCR_OSPI_MUX_SEL, QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK, 0U);
				}
			}
			ConfigReg |= Row.Mask;
		} else {
			// ConfigReg still holds the hardware's old state for this row, so the multiplexer goes
			// back to the DMA path only if direct access was on. The test has to come before the
			// mask is cleared. OpMode keeps its value here.
			if (Row.Option == QOSPIPSK_DAC_EN_OPTION &&
			    (ConfigReg & QOSPIPSK_CONFIG_REG_ENB_DIR_ACC_CTLR_FLD_MASK) != 0U) {
				QOspiPsk_UpdateAbs(QPMC_IOU_SLCR_OSPI_MUX_SEL, QPMC_IOU_SLCR_OSPI_MUX_SEL_DAC_MASK, 0U);
			}
			ConfigReg &= ~Row.Mask;
		}
	}
	QOspiPsk_WriteReg(Base, QOSPIPSK_CONFIG_REG, ConfigReg);
	QOspiPsk_Enable(InstancePtr);
	return QST_SUCCESS;
}

u32 QOspiPsk_SetClkPrescaler(QOspiPsk *InstancePtr, u8 Prescaler)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(Prescaler <= QOSPIPSK_CR_PRESC_MAXIMUM)) {
		return QST_FAILURE;
	}
	if (InstancePtr->IsBusy == 1U) {
		return QST_DEVICE_BUSY;
	}
	// Division by 2 is too fast for the fixed capture delay of the non-PHY mode.
	if (Prescaler == QOSPIPSK_CLK_PRESCALE_2 && InstancePtr->SdrDdrMode == QOSPIPSK_EDGE_MODE_SDR_NON_PHY) {
		return QST_FAILURE;
	}
	QOspiPsk_Disable(InstancePtr);
	// Prescaler is the field's code and is written as given, not converted from a divisor.
	QOspiPsk_UpdateReg(InstancePtr->Config.BaseAddress, QOSPIPSK_CONFIG_REG, QOSPIPSK_CONFIG_REG_MSTR_BAUD_DIV_FLD_MASK,
			   static_cast<u32>(Prescaler) << QOSPIPSK_CONFIG_REG_MSTR_BAUD_DIV_FLD_SHIFT);
	QOspiPsk_Enable(InstancePtr);
	// The clock has changed, so the delay set-up is run again and its status is the result: a
	// failure here leaves the new divider in place.
	return QOspiPsk_SetDllDelay(InstancePtr);
}

u32 QOspiPsk_SelectFlash(QOspiPsk *InstancePtr, u8 chip_select)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (chip_select > QOSPIPSK_SELECT_FLASH_CS1) {
		return QST_FAILURE;
	}
	// Each transfer drives the lines from the record.
	InstancePtr->ChipSelect = chip_select;
	return QST_SUCCESS;
}

u32 QOspiPsk_SetSdrDdrMode(QOspiPsk *InstancePtr, u32 Mode)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	// Mode is unsigned, so this one test also keeps the EdgeModes index within the table's three
	// rows.
	if (Mode > QOSPIPSK_EDGE_MODE_DDR_PHY) {
		return QST_FAILURE;
	}
	// QOspiPsk_SetDllDelayPhy picks its protocol, dummy cycles and transmit tap from this field,
	// so it has to hold the new mode before the delay set-up at the end.
	InstancePtr->SdrDdrMode = Mode;
	QOspiPsk_Disable(InstancePtr);

	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	const EdgeModeSettings &Settings = EdgeModes[Mode];
	u32 ConfigReg = QOspiPsk_ReadReg(Base, QOSPIPSK_CONFIG_REG);
	// Both mode bits are cleared before the new ones are merged: going from DDR PHY to SDR PHY has
	// to drop the DTR bit, which an OR alone would leave set.
	ConfigReg &= ~(QOSPIPSK_CONFIG_REG_ENABLE_DTR_PROTOCOL_FLD_MASK | QOSPIPSK_CONFIG_REG_PHY_MODE_ENABLE_FLD_MASK);
	u32 WriteCompletion = QOspiPsk_ReadReg(Base, QOSPIPSK_WRITE_COMPLETION_CTRL_REG);
	WriteCompletion &= ~QOSPIPSK_WRITE_COMPLETION_CTRL_REG_POLL_COUNT_FLD_MASK;

	ConfigReg |= (Settings.Phy << QOSPIPSK_CONFIG_REG_PHY_MODE_ENABLE_FLD_SHIFT) |
		     (Settings.Dtr << QOSPIPSK_CONFIG_REG_ENABLE_DTR_PROTOCOL_FLD_SHIFT);
	WriteCompletion |= Settings.PollCount << QOSPIPSK_WRITE_COMPLETION_CTRL_REG_POLL_COUNT_FLD_SHIFT;
	QOspiPsk_WriteReg(Base, QOSPIPSK_CONFIG_REG, ConfigReg);
	QOspiPsk_WriteReg(Base, QOSPIPSK_WRITE_COMPLETION_CTRL_REG, WriteCompletion);
	QOspiPsk_UpdateReg(Base, QOSPIPSK_RD_DATA_CAPTURE_REG, QOSPIPSK_RD_DATA_CAPTURE_REG_DELAY_FLD_MASK,
			   Settings.CaptureDly << QOSPIPSK_RD_DATA_CAPTURE_REG_DELAY_FLD_SHIFT);

	QOspiPsk_Enable(InstancePtr);
	return QOspiPsk_SetDllDelay(InstancePtr);
}
