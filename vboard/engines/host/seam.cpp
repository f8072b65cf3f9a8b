#include "seams.h"

#include "core/board.h"

#include <cstdio>
#include <cstdlib>

namespace vb {

TimeState g_seam; // the timebase's state (core/timebase.h), here beside the fast path that reads it

namespace {

// The target: a board, called directly (the firmware's every slow access comes this way), or
// a recording bus.
Board *g_board = nullptr;
Seams *g_target = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void no_target()
{
	std::fputs("qmb512: firmware code ran with no virtual board behind its seams\n", stderr);
	std::abort();
}

} // namespace

Seams &seams()
{
	if (g_target == nullptr) {
		no_target();
	}
	return *g_target;
}

SeamsScope::SeamsScope(Board &Target) : previous_board_(g_board), previous_(g_target)
{
	g_board = &Target;
	g_target = nullptr;
}

SeamsScope::SeamsScope(Seams &Target) : previous_board_(g_board), previous_(g_target)
{
	g_board = nullptr;
	g_target = &Target;
}

SeamsScope::~SeamsScope()
{
	g_board = previous_board_;
	g_target = previous_;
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

template <class T> T window_read(UINTPTR Addr)
{
	T Value;
	if (Timebase::window_read(Addr, Value)) {
		return Value;
	}
	return static_cast<T>(bus_read(Addr, sizeof(T)));
}

template <class T> void window_write(UINTPTR Addr, T Value)
{
	if (!Timebase::window_write(Addr, Value)) {
		bus_write(Addr, sizeof(T), Value);
	}
}

template u8 window_read<u8>(UINTPTR);
template u16 window_read<u16>(UINTPTR);
template u32 window_read<u32>(UINTPTR);
template u64 window_read<u64>(UINTPTR);
template void window_write<u8>(UINTPTR, u8);
template void window_write<u16>(UINTPTR, u16);
template void window_write<u32>(UINTPTR, u32);
template void window_write<u64>(UINTPTR, u64);

u64 bus_read(UINTPTR Addr, unsigned Width)
{
	return g_board != nullptr ? g_board->bus_read(Addr, Width) : seams().bus_read(Addr, Width);
}
void bus_write(UINTPTR Addr, unsigned Width, u64 Value)
{
	g_board != nullptr ? g_board->bus_write(Addr, Width, Value) : seams().bus_write(Addr, Width, Value);
}
s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	return g_board != nullptr ? g_board->bus_poll32(Addr, Mask, Value, Match, Deadline, Last)
				  : seams().bus_poll32(Addr, Mask, Value, Match, Deadline, Last);
}
u64 counter_read() { return g_board != nullptr ? g_board->counter_read() : seams().counter_read(); }
u64 counter_wait_until(u64 End)
{
	return g_board != nullptr ? g_board->counter_wait_until(End) : seams().counter_wait_until(End);
}
u64 sysreg_read(SysReg Reg) { return g_board != nullptr ? g_board->sysreg_read(Reg) : seams().sysreg_read(Reg); }
void sysreg_write(SysReg Reg, u64 Value)
{
	g_board != nullptr ? g_board->sysreg_write(Reg, Value) : seams().sysreg_write(Reg, Value);
}
bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	return g_board != nullptr ? g_board->sysreg_poll_clear(Reg, Mask, MaxReads) : seams().sysreg_poll_clear(Reg, Mask, MaxReads);
}
void cache_op(CacheOp Op, u64 Operand) { g_board != nullptr ? g_board->cache_op(Op, Operand) : seams().cache_op(Op, Operand); }
void barrier(Barrier Kind) { g_board != nullptr ? g_board->barrier(Kind) : seams().barrier(Kind); }
void loop_forever(const char8 *Why, const char8 *File, s32 Line)
{
	if (g_board != nullptr) {
		g_board->loop_forever(Why, File, Line);
	}
	seams().loop_forever(Why, File, Line);
	std::abort(); // an implementation that returns breaks the contract
}

} // namespace vb
