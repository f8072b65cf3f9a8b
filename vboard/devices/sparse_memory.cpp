#include "sparse_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace vb {

SparseMemory::SparseMemory(Board &Owner, const Place &At)
	: Device(Owner, At), chunks_(static_cast<u8 **>(std::calloc((At.size + kChunkBytes - 1) / kChunkBytes, sizeof(u8 *))))
{
	area_bytes_ = (At.size + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
	void *Area = mmap(nullptr, area_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (chunks_ == nullptr || Area == MAP_FAILED) {
		throw std::bad_alloc();
	}
	area_ = static_cast<u8 *>(Area);

	has_window_ = true;
	access_ticks_ = kMemoryAccessTicks;
}

SparseMemory::~SparseMemory() { munmap(area_, area_bytes_); }

u8 *SparseMemory::allocate(u64 Chunk)
{
	++resident_chunks_;
	chunks_[Chunk] = area_ + Chunk * kChunkBytes;
	// The chunk's pages at once, writable: touched one by one, a page first read (the data
	// cache puts a line's bytes aside before its first write) and then written would take
	// two faults. A host without it faults the pages in as they are touched.
	(void)madvise(chunks_[Chunk], kChunkBytes, MADV_POPULATE_WRITE);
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
