// The board's octal-SPI flash controller.
#include "qospipsk.h"

const QOspiPsk_Config QOspiPsk_ConfigTable[QPAR_QOSPIPSK_NUM_INSTANCES] = {
	{
		0U,                              // DeviceId
		0xF1010000U,                     // BaseAddress
		199999817U,                      // InputClockHz
		0U,                              // IsCacheCoherent
		QOSPIPSK_CONNECTION_MODE_SINGLE, // ConnectionMode
	},
};
