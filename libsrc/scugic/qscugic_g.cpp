// Configuration of the board's interrupt controller.
#include "qparameters.h"
#include "qscugic.h"

QScuGic_Config QScuGic_ConfigTable[QPAR_SCUGIC_NUM_INSTANCES] = {
	{QPAR_SCUGIC_0_DEVICE_ID, QPAR_SCUGIC_0_CPU_BASEADDR, QPAR_SCUGIC_0_DIST_BASEADDR, {}},
};
