// The core's data caches in front of DRAM: a write-back, write-allocate level 1 data cache
// (32 KiB, 2 ways) and a level 2 cache (1 MiB, 16 ways), 64-byte lines, least recently used
// replacement in each set (an empty way first).
//
// - While SCTLR_EL3 has the MMU and data cache bits set, the core's accesses to cacheable
//   memory (the DRAM models) go through the caches; otherwise they reach memory directly
//   and the caches keep whatever they hold, unseen.
// - Level 2 holds every line that level 1 holds. A level 1 victim goes to its level 2 copy;
//   a level 2 victim takes its level 1 copy with it and is written to memory when dirty.
//   So data the core writes stays in the caches until it is cleaned or evicted, and memory
//   behind them (what another bus master or a back door sees) keeps the old bytes.
// - Set/way operations act on the one line they name; at level 2 they also act on the
//   level 1 copy of that line. DC CIVAC acts on both levels. A cleaned and invalidated line
//   is fetched again from memory by the next access; an invalidated dirty line is lost (at
//   level 1 only, the level 2 copy keeps the bytes it had).
// - Another bus master writes memory behind the caches: a core that reads a DRAM line it
//   holds sees the old bytes until it invalidates the line.
// - The core's own memory (the firmware's static buffers and stack, host memory read with
//   plain loads the board cannot see) is not modelled line by line. A bus master's write
//   into it while the data cache is on is held back and reaches the host bytes only when the
//   core could no longer hold the line: DC CIVAC on it, set/way operations on all 16 ways of
//   its level 2 set, or the data cache turned off. Held bytes are applied over whatever the
//   core stored meanwhile (on the board, a dirty line of the core cleaned after the transfer
//   would win instead; the firmware's invalidation before each transfer keeps that apart).
// - Accesses cost the same virtual time, hit or miss. The instruction cache and the TLBs
//   hold nothing the board models; their maintenance is recorded by the core only.
//
// How the host keeps the bytes. A line of plain memory (no fault reads or writes its cells)
// stays in place: the memory's own bytes are the newest ones the core sees, and only the
// older bytes that the cache may still need are kept aside, in the line's level 2 slot: the
// memory's bytes once the line differs from memory (written, or written behind the cache by
// another master), and a level 1 line's older level 2 bytes when both differ (in shadow_). A
// line of faulty memory is held in its slot instead, moved by the memory's fetch_line and
// store_line, which apply the faults. The cache holds no line in place while it is off, so
// that the memory's bytes are then the memory's.
//
// After each access the bus's direct window shows the memory in place from the line on (for
// a run of writes, the lines whose older bytes are put aside in advance), or the line's slot;
// the lines a run of accesses crosses in the window are brought in afterwards, line by line
// in the order of the accesses and at each line's time, when the run is counted (settled),
// before anything else can look at the caches.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/device.h"
#include "core/timebase.h"

namespace vb {

// A bus access's bytes (1, 2, 4 or 8 of them) in or out of a line.
inline void copy_access(void *To, const void *From, unsigned Width)
{
	switch (Width) {
	case 1: std::memcpy(To, From, 1); break;
	case 2: std::memcpy(To, From, 2); break;
	case 4: std::memcpy(To, From, 4); break;
	default: std::memcpy(To, From, 8); break;
	}
}

// Memory behind the data cache, reached a whole line at a time at bus addresses.
class LineMemory {
public:
	virtual ~LineMemory() = default;
	// The host bytes of the line at LineAddr and the lines after it, Run bytes in all, when no
	// fault reads or writes their cells: the cache then holds those lines in place. Null
	// when the line's memory has faults.
	virtual u8 *place(u64 LineAddr, u64 &Run) = 0;
	virtual void fetch_line(u64 Addr, u8 *Line) = 0;
	virtual void store_line(u64 Addr, const u8 *Line) = 0;
};

class DataCache final : public WindowOwner {
public:
	static constexpr u32 kLineLog2 = 6;
	static constexpr u64 kLineBytes = 1ULL << kLineLog2;
	static constexpr u32 kL1Sets = 256;
	static constexpr u32 kL1Ways = 2;
	static constexpr u32 kL2Sets = 1024;
	static constexpr u32 kL2Ways = 16;

	explicit DataCache(Board &Owner);

	// The core's accesses to cacheable memory M while the cache is on. *Line, if given, becomes
	// the bus's direct window after the access (none, size 0, for an access across two lines);
	// its owner is the cache.
	u64 read(LineMemory &M, u64 Addr, unsigned Width, Window *Line);
	void write(LineMemory &M, u64 Addr, unsigned Width, u64 Value, Window *Line);

	// DC CISW (Clean) and DC ISW: the operand carries level, set and way.
	void by_set_way(u64 Operand, bool Clean);
	// DC CIVAC.
	void clean_invalidate(u64 Addr);
	// The cache went off: no line stays in place.
	void turned_off();
	// The lines of M held in place whose addresses Leaves gives true for are held in their
	// slots from now on (their memory is about to get faults there).
	void leave_place(LineMemory &M, const std::function<bool(u64 LineAddr)> &Leaves);

	// Another bus master writes Byte into M at Addr while the cache is on. True when the cache
	// took it (the line is held in place: the byte goes to the memory's bytes kept aside);
	// false when the memory itself is to be written.
	bool write_behind(LineMemory &M, u64 Addr, u8 Byte);
	// A bus master's byte for the core's own memory while the cache is on.
	void hold(u64 Addr, u8 Byte);
	// The cache went off: every held byte reaches the core's memory.
	void release_all();

	// Back door.
	bool cached(u64 Addr); // some level holds the line
	bool dirty(u64 Addr);  // some level holds it dirty
	// The byte at Addr as the core would read it if the caches hold its line (else false),
	// changing nothing: no line brought in, no replacement order touched.
	bool peek(u64 Addr, u8 &Byte);
	// The memory's bytes of the line at LineAddr when the cache keeps them aside, else null
	// (the memory's own bytes are the memory's).
	const u8 *memory_aside(u64 LineAddr);
	size_t held_lines() const { return held_.size(); }

	// The window's runs of accesses (WindowOwner).
	void settled(const StreamRun &Run) override;
	void closed() override;

private:
	static constexpr u32 kNone = ~0U;
	static constexpr u32 kPlanLines = 256; // a write window's lines, each in a level 1 set of its own

	// One set of a level, the tags first so that a lookup reads one host cache line. Tags
	// are the line address bits above the set number, kNone for an empty way.
	template <u32 Ways> struct alignas(64) Set {
		u32 tag[Ways];
		u64 order;     // ways from most to least recently used, four bits each
		u32 valid = 0; // ways holding a line
		u32 dirty = 0; // ways holding bytes newer than the level below
		u32 above = 0;    // level 2: ways whose line level 1 holds too
		u32 placed = 0;   // level 2: ways whose line is held in place
		u32 aside = 0;    // level 2: lines in place whose memory bytes are in the slot
		u32 shadowed = 0; // level 1: dirty lines in place whose level 2 bytes are in shadow_
		Set();
		u32 find(u32 Tag) const;
		u32 victim() const; // an empty way, else the least recently used one
		void touch(u32 Way);
	};
	// A level's sets; a line is numbered Set * Ways + Way.
	template <u32 Sets, u32 Ways> struct Level {
		static constexpr u32 kSetShift = kLineLog2 + __builtin_ctz(Sets);
		static constexpr u32 kWayShift = 32 - __builtin_ctz(Ways); // way number in a set/way operand
		std::vector<Set<Ways>> sets{Sets};
		static u32 set_of(u64 LineAddr) { return static_cast<u32>(LineAddr >> kLineLog2) & (Sets - 1); }
		static u32 tag_of(u64 LineAddr) { return static_cast<u32>(LineAddr >> kSetShift); }
		static u32 line(u32 Set, u32 Way) { return Set * Ways + Way; }
		u64 address(u32 Line) const
		{
			const u32 Set = Line / Ways;
			return (static_cast<u64>(sets[Set].tag[Line % Ways]) << kSetShift) | (static_cast<u64>(Set) << kLineLog2);
		}
		bool is_dirty(u32 Line) const { return ((sets[Line / Ways].dirty >> (Line % Ways)) & 1) != 0; }
		// The line holding LineAddr, or kNone.
		u32 find(u64 LineAddr) const
		{
			const u32 Set = set_of(LineAddr);
			const u32 Way = sets[Set].find(tag_of(LineAddr));
			return Way == kNone ? kNone : line(Set, Way);
		}
	};
	struct Held {
		std::array<u8, kLineBytes> bytes{};
		u64 mask = 0;      // which bytes are held
		u32 ways_done = 0; // level 2 ways of its set invalidated since
	};
	// Where a line's memory is: M, and the host bytes of the line in place (null: none) with
	// the plain run they start (LineMemory::place).
	struct Source {
		LineMemory *memory;
		u8 *place;
		u64 run = 0;
	};
	// The newest bytes of the line at LineAddr, brought into both levels and, for a write,
	// made dirty at level 1; whether level 1 holds it dirty. Older is the line's bytes before
	// the write, put aside in advance (a write window's), or null: they are where the line is.
	struct LineRef {
		u8 *bytes;
		bool dirty;
	};
	LineRef line(const Source &From, u64 LineAddr, bool ForWrite, const u8 *Older = nullptr);
	void bring_in(const Source &From, u64 LineAddr, bool Write, const u8 *Older);
	// The lines a run crossed, in order (Timed: each at the time of its first access).
	template <bool Timed> void bring_in_run(const StreamRun &Run);

	// Way by way, so that a sweep filling consecutive sets walks consecutive host bytes.
	u8 *slot(u32 L2Line)
	{
		const size_t Index = static_cast<size_t>(L2Line % kL2Ways) * kL2Sets + L2Line / kL2Ways;
		return data_.get() + Index * kLineBytes;
	}
	u8 *shadow(u32 L1Line) { return shadow_.data() + static_cast<size_t>(L1Line) * kLineBytes; }
	static bool has(u32 Mask, u32 Way) { return ((Mask >> Way) & 1) != 0; }
	// The bytes in place of a level 2 line held in place.
	u8 *place_of(u32 L2Line);
	u32 fill_l1(const Source &From, u64 LineAddr, u32 SetNo);
	u32 fill_l2(const Source &From, u64 LineAddr, u32 SetNo);
	// The level 2 line holding LineAddr, brought in if need be (a level 1 miss asks it).
	u32 l2_line(const Source &From, u64 LineAddr);
	// Level 1 line L1Line of level 2 line L2Line (in place at Place, or null) becomes dirty;
	// Older as for line().
	void make_dirty(u32 L1Line, u32 L2Line, const u8 *Place, const u8 *Older);
	void drop_l1(u32 Line, bool Clean);
	void drop_l2(u32 Line, bool Clean);
	// A victim's eviction: cleaned, and written back when dirty.
	void evict_l1(u32 Line);
	void evict_l2(u32 Line);
	// A line in place (its bytes at At) is held in its slot from now on.
	void unplace(u32 L2Line, u8 *At);
	void release(u64 LineAddr, const Held &H);
	// Ends the cache's own direct window, so that its lines can change: the runs it saw are
	// brought in first.
	void end_window();
	// The direct window after an access Offset bytes into the line at LineAddr.
	Window window_after(const Source &From, u64 LineAddr, u64 Offset, const LineRef &L, bool Write);
	Source source(LineMemory &M, u64 LineAddr)
	{
		Source From{&M, nullptr};
		From.place = M.place(LineAddr, From.run);
		return From;
	}

	Board &board_;
	Level<kL1Sets, kL1Ways> l1_;
	Level<kL2Sets, kL2Ways> l2_;
	std::unique_ptr<u8[]> data_;   // each level 2 line's slot (filled before it is read)
	std::vector<LineMemory *> mem_; // each level 2 line's memory, for the lines held in their slots
	std::vector<u32> below_;        // each level 1 line's level 2 line
	std::vector<u8> shadow_;        // a dirty level 1 line's level 2 bytes
	std::map<u64, Held> held_;
	u32 slotted_ = 0; // valid level 2 lines held in their slots

	// The cache's own direct window, while it is open: its memory and first line (in place,
	// or null: one line in its slot), and for a write window each line's bytes as they were
	// when it opened (the first line's are in the slot already).
	bool window_open_ = false;
	Source window_from_{};
	u64 window_base_ = 0;
	bool window_writes_ = false;
	std::vector<u8> older_; // kPlanLines lines
	u64 write_run_end_ = kNever; // where the last write window ended, and how many lines it had
	u64 write_run_lines_ = 0;
};

} // namespace vb
