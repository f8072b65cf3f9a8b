// Register layout of a GPIO block (offsets from its base, all 32-bit).
#pragma once

#include "hal_types.h"

inline constexpr u32 QGPIO_DATA_OFFSET = 0x0U;  // channel 1 data
inline constexpr u32 QGPIO_TRI_OFFSET = 0x4U;   // channel 1 direction: 1 = input, 0 = output
inline constexpr u32 QGPIO_DATA2_OFFSET = 0x8U; // channel 2 data
inline constexpr u32 QGPIO_TRI2_OFFSET = 0xCU;  // channel 2 direction
inline constexpr u32 QGPIO_CHAN_OFFSET = 0x8U;  // from one channel's registers to the next's

// Interrupt registers; the blocks raise no interrupts on this board and the driver leaves them alone.
inline constexpr u32 QGPIO_GIE_OFFSET = 0x11CU; // global interrupt enable
inline constexpr u32 QGPIO_ISR_OFFSET = 0x120U; // interrupt status
inline constexpr u32 QGPIO_IER_OFFSET = 0x128U; // interrupt enable

// Base of a channel's registers (Channel 1 or 2).
inline constexpr UINTPTR QGpio_ChannelBase(UINTPTR BaseAddress, u32 Channel)
{
	return BaseAddress + static_cast<UINTPTR>(Channel - 1U) * QGPIO_CHAN_OFFSET;
}
