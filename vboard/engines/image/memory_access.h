// The memory an AArch64 instruction of the load and store class, or DC ZVA, will access,
// worked out from its encoding and the registers before it runs: what watchpoints are checked
// against, so that the core halts at the instruction that makes the access, before it makes it.
#pragma once

#include <functional>
#include <optional>

#include "hal_types.h"

namespace vb::a64 {

struct MemoryAccess {
	u64 addr;
	u64 bytes; // every byte from addr, for a pair or several registers together
	bool read;
	bool write;
};

// Reg(N) gives x0 to x30 for N below 31 and the stack pointer for 31 (a base register
// numbered 31 is the stack pointer). Nothing for an instruction that accesses no memory
// (prefetches among them).
std::optional<MemoryAccess> memory_access(u32 Insn, u64 Pc, const std::function<u64(unsigned)> &Reg);

} // namespace vb::a64
