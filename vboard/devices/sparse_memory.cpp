#include "sparse_memory.h"

#include <sys/mman.h>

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

SparseMemory::~SparseMemory()
{
	for (u8 *Chunk : owned_) {
		munmap(Chunk, kChunkBytes);
	}
}

// The chunk's pages come zeroed from the host, all at once and writable: touched one by one,
// a page first read (the data cache puts a line's bytes aside before its first write) and
// then written would take two faults, and a zeroed allocation would zero it twice.
u8 *SparseMemory::allocate(u64 Chunk)
{
	void *Bytes = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
	if (Bytes == MAP_FAILED) {
		throw std::bad_alloc();
	}
	owned_.push_back(static_cast<u8 *>(Bytes));
	chunks_[Chunk] = owned_.back();
	return chunks_[Chunk];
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
