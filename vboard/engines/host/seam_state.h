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

// A run of accesses of one kind and width at consecutive addresses inside the window: the
// next one may take the fast path when it comes at `next` and `next` is below `end`. Time is
// not counted on the way: each access since `start` cost the window's price, and settle()
// adds them up. So the fast path stores one address and carries nothing from one access to
// the next, the way a plain loop over memory does.
struct alignas(32) Stream {
	u64 next = 0;
	u64 end = 0;   // no access of the stream reaches an event or leaves the window
	u64 start = 0; // the accesses since the last settle began here
};

// Virtual time and one direct window onto plain memory. At most one stream is live; the
// others have next == end and so never match.
struct SeamState {
	static constexpr u32 kWrites = 4; // streams[kWrites + log2 width]: writes
	static constexpr u32 kIdle = 8;   // streams[kIdle] stands for no live stream
	static constexpr u32 kShiftMask = 3; // an index's log2 of the width

	u64 now = 0;       // virtual time in counter ticks, up to the live stream's accesses
	u64 due = 0;       // the time of the next event
	u64 win_base = 0;  // guest address of the window, 8-byte aligned
	u64 win_rsize = 0; // bytes readable through the window (a multiple of 8)
	u64 win_wsize = 0; // bytes writable through the window (0 or win_rsize)
	u64 win_host = 0;  // host address of the window's first byte, less win_base
	u64 win_cost = 0;  // ticks one access through the window costs
	Stream streams[kIdle + 1]; // reads by log2 of the width, then writes
	u32 live = kIdle;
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

// The accesses that miss their stream: a new stream when the access lies in the window and
// no event is due, else the seams.
// (For u8, u16, u32 and u64.)
template <class T> T window_read(UINTPTR Addr);
template <class T> void window_write(UINTPTR Addr, T Value);

constexpr u32 log2_of(unsigned Width) { return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3; }
template <class T> constexpr u32 log2_width() { return log2_of(sizeof(T)); }

template <class T> inline T read_as(UINTPTR Addr)
{
	SeamState &s = g_seam;
	Stream &S = s.streams[log2_width<T>()];
	T Value;
	if (Addr == S.next && Addr != S.end) {
		S.next = Addr + sizeof(T);
		__builtin_memcpy(&Value, reinterpret_cast<const void *>(Addr + s.win_host), sizeof(T));
		return Value;
	}
	return window_read<T>(Addr);
}

template <class T> inline void write_as(UINTPTR Addr, T Value)
{
	SeamState &s = g_seam;
	Stream &S = s.streams[SeamState::kWrites + log2_width<T>()];
	if (Addr == S.next && Addr != S.end) {
		S.next = Addr + sizeof(T);
		__builtin_memcpy(reinterpret_cast<void *>(Addr + s.win_host), &Value, sizeof(T));
		return;
	}
	window_write<T>(Addr, Value);
}

} // namespace vb
