// Transfers through the controller's window at 0xC0000000: indirect writes into its trigger
// range, and direct reads and writes through the linear flash window.
#include "hal_mem.h"
#include "hal_util.h"
#include "qospipsk_internal.h"

namespace {

// True when Count bytes at flash address Addr lie inside the linear window.
bool InLinearWindow(u32 Addr, u32 Count)
{
	return static_cast<u64>(Addr) + Count <= QOSPIPSK_LINEAR_WINDOW_SIZE && Addr < QOSPIPSK_LINEAR_WINDOW_SIZE;
}

void *LinearAddress(u32 Addr) { return reinterpret_cast<void *>(QOSPIPSK_LINEAR_ADDR_BASE + Addr); }

} // namespace

u32 QOspiPsk_IDac_Write(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_WriteReg(Base, QOSPIPSK_SRAM_PARTITION_CFG_REG, QOSPIPSK_SRAM_PARTITION_CFG_IDAC_WR_VAL);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_WRITE_XFER_WATERMARK_REG, QOSPIPSK_TXWATER_MARK_DEF);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_WRITE_XFER_START_REG, Msg->Addr);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_WRITE_XFER_NUM_BYTES_REG, Msg->ByteCount);
	QOspiPsk_WriteReg(Base, QOSPIPSK_IND_AHB_ADDR_TRIGGER_REG, QOSPIPSK_IND_TRIGGAHB_BASE);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_TRIGGER_ADDR_RANGE_REG, QOSPIPSK_IND_TRIGGER_RANGE);
	QOspiPsk_UpdateReg(Base, QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG, QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG_START_FLD_MASK,
			   QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG_START_FLD_MASK);

	Hal_MemCpy(reinterpret_cast<void *>(static_cast<UINTPTR>(QOSPIPSK_IND_TRIGGAHB_BASE)), Msg->TxBfrPtr,
		   Msg->ByteCount);

	if (Hal_WaitForEvent(Base + QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG,
			     QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG_IND_OPS_DONE_STATUS_FLD_MASK,
			     QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG_IND_OPS_DONE_STATUS_FLD_MASK, QOSPIPSK_DMA_POLL_COUNT) != QST_SUCCESS) {
		return QST_FAILURE;
	}
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG,
			  QOSPIPSK_INDIRECT_WRITE_XFER_CTRL_REG_IND_OPS_DONE_STATUS_FLD_MASK);
	return QST_SUCCESS;
}

u32 QOspiPsk_Dac_Read(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	// Nothing may be read from beyond the window's end at 0xDFFFFFFF.
	if (!InLinearWindow(Msg->Addr, InstancePtr->RxBytes)) {
		return QST_FAILURE;
	}
	Hal_MemCpy(Msg->RxBfrPtr, LinearAddress(Msg->Addr), InstancePtr->RxBytes);
	InstancePtr->RxBytes = 0U;
	return QST_SUCCESS;
}

u32 QOspiPsk_Dac_Write(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	if (!InLinearWindow(Msg->Addr, InstancePtr->TxBytes)) {
		return QST_FAILURE;
	}
	Hal_MemCpy(LinearAddress(Msg->Addr), Msg->TxBfrPtr, InstancePtr->TxBytes);
	InstancePtr->TxBytes = 0U;
	return QST_SUCCESS;
}
