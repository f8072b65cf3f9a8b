// What stands behind the three seams on the host. The virtual board implements it; driver
// tests implement it with recording buses. The polls and the counter wait have reference
// implementations here that step through the literal loop one access at a time, so a
// recording bus sees exactly the accesses the board would; the virtual board overrides them
// with exact jumps of virtual time. (The reference loops are kept out of line, so that the
// calls into the board do not carry them.)
#pragma once

#include "hal_cpu.h"
#include "hal_io.h"

namespace vb {

class Seams {
public:
	virtual ~Seams() = default;

	virtual u64 bus_read(UINTPTR Addr, unsigned Width) = 0;
	virtual void bus_write(UINTPTR Addr, unsigned Width, u64 Value) = 0;
	[[gnu::noinline]] virtual s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline,
						 u32 *Last);

	virtual u64 counter_read() = 0;
	[[gnu::noinline]] virtual u64 counter_wait_until(u64 End);

	virtual u64 sysreg_read(SysReg Reg) = 0;
	virtual void sysreg_write(SysReg Reg, u64 Value) = 0;
	[[gnu::noinline]] virtual bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads);
	virtual void cache_op(CacheOp Op, u64 Operand) = 0;
	virtual void barrier(Barrier Kind) = 0;

	// Must not return: throw to end the run of the firmware.
	[[noreturn]] virtual void loop_forever(const char8 *Why, const char8 *File, s32 Line) = 0;
};

// Makes a Seams the target of every seam call for the scope's life, with a fresh seam state
// (time 0, no window); the previous target comes back afterwards.
class SeamsScope {
public:
	explicit SeamsScope(Seams &Target);
	~SeamsScope();
	SeamsScope(const SeamsScope &) = delete;
	SeamsScope &operator=(const SeamsScope &) = delete;

private:
	Seams *previous_;
	SeamState saved_;
};

// The installed target; aborts with a message when there is none.
Seams &seams();

// Ticks the live stream's accesses have cost so far.
inline u64 pending_ticks()
{
	if (g_seam.live == SeamState::kIdle) { // most calls come between streams
		return 0;
	}
	const Stream &S = g_seam.streams[g_seam.live];
	return ((S.next - S.start) >> (g_seam.live & SeamState::kShiftMask)) * g_seam.win_cost;
}

// Counts the live stream's accesses into now and ends the stream: the next access of the
// window starts a stream of its own.
inline void settle()
{
	if (g_seam.live == SeamState::kIdle) {
		return;
	}
	g_seam.now += pending_ticks();
	Stream &S = g_seam.streams[g_seam.live];
	S.start = S.next;
	S.end = S.next;
	g_seam.live = SeamState::kIdle;
}

// No further access joins the live stream (its accesses so far still count).
inline void end_stream()
{
	Stream &S = g_seam.streams[g_seam.live];
	S.end = S.next;
}

// Drops the direct window, so the next access takes the slow path.
inline void close_window()
{
	end_stream();
	g_seam.win_rsize = 0;
	g_seam.win_wsize = 0;
}

// The next event is due at Due; an earlier one than before ends the live stream, whose
// accesses must not pass it.
inline void set_due(u64 Due)
{
	if (Due < g_seam.due) {
		end_stream();
	}
	g_seam.due = Due;
}

// Makes the stream of Index carry on from Next (an aligned address inside the window whose
// readable or writable part is Size bytes) with as many accesses of its width as fit before
// the next event and the window's end; the stream's accesses from From on count.
inline void start_stream(u32 Index, u64 From, u64 Next, u64 Size)
{
	const u32 Shift = Index & SeamState::kShiftMask;
	SeamState &s = g_seam;
	const u64 Room = (s.win_base + Size - Next) >> Shift;
	// Accesses at now, now + cost, ... before the event; most windows end long before it.
	const u64 Left = s.due - s.now;
	const u64 Count = Room * s.win_cost <= Left ? Room : Left / s.win_cost + (Left % s.win_cost != 0 ? 1 : 0);
	Stream &S = s.streams[Index];
	S.start = From;
	S.next = Next;
	S.end = Next + (Count << Shift);
	s.live = Index;
}

// Settles time and makes [Base, Base + Size) at Host the window (read-only unless Writable),
// each access costing Cost; the access just made at Addr (Width bytes, a write or not)
// carries on as a stream.
inline void open_window(u64 Base, u64 Size, u8 *Host, bool Writable, u64 Cost, UINTPTR Addr, unsigned Width, bool Write)
{
	settle();
	SeamState &s = g_seam;
	s.win_base = Base;
	s.win_rsize = Size;
	s.win_wsize = Writable ? Size : 0;
	s.win_host = reinterpret_cast<u64>(Host) - Base;
	s.win_cost = Cost;
	const u64 Open = Write ? s.win_wsize : s.win_rsize;
	if (Addr - Base < Open && s.now < s.due) {
		start_stream((Write ? SeamState::kWrites : 0) + log2_of(Width), Addr + Width, Addr + Width, Open);
	}
}

} // namespace vb
