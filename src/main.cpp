// The system's entry after start-up: the runner over the board's nine tests.
#include "buttons.h"
#include "clocks.h"
#include "dip_switches.h"
#include "dram.h"
#include "kentra.h"
#include "leds.h"
#include "ospi.h"
#include "pl_uart.h"
#include "rtc.h"
#include "runner.h"

// Entry i answers bit i of the request word.
const TestEntry Tests[RUNNER_MAX_TESTS] = {
	{"Clocks", clocks_test},
	{"RTC", rtc_test},
	{"Kentra", kentra_test},
	{"DRAM", dram_test},
	{"OSPI", ospi_test},
	{"PL UART", pl_uart_test},
	{"LEDs", leds_test},
	{"Buttons", buttons_test},
	{"DIP Switches", dip_switches_test},
};

int main(void)
{
	Runner_Serve(Tests, RUNNER_MAX_TESTS);
}
