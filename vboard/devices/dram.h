// A DRAM region: sparse memory (only the 64 KiB chunks that are touched are held) behind the
// core's data cache, with the faults a memory test exists to find, set from the back door
// (dram_faults.h lists them; docs/scenarios.md says how each acts).
//
// Faults belong to the memory array and the paths to it, so they act where the array is
// reached: on accesses with the data cache off, on the cache's line fills and write-backs,
// and on other bus masters' writes. With the cache on, a word the core has just written is
// read back from the cache and no fault shows until the line has been to memory and back.
//
// Untouched memory reads 0. Chunks that no fault touches are reached through the bus's direct
// window while the data cache is off, and the cache holds their lines in place while it is on,
// unless the faulty path reads or changes their cells behind the accesses to them (a victim,
// a decoder's target, an aggressor whose state a victim shows); every change of the faults
// drops the window, and the lines of the chunks that change so leave their place first. The
// rest takes the faulty path (dram_array.cpp), word by word.
#pragma once

#include <string>
#include <vector>

#include "core/cache.h"
#include "dram_faults.h"
#include "sparse_memory.h"

namespace vb {

class Dram : public SparseMemory, public LineMemory {
public:
	Dram(Board &Owner, const Place &At);

	u64 read(u64 Offset, unsigned Width) override;
	// What a read would return, without what reading does to faulty cells (a read disturb's
	// flip, an intermittent fault's draw, which then shows as not active): for a debugger,
	// whose reads must leave the board as it was.
	u64 peek(u64 Offset, unsigned Width);
	void write(u64 Offset, unsigned Width, u64 Value) override;
	bool window(u64 Offset, Window &Out) override;
	u8 *place(u64 LineAddr, u64 &Run) override;
	void fetch_line(u64 Addr, u8 *Line) override;
	void store_line(u64 Addr, const u8 *Line) override;

	// Back door: faults, at bus addresses of this region (words 4-byte aligned). Each throws
	// std::invalid_argument for an address outside the region, a bad bit or a fault that
	// contradicts one already there, and then leaves the faults as they were.
	void stick_bits(u64 Addr, u32 Mask, bool One) { stick_bits(Addr, Addr, Mask, One); }
	void stick_bits(u64 First, u64 Last, u32 Mask, bool One); // every word from First to Last
	void kill_word(u64 Addr) { stick_bits(Addr, 0xFFFFFFFFU, false); }
	void alias_word(u64 Addr, u64 Target);
	void short_address_lines(u32 BitA, u32 BitB);
	void couple(u64 Aggressor, u64 Victim, u32 Mask);
	// Any change to the faults, through DramFaultSet's add functions.
	template <class Edit> void change_faults(Edit &&E)
	{
		DramFaultSet Changed = faults_;
		E(Changed);
		set_faults(std::move(Changed));
	}
	void set_faults(DramFaultSet Faults);
	const DramFaultSet &faults() const { return faults_; }
	void clear_faults() { set_faults(DramFaultSet(base(), size())); }
	bool has_faults() const { return any_fault_; }
	// What the memory array holds from Addr on, Len bytes, behind the data cache (bytes()
	// shows the lines that the cache holds in place as the core sees them).
	std::vector<u8> memory(u64 Addr, size_t Len);

private:
	bool clean_chunk(u64 Offset) const { return !all_faulty_ && !faulty_[Offset / kChunkBytes]; }
	bool plain_chunk(u64 Offset) const { return clean_chunk(Offset) && !behind_[Offset / kChunkBytes]; }
	u64 read_faulty(u64 Offset, unsigned Width, bool Peek = false);
	void write_faulty(u64 Offset, unsigned Width, u64 Value);

	// The faulty path (dram_array.cpp): one word access at its offset, as it reaches the array.
	// Lanes: the bytes a write puts on the bus, bit n for byte n; Data holds 0 in the others.
	// Peek: the cells' values without what reading does to them.
	u32 read_word(u64 Word, bool Peek = false);
	void write_word(u64 Word, u32 Data, u32 Lanes);
	// The cells the word at Word reaches, at most kMaxCells (the decoder's faults); none: floats.
	static constexpr size_t kMaxCells = 9;
	struct Cells {
		u64 at[kMaxCells];
		size_t count;
		Wired wired;
	};
	void route(u64 Word, Cells &Out) const;
	u32 read_cell(u64 Cell);
	void write_cell(u64 Cell, u32 Data, u32 Mask);
	// What the cell holds: its stored bits, with decay, stuck bits and (With state) the state
	// couplings that force it.
	u32 hold(u64 Cell, bool WithState = true);
	// Whether some fault acts on accesses to Cell itself.
	bool marked(u64 Cell) const { return faulty_[Cell / kChunkBytes]; }
	void flip(u64 Cell, u32 Bits) { store(Cell, 4, load(Cell, 4) ^ Bits); }
	void force(u64 Cell, u32 Bits, bool One);

	DramFaultSet faults_;
	std::vector<bool> faulty_; // per chunk: holds a cell some fault acts on
	std::vector<bool> behind_; // per chunk: holds a cell the faulty path reads or changes behind its accesses
	bool all_faulty_ = false;  // a fault acts on every access of the region
	bool any_fault_ = false;
};

} // namespace vb
