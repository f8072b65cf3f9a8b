/*
 * Turns a delay in microseconds into an absolute tick deadline on the system counter and spins
 * until the count reaches it.
 */
#include "sleep.h"

#include "qtime_l.h"

void usleep(unsigned long useconds)
{
	const u32 Micros = static_cast<u32>(useconds);
	// The counter must run before the deadline is taken, since a stopped count would never reach
	// it.
	QTime_StartTimer();
	const QTime End = QTime_GetTime() + static_cast<u64>(Micros) * COUNTS_PER_USECOND;
	(void)QTime_WaitUntil(End);
}
