// Registers of the processing-system UART (PL011 layout) that the console uses.
#pragma once

#include "hal_types.h"

inline constexpr u32 QUARTPSK_UARTDR_OFFSET = 0x00U; // data
inline constexpr u32 QUARTPSK_UARTFR_OFFSET = 0x18U; // flags
inline constexpr u32 QUARTPSK_UARTFR_TXFF = 0x20U;   // transmit FIFO full
