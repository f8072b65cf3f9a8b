// Plain memory (DRAM, on-chip memory) that holds only what has been touched, in 64 KiB
// chunks, and lets the bus reach each chunk directly.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/device.h"

namespace vb {

class SparseMemory : public Device {
public:
	static constexpr u64 kChunkBytes = 64 * 1024;

	SparseMemory(Board &Owner, const Place &At);
	~SparseMemory() override;

	u64 read(u64 Offset, unsigned Width) override { return load(Offset, Width); }
	void write(u64 Offset, unsigned Width, u64 Value) override { store(Offset, Width, Value); }
	bool window(u64 Offset, Window &Out) override;

	// The Width bytes at Offset (1 to 8, little-endian), as read and write take them.
	u64 load(u64 Offset, unsigned Width)
	{
		u64 Value = 0;
		if (Offset % kChunkBytes + Width > kChunkBytes) {
			return load_across(Offset, Width);
		}
		const u8 *At = bytes(Offset);
		switch (Width) {
		case 4: std::memcpy(&Value, At, 4); break;
		case 8: std::memcpy(&Value, At, 8); break;
		default:
			for (unsigned i = 0; i < Width; ++i) {
				Value |= static_cast<u64>(At[i]) << (8 * i);
			}
			break;
		}
		return Value;
	}
	void store(u64 Offset, unsigned Width, u64 Value)
	{
		if (Offset % kChunkBytes + Width > kChunkBytes) {
			store_across(Offset, Width, Value);
			return;
		}
		u8 *At = bytes(Offset);
		switch (Width) {
		case 4: std::memcpy(At, &Value, 4); break;
		case 8: std::memcpy(At, &Value, 8); break;
		default:
			for (unsigned i = 0; i < Width; ++i) {
				At[i] = static_cast<u8>(Value >> (8 * i));
			}
			break;
		}
	}

	// Back door: the bytes at Offset, allocating their chunk (zero-filled) on first use.
	u8 *bytes(u64 Offset)
	{
		u8 *Chunk = chunks_[Offset / kChunkBytes];
		return (Chunk != nullptr ? Chunk : allocate(Offset / kChunkBytes)) + Offset % kChunkBytes;
	}
	// Bytes the host holds for this memory.
	u64 resident_bytes() const { return owned_.size() * kChunkBytes; }
	// Whether the chunk holding Offset has been touched.
	bool resident(u64 Offset) const { return chunks_[Offset / kChunkBytes] != nullptr; }

private:
	u8 *allocate(u64 Chunk);
	u64 load_across(u64 Offset, unsigned Width);
	void store_across(u64 Offset, unsigned Width, u64 Value);

	struct Free {
		void operator()(void *P) const { std::free(P); }
	};
	// By chunk number, null until touched. Zeroed by calloc, so that the pages of a table
	// that a run hardly touches (a few MiB for the whole address map) cost no memory or time.
	std::unique_ptr<u8 *[], Free> chunks_;
	std::vector<u8 *> owned_; // the chunks allocated
};

} // namespace vb
