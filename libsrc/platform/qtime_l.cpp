#include "qtime_l.h"

#include "hal_io.h"

void QTime_StartTimer(void)
{
	if ((Hal_In32(QTIME_CNTCR_ADDR) & QTIME_CNTCR_EN) != 0U) {
		return;
	}
	Hal_Out32(QTIME_CNTFID0_ADDR, COUNTS_PER_SECOND);
	// A plain write: every other control bit becomes 0.
	Hal_Out32(QTIME_CNTCR_ADDR, QTIME_CNTCR_EN);
}
