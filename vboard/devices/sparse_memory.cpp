#include "sparse_memory.h"

#include <cstring>
#include <new>

namespace vb {

SparseMemory::SparseMemory(Board &Owner, const Place &At)
	: Device(Owner, At), chunks_(static_cast<u8 **>(std::calloc((At.size + kChunkBytes - 1) / kChunkBytes, sizeof(u8 *))))
{
	if (chunks_ == nullptr) {
		throw std::bad_alloc();
	}
	has_window_ = true;
	access_ticks_ = kMemoryAccessTicks;
}

u8 *SparseMemory::allocate(u64 Chunk)
{
	owned_.push_back(std::make_unique<u8[]>(kChunkBytes)); // value-initialised: zeros
	chunks_[Chunk] = owned_.back().get();
	return chunks_[Chunk];
}

// An access across two chunks, byte by byte.
u64 SparseMemory::load_across(u64 Offset, unsigned Width)
{
	u64 Value = 0;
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
	const u64 First = Offset - Offset % kChunkBytes;
	Out = Window{base() + First, kChunkBytes, bytes(First), true};
	return true;
}

} // namespace vb
