// Bringing the real-time clock up, setting and reading its time.
#include "qrtcpsj.h"

#include "hal_assert.h"

void QRtcPsj_StubHandler(void *CallBackRef, u32 Event)
{
	(void)CallBackRef;
	(void)Event;
	// No RTC event is ever connected: being called at all is the fault.
	(void)Hal_AssertVoid(false);
}

s32 QRtcPsj_CfgInitialize(QRtcPsj *InstancePtr, QRtcPsj_Config *ConfigPtr, UINTPTR EffectiveAddr)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(ConfigPtr != nullptr)) {
		return QST_FAILURE;
	}

	InstancePtr->RtcConfig.DeviceId = ConfigPtr->DeviceId;
	InstancePtr->RtcConfig.BaseAddr = EffectiveAddr;
	InstancePtr->IsReady = 0U;

	// A record brought up before keeps its calibration.
	if (InstancePtr->OscillatorFreq == 0U) {
		InstancePtr->OscillatorFreq = QRTC_TYPICAL_OSC_FREQ;
		InstancePtr->CalibrationValue = QRTC_CALIBRATION_VALUE;
	}
	InstancePtr->IsPeriodicAlarm = 0U;
	InstancePtr->Handler = QRtcPsj_StubHandler;

	QRtcPsj_WriteReg(EffectiveAddr + QRTC_CALIB_WR_OFFSET, InstancePtr->CalibrationValue);
	const u32 Control = QRtcPsj_ReadReg(EffectiveAddr + QRTC_CTL_OFFSET);
	QRtcPsj_WriteReg(EffectiveAddr + QRTC_CTL_OFFSET, Control | QRTC_CTL_BATTERY_EN_MASK | QRTCPSJ_CRYSTAL_OSC_EN);
	const u32 BothEvents = QRTC_INT_STS_SECS_MASK | QRTC_INT_STS_ALRM_MASK;
	QRtcPsj_WriteReg(EffectiveAddr + QRTC_INT_STS_OFFSET, BothEvents);
	QRtcPsj_WriteReg(EffectiveAddr + QRTC_INT_DIS_OFFSET, BothEvents);

	InstancePtr->IsReady = HAL_COMPONENT_IS_READY;
	InstancePtr->TimeUpdated = 0U;
	InstancePtr->CurrTimeUpdated = 0U;
	return QST_SUCCESS;
}

void QRtcPsj_SetTime(QRtcPsj *InstancePtr, u32 Time)
{
	const UINTPTR Base = InstancePtr->RtcConfig.BaseAddr;
	QRtcPsj_WriteReg(Base + QRTC_CALIB_WR_OFFSET, InstancePtr->CalibrationValue);
	QRtcPsj_WriteReg(Base + QRTC_INT_STS_OFFSET, QRTC_INT_STS_SECS_MASK);
	InstancePtr->TimeUpdated = 1U;
	InstancePtr->CurrTimeUpdated = 0U;
	// Loaded one second ahead: until the clock ticks, a read reports the value read back
	// less one, which is Time itself.
	QRtcPsj_WriteReg(Base + QRTC_SET_TIME_WR_OFFSET, Time + 1U);
}

u32 QRtcPsj_GetCurrentTime(QRtcPsj *InstancePtr)
{
	const UINTPTR Base = InstancePtr->RtcConfig.BaseAddr;
	bool Ticked;
	if ((QRtcPsj_ReadReg(Base + QRTC_INT_MSK_OFFSET) & QRTC_INT_STS_SECS_MASK) != 0U) {
		// Seconds interrupt masked: the status flag tells whether a second has elapsed.
		Ticked = (QRtcPsj_ReadReg(Base + QRTC_INT_STS_OFFSET) & QRTC_INT_STS_SECS_MASK) != 0U;
	} else {
		// Seconds interrupt in use: its handler records the elapsed second.
		Ticked = InstancePtr->CurrTimeUpdated != 0U;
	}
	if (InstancePtr->TimeUpdated == 1U && !Ticked) {
		return QRtcPsj_GetLastSetTime(InstancePtr) - 1U;
	}
	if (InstancePtr->TimeUpdated == 1U) {
		InstancePtr->TimeUpdated = 0U;
	}
	return QRtcPsj_ReadReg(Base + QRTC_CUR_TIME_OFFSET);
}
