#include "buttons.h"

#include "common.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "qgpio_hw.h"
#include "qparameters.h"
#include "qtime_l.h"
#include "sleep.h"

namespace {

// The push-button block's registers, used directly (no driver instance).
constexpr UINTPTR PB_DATA_ADDR = QPAR_GPIO_PB_BASEADDR + QGPIO_DATA_OFFSET;
constexpr UINTPTR PB_TRI_ADDR = QPAR_GPIO_PB_BASEADDR + QGPIO_TRI_OFFSET;

// A bit of the data register reads 1 while its button is pressed.
constexpr u32 SW4_BUTTON = 0x01U;
constexpr u32 SW5_BUTTON = 0x02U;
constexpr u32 BUTTONS = SW4_BUTTON | SW5_BUTTON;

constexpr u32 BUTTON_TIMEOUT = 50U * _Secs; // the limit of each wait, in microseconds

// Polls the data register without a pause until its value masked with Mask is non-zero
// (PRESSED) or zero (RELEASED); false once BUTTON_TIMEOUT has passed on the system counter.
enum class Until { PRESSED, RELEASED };
bool WaitButtons(u32 Mask, Until Condition)
{
	QTime_StartTimer();
	const QTime Deadline = QTime_GetTime() + static_cast<QTime>(BUTTON_TIMEOUT) * COUNTS_PER_USECOND;
	const HalPollMatch Match = (Condition == Until::PRESSED) ? HAL_POLL_NOT_EQUAL : HAL_POLL_EQUAL;
	return Hal_PollIn32(PB_DATA_ADDR, Mask, 0U, Match, Deadline, nullptr) == QST_SUCCESS;
}

} // namespace

int ReadButton(u32 button)
{
	if (!WaitButtons(button, Until::PRESSED) || !WaitButtons(BUTTONS, Until::RELEASED)) {
		hal_printf("Button read timeout\r\n");
		return TEST_FAILED;
	}
	hal_printf("Read button OK\r\n");
	return TEST_PASSED;
}

int buttons_test(void)
{
	Hal_Out32(PB_TRI_ADDR, BUTTONS); // both pins are inputs
	hal_printf("Button press timeout = %d secs\r\n", BUTTON_TIMEOUT / _Secs);

	// Every prompt is given, whatever the earlier steps gave.
	int Status = TEST_PASSED;
	hal_printf("\r\n\r\nPress SW4 button\r\n");
	Status |= ReadButton(SW4_BUTTON);
	hal_printf("\r\n\r\nPress SW5 button\r\n");
	Status |= ReadButton(SW5_BUTTON);
	hal_printf("\r\n\r\nPress any button\r\n");
	Status |= ReadButton(BUTTONS);
	hal_printf("\r\n");
	return (Status != TEST_PASSED) ? TEST_FAILED : TEST_PASSED;
}
