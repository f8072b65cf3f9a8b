// Host side of the seams: the state the inline fast paths share with the virtual board, and
// the calls that hand every other access to whatever implements the seams (the virtual board,
// or a test's recording bus).
#pragma once

#include "hal_types.h"

enum class SysReg : u32;
enum class CacheOp : u32;
enum class Barrier : u32;
enum HalPollMatch : u32;

namespace vb {

// Virtual time and one direct window onto plain memory. An access inside the window while
// no event is due costs win_cost ticks and touches the host bytes directly; everything else
// goes through the installed seams.
struct SeamState {
	u64 now = 0;       // virtual time in counter ticks
	u64 due = 0;       // the fast path holds only while now < due
	u64 win_base = 0;  // guest address of the window, 8-byte aligned
	u64 win_rsize = 0; // bytes readable through the window (a multiple of 8)
	u64 win_wsize = 0; // bytes writable through the window (0 or win_rsize)
	u8 *win_host = nullptr;
	u64 win_cost = 0;
};

extern SeamState g_seam;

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

template <class T> inline bool fast_read(UINTPTR Addr, T &Out)
{
	SeamState &s = g_seam;
	const u64 Off = Addr - s.win_base;
	if (Off < s.win_rsize && (Off & (sizeof(T) - 1U)) == 0U && s.now < s.due) {
		s.now += s.win_cost;
		__builtin_memcpy(&Out, s.win_host + Off, sizeof(T));
		return true;
	}
	return false;
}

template <class T> inline bool fast_write(UINTPTR Addr, T In)
{
	SeamState &s = g_seam;
	const u64 Off = Addr - s.win_base;
	if (Off < s.win_wsize && (Off & (sizeof(T) - 1U)) == 0U && s.now < s.due) {
		s.now += s.win_cost;
		__builtin_memcpy(s.win_host + Off, &In, sizeof(T));
		return true;
	}
	return false;
}

template <class T> inline T read_as(UINTPTR Addr)
{
	T Value;
	if (!fast_read(Addr, Value)) {
		Value = static_cast<T>(bus_read(Addr, sizeof(T)));
	}
	return Value;
}

template <class T> inline void write_as(UINTPTR Addr, T Value)
{
	if (!fast_write(Addr, Value)) {
		bus_write(Addr, sizeof(T), Value);
	}
}

} // namespace vb
