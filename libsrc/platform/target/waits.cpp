// The waits of the seams and the park of the core, each a function of its own rather than
// inlined at every caller: a debugger or the virtual board running this image finds each one
// by its name and reads its arguments from the argument registers (the address, mask and
// deadline of a poll, the end of a delay, the reason and place of a park).
#include "hal_cpu.h"
#include "hal_io.h"
#include "qtime_l.h"

[[gnu::noinline]] QTime QTime_WaitUntil(QTime End) { return QTime_WaitUntilLiteral(End); }

[[gnu::noinline]] s32 Hal_PollIn32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, QTime Deadline, u32 *Last)
{
	return Hal_PollIn32Literal(Addr, Mask, Value, Match, Deadline, Last);
}

[[gnu::noinline]] bool Cpu_PollSysRegClear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	return Cpu_PollSysRegClearLiteral(Reg, Mask, MaxReads);
}

[[gnu::noinline]] void Cpu_LoopForever(const char8 *Why, const char8 *File, s32 Line)
{
	// The arguments stay in their registers for whoever watches the core.
	for (;;) {
		__asm__ volatile("" : : "r"(Why), "r"(File), "r"(Line) : "memory");
	}
}
