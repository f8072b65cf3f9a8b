#include "seams.h"

#include <cstdio>
#include <cstdlib>

namespace vb {

SeamState g_seam;

namespace {
Seams *g_target = nullptr;
}

Seams &seams()
{
	if (g_target == nullptr) {
		std::fputs("qmb512: firmware code ran with no virtual board behind its seams\n", stderr);
		std::abort();
	}
	return *g_target;
}

SeamsScope::SeamsScope(Seams &Target) : previous_(g_target), saved_(g_seam)
{
	g_target = &Target;
	g_seam = SeamState{};
}

SeamsScope::~SeamsScope()
{
	g_target = previous_;
	g_seam = saved_;
}

s32 Seams::bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	return Hal_PollIn32Literal(Addr, Mask, Value, Match, Deadline, Last);
}

u64 Seams::counter_wait_until(u64 End) { return QTime_WaitUntilLiteral(End); }

bool Seams::sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	return Cpu_PollSysRegClearLiteral(Reg, Mask, MaxReads);
}

u64 bus_read(UINTPTR Addr, unsigned Width) { return seams().bus_read(Addr, Width); }
void bus_write(UINTPTR Addr, unsigned Width, u64 Value) { seams().bus_write(Addr, Width, Value); }
s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	return seams().bus_poll32(Addr, Mask, Value, Match, Deadline, Last);
}
u64 counter_read() { return seams().counter_read(); }
u64 counter_wait_until(u64 End) { return seams().counter_wait_until(End); }
u64 sysreg_read(SysReg Reg) { return seams().sysreg_read(Reg); }
void sysreg_write(SysReg Reg, u64 Value) { seams().sysreg_write(Reg, Value); }
bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads) { return seams().sysreg_poll_clear(Reg, Mask, MaxReads); }
void cache_op(CacheOp Op, u64 Operand) { seams().cache_op(Op, Operand); }
void barrier(Barrier Kind) { seams().barrier(Kind); }
void loop_forever(const char8 *Why, const char8 *File, s32 Line)
{
	seams().loop_forever(Why, File, Line);
	std::abort(); // an implementation that returns breaks the contract
}

} // namespace vb
