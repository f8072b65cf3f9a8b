// The fields of an A64 instruction word, for the decoders of its loads, stores and stack
// pointer writes.
#pragma once

#include "hal_types.h"

namespace vb::a64 {

// Count bits of an instruction word from bit Low.
constexpr u32 bits(u32 Insn, unsigned Low, unsigned Count) { return (Insn >> Low) & ((1U << Count) - 1U); }

// A field of Bits bits, sign-extended.
constexpr s64 sign_extend(u64 Value, unsigned Bits)
{
	const u64 Sign = 1ULL << (Bits - 1);
	return static_cast<s64>((Value ^ Sign) - Sign);
}

} // namespace vb::a64
