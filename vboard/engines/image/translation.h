// The memory map as the image's own translation tables give it, read when the image turns its
// MMU on: a 4 KB granule walk from TTBR0_EL3 over the input address range that TCR_EL3.T0SZ
// gives, each block's type from its MAIR_EL3 attribute. The engine has no MMU of its own, so
// it needs the tables to be an identity map, and says where they are not or where they set
// what it does not model: a block or page that is read-only or has its access flag clear.
// Normal memory that is not write-back cacheable is listed for the caller to judge.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "memory_map.h"

namespace vb {

struct TableWalk {
	std::vector<MemRange> ranges;   // ascending, adjacent ranges of one type merged
	std::vector<MemRange> uncached; // the normal memory among them that is not write-back
	std::string problem;            // empty, or what keeps the engine from following the tables
};

// Read64 gives the 8 bytes at a physical address (a descriptor).
TableWalk walk_tables(const std::function<u64(u64)> &Read64, u64 Ttbr0, u64 Tcr, u64 Mair);

// The entry that decides Addr's translation: its level (0 to 3, the invalid entry or block
// the walk ends at, 0 for an address past the input range), whether it maps Addr, and
// whether the address may hold code (no execute-never on the way). A fault's status code
// names the level.
struct TableEntry {
	u32 level = 0;
	bool valid = false;
	bool executable = false;
};
TableEntry table_entry(const std::function<u64(u64)> &Read64, u64 Ttbr0, u64 Tcr, u64 Addr);

// The type of each address under a walk; before the MMU is on, everything is device memory.
class AddressMap {
public:
	void set(std::vector<MemRange> Ranges) { ranges_ = std::move(Ranges); last_ = 0; }
	MemType type_of(u64 Addr) const;
	// Whether [First, Last] lies in one range, and of which type.
	bool uniform(u64 First, u64 Last, MemType &Type) const;
	// Whether any of [First, Last] is of that type.
	bool holds(u64 First, u64 Last, MemType Type) const;

private:
	std::vector<MemRange> ranges_ = {{0, ~0ULL, MemType::Device}};
	mutable size_t last_ = 0;
};

} // namespace vb
