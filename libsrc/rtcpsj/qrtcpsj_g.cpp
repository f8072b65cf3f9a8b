// Configuration of the board's real-time clocks.
#include "qparameters.h"
#include "qrtcpsj.h"

QRtcPsj_Config QRtcPsj_ConfigTable[QPAR_QRTCPSJ_NUM_INSTANCES] = {
	{QPAR_QRTCPSJ_0_DEVICE_ID, QPAR_QRTCPSJ_0_BASEADDR},
};
