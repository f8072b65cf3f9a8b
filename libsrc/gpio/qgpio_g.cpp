// Generated from the board's hardware configuration: the GPIO blocks of the programmable logic.
#include "qgpio.h"

const QGpio_Config QGpio_ConfigTable[QPAR_QGPIO_NUM_INSTANCES] = {
	{0U, 0xA4010000U, 0, 0},  // clock counter, FMCP1_GBTCLK0_M2C
	{1U, 0xA4020000U, 0, 0},  // clock counter, FMCP1_GBTCLK1_M2C
	{2U, 0xA4030000U, 0, 0},  // clock counter, FMCP1_REFCLK_M2C
	{3U, 0xA4040000U, 0, 0},  // clock counter, HDMI_8T49N241_OUT
	{4U, 0xA4050000U, 0, 0},  // clock counter, HDMI_RCLK_OUT_C
	{5U, 0xA4060000U, 0, 0},  // clock counter, HDMI_RX_REFCLK_OUT
	{6U, 0xA4070000U, 0, 0},  // clock counter, HSDP_156_25_REFCLK
	{7U, 0xA4080000U, 0, 0},  // clock counter, PL_ETH_25M_1V5
	{8U, 0xA4090000U, 0, 0},  // clock counter, RC21008A_GTCLK1_OUT6
	{9U, 0xA40A0000U, 0, 0},  // clock counter, RC21008A_GTCLK1_OUT7
	{10U, 0xA40B0000U, 0, 0}, // clock counter, RC21008A_GTCLK1_OUT8
	{11U, 0xA40C0000U, 0, 0}, // clock counter, SMA_1588_CLK_IN
	{12U, 0xA40D0000U, 0, 0}, // FMCP1_LA_IN
	{13U, 0xA40E0000U, 0, 0}, // GPIO_1588_IN
	{14U, 0xA40F0000U, 0, 0}, // GPIO_1588_OUT
	{15U, 0xA4100000U, 0, 0}, // PMOD_IN
	{16U, 0xA4110000U, 0, 0}, // PMOD_OUT
	{17U, 0xA4120000U, 0, 0}, // DIP switches
	{18U, 0xA4130000U, 0, 0}, // user LEDs
	{19U, 0xA4140000U, 0, 0}, // push-buttons
	{20U, 0xA4150000U, 0, 0}, // SYSCTLR_GPIO
};
