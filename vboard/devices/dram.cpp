#include "dram.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/board.h"
#include "core/text.h"

namespace vb {

Dram::Dram(Board &Owner, const Place &At)
	: SparseMemory(Owner, At), faults_(At.base, At.size), faulty_((At.size + kChunkBytes - 1) / kChunkBytes),
	  behind_(faulty_.size())
{
	cacheable_ = this;
}

void Dram::stick_bits(u64 First, u64 Last, u32 Mask, bool One)
{
	change_faults([&](DramFaultSet &F) { F.add_stuck(First, Last, Mask, One); });
}

void Dram::alias_word(u64 Addr, u64 Target)
{
	change_faults([&](DramFaultSet &F) { F.add_alias({Addr}, Target); });
}

void Dram::short_address_lines(u32 BitA, u32 BitB)
{
	change_faults([&](DramFaultSet &F) { F.add_address_short(BitA, BitB, Wired::And); });
}

void Dram::couple(u64 Aggressor, u64 Victim, u32 Mask)
{
	change_faults([&](DramFaultSet &F) { F.add_coupling(Aggressor, Victim, Mask); });
}

// Marks the chunks of every cell whose own accesses a fault changes: the cells with faults of
// their own, the addresses the decoder sends elsewhere, the aggressors whose writes act and
// the neighbours whose writes a victim watches. A victim that is only flipped or set is not
// marked: what it holds is plain memory. But the data cache holds no line in place where the
// faulty path reads or changes cells behind the accesses to them: there the victims, the
// decoder's targets and the aggressors whose state a victim shows are put apart (behind_).
void Dram::set_faults(DramFaultSet Faults)
{
	if (Faults.base != base() || Faults.size != size()) {
		throw std::invalid_argument("faults of another region than " + name());
	}
	std::vector<bool> Faulty(faulty_.size()), Behind(faulty_.size());
	const auto range = [&Faulty](u64 First, u64 Last) {
		for (u64 Chunk = First / kChunkBytes; Chunk <= Last / kChunkBytes; ++Chunk) {
			Faulty[Chunk] = true;
		}
	};
	const auto mark = [&Faulty](u64 Word) { Faulty[Word / kChunkBytes] = true; };
	const auto behind = [&Behind](u64 Word) { Behind[Word / kChunkBytes] = true; };
	for (const StuckBits &S : Faults.stuck) {
		range(S.first, S.last);
	}
	for (const TransitionFault &T : Faults.transitions) {
		range(T.first, T.last);
	}
	for (const Retention &R : Faults.retention) {
		mark(R.word);
	}
	for (const ReadDisturb &R : Faults.read_disturbs) {
		mark(R.word);
		behind(R.victim);
	}
	for (const Intermittent &I : Faults.intermittents) {
		mark(I.word);
	}
	for (const Coupling &C : Faults.couplings) {
		mark(C.kind == CouplingKind::State ? C.victim : C.aggressor);
		behind(C.kind == CouplingKind::State ? C.aggressor : C.victim);
	}
	for (const Neighbourhood &N : Faults.neighbourhoods) {
		u64 Around[4];
		Faults.neighbours(N.victim, Around);
		for (const u64 W : Around) {
			mark(W);
		}
		behind(N.victim);
	}
	for (const DecoderFault &D : Faults.decoder) {
		mark(D.word);
		for (const u64 Cell : D.cells) {
			behind(Cell);
		}
	}
	// The cache's lines leave the chunks that are no longer plain while their place is theirs.
	const bool Wide = Faults.region_wide();
	board_.core().dcache().leave_place(*this, [&](u64 LineAddr) {
		const u64 Chunk = (LineAddr - base()) / kChunkBytes;
		return Wide || Faulty[Chunk] || Behind[Chunk];
	});
	faults_ = std::move(Faults);
	faulty_ = std::move(Faulty);
	behind_ = std::move(Behind);
	all_faulty_ = Wide;
	any_fault_ = !faults_.empty();
	board_.close_window();
}

// Word by word: each word of the access reads the cells it selects.
u64 Dram::read_faulty(u64 Offset, unsigned Width, bool Peek)
{
	u64 Value = 0;
	for (unsigned Done = 0; Done < Width;) {
		const u64 At = Offset + Done;
		const unsigned From = static_cast<unsigned>(At & 3);
		const unsigned Count = std::min(4 - From, Width - Done);
		const u64 Got = read_word(At - From, Peek) >> (8 * From);
		Value |= (Count == 4 ? Got : Got & ((1ULL << (8 * Count)) - 1)) << (8 * Done);
		Done += Count;
	}
	return Value;
}

// Word by word, each word's bytes on their lanes.
void Dram::write_faulty(u64 Offset, unsigned Width, u64 Value)
{
	for (unsigned Done = 0; Done < Width;) {
		const u64 At = Offset + Done;
		const unsigned From = static_cast<unsigned>(At & 3);
		const unsigned Count = std::min(4 - From, Width - Done);
		const u64 Bytes = Value >> (8 * Done);
		const u32 Data = static_cast<u32>((Count == 4 ? Bytes : Bytes & ((1ULL << (8 * Count)) - 1)) << (8 * From));
		write_word(At - From, Data, ((1U << Count) - 1) << From);
		Done += Count;
	}
}

u64 Dram::read(u64 Offset, unsigned Width)
{
	return clean_chunk(Offset) && clean_chunk(Offset + Width - 1) ? SparseMemory::load(Offset, Width)
									 : read_faulty(Offset, Width);
}

u64 Dram::peek(u64 Offset, unsigned Width)
{
	return clean_chunk(Offset) && clean_chunk(Offset + Width - 1) ? SparseMemory::load(Offset, Width)
									 : read_faulty(Offset, Width, true);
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
	if (!plain_chunk(Offset)) {
		return nullptr;
	}
	Run = kChunkBytes - Offset % kChunkBytes;
	return bytes(Offset);
}

std::vector<u8> Dram::memory(u64 Addr, size_t Len)
{
	if (Addr < base() || Addr - base() > size() || Len > size() - (Addr - base())) {
		throw std::invalid_argument("memory at " + hex(Addr) + ": outside " + name());
	}
	std::vector<u8> Bytes(Len);
	for (size_t i = 0; i < Len; ++i) {
		const u64 At = Addr + i;
		const u64 LineAddr = At & ~(DataCache::kLineBytes - 1);
		const u8 *Aside = board_.core().dcache().memory_aside(LineAddr);
		const u64 Offset = At - base();
		Bytes[i] = Aside != nullptr ? Aside[At - LineAddr] : resident(Offset) ? *bytes(Offset) : 0; // untouched reads 0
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
		const u32 Word = read_word(Offset + i);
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
		write_word(Offset + i, Word, 0xF);
	}
}

} // namespace vb
