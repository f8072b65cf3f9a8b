// Board side of the counter: the generic timer's physical count register.
#pragma once

inline QTime QTime_GetTime(void)
{
	QTime Count;
	__asm__ volatile("mrs %0, cntpct_el0" : "=r"(Count));
	return Count;
}

// QTime_WaitUntil is a function of its own (waits.cpp).
