// Initialisation, the flash's pin reset, the delay-line set-up, the idle check and the polled
// transfer.
#include "qospipsk.h"

#include "hal_assert.h"
#include "hal_util.h"
#include "qospipsk_internal.h"
#include "qplatform_info.h"
#include "sleep.h"

namespace {

// Installed as the event callback; nothing in the system raises controller events.
void StubStatusHandler(void *CallBackRef, u32 StatusEvent)
{
	(void)CallBackRef;
	(void)StatusEvent;
	(void)Hal_AssertVoid(false);
}

void SetAbsBits(UINTPTR Address, u32 Bits) { QOspiPsk_UpdateAbs(Address, Bits, Bits); }

} // namespace

const QOspiPsk_Config *QOspiPsk_LookupConfig(u16 DeviceId)
{
	for (u32 Index = 0U; Index < QPAR_QOSPIPSK_NUM_INSTANCES; ++Index) {
		if (QOspiPsk_ConfigTable[Index].DeviceId == DeviceId) {
			return &QOspiPsk_ConfigTable[Index];
		}
	}
	return nullptr;
}

u32 QOspiPsk_CfgInitialize(QOspiPsk *InstancePtr, const QOspiPsk_Config *ConfigPtr)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(ConfigPtr != nullptr)) {
		return QST_FAILURE;
	}
	// A transfer in progress on this record: leave it alone.
	if (InstancePtr->IsBusy == 1U) {
		return QST_DEVICE_IS_STARTED;
	}

	InstancePtr->Config.BaseAddress = ConfigPtr->BaseAddress;
	InstancePtr->Config.InputClockHz = ConfigPtr->InputClockHz;
	InstancePtr->Config.IsCacheCoherent = ConfigPtr->IsCacheCoherent;
	InstancePtr->Config.ConnectionMode = ConfigPtr->ConnectionMode;

	InstancePtr->SendBufferPtr = nullptr;
	InstancePtr->RecvBufferPtr = nullptr;
	InstancePtr->TxBytes = 0U;
	InstancePtr->RxBytes = 0U;
	InstancePtr->IsBusy = 0U;
	InstancePtr->OpMode = QOSPIPSK_IDAC_MODE;
	InstancePtr->SdrDdrMode = QOSPIPSK_EDGE_MODE_SDR_NON_PHY;
	InstancePtr->StatusHandler = StubStatusHandler;
	InstancePtr->IsUnaligned = 0U;
	InstancePtr->DeviceIdData = 0U;
	InstancePtr->Extra_DummyCycle = 0U;
	InstancePtr->DllMode = QOSPIPSK_DLL_BYPASS_MODE;
	InstancePtr->DualByteOpcodeEn = QOSPIPSK_DUAL_BYTE_OP_DISABLE;

	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	if (QGetPSVersion_Info() != QOSPIPSK_PS_VERSION_BYPASS_DLL) {
		InstancePtr->DllMode = QOSPIPSK_DLL_MASTER_MODE;
		if (InstancePtr->Config.InputClockHz > QOSPIPSK_INPUT_CLK_ECO_MIN_HZ) {
			QOspiPsk_WriteReg(Base, QOSPIPSK_ECO_REG, QOSPIPSK_ECO_REG_VALUE);
		}
	}

	// Reset step: disabled, prescaler 0, no chip select, default device delays.
	InstancePtr->IsBusy = 0U;
	QOspiPsk_WriteReg(Base, QOSPIPSK_CONFIG_REG, QOSPIPSK_CONFIG_INIT_VALUE);
	QOspiPsk_WriteReg(Base, QOSPIPSK_DEV_DELAY_REG, QOSPIPSK_DELY_DEF_VALUE);

	// A controller that does not go idle here skips the delay-line step; the set-up goes on.
	(void)QOspiPsk_SetSdrDdrMode(InstancePtr, InstancePtr->SdrDdrMode);

	QOspiPsk_WriteReg(Base, QOSPIPSK_IRQ_MASK_REG, QOSPIPSK_IRQ_MASK_INIT_VALUE);
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_I_EN, QOSPIPSK_OSPIDMA_DST_I_EN_DONE_FLD_MASK);
	QOspiPsk_Enable(InstancePtr);

	InstancePtr->IsReady = HAL_COMPONENT_IS_READY;
	return QST_SUCCESS;
}

u32 QOspiPsk_DeviceReset(u8 Type)
{
	if (Type != QOSPIPSK_HWPIN_RESET) {
		return QST_FAILURE;
	}
	// Pin 12 becomes a GPIO output, driven high before the pulse.
	SetAbsBits(QPMC_BNK0_EN_RX_SCHMITT_HYST, QPMC_MIO12_MASK);
	SetAbsBits(QPMC_GPIO_DIRM, QPMC_MIO12_MASK);
	SetAbsBits(QPMC_GPIO_OUTEN, QPMC_MIO12_MASK);
	Hal_Out32(QPMC_GPIO_DATA, QPMC_MIO12_HIGH);
	QOspiPsk_UpdateAbs(QPMC_IOU_MIO_TRI0, QPMC_MIO12_MASK, 0U);
	usleep(QOSPIPSK_RESET_SETUP_US);
	Hal_Out32(QPMC_GPIO_DATA, QPMC_MIO12_LOW);
	usleep(QOSPIPSK_RESET_PULSE_US);
	Hal_Out32(QPMC_GPIO_DATA, QPMC_MIO12_HIGH);
	usleep(QOSPIPSK_RESET_RECOVERY_US);
	return QST_SUCCESS;
}

u32 QOspiPsk_SetDllDelay(QOspiPsk *InstancePtr)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (QOspiPsk_CheckOspiIdle(InstancePtr) != QST_SUCCESS) {
		return QST_FAILURE;
	}
	if (InstancePtr->SdrDdrMode == QOSPIPSK_EDGE_MODE_SDR_NON_PHY) {
		// Fixed capture delay: nothing to tune, the PHY is only resynchronised.
		InstancePtr->Extra_DummyCycle = 0U;
		const UINTPTR Base = InstancePtr->Config.BaseAddress;
		QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG, 0U);
		QOspiPsk_WriteReg(Base, QOSPIPSK_PHY_CONFIGURATION_REG,
				  QOSPIPSK_PHY_CONFIGURATION_REG_PHY_CONFIG_RESYNC_FLD_MASK);
		return QST_SUCCESS;
	}
	return QOspiPsk_SetDllDelayPhy(InstancePtr);
}

u32 QOspiPsk_CheckOspiIdle(const QOspiPsk *InstancePtr)
{
	return Hal_WaitForEvent(InstancePtr->Config.BaseAddress + QOSPIPSK_CONFIG_REG, QOSPIPSK_CONFIG_REG_IDLE_FLD_MASK,
				QOSPIPSK_CONFIG_REG_IDLE_FLD_MASK, QOSPIPSK_IDLE_POLL_COUNT) == QST_SUCCESS
		       ? QST_SUCCESS
		       : QST_FAILURE;
}

u32 QOspiPsk_PollTransfer(QOspiPsk *InstancePtr, QOspiPsk_Msg *Msg)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(Msg != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return QST_FAILURE;
	}
	if (InstancePtr->IsBusy == 1U) {
		return QST_DEVICE_BUSY;
	}
	if (Msg->Flags != QOSPIPSK_MSG_FLAG_RX && Msg->Flags != QOSPIPSK_MSG_FLAG_TX) {
		return QST_FAILURE;
	}

	InstancePtr->IsBusy = 1U;
	InstancePtr->Msg = Msg;
	QOspiPsk_AssertCS(InstancePtr);
	if (QOspiPsk_CheckOspiIdle(InstancePtr) != QST_SUCCESS) {
		// The record stays busy: the controller is in a state no later transfer should meet.
		QOspiPsk_DeAssertCS(InstancePtr);
		return QST_FAILURE;
	}
	QOspiPsk_Setup_Devsize(InstancePtr, Msg);

	u32 Status;
	if (Msg->Flags == QOSPIPSK_MSG_FLAG_RX) {
		QOspiPsk_Setup_Dev_Read_Instr_Reg(InstancePtr, Msg);
		InstancePtr->SendBufferPtr = nullptr;
		InstancePtr->RecvBufferPtr = Msg->RxBfrPtr;
		InstancePtr->RxBytes = Msg->ByteCount;
		if (Msg->Addrvalid != 0U) {
			Status = (InstancePtr->OpMode == QOSPIPSK_DAC_MODE) ? QOspiPsk_Dac_Read(InstancePtr, Msg)
									    : QOspiPsk_Dma_Read(InstancePtr, Msg);
		} else {
			Status = QOspiPsk_Stig_Read(InstancePtr, Msg);
		}
	} else {
		QOspiPsk_Setup_Dev_Write_Instr_Reg(InstancePtr, Msg);
		InstancePtr->SendBufferPtr = Msg->TxBfrPtr;
		InstancePtr->RecvBufferPtr = nullptr;
		InstancePtr->TxBytes = Msg->ByteCount;
		if (InstancePtr->OpMode == QOSPIPSK_DAC_MODE) {
			Status = (Msg->ByteCount > 0U) ? QOspiPsk_Dac_Write(InstancePtr, Msg)
						       : QOspiPsk_Stig_Write(InstancePtr, Msg);
		} else if (Msg->ByteCount <= QOSPIPSK_STIG_MAX_DATA_BYTES) {
			Status = QOspiPsk_Stig_Write(InstancePtr, Msg);
		} else {
			QOspiPsk_ConfigureMux_Linear(InstancePtr);
			Status = QOspiPsk_IDac_Write(InstancePtr, Msg);
			QOspiPsk_ConfigureMux_Dma(InstancePtr);
		}
	}

	// Acknowledge every latched event.
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_WriteReg(Base, QOSPIPSK_IRQ_STATUS_REG, QOspiPsk_ReadReg(Base, QOSPIPSK_IRQ_STATUS_REG));

	const u32 IdleStatus = QOspiPsk_CheckOspiIdle(InstancePtr);
	if (Status == QST_SUCCESS) {
		Status = IdleStatus;
	}
	QOspiPsk_DeAssertCS(InstancePtr);
	InstancePtr->IsBusy = 0U;
	return Status;
}
