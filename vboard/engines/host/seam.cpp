#include "seams.h"

#include <cstdio>
#include <cstdlib>

namespace vb {

SeamState g_seam;

namespace {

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

namespace {

// Starts a stream with the access at Addr when the window (Size bytes of it) holds it and no
// event is due; false otherwise.
bool restart(u32 Index, UINTPTR Addr, u64 Size)
{
	const u32 Shift = Index & SeamState::kShiftMask;
	const u64 Offset = Addr - g_seam.win_base;
	if (Offset >= Size || (Offset & ((1U << Shift) - 1)) != 0) {
		return false;
	}
	settle();
	if (g_seam.now >= g_seam.due) {
		return false;
	}
	start_stream(Index, Addr, Addr + (1U << Shift), Size);
	return true;
}

} // namespace

template <class T> T window_read(UINTPTR Addr)
{
	if (restart(log2_width<T>(), Addr, g_seam.win_rsize)) {
		T Value;
		__builtin_memcpy(&Value, reinterpret_cast<const void *>(Addr + g_seam.win_host), sizeof(T));
		return Value;
	}
	return static_cast<T>(bus_read(Addr, sizeof(T)));
}

template <class T> void window_write(UINTPTR Addr, T Value)
{
	if (restart(SeamState::kWrites + log2_width<T>(), Addr, g_seam.win_wsize)) {
		__builtin_memcpy(reinterpret_cast<void *>(Addr + g_seam.win_host), &Value, sizeof(T));
		return;
	}
	bus_write(Addr, sizeof(T), Value);
}

template u8 window_read<u8>(UINTPTR);
template u16 window_read<u16>(UINTPTR);
template u32 window_read<u32>(UINTPTR);
template u64 window_read<u64>(UINTPTR);
template void window_write<u8>(UINTPTR, u8);
template void window_write<u16>(UINTPTR, u16);
template void window_write<u32>(UINTPTR, u32);
template void window_write<u64>(UINTPTR, u64);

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
