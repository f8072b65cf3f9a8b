#include "leds.h"

#include "common.h"
#include "hal_printf.h"
#include "qgpio.h"
#include "qparameters.h"
#include "sleep.h"

namespace {

constexpr u32 LED_CHANNEL = 1U;
constexpr u32 NumTimes = 2U;
constexpr unsigned long LED_DELAY = 1U * _Secs;

// Each LED alone, all on and off three times, all on, then off from the top, ending dark.
constexpr u32 LedPatterns[] = {0x1U, 0x2U, 0x4U, 0x8U, 0xFU, 0x0U, 0xFU, 0x0U,
			       0xFU, 0x0U, 0xFU, 0x7U, 0x3U, 0x1U, 0x0U};

} // namespace

int leds_test(void)
{
	QGpio LedPort;
	if (QGpio_Initialize(&LedPort, QPAR_GPIO_LED_DEVICE_ID) != QST_SUCCESS) {
		hal_printf("Initialization failed 1 \r\n");
		return TEST_FAILED;
	}
	QGpio_SetDataDirection(&LedPort, LED_CHANNEL, 0U); // all outputs

	for (u32 Pass = 0U; Pass < NumTimes; ++Pass) {
		for (const u32 Pattern : LedPatterns) {
			QGpio_DiscreteWrite(&LedPort, LED_CHANNEL, Pattern);
			usleep(LED_DELAY);
		}
	}
	return TEST_PASSED;
}
