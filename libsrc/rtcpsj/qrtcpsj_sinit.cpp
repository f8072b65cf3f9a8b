// Look-up of a real-time clock's configuration.
#include "qparameters.h"
#include "qrtcpsj.h"

QRtcPsj_Config *QRtcPsj_LookupConfig(u16 DeviceId)
{
	for (u32 Index = 0U; Index < QPAR_QRTCPSJ_NUM_INSTANCES; ++Index) {
		if (QRtcPsj_ConfigTable[Index].DeviceId == DeviceId) {
			return &QRtcPsj_ConfigTable[Index];
		}
	}
	return nullptr;
}
