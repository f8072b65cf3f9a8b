// Indirect reads: the controller reads the flash into its SRAM and its DMA engine moves the
// data to memory, in whole 32-bit words.
#include "hal_cache.h"
#include "hal_util.h"
#include "qospipsk_internal.h"

namespace {

constexpr u32 WORD_BYTES = 4U;

// The DMA engine writes memory behind the data cache.
void InvalidateDestination(const QOspiPsk *InstancePtr, const u8 *Buffer, u32 ByteCount)
{
	if (InstancePtr->Config.IsCacheCoherent == 0U) {
		Hal_DCacheInvalidateRange(static_cast<INTPTR>(reinterpret_cast<UINTPTR>(Buffer)), static_cast<INTPTR>(ByteCount));
	}
}

// Both ends are given the same byte count before QOspiPsk_Exec_Dma sets the start bit, so the DMA
// engine is already set up when the controller begins to fill the SRAM.
u32 RunDma(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	QOspiPsk_Config_Dma(InstancePtr, Msg);
	QOspiPsk_Config_IndirectAhb(InstancePtr, Msg);
	return QOspiPsk_Exec_Dma(InstancePtr);
}

} // namespace

// Splits the read into a body of whole words and a tail of one word. For 10 bytes, 8 go straight
// to the caller; then RecvBufferPtr and Addr advance by 8 and a 4-byte read supplies the last 2.
// On entry RecvBufferPtr must point at the caller's buffer and RxBytes must hold the byte count,
// as the tail copy relies on both. A tail read leaves Msg with a changed count and buffer, so the
// caller cannot reuse it as it was.
u32 QOspiPsk_Dma_Read(QOspiPsk *InstancePtr, QOspiPsk_Msg *Msg)
{
	const u32 ByteCount = Msg->ByteCount;
	if (ByteCount % WORD_BYTES != 0U) {
		InstancePtr->IsUnaligned = 1U;
	}
	if (ByteCount >= WORD_BYTES) {
		// The aligned body goes straight to the caller's buffer.
		Msg->ByteCount = ByteCount - ByteCount % WORD_BYTES;
		const u32 Status = RunDma(InstancePtr, Msg);
		if (Status != QST_SUCCESS) {
			return Status;
		}
		// A 64-bit destination is not the one RxBfrPtr names, so this range is then left alone.
		if (Msg->Xfer64bit != 1U) {
			InvalidateDestination(InstancePtr, Msg->RxBfrPtr, Msg->ByteCount);
		}
		if (InstancePtr->IsUnaligned == 0U) {
			return QST_SUCCESS;
		}
		InstancePtr->RecvBufferPtr += Msg->ByteCount;
		Msg->Addr += Msg->ByteCount;
	} else if (ByteCount == 0U && InstancePtr->IsUnaligned == 0U) {
		return QST_SUCCESS;
	}

	// The tail: one whole word from the flash into the instance's buffer, of which only the
	// bytes asked for reach the caller.
	Msg->RxBfrPtr = InstancePtr->UnalignReadBuffer;
	Msg->ByteCount = WORD_BYTES;
	// Leaves the number of wanted tail bytes, 10 becoming 2; the other bytes of the word are
	// dropped.
	InstancePtr->RxBytes %= WORD_BYTES;
	const u32 Status = RunDma(InstancePtr, Msg);
	if (Status != QST_SUCCESS) {
		return Status;
	}
	InvalidateDestination(InstancePtr, InstancePtr->UnalignReadBuffer, WORD_BYTES);
	for (u32 i = 0U; i < InstancePtr->RxBytes; ++i) {
		InstancePtr->RecvBufferPtr[i] = InstancePtr->UnalignReadBuffer[i];
	}
	InstancePtr->IsUnaligned = 0U;
	return QST_SUCCESS;
}

void QOspiPsk_Config_Dma(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_WriteReg(Base, QOSPIPSK_DMA_PERIPH_CONFIG_REG, QOSPIPSK_DMA_PERIPH_CONFIG_VAL);
	u64 Destination;
	// The 64-bit address is used if it is flagged and does not fit in 32 bits; otherwise the
	// buffer pointer is the destination.
	if (Msg->RxAddr64bit > 0xFFFFFFFFULL && Msg->Xfer64bit != 0U) {
		Destination = Msg->RxAddr64bit;
	} else {
		Destination = reinterpret_cast<UINTPTR>(Msg->RxBfrPtr);
		// Invalidated before the transfer so that a dirty line evicted later cannot overwrite the
		// new data; QOspiPsk_Dma_Read repeats it afterwards to drop lines filled in the meantime.
		InvalidateDestination(InstancePtr, Msg->RxBfrPtr, Msg->ByteCount);
	}
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_ADDR, static_cast<u32>(Destination) & QOSPIPSK_OSPIDMA_DST_ADDR_FLD_MASK);
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_ADDR_MSB,
			  static_cast<u32>(Destination >> QOSPIPSK_OSPIDMA_DST_ADDR_MSB_ADDR_SHIFT) &
				  QOSPIPSK_OSPIDMA_DST_ADDR_MSB_FLD_MASK);
	QOspiPsk_WriteReg(Base, QOSPIPSK_SRAM_PARTITION_CFG_REG, QOSPIPSK_SRAM_PARTITION_CFG_VAL);
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_SRC_RD_ADDR, QOSPIPSK_DMA_SRC_RD_ADDR_VAL);
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_SIZE, Msg->ByteCount);
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_CTRL, QOSPIPSK_DMA_DST_CTRL_DEF);
}

void QOspiPsk_Config_IndirectAhb(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_READ_XFER_WATERMARK_REG, QOSPIPSK_RXWATER_MARK_DEF);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_READ_XFER_START_REG, Msg->Addr);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_READ_XFER_NUM_BYTES_REG, Msg->ByteCount);
	QOspiPsk_WriteReg(Base, QOSPIPSK_IND_AHB_ADDR_TRIGGER_REG, QOSPIPSK_IND_TRIGGAHB_BASE);
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_TRIGGER_ADDR_RANGE_REG, QOSPIPSK_IND_TRIGGER_RANGE);
}

u32 QOspiPsk_Exec_Dma(const QOspiPsk *InstancePtr)
{
	const UINTPTR Base = InstancePtr->Config.BaseAddress;
	QOspiPsk_UpdateReg(Base, QOSPIPSK_INDIRECT_READ_XFER_CTRL_REG, QOSPIPSK_INDIRECT_READ_XFER_CTRL_REG_START_FLD_MASK,
			   QOSPIPSK_INDIRECT_READ_XFER_CTRL_REG_START_FLD_MASK);
	if (Hal_WaitForEvent(Base + QOSPIPSK_OSPIDMA_DST_I_STS, QOSPIPSK_OSPIDMA_DST_I_STS_DONE_FLD_MASK,
			     QOSPIPSK_OSPIDMA_DST_I_STS_DONE_FLD_MASK, QOSPIPSK_DMA_POLL_COUNT) != QST_SUCCESS) {
		return QST_FAILURE;
	}
	// The done status is written back to clear it. Left set, it would end the wait of the next
	// transfer at once, and a tail read follows its body directly.
	QOspiPsk_WriteReg(Base, QOSPIPSK_OSPIDMA_DST_I_STS, QOspiPsk_ReadReg(Base, QOSPIPSK_OSPIDMA_DST_I_STS));
	QOspiPsk_WriteReg(Base, QOSPIPSK_INDIRECT_READ_XFER_CTRL_REG,
			  QOSPIPSK_INDIRECT_READ_XFER_CTRL_REG_IND_OPS_DONE_STATUS_FLD_MASK);
	return QST_SUCCESS;
}
