// GPIO blocks of the programmable logic: one or two channels of up to 32 pins, each channel
// with a data and a direction register. A block is found by its device ID in the board's
// configuration table; the instance record belongs to the caller.
#pragma once

#include "hal_types.h"
#include "qparameters.h"

struct QGpio_Config {
	u16 DeviceId;
	UINTPTR BaseAddress;
	int InterruptPresent;
	int IsDual; // 1 when the block has a second channel
};

struct QGpio {
	UINTPTR BaseAddress;
	u32 IsReady; // HAL_COMPONENT_IS_READY once initialised, 0 after a failed QGpio_Initialize
	int InterruptPresent;
	int IsDual;
};

// The board's blocks, in device-ID order.
extern const QGpio_Config QGpio_ConfigTable[QPAR_QGPIO_NUM_INSTANCES];

// Looks DeviceId up and initialises the instance from its row: QST_SUCCESS, or
// QST_DEVICE_NOT_FOUND with IsReady cleared.
int QGpio_Initialize(QGpio *InstancePtr, u16 DeviceId);
// The first row carrying DeviceId, or null.
const QGpio_Config *QGpio_LookupConfig(u16 DeviceId);
// Fills the instance from Config, with EffectiveAddr as the base in use; touches no register.
int QGpio_CfgInitialize(QGpio *InstancePtr, const QGpio_Config *Config, UINTPTR EffectiveAddr);

// Channel operations: Channel is 1, or 2 on a dual block. Each is one register access; a
// write replaces the whole register.
void QGpio_SetDataDirection(QGpio *InstancePtr, u32 Channel, u32 DirectionMask);
u32 QGpio_DiscreteRead(QGpio *InstancePtr, u32 Channel);
void QGpio_DiscreteWrite(QGpio *InstancePtr, u32 Channel, u32 Mask);
