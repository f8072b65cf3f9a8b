// Board parameters of the QMB512 design: addresses, device IDs and clock rates.
#pragma once

#include <stdint.h>

inline constexpr uint32_t QPAR_CPU_CORTEXA72_0_TIMESTAMP_CLK_FREQ = 99999908U;
inline constexpr uint32_t QPAR_PSK_SCNTRS_0_S_AXI_BASEADDR = 0xFF140000U;
inline constexpr uint32_t QPAR_PSK_APU_0_S_AXI_BASEADDR = 0xFD5C0000U;
inline constexpr uint32_t QPAR_PMC_TAP_BASEADDR = 0xF11A0000U;
inline constexpr uint32_t QPAR_PMC_TAP_VERSION_OFFSET = 0x4U;

#include "qboard_console.h" // STDOUT_BASEADDRESS and STDOUT_USES_DCC, per image

inline constexpr uint32_t QPAR_QGPIO_NUM_INSTANCES = 21U;
inline constexpr uint16_t QPAR_GPIO_DP_DEVICE_ID = 17U;
inline constexpr uint16_t QPAR_GPIO_LED_DEVICE_ID = 18U;
inline constexpr uint16_t QPAR_GPIO_PB_DEVICE_ID = 19U;
inline constexpr uint32_t QPAR_GPIO_PB_BASEADDR = 0xA4140000U;

inline constexpr uint32_t QPAR_AXI_UART16550_0_BASEADDR = 0xA4000000U;
inline constexpr uint32_t QPAR_AXI_UART16550_0_CLOCK_FREQ_HZ = 99999908U;

inline constexpr uint32_t QPAR_QOSPIPSK_NUM_INSTANCES = 1U;
inline constexpr uint32_t QPAR_SCUGIC_0_CPU_BASEADDR = 0xF9040000U;
inline constexpr uint32_t QPAR_SCUGIC_0_DIST_BASEADDR = 0xF9000000U;

inline constexpr uint32_t QPAR_QRTCPSJ_NUM_INSTANCES = 1U;
inline constexpr uint16_t QPAR_QRTCPSJ_0_DEVICE_ID = 0U;
inline constexpr uint32_t QPAR_QRTCPSJ_0_BASEADDR = 0xF12A0000U;
inline constexpr uint32_t QPAR_SCUGIC_NUM_INSTANCES = 1U;
inline constexpr uint16_t QPAR_SCUGIC_0_DEVICE_ID = 0U;
