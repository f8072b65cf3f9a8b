// Register self-test of the real-time clock.
#include "qrtcpsj.h"

#include "hal_assert.h"

s32 QRtcPsj_SelfTest(QRtcPsj *InstancePtr)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	// QRtcPsj_CfgInitialize fills in BaseAddr before it sets IsReady, so this check keeps a record
	// not yet set up from supplying the register address.
	if (!Hal_AssertNonvoid(InstancePtr->IsReady == HAL_COMPONENT_IS_READY)) {
		return QST_FAILURE;
	}
	const UINTPTR Reg = InstancePtr->RtcConfig.BaseAddr + QRTC_SFTY_CHK_OFFSET;
	QRtcPsj_WriteReg(Reg, 0U);
	return (QRtcPsj_ReadReg(Reg) == 0U) ? QST_SUCCESS : QST_FAILURE;
}
