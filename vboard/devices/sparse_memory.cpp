/*
 * Backs an address range with chunks allocated on first touch; a read or a window request counts
 * as a touch too.
 */
#include "sparse_memory.h"

#include <cstring>

namespace vb {

SparseMemory::SparseMemory(Board &Owner, std::string Name, u64 Base, u64 Size)
	: Device(Owner, std::move(Name), Base, Size), chunks_((Size + kChunkBytes - 1) / kChunkBytes)
{
	has_window_ = true;
	access_ticks_ = kMemoryAccessTicks;
}

u8 *SparseMemory::allocate(u64 Chunk)
{
	chunks_[Chunk] = std::make_unique<u8[]>(kChunkBytes); // value-initialised: zeros
	++resident_;
	return chunks_[Chunk].get();
}

// An access across two chunks, byte by byte.
u64 SparseMemory::load_across(u64 Offset, unsigned Width)
{
	u64 Value = 0;
	// Each byte looks up its own chunk, since neighbouring chunks are separate allocations.
	for (unsigned i = 0; i < Width; ++i) {
		Value |= static_cast<u64>(*bytes(Offset + i)) << (8 * i);
	}
	return Value;
}

void SparseMemory::store_across(u64 Offset, unsigned Width, u64 Value)
{
	for (unsigned i = 0; i < Width; ++i) {
		*bytes(Offset + i) = static_cast<u8>(Value >> (8 * i));
	}
}

bool SparseMemory::window(u64 Offset, Window &Out)
{
	// Rounds down to the chunk's start: offset 0x12345 gives 0x10000. The pointer handed out stays
	// valid while this object lives, as chunks are not replaced.
	const u64 First = Offset - Offset % kChunkBytes;
	Out = Window{base() + First, kChunkBytes, bytes(First), true};
	return true;
}

} // namespace vb
