// Registers of the 16550-compatible UART: 32-bit words from BaseAddress + QUN_REG_OFFSET, only
// their low 8 bits carry the 16550 register.
#pragma once

#include "hal_types.h"

inline constexpr u32 QUN_REG_OFFSET = 0x1000U;

inline constexpr u32 QUN_RBR_OFFSET = QUN_REG_OFFSET + 0x00U; // receive buffer (read)
inline constexpr u32 QUN_THR_OFFSET = QUN_REG_OFFSET + 0x00U; // transmit holding (write)
inline constexpr u32 QUN_DLL_OFFSET = QUN_REG_OFFSET + 0x00U; // divisor latch low, while DLAB is set
inline constexpr u32 QUN_IER_OFFSET = QUN_REG_OFFSET + 0x04U; // interrupt enable
inline constexpr u32 QUN_DLM_OFFSET = QUN_REG_OFFSET + 0x04U; // divisor latch high, while DLAB is set
inline constexpr u32 QUN_IIR_OFFSET = QUN_REG_OFFSET + 0x08U; // interrupt identification (read)
inline constexpr u32 QUN_FCR_OFFSET = QUN_REG_OFFSET + 0x08U; // FIFO control (write)
inline constexpr u32 QUN_LCR_OFFSET = QUN_REG_OFFSET + 0x0CU; // line control
inline constexpr u32 QUN_MCR_OFFSET = QUN_REG_OFFSET + 0x10U; // modem control
inline constexpr u32 QUN_LSR_OFFSET = QUN_REG_OFFSET + 0x14U; // line status
inline constexpr u32 QUN_MSR_OFFSET = QUN_REG_OFFSET + 0x18U; // modem status

inline constexpr u32 QUN_LCR_DLAB = 0x80U;            // divisor latch access
inline constexpr u32 QUN_LCR_8_DATA_BITS = 0x03U;     // 8 data bits; with bits 2 to 5 clear: 1 stop bit, no parity
inline constexpr u32 QUN_FIFO_ENABLE = 0x01U;         // FIFOs on
inline constexpr u32 QUN_LSR_TX_BUFFER_EMPTY = 0x20U; // transmit holding register (or FIFO) empty

// Written to the divisor latch low byte before the new divisor.
inline constexpr u32 QUN_DLL_PRESET = 0xFFU;
