// The Arm generic timer: the system counter's control frame and the physical count.
#pragma once

#include "hal_types.h"
#include "qparameters.h"

// A count of system-counter ticks, as read from CNTPCT_EL0.
typedef u64 QTime;

inline constexpr u32 COUNTS_PER_SECOND = QPAR_CPU_CORTEXA72_0_TIMESTAMP_CLK_FREQ;

// System counter control frame.
inline constexpr UINTPTR QTIME_CNTCR_ADDR = QPAR_PSK_SCNTRS_0_S_AXI_BASEADDR + 0x00U;
inline constexpr UINTPTR QTIME_CNTFID0_ADDR = QPAR_PSK_SCNTRS_0_S_AXI_BASEADDR + 0x20U;
inline constexpr u32 QTIME_CNTCR_EN = 0x1U;

// The counter seam: the only reads of CNTPCT_EL0 in the system.
// One read of the physical count.
QTime QTime_GetTime(void);
// Reads the physical count again and again until the value read is at least End (unsigned
// compare); returns that value. At least one read happens.
QTime QTime_WaitUntil(QTime End);

// The reference form of QTime_WaitUntil, which a substitute clock must behave like.
inline QTime QTime_WaitUntilLiteral(QTime End)
{
	QTime Now;
	do {
		Now = QTime_GetTime();
	} while (Now < End);
	return Now;
}

// Enables the system counter unless it already runs.
void QTime_StartTimer(void);

#include "seam_counter.h"
