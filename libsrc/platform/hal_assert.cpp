#include "hal_assert.h"

#include "hal_cpu.h"

volatile s32 Hal_AssertWait = 1;

void Hal_Assert(const char8 *File, s32 Line)
{
	if (Hal_AssertWait != 0) {
		Cpu_LoopForever("assert", File, Line);
	}
}
