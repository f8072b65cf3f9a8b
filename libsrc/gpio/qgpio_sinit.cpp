// Finding a block in the configuration table and initialising an instance for it.
#include "hal_assert.h"
#include "qgpio.h"

const QGpio_Config *QGpio_LookupConfig(u16 DeviceId)
{
	for (const QGpio_Config &Row : QGpio_ConfigTable) {
		if (Row.DeviceId == DeviceId) {
			return &Row;
		}
	}
	return nullptr;
}

int QGpio_Initialize(QGpio *InstancePtr, u16 DeviceId)
{
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	const QGpio_Config *Config = QGpio_LookupConfig(DeviceId);
	if (Config == nullptr) {
		InstancePtr->IsReady = 0U;
		return QST_DEVICE_NOT_FOUND;
	}
	return QGpio_CfgInitialize(InstancePtr, Config, Config->BaseAddress);
}
