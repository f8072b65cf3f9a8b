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
// The host keeps one copy of each line's newest bytes, in its level 2 slot; a level 1 line
// that is dirty keeps the older level 2 bytes aside, for an invalidation that discards it.
// After each access the line is the bus's direct window (writable once it is dirty at
// level 1). Lines change only inside the calls below, which drop the window.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/device.h"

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
	virtual void fetch_line(u64 Addr, u8 *Line) = 0;
	virtual void store_line(u64 Addr, const u8 *Line) = 0;
};

class DataCache {
public:
	static constexpr u32 kLineLog2 = 6;
	static constexpr u64 kLineBytes = 1ULL << kLineLog2;
	static constexpr u32 kL1Sets = 256;
	static constexpr u32 kL1Ways = 2;
	static constexpr u32 kL2Sets = 1024;
	static constexpr u32 kL2Ways = 16;

	explicit DataCache(Board &Owner);

	// The core's accesses to cacheable memory M while the cache is on. *Line, if given, becomes
	// the line accessed as the bus's direct window (none, size 0, for an access across two).
	u64 read(LineMemory &M, u64 Addr, unsigned Width, Window *Line);
	void write(LineMemory &M, u64 Addr, unsigned Width, u64 Value, Window *Line);

	// The line at LineAddr (line-aligned) for an access inside it, brought into both levels
	// and, for a write, made dirty at level 1: the steps read and write take for such an
	// access. Its bytes, and whether level 1 holds it dirty.
	struct LineRef {
		u8 *bytes;
		bool dirty;
	};
	LineRef line(LineMemory &M, u64 LineAddr, bool ForWrite);

	// DC CISW (Clean) and DC ISW: the operand carries level, set and way.
	void by_set_way(u64 Operand, bool Clean);
	// DC CIVAC.
	void clean_invalidate(u64 Addr);

	// A bus master's byte for the core's own memory while the cache is on.
	void hold(u64 Addr, u8 Byte);
	// The cache went off: every held byte reaches the core's memory.
	void release_all();

	// Back door.
	bool cached(u64 Addr) const; // some level holds the line
	bool dirty(u64 Addr) const;  // some level holds it dirty
	size_t held_lines() const { return held_.size(); }

private:
	static constexpr u32 kNone = ~0U;

	// One set of a level, the tags first so that a lookup reads one host cache line. Tags
	// are the line address bits above the set number, kNone for an empty way.
	template <u32 Ways> struct alignas(64) Set {
		u32 tag[Ways];
		u64 order;     // ways from most to least recently used, four bits each
		u32 valid = 0; // ways holding a line
		u32 dirty = 0; // ways holding bytes newer than the level below
		u32 above = 0; // level 2: ways whose line level 1 holds too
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

	// Way by way, so that a sweep filling consecutive sets walks consecutive host bytes.
	u8 *slot(u32 L2Line)
	{
		const size_t Index = static_cast<size_t>(L2Line % kL2Ways) * kL2Sets + L2Line / kL2Ways;
		return data_.get() + Index * kLineBytes;
	}
	// Misses, kept out of the hits' way: the way of the set that now holds the line.
	u32 fill_l1(LineMemory &M, u64 LineAddr, u32 SetNo);
	u32 fill_l2(LineMemory &M, u64 LineAddr, u32 SetNo);
	// The level 2 line holding LineAddr, brought in if need be (a level 1 miss asks it).
	u32 l2_line(LineMemory &M, u64 LineAddr);
	void drop_l1(u32 Line, bool Clean);
	void drop_l2(u32 Line, bool Clean);
	void release(u64 LineAddr, const Held &H);

	Board &board_;
	Level<kL1Sets, kL1Ways> l1_;
	Level<kL2Sets, kL2Ways> l2_;
	std::unique_ptr<u8[]> data_; // the bytes of each level 2 line (a slot is filled before it is read)
	std::vector<LineMemory *> mem_; // each level 2 line's memory
	std::vector<u32> below_;  // each level 1 line's level 2 line
	std::vector<u8> shadow_;  // a dirty level 1 line's level 2 bytes
	std::map<u64, Held> held_;
};

} // namespace vb
