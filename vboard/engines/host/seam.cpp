/*
 * Hands the firmware's bus, counter, system register, cache and barrier calls to the target
 * installed by the latest SeamsScope. A data access that misses its stream tries the timebase's
 * window first and goes to the target only when that declines. on_target calls a board directly,
 * else a Seams through its virtual methods, and with neither installed the process aborts. Scopes
 * must end in the reverse order of their start, since each puts back the pair of pointers it
 * found.
 */
#include "seams.h"

#include <cstdio>
#include <cstdlib>

#include "core/board.h"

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
	// Null also while a board is the target, so on_target tests g_board before it asks for a
	// Seams.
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
	// on_target prefers g_board, so a board left here would take the calls meant for Target.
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
	// Value is used only if the window accepted the read; otherwise the target supplies it.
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

// The template bodies are visible only here, so each width that seam_state.h's inline callers use
// must be instantiated or the link fails.
template u8 window_read<u8>(UINTPTR);
template u16 window_read<u16>(UINTPTR);
template u32 window_read<u32>(UINTPTR);
template u64 window_read<u64>(UINTPTR);
template void window_write<u8>(UINTPTR, u8);
template void window_write<u16>(UINTPTR, u16);
template void window_write<u32>(UINTPTR, u32);
template void window_write<u64>(UINTPTR, u64);

namespace {

// Call on the target: the board, called directly, else the Seams.
template <class Call> [[gnu::always_inline]] inline decltype(auto) on_target(Call &&C) { return g_board != nullptr ? C(*g_board) : C(seams()); }

} // namespace

u64 bus_read(UINTPTR Addr, unsigned Width)
{
	// The generic lambda is compiled once for Board and once for Seams, so the two need matching
	// member names but no common base.
	return on_target([&](auto &T) { return T.bus_read(Addr, Width); });
}
void bus_write(UINTPTR Addr, unsigned Width, u64 Value)
{
	on_target([&](auto &T) { T.bus_write(Addr, Width, Value); });
}
s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last)
{
	return on_target([&](auto &T) { return T.bus_poll32(Addr, Mask, Value, Match, Deadline, Last); });
}
u64 counter_read()
{
	return on_target([&](auto &T) { return T.counter_read(); });
}
u64 counter_wait_until(u64 End)
{
	return on_target([&](auto &T) { return T.counter_wait_until(End); });
}
u64 sysreg_read(SysReg Reg)
{
	return on_target([&](auto &T) { return T.sysreg_read(Reg); });
}
void sysreg_write(SysReg Reg, u64 Value)
{
	on_target([&](auto &T) { T.sysreg_write(Reg, Value); });
}
bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	return on_target([&](auto &T) { return T.sysreg_poll_clear(Reg, Mask, MaxReads); });
}
void cache_op(CacheOp Op, u64 Operand)
{
	on_target([&](auto &T) { T.cache_op(Op, Operand); });
}
void barrier(Barrier Kind)
{
	on_target([&](auto &T) { T.barrier(Kind); });
}
void loop_forever(const char8 *Why, const char8 *File, s32 Line)
{
	on_target([&](auto &T) { T.loop_forever(Why, File, Line); });
	std::abort(); // an implementation that returns breaks the contract
}

} // namespace vb
