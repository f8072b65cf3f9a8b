#include "dram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/board.h"
#include "core/text.h"

namespace vb {

Dram::Dram(Board &Owner, const Place &At)
	: SparseMemory(Owner, At), faulty_((At.size + kChunkBytes - 1) / kChunkBytes)
{
	cacheable_ = this;
}

u64 Dram::offset_of(u64 Addr, const char *What) const
{
	if (Addr < base() || Addr - base() >= size() || (Addr & 3) != 0) {
		throw std::invalid_argument(std::string(What) + " " + hex(Addr) + " is no word of " + name());
	}
	return Addr - base();
}

void Dram::mark(u64 First, u64 Last)
{
	// The cache's lines leave the chunks while they are still plain.
	board_.core().dcache().faults_in(*this, base() + First - First % kChunkBytes,
					 base() + Last - Last % kChunkBytes + kChunkBytes - 1);
	for (u64 Chunk = First / kChunkBytes; Chunk <= Last / kChunkBytes; ++Chunk) {
		faulty_[Chunk] = true;
	}
	any_fault_ = true;
	board_.close_window();
}

void Dram::stick_bits(u64 Addr, u32 Mask, bool One) { stick_bits(Addr, Addr, Mask, One); }

void Dram::stick_bits(u64 First, u64 Last, u32 Mask, bool One)
{
	const u64 From = offset_of(First, "stuck bits at");
	const u64 To = offset_of(Last, "stuck bits up to");
	if (To < From) {
		throw std::invalid_argument("stuck bits: " + hex(Last) + " lies below " + hex(First));
	}
	stuck_.push_back(Stuck{From, To, Mask, One});
	mark(From, To);
}

void Dram::kill_word(u64 Addr) { stick_bits(Addr, 0xFFFFFFFFU, false); }

void Dram::alias_word(u64 Addr, u64 Target)
{
	const u64 From = offset_of(Addr, "aliased word");
	const u64 To = offset_of(Target, "alias target");
	alias_[From] = To;
	mark(From, From);
	mark(To, To); // its cells take the aliased word's writes
}

void Dram::short_address_lines(u32 BitA, u32 BitB)
{
	if (BitA == BitB || BitA < 2 || BitB < 2 || BitA > 63 || BitB > 63) {
		throw std::invalid_argument("shorted address lines " + std::to_string(BitA) + " and " +
					    std::to_string(BitB) + ": two different address bits from 2 to 63");
	}
	board_.core().dcache().faults_in(*this, base(), base() + size() - 1);
	shorts_.push_back((1ULL << BitA) | (1ULL << BitB));
	all_faulty_ = true;
	any_fault_ = true;
	board_.close_window();
}

void Dram::couple(u64 Aggressor, u64 Victim, u32 Mask)
{
	const u64 From = offset_of(Aggressor, "coupling aggressor");
	const u64 To = offset_of(Victim, "coupling victim");
	coupling_.emplace(From, Coupling{To, Mask});
	mark(From, From);
	mark(To, To); // its cells change behind the accesses to them
}

void Dram::clear_faults()
{
	faulty_.assign(faulty_.size(), false);
	all_faulty_ = false;
	any_fault_ = false;
	stuck_.clear();
	alias_.clear();
	shorts_.clear();
	coupling_.clear();
	board_.close_window();
}

u64 Dram::cell(u64 Word) const
{
	if (!alias_.empty()) {
		const auto It = alias_.find(Word);
		if (It != alias_.end()) {
			return It->second;
		}
	}
	for (const u64 Lines : shorts_) { // both lines carry the AND of their levels
		Word = (Word & Lines) == Lines ? Word : Word & ~Lines;
	}
	return Word;
}

u32 Dram::load(u64 Cell)
{
	u32 Value = static_cast<u32>(SparseMemory::load(Cell, 4));
	for (const Stuck &S : stuck_) {
		if (Cell >= S.first && Cell <= S.last) {
			Value = S.one ? (Value | S.mask) : (Value & ~S.mask);
		}
	}
	return Value;
}

// Word by word: each word of the access reads the cells it selects.
u64 Dram::read_faulty(u64 Offset, unsigned Width)
{
	u64 Value = 0;
	for (unsigned Done = 0; Done < Width;) {
		const u64 At = Offset + Done;
		const unsigned From = static_cast<unsigned>(At & 3);
		const unsigned Count = std::min(4 - From, Width - Done);
		const u64 Cells = load(cell(At - From)) >> (8 * From);
		Value |= (Count == 4 ? Cells : Cells & ((1ULL << (8 * Count)) - 1)) << (8 * Done);
		Done += Count;
	}
	return Value;
}

// Word by word, each word's bytes into the cells it selects.
void Dram::write_faulty(u64 Offset, unsigned Width, u64 Value)
{
	u64 Last = kNever;
	for (unsigned Done = 0; Done < Width;) {
		const u64 At = Offset + Done;
		const unsigned From = static_cast<unsigned>(At & 3);
		const unsigned Count = std::min(4 - From, Width - Done);
		const u64 Bytes = Value >> (8 * Done);
		store_cells(cell(At - From), From, Count, Count == 4 ? Bytes & 0xFFFFFFFFULL : Bytes & ((1ULL << (8 * Count)) - 1), Last);
		Done += Count;
	}
}

// Count bytes from byte From of the word Cell. A write disturbs the words coupled to a cell
// once, as its first byte lands (the words of one access that select one cell, once).
void Dram::store_cells(u64 Cell, unsigned From, unsigned Count, u64 Bytes, u64 &Last)
{
	if (coupling_.empty()) {
		SparseMemory::store(Cell + From, Count, Bytes);
		return;
	}
	SparseMemory::store(Cell + From, 1, Bytes & 0xFF);
	if (Cell != Last) {
		Last = Cell;
		disturb(Cell);
	}
	if (Count > 1) {
		SparseMemory::store(Cell + From + 1, Count - 1, Bytes >> 8);
	}
}

void Dram::disturb(u64 Cell)
{
	const auto [First, End] = coupling_.equal_range(Cell);
	for (auto It = First; It != End; ++It) {
		const u64 Victim = It->second.victim;
		SparseMemory::store(Victim, 4, SparseMemory::load(Victim, 4) ^ It->second.mask);
	}
}

u64 Dram::read(u64 Offset, unsigned Width)
{
	return clean_chunk(Offset) && clean_chunk(Offset + Width - 1) ? SparseMemory::load(Offset, Width)
									 : read_faulty(Offset, Width);
}

void Dram::write(u64 Offset, unsigned Width, u64 Value)
{
	if (clean_chunk(Offset) && clean_chunk(Offset + Width - 1)) {
		SparseMemory::store(Offset, Width, Value);
	} else {
		write_faulty(Offset, Width, Value);
	}
}

bool Dram::window(u64 Offset, Window &Out) { return clean_chunk(Offset) && SparseMemory::window(Offset, Out); }

u8 *Dram::place(u64 LineAddr, u64 &Run)
{
	const u64 Offset = LineAddr - base();
	if (!clean_chunk(Offset)) {
		return nullptr;
	}
	Run = kChunkBytes - Offset % kChunkBytes;
	return bytes(Offset);
}

std::vector<u8> Dram::memory(u64 Addr, size_t Len)
{
	std::vector<u8> Bytes(Len);
	for (size_t i = 0; i < Len; ++i) {
		const u64 At = Addr + i;
		const u64 LineAddr = At & ~(DataCache::kLineBytes - 1);
		const u8 *Aside = board_.core().dcache().memory_aside(LineAddr);
		Bytes[i] = Aside != nullptr ? Aside[At - LineAddr] : *bytes(offset_of(LineAddr, "memory at") + (At - LineAddr));
	}
	return Bytes;
}

void Dram::fetch_line(u64 Addr, u8 *Line)
{
	const u64 Offset = Addr - base();
	if (clean_chunk(Offset)) {
		std::memcpy(Line, bytes(Offset), DataCache::kLineBytes);
		return;
	}
	for (u64 i = 0; i < DataCache::kLineBytes; i += 4) {
		const u32 Word = load(cell(Offset + i));
		std::memcpy(Line + i, &Word, 4);
	}
}

void Dram::store_line(u64 Addr, const u8 *Line)
{
	const u64 Offset = Addr - base();
	if (clean_chunk(Offset)) {
		std::memcpy(bytes(Offset), Line, DataCache::kLineBytes);
		return;
	}
	for (u64 i = 0; i < DataCache::kLineBytes; i += 4) { // one write per word
		u32 Word;
		std::memcpy(&Word, Line + i, 4);
		u64 Last = kNever;
		store_cells(cell(Offset + i), 0, 4, Word, Last);
	}
}

} // namespace vb
