// Virtual time and the bus's direct window: the one owner of both. The board owns its
// timebase; models, the cache and the core ask the board, and the engines go through the
// calls below.
//
// The state lives in one global, g_seam, so that the host engine's inline fast path (the
// firmware's Hal_In32 and Hal_Out32 on the host) reaches it without a call. Only this file
// and vboard/engines/host/ name it (the CTest test `ownership` checks it).
#pragma once

#include "hal_types.h"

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

// The accesses of one stream as they are counted: Width bytes each at From, From + Width, ...
// up to To, the first at time At and each Cost ticks after the one before.
struct StreamRun {
	u64 from;
	u64 to;
	unsigned width;
	bool write;
	u64 at;
	u64 cost;
};

// Whoever keeps state behind the bytes of a window (the data cache, whose lines a window
// shows) hears of each stream's accesses when they are counted, and of the window's end.
class WindowOwner {
public:
	virtual void settled(const StreamRun &Run) = 0;
	virtual void closed() = 0;

protected:
	~WindowOwner() = default;
};

// Virtual time and one direct window onto plain memory. At most one stream is live; the
// others have next == end and so never match.
struct TimeState {
	static constexpr u32 kWrites = 4;    // streams[kWrites + log2 width]: writes
	static constexpr u32 kIdle = 8;      // streams[kIdle] stands for no live stream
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
	WindowOwner *owner = nullptr; // the window's, if it has one
};

extern TimeState g_seam; // defined with the host engine's seams, whose fast path reads it

constexpr u32 log2_of(unsigned Width) { return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3; }
template <class T> constexpr u32 log2_width() { return log2_of(sizeof(T)); }

// A stretch of host memory that stands for guest memory, for the direct window.
struct Window {
	u64 base = 0; // guest address, 8-byte aligned
	u64 size = 0; // a multiple of 8
	u8 *host = nullptr;
	bool writable = false;
};

class Timebase {
public:
	// A fresh state while the timebase lives (time 0, no window, no event due); the state
	// before comes back when it ends (a board made while another one stands keeps it whole).
	Timebase() : saved_(g_seam) { g_seam = TimeState{}; }
	~Timebase() { g_seam = saved_; }
	Timebase(const Timebase &) = delete;
	Timebase &operator=(const Timebase &) = delete;

	// The time, with the live stream's accesses so far.
	u64 now() const { return g_seam.now + pending(); }
	// Ticks the live stream's accesses have cost so far.
	static u64 pending()
	{
		if (g_seam.live == TimeState::kIdle) { // most calls come between streams
			return 0;
		}
		const Stream &S = g_seam.streams[g_seam.live];
		return ((S.next - S.start) >> (g_seam.live & TimeState::kShiftMask)) * g_seam.win_cost;
	}
	// Counts the live stream's accesses into the time and ends the stream: the next access of
	// the window starts a stream of its own.
	static void settle()
	{
		if (g_seam.live == TimeState::kIdle) {
			return;
		}
		const u64 At = g_seam.now;
		g_seam.now += pending();
		const u32 Index = g_seam.live;
		Stream &S = g_seam.streams[Index];
		const u64 From = S.start;
		S.start = S.next;
		S.end = S.next;
		g_seam.live = TimeState::kIdle;
		if (g_seam.owner != nullptr && S.next != From) {
			tell_owner(Index, From, At);
		}
	}
	// The time once settled: no stream is live.
	u64 settled() const { return g_seam.now; }
	// An access or a wait of Ticks, once settled.
	void charge(u64 Ticks) { g_seam.now += Ticks; }
	// Moves the settled time to At (an event runs at its own time, and time comes back after it).
	void set(u64 At) { g_seam.now = At; }
	// The time of the next event.
	u64 due() const { return g_seam.due; }
	// The next event is due at Due (the scheduler calls it whenever that changes); an earlier
	// one than before ends the live stream, whose accesses must not pass it.
	static void set_due(u64 Due)
	{
		if (Due < g_seam.due) {
			end_stream();
		}
		g_seam.due = Due;
	}

	// Settles time and makes W the window, each access costing Cost, with Owner behind its
	// bytes (if any); the access just made at Addr (Width bytes, a write or not) carries on as
	// a stream.
	void open(const Window &W, u64 Cost, UINTPTR Addr, unsigned Width, bool Write, WindowOwner *Owner = nullptr)
	{
		settle();
		TimeState &s = g_seam;
		if (s.owner != nullptr) {
			end_owner();
		}
		s.owner = Owner;
		s.win_base = W.base;
		s.win_rsize = W.size;
		s.win_wsize = W.writable ? W.size : 0;
		s.win_host = reinterpret_cast<u64>(W.host) - W.base;
		s.win_cost = Cost;
		const u64 Open = Write ? s.win_wsize : s.win_rsize;
		if (Addr - W.base < Open && s.now < s.due) {
			start_stream((Write ? TimeState::kWrites : 0) + log2_of(Width), Addr + Width, Addr + Width, Open);
		}
	}
	// Settles time and drops the window, so that the next access takes the slow path.
	static void close()
	{
		settle();
		g_seam.win_rsize = 0;
		g_seam.win_wsize = 0;
		if (g_seam.owner != nullptr) {
			end_owner();
		}
	}
	// The window as it stands (size 0: none).
	Window window() const
	{
		return Window{g_seam.win_base, g_seam.win_rsize, reinterpret_cast<u8 *>(g_seam.win_host + g_seam.win_base),
			      g_seam.win_wsize != 0};
	}

	// Whether an access at Addr would go on the live stream of its kind (a back door for tests).
	static bool on_stream(UINTPTR Addr, unsigned Width, bool Write)
	{
		const Stream &S = g_seam.streams[(Write ? TimeState::kWrites : 0) + log2_of(Width)];
		return Addr == S.next && Addr != S.end;
	}

	// An access through the window on its live stream: the inline fast path of every engine.
	template <class T> static bool stream_read(UINTPTR Addr, T &Value)
	{
		TimeState &s = g_seam;
		Stream &S = s.streams[log2_width<T>()];
		if (Addr == S.next && Addr != S.end) {
			S.next = Addr + sizeof(T);
			__builtin_memcpy(&Value, reinterpret_cast<const void *>(Addr + s.win_host), sizeof(T));
			return true;
		}
		return false;
	}
	template <class T> static bool stream_write(UINTPTR Addr, T Value)
	{
		TimeState &s = g_seam;
		Stream &S = s.streams[TimeState::kWrites + log2_width<T>()];
		if (Addr == S.next && Addr != S.end) {
			S.next = Addr + sizeof(T);
			__builtin_memcpy(reinterpret_cast<void *>(Addr + s.win_host), &Value, sizeof(T));
			return true;
		}
		return false;
	}
	// The same access off the live stream: a new stream when the window holds the address and
	// no event is due. False: the board must take the access.
	template <class T> static bool window_read(UINTPTR Addr, T &Value)
	{
		if (!restart(log2_width<T>(), Addr, g_seam.win_rsize)) {
			return false;
		}
		__builtin_memcpy(&Value, reinterpret_cast<const void *>(Addr + g_seam.win_host), sizeof(T));
		return true;
	}
	template <class T> static bool window_write(UINTPTR Addr, T Value)
	{
		if (!restart(TimeState::kWrites + log2_width<T>(), Addr, g_seam.win_wsize)) {
			return false;
		}
		__builtin_memcpy(reinterpret_cast<void *>(Addr + g_seam.win_host), &Value, sizeof(T));
		return true;
	}

private:
	// Out of the inline paths: the owner hears of a run, or of its window's end.
	[[gnu::noinline]] static void tell_owner(u32 Index, u64 From, u64 At)
	{
		const Stream &S = g_seam.streams[Index];
		g_seam.owner->settled(StreamRun{From, S.next, 1U << (Index & TimeState::kShiftMask),
						Index >= TimeState::kWrites, At, g_seam.win_cost});
	}
	[[gnu::noinline]] static void end_owner()
	{
		WindowOwner *Owner = g_seam.owner;
		g_seam.owner = nullptr;
		Owner->closed();
	}
	// No further access joins the live stream (its accesses so far still count).
	static void end_stream()
	{
		Stream &S = g_seam.streams[g_seam.live];
		S.end = S.next;
	}
	// Makes the stream of Index carry on from Next (an aligned address inside the window whose
	// readable or writable part is Size bytes) with as many accesses of its width as fit before
	// the next event and the window's end; the stream's accesses from From on count.
	static void start_stream(u32 Index, u64 From, u64 Next, u64 Size)
	{
		const u32 Shift = Index & TimeState::kShiftMask;
		TimeState &s = g_seam;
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
	// Starts a stream with the access at Addr when the window (Size bytes of it) holds it and
	// no event is due; false otherwise.
	static bool restart(u32 Index, UINTPTR Addr, u64 Size)
	{
		const u32 Shift = Index & TimeState::kShiftMask;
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

	TimeState saved_; // the state before this timebase
};

} // namespace vb
