// Host side of the seams: the inline fast path onto the board's direct window (the timebase's
// state, core/timebase.h), and the calls that hand every other access to whatever implements
// the seams (the virtual board, or a test's recording bus).
#pragma once

#include "core/timebase.h"

enum class SysReg : u32;
enum class CacheOp : u32;
enum class Barrier : u32;
enum HalPollMatch : u32;

namespace vb {

u64 bus_read(UINTPTR Addr, unsigned Width);
void bus_write(UINTPTR Addr, unsigned Width, u64 Value);
s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline, u32 *Last);
u64 counter_read();
u64 counter_wait_until(u64 End);
u64 sysreg_read(SysReg Reg);
void sysreg_write(SysReg Reg, u64 Value);
bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads);
void cache_op(CacheOp Op, u64 Operand);
void barrier(Barrier Kind);
[[noreturn]] void loop_forever(const char8 *Why, const char8 *File, s32 Line);

// The accesses that miss their stream: a new stream when the access lies in the window and
// no event is due, else the seams.
// (For u8, u16, u32 and u64.)
template <class T> T window_read(UINTPTR Addr);
template <class T> void window_write(UINTPTR Addr, T Value);

template <class T> inline T read_as(UINTPTR Addr)
{
	T Value;
	if (Timebase::stream_read(Addr, Value)) {
		return Value;
	}
	return window_read<T>(Addr);
}

template <class T> inline void write_as(UINTPTR Addr, T Value)
{
	if (!Timebase::stream_write(Addr, Value)) {
		window_write<T>(Addr, Value);
	}
}

} // namespace vb
