#include "engines/image/alignment.h"

#include "engines/image/instruction_fields.h"
#include "engines/image/memory_access.h"

namespace vb::a64 {

namespace {

constexpr u64 ror(u64 Value, unsigned Shift, unsigned Size)
{
	const u64 Mask = Size == 64 ? ~0ULL : (1ULL << Size) - 1;
	Value &= Mask;
	return Shift == 0 ? Value : ((Value >> Shift) | (Value << (Size - Shift))) & Mask;
}

// The immediate of a logical instruction (N, immr, imms), or nothing for a reserved one.
std::optional<u64> bitmask(u32 N, u32 Immr, u32 Imms, bool Wide)
{
	const u32 Combined = N << 6 | (~Imms & 0x3F);
	unsigned Len = 6;
	while (Len > 0 && (Combined & (1U << Len)) == 0) {
		--Len;
	}
	if (Len == 0 || (!Wide && N != 0)) {
		return std::nullopt;
	}
	const unsigned Size = 1U << Len;
	const u32 S = Imms & (Size - 1), R = Immr & (Size - 1);
	if (S == Size - 1) {
		return std::nullopt;
	}
	u64 Element = ror((1ULL << (S + 1)) - 1, R, Size);
	for (unsigned Width = Size; Width < 64; Width *= 2) {
		Element |= Element << Width;
	}
	return Wide ? Element : Element & 0xFFFFFFFFULL;
}

// The register operand of an extended-register add or subtract: extended as option says, shifted.
u64 extend(u64 Value, u32 Option, u32 Shift)
{
	const u32 Bytes = 1U << (Option & 3);
	const bool Signed = (Option & 4) != 0;
	if (Bytes < 8) {
		const u64 Mask = (1ULL << (8 * Bytes)) - 1;
		Value &= Mask;
		if (Signed && ((Value >> (8 * Bytes - 1)) & 1) != 0) {
			Value |= ~Mask;
		}
	}
	return Value << Shift;
}

} // namespace

std::optional<SpWrite> sp_write(u32 Insn, const std::function<u64(unsigned)> &Reg)
{
	const bool Wide = bits(Insn, 31, 1) != 0;
	const u32 Rd = bits(Insn, 0, 5), Rn = bits(Insn, 5, 5);
	const auto Result = [&](u64 Value) { return SpWrite{true, Wide ? Value : Value & 0xFFFFFFFFULL}; };
	const bool Sub = bits(Insn, 30, 1) != 0;
	if ((Insn & 0x3F800000U) == 0x11000000U && Rd == 31) { // ADD, SUB (immediate)
		const u64 Imm = static_cast<u64>(bits(Insn, 10, 12)) << (bits(Insn, 22, 1) * 12);
		if (Rn == 31 && Imm % 16 == 0) {
			return std::nullopt;
		}
		return Result(Sub ? Reg(Rn) - Imm : Reg(Rn) + Imm);
	}
	if ((Insn & 0x3FE00000U) == 0x0B200000U && Rd == 31) { // ADD, SUB (extended register)
		const u32 Rm = bits(Insn, 16, 5);
		const u64 Operand = extend(Rm == 31 ? 0 : Reg(Rm), bits(Insn, 13, 3), bits(Insn, 10, 3));
		return Result(Sub ? Reg(Rn) - Operand : Reg(Rn) + Operand);
	}
	if ((Insn & 0x1F800000U) == 0x12000000U && bits(Insn, 29, 2) != 3 && Rd == 31) { // AND, ORR, EOR (immediate)
		const auto Imm = bitmask(bits(Insn, 22, 1), bits(Insn, 16, 6), bits(Insn, 10, 6), Wide);
		if (!Imm) {
			return std::nullopt; // a reserved encoding: undefined
		}
		const u64 Value = Rn == 31 ? 0 : Reg(Rn); // the zero register
		const u32 Opc = bits(Insn, 29, 2);
		return Result(Opc == 0 ? Value & *Imm : Opc == 1 ? Value | *Imm : Value ^ *Imm);
	}
	if (Rn == 31 && (Insn & 0x3B200400U) == 0x38000400U) { // a single register, pre- or post-indexed
		const s64 Offset = sign_extend(bits(Insn, 12, 9), 9);
		return Offset % 16 == 0 ? std::nullopt : std::optional{SpWrite{true, Reg(31) + static_cast<u64>(Offset)}};
	}
	if (Rn == 31 && (Insn & 0x3A800000U) == 0x28800000U) { // a pair, pre- or post-indexed
		const u32 Opc = bits(Insn, 30, 2);
		const u32 Scale = bits(Insn, 26, 1) != 0 ? 2 + Opc : (Opc == 2 ? 3 : 2);
		const s64 Offset = sign_extend(bits(Insn, 15, 7), 7) * (1LL << Scale);
		return Offset % 16 == 0 ? std::nullopt : std::optional{SpWrite{true, Reg(31) + static_cast<u64>(Offset)}};
	}
	if (Rn == 31 && (Insn & 0xBE800000U) == 0x0C800000U) { // structures, post-indexed
		return SpWrite{false, 0};
	}
	if ((Insn & 0xFFFFF0FFU) == 0xD50040BFU || (Insn & 0xFFFFFFE0U) == 0xD5184200U) { // MSR SPSel, #imm and SPSel, Xt
		return SpWrite{false, 0};
	}
	return std::nullopt;
}

bool sp_based(u32 Insn)
{
	const bool Literal = (Insn & 0x3B000000U) == 0x18000000U;
	return bits(Insn, 5, 5) == 31 && !Literal && memory_access(Insn, 0, [](unsigned) { return u64{0}; }).has_value();
}

u64 alignment_unit(u32 Insn)
{
	const auto Access = memory_access(Insn, 0, [](unsigned) { return u64{0}; });
	if (!Access) {
		return 1;
	}
	if ((Insn & 0x38000000U) == 0x28000000U) {
		return Access->bytes / 2; // a pair: each register's size
	}
	if ((Insn & 0xBE000000U) == 0x0C000000U) {
		// Structures: the element size, bits 11..10 (several structures) or by the opcode (one).
		if (bits(Insn, 24, 1) == 0) {
			return 1ULL << bits(Insn, 10, 2);
		}
		const u32 Scale = bits(Insn, 14, 2);
		if (Scale == 3) {
			return 1ULL << bits(Insn, 10, 2);
		}
		return Scale == 2 && bits(Insn, 10, 1) != 0 ? 8 : 1ULL << Scale;
	}
	if (is_ordered(Insn) && bits(Insn, 21, 1) != 0 && bits(Insn, 23, 1) == 0) {
		return Access->bytes / 2; // an exclusive pair
	}
	return Access->bytes;
}

} // namespace vb::a64
