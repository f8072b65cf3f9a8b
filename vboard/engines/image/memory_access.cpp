#include "engines/image/memory_access.h"

#include "engines/image/instruction_fields.h"

namespace vb::a64 {

namespace {

// The index register of a register-offset access, extended as its option says.
u64 extended(u64 Value, u32 Option)
{
	switch (Option) {
	case 0b010: return Value & 0xFFFFFFFFULL;                                 // UXTW
	case 0b110: return static_cast<u64>(static_cast<s64>(static_cast<s32>(Value))); // SXTW
	default: return Value;                                                     // LSL (UXTX), SXTX
	}
}

MemoryAccess access(u64 Addr, u64 Bytes, bool Load) { return MemoryAccess{Addr, Bytes, Load, !Load}; }

constexpr u32 kDcZva = 0xD50B7420U; // dc zva, x0
constexpr u64 kZvaBytes = 64;       // the block it zeroes (DCZID_EL0)

// Load/store exclusive, acquire/release (bits 29..24 = 001000).
MemoryAccess exclusive(u32 Insn, u64 Base)
{
	const u32 Size = bits(Insn, 30, 2);
	const bool Load = bits(Insn, 22, 1) != 0;
	const bool Pair = bits(Insn, 21, 1) != 0 && bits(Insn, 23, 1) == 0;
	if (bits(Insn, 21, 1) != 0 && bits(Insn, 23, 1) != 0) {
		return MemoryAccess{Base, 1ULL << Size, true, true}; // compare and swap
	}
	return access(Base, (1ULL << Size) * (Pair ? 2 : 1), Load);
}

// Load register (literal): PC-relative, loads only.
std::optional<MemoryAccess> literal(u32 Insn, u64 Pc)
{
	const u32 Opc = bits(Insn, 30, 2);
	const bool Vector = bits(Insn, 26, 1) != 0;
	const u64 Addr = Pc + static_cast<u64>(sign_extend(bits(Insn, 5, 19), 19) * 4);
	if (!Vector && Opc == 3) {
		return std::nullopt; // PRFM
	}
	const u64 Bytes = Vector ? 4ULL << Opc : Opc == 1 ? 8 : 4;
	return access(Addr, Bytes, true);
}

// Load/store pair: offset, pre-indexed and post-indexed.
MemoryAccess pair(u32 Insn, u64 Base)
{
	const u32 Opc = bits(Insn, 30, 2);
	const bool Vector = bits(Insn, 26, 1) != 0;
	const u32 Scale = Vector ? 2 + Opc : (Opc == 2 ? 3 : 2);
	const bool Post = bits(Insn, 23, 2) == 1;
	const s64 Offset = sign_extend(bits(Insn, 15, 7), 7) * (1LL << Scale);
	return access(Post ? Base : Base + static_cast<u64>(Offset), 2ULL << Scale, bits(Insn, 22, 1) != 0);
}

// Load/store register: unsigned offset, 9-bit offsets (unscaled, pre, post, unprivileged),
// register offset, and the atomic operations.
std::optional<MemoryAccess> single(u32 Insn, const std::function<u64(unsigned)> &Reg, u64 Base)
{
	const u32 Size = bits(Insn, 30, 2);
	const bool Vector = bits(Insn, 26, 1) != 0;
	const u32 Opc = bits(Insn, 22, 2);
	const u32 Scale = Vector && Size == 0 && (Opc & 2) != 0 ? 4 : Size;
	if (!Vector && Size == 3 && Opc == 2) {
		return std::nullopt; // PRFM, PRFUM
	}
	const bool Load = Vector ? (Opc & 1) != 0 : Opc != 0;
	u64 Addr = Base;
	if (bits(Insn, 24, 1) != 0) { // unsigned offset
		Addr = Base + (static_cast<u64>(bits(Insn, 10, 12)) << Scale);
	} else if (bits(Insn, 21, 1) == 0) { // 9-bit offset
		const u32 Mode = bits(Insn, 10, 2);
		if (Mode != 1) { // all but post-indexed add the offset first
			Addr = Base + static_cast<u64>(sign_extend(bits(Insn, 12, 9), 9));
		}
	} else if (bits(Insn, 10, 2) == 2) { // register offset
		const u32 M = bits(Insn, 16, 5); // 31: the zero register
		const u64 Index = extended(M == 31 ? 0 : Reg(M), bits(Insn, 13, 3));
		Addr = Base + (bits(Insn, 12, 1) != 0 ? Index << Scale : Index);
	} else if (bits(Insn, 10, 2) == 0) { // atomic memory operation: read and write
		return MemoryAccess{Base, 1ULL << Size, true, true};
	} else {
		return std::nullopt; // pointer authentication: not of this core
	}
	return access(Addr, 1ULL << Scale, Load);
}

// Advanced SIMD load/store of multiple structures or of a single one, with or without
// post-index.
std::optional<MemoryAccess> structures(u32 Insn, u64 Base)
{
	const bool Load = bits(Insn, 22, 1) != 0;
	const u32 Opcode = bits(Insn, 12, 4);
	if (bits(Insn, 24, 1) == 0) { // multiple structures: whole registers
		static constexpr u8 kRegisters[16] = {4, 0, 4, 0, 3, 0, 3, 1, 2, 0, 2, 0, 0, 0, 0, 0};
		const u64 Count = kRegisters[Opcode];
		if (Count == 0) {
			return std::nullopt;
		}
		return access(Base, Count * (bits(Insn, 30, 1) != 0 ? 16 : 8), Load);
	}
	// A single structure: one element of each of 1 to 4 registers.
	const u32 Scale = bits(Insn, 14, 2);
	const u64 Elements = ((bits(Insn, 13, 1) << 1) | bits(Insn, 21, 1)) + 1;
	u64 Bytes = 1ULL << Scale;
	if (Scale == 2 && bits(Insn, 10, 1) != 0) {
		Bytes = 8;
	} else if (Scale == 3) {
		Bytes = 1ULL << bits(Insn, 10, 2); // load and replicate
	}
	return access(Base, Elements * Bytes, Load);
}

} // namespace

std::optional<MemoryAccess> memory_access(u32 Insn, u64 Pc, const std::function<u64(unsigned)> &Reg)
{
	if ((Insn & ~0x1FU) == kDcZva) { // a write of the whole block; register 31 is the zero register
		const u32 T = bits(Insn, 0, 5);
		return access((T == 31 ? 0 : Reg(T)) & ~(kZvaBytes - 1), kZvaBytes, false);
	}
	if ((Insn & 0x0A000000U) != 0x08000000U) {
		return std::nullopt; // not of the load and store class
	}
	const auto Base = [&] { return Reg(bits(Insn, 5, 5)); };
	if ((Insn & 0x3F000000U) == 0x08000000U) {
		return exclusive(Insn, Base());
	}
	if ((Insn & 0x3B000000U) == 0x18000000U) {
		return literal(Insn, Pc);
	}
	if ((Insn & 0x38000000U) == 0x28000000U) {
		return pair(Insn, Base());
	}
	if ((Insn & 0x38000000U) == 0x38000000U) {
		return single(Insn, Reg, Base());
	}
	if ((Insn & 0xBE000000U) == 0x0C000000U) {
		return structures(Insn, Base());
	}
	return std::nullopt;
}

} // namespace vb::a64
