// Registers of the processing system's real-time clock.
#pragma once

#include "hal_io.h"
#include "hal_types.h"

inline constexpr u32 QRTC_SET_TIME_WR_OFFSET = 0x00U;     // write: second count to load
inline constexpr u32 QRTC_SET_TIME_RD_OFFSET = 0x04U;     // read: last value loaded
inline constexpr u32 QRTC_CALIB_WR_OFFSET = 0x08U;        // write: calibration
inline constexpr u32 QRTC_CALIB_RD_OFFSET = 0x0CU;        // read: calibration
inline constexpr u32 QRTC_CUR_TIME_OFFSET = 0x10U;        // current second count
inline constexpr u32 QRTC_CUR_TCK_OFFSET = 0x14U;         // oscillator ticks within the second
inline constexpr u32 QRTC_ALRM_OFFSET = 0x18U;            // alarm second count
inline constexpr u32 QRTC_INT_STS_OFFSET = 0x20U;         // event status, write 1 to clear
inline constexpr u32 QRTC_INT_MSK_OFFSET = 0x24U;         // interrupt mask, 1 = masked
inline constexpr u32 QRTC_INT_EN_OFFSET = 0x28U;          // write 1: unmask
inline constexpr u32 QRTC_INT_DIS_OFFSET = 0x2CU;         // write 1: mask
inline constexpr u32 QRTC_ADD_ERR_OFFSET = 0x30U;         // address error status
inline constexpr u32 QRTC_ADD_ERR_INT_MSK_OFFSET = 0x34U; // address error interrupt mask
inline constexpr u32 QRTC_ADD_ERR_INT_EN_OFFSET = 0x38U;
inline constexpr u32 QRTC_ADD_ERR_INT_DIS_OFFSET = 0x3CU;
inline constexpr u32 QRTC_CTL_OFFSET = 0x40U;             // control
inline constexpr u32 QRTC_SFTY_CHK_OFFSET = 0x50U;        // safety check, written and read back
inline constexpr u32 QRTC_ECO_OFFSET = 0x60U;

// QRTC_INT_STS, QRTC_INT_MSK, QRTC_INT_EN and QRTC_INT_DIS bits.
inline constexpr u32 QRTC_INT_STS_SECS_MASK = 0x1U; // a second has elapsed
inline constexpr u32 QRTC_INT_STS_ALRM_MASK = 0x2U; // the alarm time was reached

// QRTC_CALIB fields.
inline constexpr u32 QRTC_CALIB_MAX_TCK_MASK = 0x0000FFFFU;     // oscillator ticks per second - 1
inline constexpr u32 QRTC_CALIB_FRACTN_DATA_MASK = 0x000F0000U; // fractional ticks
inline constexpr u32 QRTC_CALIB_FRACTN_EN_MASK = 0x00100000U;

// QRTC_CTL fields.
inline constexpr u32 QRTC_CTL_BATTERY_EN_MASK = 0x80000000U;
inline constexpr u32 QRTC_CTL_OSC_MASK = 0x0F000000U;
inline constexpr u32 QRTC_CTL_SLVERR_EN_MASK = 0x00000001U;
inline constexpr u32 QRTCPSJ_CRYSTAL_OSC_EN = 0x01000000U; // oscillator field value 1

inline u32 QRtcPsj_ReadReg(UINTPTR Addr) { return Hal_In32(Addr); }
inline void QRtcPsj_WriteReg(UINTPTR Addr, u32 Value) { Hal_Out32(Addr, Value); }
