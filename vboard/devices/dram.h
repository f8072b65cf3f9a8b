// A DRAM region: sparse memory (only the 64 KiB chunks that are touched are held) behind the
// core's data cache, with the faults a memory test exists to find, set from the back door.
//
// Faults belong to the memory array, so they act where the array is reached: on accesses
// with the data cache off, on the cache's line fills and write-backs, and on other bus
// masters' writes. With the cache on, a word the core has just written is read back from
// the cache and no fault shows until the line has been to memory and back.
//
// - A stuck bit: the bits of Mask read as 1 (One) or 0 in one word or in every word of a
//   range. A dead word is a word whose 32 bits all read 0.
// - An aliased word: the word at Addr selects the cells of the word at Target, as shorted
//   address lines do to it; Target itself is unaffected.
// - Two shorted address lines: both carry the AND of the two levels, so every address with
//   exactly one of the two bits set selects the cells with neither set. Bits 0 and 1 select
//   bytes within a word and are no address lines here.
// - A coupling fault: every write to the word at Aggressor inverts the Mask bits of the
//   word at Victim (both name cells).
//
// Untouched memory reads 0. Chunks without faults are reached through the bus's direct
// window while the data cache is off, and the cache holds their lines in place while it is
// on; every change of the faults drops the window, and the chunks that get faults (each
// chunk whose cells some fault reads or writes) have the cache's lines leave their place.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/cache.h"
#include "sparse_memory.h"

namespace vb {

class Dram : public SparseMemory, public LineMemory {
public:
	Dram(Board &Owner, const Place &At);

	u64 read(u64 Offset, unsigned Width) override;
	void write(u64 Offset, unsigned Width, u64 Value) override;
	bool window(u64 Offset, Window &Out) override;
	u8 *place(u64 LineAddr, u64 &Run) override;
	void fetch_line(u64 Addr, u8 *Line) override;
	void store_line(u64 Addr, const u8 *Line) override;

	// Back door: faults, at bus addresses of this region (words 4-byte aligned). Each throws
	// std::invalid_argument for an address outside the region or a bad bit.
	void stick_bits(u64 Addr, u32 Mask, bool One);
	void stick_bits(u64 First, u64 Last, u32 Mask, bool One); // every word from First to Last
	void kill_word(u64 Addr);
	void alias_word(u64 Addr, u64 Target);
	void short_address_lines(u32 BitA, u32 BitB);
	void couple(u64 Aggressor, u64 Victim, u32 Mask);
	void clear_faults();
	bool has_faults() const { return any_fault_; }
	// What the memory array holds from Addr on, Len bytes, behind the data cache (bytes()
	// shows the lines that the cache holds in place as the core sees them).
	std::vector<u8> memory(u64 Addr, size_t Len);

private:
	struct Stuck {
		u64 first; // offsets of the first and last word
		u64 last;
		u32 mask;
		bool one;
	};
	struct Coupling {
		u64 victim;
		u32 mask;
	};

	u64 offset_of(u64 Addr, const char *What) const;
	void mark(u64 First, u64 Last);
	bool clean_chunk(u64 Offset) const { return !all_faulty_ && !faulty_[Offset / kChunkBytes]; }
	// The word whose cells the word at Offset selects.
	u64 cell(u64 Word) const;
	u32 load(u64 Cell);
	u64 read_faulty(u64 Offset, unsigned Width);
	void write_faulty(u64 Offset, unsigned Width, u64 Value);
	void store_cells(u64 Cell, unsigned From, unsigned Count, u64 Bytes, u64 &Last);
	// A write reached Cell: the coupled words flip their bits.
	void disturb(u64 Cell);

	std::vector<bool> faulty_; // per chunk
	bool all_faulty_ = false;
	bool any_fault_ = false;
	std::vector<Stuck> stuck_;
	std::unordered_map<u64, u64> alias_;
	std::vector<u64> shorts_; // each pair of shorted lines as a mask of the two
	std::unordered_multimap<u64, Coupling> coupling_;
};

} // namespace vb
