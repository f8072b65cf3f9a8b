// The alignment rules of a Cortex-A72 at EL3 that the emulation library does not apply, as
// facts about instruction words: which instructions may leave the stack pointer off a multiple
// of 16 and what they write there, which accesses use the stack pointer as their base (checked
// while SCTLR_EL3.SA is set), the unit each access must be aligned to while SCTLR_EL3.A is set,
// and the load-acquire, store-release and exclusive accesses, which must be aligned whatever
// SCTLR_EL3 says.
#pragma once

#include <functional>
#include <optional>

#include "hal_types.h"

namespace vb::a64 {

// What an instruction writes to the stack pointer: known from the registers before it, or not
// (the stack pointer selection, a post-indexed structure load).
struct SpWrite {
	bool known;
	u64 value;
};
// Nothing for an instruction that keeps the stack pointer's alignment to 16 (it writes no
// stack pointer, or adds a multiple of 16 to it). Reg as for memory_access.
std::optional<SpWrite> sp_write(u32 Insn, const std::function<u64(unsigned)> &Reg);

// A load or store whose base register is the stack pointer (prefetches aside).
bool sp_based(u32 Insn);

// The load and store exclusive and load-acquire/store-release class.
constexpr bool is_ordered(u32 Insn) { return (Insn & 0x3F000000U) == 0x08000000U; }

// The bytes an access of the load and store class must be aligned to while SCTLR_EL3.A is set
// (each element's own size; 1 for an instruction that accesses no memory).
u64 alignment_unit(u32 Insn);

} // namespace vb::a64
