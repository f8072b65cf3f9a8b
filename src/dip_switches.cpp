#include "dip_switches.h"

#include "common.h"
#include "hal_printf.h"
#include "qgpio.h"
#include "qparameters.h"
#include "sleep.h"

namespace {

constexpr u32 LED_CHANNEL = 1U;
constexpr u32 DIP_CHANNEL = 1U;
constexpr u32 DIP_TEST_DELAY = 10U * _mSecs;                       // pause after every read
constexpr u32 SWITCH_READ_TIMEOUT = (50U * _Secs) / DIP_TEST_DELAY; // reads per phase
constexpr u8 ALL_ON = 0x0FU;
constexpr u8 ALL_OFF = 0x00U;
constexpr u32 BLINK_SLOW = 100U; // reads per LED toggle, about 1 s
constexpr u32 BLINK_FAST = 25U;  // about 0.25 s

struct DipState {
	QGpio LedPort;
	QGpio DipPort;
	u8 DipReadData = 0U;
	u8 LedVal = 0U;
	u32 Counter = 0U; // reads since the start of the test, over both phases
	u32 Timeout = 0U; // reads in the current phase
	u32 BlinkCount = BLINK_SLOW;
	int Status = TEST_PASSED;
};

// Counts a pass of the phase; past the limit, reports the time-out and fails the test.
bool PhaseTimedOut(DipState &S)
{
	if (++S.Timeout <= SWITCH_READ_TIMEOUT) {
		return false;
	}
	hal_printf("DIP Switch read timeout\r\n");
	S.Status = TEST_FAILED;
	return true;
}

// One pass of a phase: blink when the running count says so, then read the switches and pause.
void ReadSwitches(DipState &S)
{
	++S.Counter;
	if (S.Counter % S.BlinkCount == 0U) {
		S.LedVal ^= 0xFU;
		QGpio_DiscreteWrite(&S.LedPort, LED_CHANNEL, S.LedVal);
	}
	S.DipReadData = static_cast<u8>(QGpio_DiscreteRead(&S.DipPort, DIP_CHANNEL));
	usleep(DIP_TEST_DELAY);
}

} // namespace

int dip_switches_test(void)
{
	DipState S;
	if (QGpio_Initialize(&S.LedPort, QPAR_GPIO_LED_DEVICE_ID) != QST_SUCCESS) {
		hal_printf("LED port Initialization failed\r\n");
		return TEST_FAILED;
	}
	if (QGpio_Initialize(&S.DipPort, QPAR_GPIO_DP_DEVICE_ID) != QST_SUCCESS) {
		hal_printf("DIP Switch port Initialization failed\r\n");
		return TEST_FAILED;
	}
	QGpio_SetDataDirection(&S.LedPort, LED_CHANNEL, 0U);
	// Only bit 0 is declared an input: the block's pins are inputs whatever this register holds,
	// and all four switches are read regardless.
	QGpio_SetDataDirection(&S.DipPort, DIP_CHANNEL, 1U);
	hal_printf("\r\n\rDIP switches read timeout = %d secs\r\n", (SWITCH_READ_TIMEOUT * DIP_TEST_DELAY) / _Secs);

	S.Counter = 0U;
	S.Status = TEST_PASSED;

	// Phase 1: wait for all four on (the whole low byte reads 15).
	while (S.DipReadData != ALL_ON && !PhaseTimedOut(S)) {
		ReadSwitches(S);
		if (S.DipReadData != ALL_OFF) {
			S.BlinkCount = BLINK_FAST; // a switch has been seen on: fast for the rest of the phase
		}
	}

	// Phase 2, entered after a phase 1 time-out too: wait for all off (the whole low byte reads 0).
	S.Timeout = 0U;
	S.DipReadData = ALL_ON;
	while (S.DipReadData != ALL_OFF && !PhaseTimedOut(S)) {
		ReadSwitches(S);
		// Slow while all four are still on, fast once the operator has started turning them off.
		S.BlinkCount = (S.DipReadData == ALL_ON) ? BLINK_SLOW : BLINK_FAST;
	}

	QGpio_DiscreteWrite(&S.LedPort, LED_CHANNEL, 0U);
	return S.Status;
}
