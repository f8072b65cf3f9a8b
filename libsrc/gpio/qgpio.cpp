// Instance set-up and the channel operations.
#include "qgpio.h"

#include "hal_assert.h"
#include "hal_io.h"
#include "qgpio_hw.h"

namespace {

bool ChannelIsValid(const QGpio *InstancePtr, u32 Channel)
{
	return Channel == 1U || (Channel == 2U && InstancePtr->IsDual == 1);
}

// The checks of a channel write, in order: the instance, its readiness, the channel; then
// the one write of the channel's register at Offset.
void WriteChannel(QGpio *InstancePtr, u32 Channel, u32 Offset, u32 Value)
{
	if (!Hal_AssertVoid(InstancePtr != nullptr)) {
		return;
	}
	if (!Hal_AssertVoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return;
	}
	if (!Hal_AssertVoid(ChannelIsValid(InstancePtr, Channel))) {
		return;
	}
	Hal_Out32(QGpio_ChannelBase(InstancePtr->BaseAddress, Channel) + Offset, Value);
}

} // namespace

int QGpio_CfgInitialize(QGpio *InstancePtr, const QGpio_Config *Config, UINTPTR EffectiveAddr)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	// The caller chooses the base in use, which need not be the row's.
	InstancePtr->BaseAddress = EffectiveAddr;
	InstancePtr->InterruptPresent = Config->InterruptPresent;
	InstancePtr->IsDual = Config->IsDual;
	InstancePtr->IsReady = HAL_COMPONENT_IS_READY;
	return QST_SUCCESS;
}

void QGpio_SetDataDirection(QGpio *InstancePtr, u32 Channel, u32 DirectionMask)
{
	WriteChannel(InstancePtr, Channel, QGPIO_TRI_OFFSET, DirectionMask);
}

void QGpio_DiscreteWrite(QGpio *InstancePtr, u32 Channel, u32 Mask)
{
	WriteChannel(InstancePtr, Channel, QGPIO_DATA_OFFSET, Mask);
}

u32 QGpio_DiscreteRead(QGpio *InstancePtr, u32 Channel)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return 0U;
	}
	if (!Hal_AssertNonvoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return 0U;
	}
	if (!Hal_AssertNonvoid(ChannelIsValid(InstancePtr, Channel))) {
		return 0U;
	}
	return Hal_In32(QGpio_ChannelBase(InstancePtr->BaseAddress, Channel) + QGPIO_DATA_OFFSET);
}
