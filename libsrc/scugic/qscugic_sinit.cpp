// Look-up of an interrupt controller's configuration.
#include "qparameters.h"
#include "qscugic.h"

// Scans linearly and returns the table's own entry, not a copy, or nullptr when no ID matches.
QScuGic_Config *QScuGic_LookupConfig(u16 DeviceId)
{
	for (u32 Index = 0U; Index < QPAR_SCUGIC_NUM_INSTANCES; ++Index) {
		if (QScuGic_ConfigTable[Index].DeviceId == DeviceId) {
			return &QScuGic_ConfigTable[Index];
		}
	}
	return nullptr;
}
