#include "kentra.h"

#include "common.h"
#include "hal_printf.h"
#include "qscugic.h"

int kentra_test(void)
{
	hal_printf("\r\nStarting Kentra device Self Test\r\n");

	QScuGic_Config *GicConfig = QScuGic_LookupConfig(0U);
	if (GicConfig == nullptr) {
		hal_printf("Kentra Self Test Lookup config failed\r\n!");
		return TEST_FAILED;
	}
	// A zeroed instance is never taken for one initialised before: the whole initialisation
	// runs on every run of the test.
	QScuGic IntcInst = {};
	const int Status = QScuGic_CfgInitialize(&IntcInst, GicConfig, GicConfig->CpuBaseAddress);
	if (Status != QST_SUCCESS) {
		hal_printf("Kentra Self Test Initialize failed\r\n!");
		return TEST_FAILED;
	}
	return TEST_PASSED;
}
