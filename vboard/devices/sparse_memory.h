// Plain memory (DRAM, on-chip memory) that holds only what has been touched, in 64 KiB
// chunks, and lets the bus reach each chunk directly.
#pragma once

#include <memory>
#include <vector>

#include "core/device.h"

namespace vb {

class SparseMemory : public Device {
public:
	static constexpr u64 kChunkBytes = 64 * 1024;

	SparseMemory(Board &Owner, std::string Name, u64 Base, u64 Size);

	u64 read(u64 Offset, unsigned Width) override;
	void write(u64 Offset, unsigned Width, u64 Value) override;
	bool window(u64 Offset, Window &Out) override;

	// Back door: the bytes at Offset, allocating their chunk (zero-filled) on first use.
	u8 *bytes(u64 Offset)
	{
		u8 *Chunk = chunks_[Offset / kChunkBytes].get();
		return (Chunk != nullptr ? Chunk : allocate(Offset / kChunkBytes)) + Offset % kChunkBytes;
	}
	// Bytes the host holds for this memory.
	u64 resident_bytes() const { return resident_ * kChunkBytes; }
	// Whether the chunk holding Offset has been touched.
	bool resident(u64 Offset) const { return chunks_[Offset / kChunkBytes] != nullptr; }

private:
	u8 *allocate(u64 Chunk);

	std::vector<std::unique_ptr<u8[]>> chunks_; // by chunk number, null until touched
	u64 resident_ = 0;
};

} // namespace vb
