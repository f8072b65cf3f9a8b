// The few facts about AArch64 instruction words and exception syndromes that the image
// engine needs: which instructions use the floating-point and SIMD registers, which are
// barriers, exception returns or branches to themselves, and the syndrome of each exception
// the engine delivers.
#pragma once

#include <optional>

#include "hal_cpu.h"

namespace vb::a64 {

// Data processing on scalar floating point and SIMD (bits 27..25 = 111), and the loads and
// stores of the floating-point and SIMD registers (bit 27 = 1, bit 25 = 0, V = bit 26 = 1).
// MRS and MSR of FPCR and FPSR trap as well.
constexpr bool uses_fp(u32 Insn)
{
	return (Insn & 0x0E000000U) == 0x0E000000U || (Insn & 0x0E000000U) == 0x0C000000U ||
	       (Insn & 0xFFDFFFC0U) == 0xD51B4400U;
}

// DSB, DMB and ISB with the option the firmware uses; other options are none of the board's.
constexpr std::optional<Barrier> barrier(u32 Insn)
{
	switch (Insn) {
	case 0xD5033F9FU: return Barrier::DSB_SY;
	case 0xD5033FDFU: return Barrier::ISB;
	case 0xD5033BBFU: return Barrier::DMB_ISH;
	default: return std::nullopt;
	}
}

constexpr bool is_barrier_class(u32 Insn) { return (Insn & 0xFFFFF01FU) == 0xD503301FU; }
constexpr bool is_eret(u32 Insn) { return Insn == 0xD69F03E0U; }
constexpr bool is_branch_to_self(u32 Insn) { return Insn == 0x14000000U; }

// An instruction whose effect the compiler cannot compute ahead on a path that does not need
// it: a branch, a call, an exception or system instruction (bits 28..26 = 101), or a store
// (a load or store, bits 27 and 25 = 1 and 0, with bit 22 clear and not a literal load).
constexpr bool has_effect(u32 Insn)
{
	const bool LoadStore = (Insn & 0x0A000000U) == 0x08000000U;
	const bool Literal = (Insn & 0x3B000000U) == 0x18000000U;
	return (Insn & 0x1C000000U) == 0x14000000U || (LoadStore && !Literal && (Insn & 0x00400000U) == 0);
}

// A comparison (CMP, CMN, TST, CCMP, CCMN) or a branch within the function (B, B.cond, CBZ,
// CBNZ, TBZ, TBNZ): the code of a decision, which the compiler may take ahead on a path where
// it knows the outcome, and then leave out there.
constexpr bool is_decision(u32 Insn)
{
	return (Insn & 0xFF000010U) == 0x54000000U || (Insn & 0x7C000000U) == 0x34000000U || (Insn & 0xFC000000U) == 0x14000000U ||
	       (Insn & 0x3F80001FU) == 0x3100001FU || (Insn & 0x3F20001FU) == 0x2B00001FU || (Insn & 0x3FE0001FU) == 0x2B20001FU ||
	       (Insn & 0x7F80001FU) == 0x7200001FU || (Insn & 0x7F20001FU) == 0x6A00001FU || (Insn & 0x3FE00410U) == 0x3A400000U;
}

// Where a conditional branch at Pc goes when taken: B.cond, CBZ and CBNZ (imm19), TBZ and
// TBNZ (imm14); nothing for any other instruction.
constexpr std::optional<u64> conditional_target(u32 Insn, u64 Pc)
{
	const auto Offset = [&](unsigned Bits) {
		const u64 Field = (Insn >> 5) & ((1ULL << Bits) - 1);
		const u64 Sign = 1ULL << (Bits - 1);
		return ((Field ^ Sign) - Sign) * 4;
	};
	if ((Insn & 0xFF000010U) == 0x54000000U || (Insn & 0x7E000000U) == 0x34000000U) {
		return Pc + Offset(19);
	}
	if ((Insn & 0x7E000000U) == 0x36000000U) {
		return Pc + Offset(14);
	}
	return std::nullopt;
}

// Exception syndromes (ESR_ELx): the class in bits 31..26, IL (a 32-bit instruction) bit 25.
constexpr u64 kIl = 1ULL << 25;
constexpr u64 syndrome(u32 Class, u32 Iss = 0) { return (static_cast<u64>(Class) << 26) | kIl | Iss; }
constexpr u32 kClassUnknown = 0x00;   // an undefined instruction
constexpr u32 kClassFpTrapped = 0x07; // floating point or SIMD while CPTR_EL3.TFP is set
constexpr u32 kClassSvc = 0x15;
constexpr u32 kClassHvc = 0x16;
constexpr u32 kClassSmc = 0x17;
constexpr u32 kClassBrk = 0x3C;
// A trapped floating-point instruction from AArch64 reports the condition "always" as valid.
constexpr u32 kFpTrapIss = 0x01E00000U;
// The immediate of SVC, HVC and SMC (bits 20..5) and of BRK.
constexpr u32 imm16(u32 Insn) { return (Insn >> 5) & 0xFFFFU; }

// PSTATE and SPSR: the exception level and stack pointer in bits 3..0, the masks in 9..6.
constexpr u64 kModeMask = 0xF;
constexpr u64 kModeEl1h = 0x5;
constexpr u64 kModeEl1t = 0x4;
constexpr u64 kModeEl3h = 0xD;
constexpr u64 kModeEl3t = 0xC;
constexpr u64 kDaifMask = 0x3C0;
constexpr u64 kCurrentEl3 = 0xC; // CurrentEL at EL3

} // namespace vb::a64
