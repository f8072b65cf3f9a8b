// Driver of the interrupt controller (GICv3). Initialisation wakes this core's
// redistributor, switches the CPU interface to its system registers, stops and (when free
// to) sets up the distributor with every interrupt disabled, and opens the CPU interface.
// It installs a stub handler for every interrupt ID and enables nothing.
#pragma once

#include "hal_types.h"
#include "qscugic_hw.h"

typedef void (*Hal_InterruptHandler)(void *CallBackRef);

struct QScuGic_VectorTableEntry {
	Hal_InterruptHandler Handler;
	void *CallBackRef;
};

struct QScuGic_Config {
	u16 DeviceId;
	u32 CpuBaseAddress; // memory-mapped CPU interface, not used on GICv3
	u32 DistBaseAddress;
	QScuGic_VectorTableEntry HandlerTable[QSCUGIC_MAX_NUM_INTR_INPUTS];
};

struct QScuGic {
	QScuGic_Config *Config;
	UINTPTR RedistBaseAddr; // this core's redistributor frame
	u32 IsReady;
	u32 UnhandledInterrupts;
};

// Writable: initialisation fills the handler entries.
extern QScuGic_Config QScuGic_ConfigTable[];

QScuGic_Config *QScuGic_LookupConfig(u16 DeviceId);
// QST_SUCCESS, or QST_FAILURE when no redistributor frame serves the running core (then no
// controller register has been written). EffectiveAddr is not used on GICv3.
s32 QScuGic_CfgInitialize(QScuGic *InstancePtr, QScuGic_Config *ConfigPtr, u32 EffectiveAddr);
// The redistributor frame whose affinity is the running core's, or 0.
UINTPTR QScuGic_GetRedistBaseAddr(void);
// Takes the distributor out of service for this core when every shared interrupt is routed
// to it alone.
void QScuGic_Stop(QScuGic *InstancePtr);

// The handler of every interrupt ID nobody connected: counts it on its instance.
void QScuGic_StubHandler(void *CallBackRef);
