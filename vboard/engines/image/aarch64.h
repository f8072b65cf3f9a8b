// The few facts about AArch64 instruction words, PSTATE and exception syndromes that the image
// engine needs: which instructions use the floating-point and SIMD registers, which are
// barriers, hints, exception returns or branches to themselves, the syndrome of each exception
// the engine delivers, and where an exception return goes.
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
constexpr u32 kWfi = 0xD503207FU;
constexpr u32 kWfe = 0xD503205FU;
constexpr u32 kSev = 0xD503209FU;
constexpr u32 kSevl = 0xD50320BFU;
constexpr bool is_hvc(u32 Insn) { return (Insn & 0xFFE0001FU) == 0xD4000002U; }

// A branch to itself: B, or a conditional one (B.cond, CBZ, CBNZ, TBZ, TBNZ) whose condition
// then holds for good, since nothing runs between two of its turns.
struct SelfBranch {
	enum Kind : u8 { Always, Flags, Zero, NonZero, BitZero, BitOne } kind;
	u8 cond = 0;   // Flags: the condition of B.cond
	u8 reg = 0;    // the register tested (31: the zero register)
	bool wide = false; // CBZ and CBNZ: on the X register
	u8 bit = 0;    // TBZ and TBNZ
};
constexpr std::optional<SelfBranch> self_branch(u32 Insn)
{
	const u8 Rt = static_cast<u8>(Insn & 31);
	if (Insn == 0x14000000U) {
		return SelfBranch{SelfBranch::Always};
	}
	if ((Insn & 0xFFFFFFF0U) == 0x54000000U) {
		return SelfBranch{SelfBranch::Flags, static_cast<u8>(Insn & 15)};
	}
	if ((Insn & 0x7EFFFFE0U) == 0x34000000U) {
		const bool NonZero = ((Insn >> 24) & 1) != 0;
		return SelfBranch{NonZero ? SelfBranch::NonZero : SelfBranch::Zero, 0, Rt, (Insn >> 31) != 0};
	}
	if ((Insn & 0x7E07FFE0U) == 0x36000000U) {
		const bool One = ((Insn >> 24) & 1) != 0;
		return SelfBranch{One ? SelfBranch::BitOne : SelfBranch::BitZero, 0, Rt, false,
				  static_cast<u8>(((Insn >> 26) & 0x20) | ((Insn >> 19) & 0x1F))};
	}
	return std::nullopt;
}

// Whether condition Cond (bits 3..0 of B.cond) holds under the flags Nzcv (bits 31..28).
constexpr bool condition_holds(u32 Cond, u64 Nzcv)
{
	const bool N = ((Nzcv >> 31) & 1) != 0, Z = ((Nzcv >> 30) & 1) != 0, C = ((Nzcv >> 29) & 1) != 0, V = ((Nzcv >> 28) & 1) != 0;
	bool Holds = true;
	switch (Cond >> 1) {
	case 0: Holds = Z; break;          // EQ, NE
	case 1: Holds = C; break;          // CS, CC
	case 2: Holds = N; break;          // MI, PL
	case 3: Holds = V; break;          // VS, VC
	case 4: Holds = C && !Z; break;    // HI, LS
	case 5: Holds = N == V; break;     // GE, LT
	case 6: Holds = N == V && !Z; break; // GT, LE
	default: return true;              // AL, NV
	}
	return (Cond & 1) != 0 ? !Holds : Holds;
}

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
constexpr u32 class_of(u64 Esr) { return static_cast<u32>(Esr >> 26) & 0x3F; }
constexpr u32 kClassUnknown = 0x00;          // an undefined instruction
constexpr u32 kClassFpTrapped = 0x07;        // floating point or SIMD while CPTR_EL3.TFP is set
constexpr u32 kClassIllegalState = 0x0E;     // an instruction with PSTATE.IL set
constexpr u32 kClassSvc = 0x15;
constexpr u32 kClassHvc = 0x16;
constexpr u32 kClassSmc = 0x17;
constexpr u32 kClassInstructionAbort = 0x21; // taken without a change of exception level
constexpr u32 kClassPcAlignment = 0x22;
constexpr u32 kClassDataAbort = 0x25;        // taken without a change of exception level
constexpr u32 kClassSpAlignment = 0x26;
constexpr u32 kClassBrk = 0x3C;
// A trapped floating-point instruction from AArch64 reports the condition "always" as valid.
constexpr u32 kFpTrapIss = 0x01E00000U;
// Instruction fault status codes: a translation or permission fault at a level, and a
// synchronous external abort (nothing answers the fetch).
constexpr u32 translation_fault(u32 Level) { return 0x04 | Level; }
constexpr u32 permission_fault(u32 Level) { return 0x0C | Level; }
constexpr u32 kExternalAbort = 0x10;
// A data abort's alignment fault, and whether a write caused it (WnR); the instruction
// syndrome is not given (ISV clear).
constexpr u32 kAlignmentFault = 0x21;
constexpr u32 kWriteNotRead = 1U << 6;
// The immediate of SVC, HVC and SMC (bits 20..5) and of BRK.
constexpr u32 imm16(u32 Insn) { return (Insn >> 5) & 0xFFFFU; }

// PSTATE and SPSR: the exception level and stack pointer in bits 3..0 (M[4] = 1: AArch32),
// the masks in 9..6, IL bit 20, the flags in 31..28.
constexpr u64 kModeMask = 0xF;
constexpr u64 kAarch32 = 1ULL << 4;
constexpr u64 kModeEl3h = 0xD;
constexpr u64 kModeEl3t = 0xC;
constexpr u64 kSpSelect = 0x1; // in the mode: SP_ELx, not SP_EL0
constexpr u64 kDaifMask = 0x3C0;
constexpr u64 kNzcvMask = 0xF0000000;
constexpr u64 kPstateIl = 1ULL << 20;
constexpr u64 kCurrentEl3 = 0xC; // CurrentEL at EL3

// Where an ERET at EL3 goes, by SPSR_EL3, SCR_EL3 (NS bit 0, RW bit 10) and HCR_EL2 (TGE bit
// 27, RW bit 31): back to EL3, to a lower level, or nowhere legal (an illegal return: the core
// stays at EL3 with PSTATE.IL set). The core has EL2 in the non-secure state only, and every
// exception level in both execution states: with SCR_EL3.RW set the level below EL3 is
// AArch64 (EL1's state is then HCR_EL2.RW's where EL2 is), and EL0 may be AArch32 under an
// AArch64 EL1, never AArch64 under an AArch32 one.
enum class Return : u8 { El3, Lower, Illegal };
constexpr Return return_target(u64 Spsr, u64 Scr, u64 Hcr)
{
	const bool NonSecure = (Scr & 1) != 0;
	const bool El2Aarch64 = ((Scr >> 10) & 1) != 0;
	const bool El1Aarch64 = El2Aarch64 && (!NonSecure || ((Hcr >> 31) & 1) != 0);
	const bool El1Reachable = !NonSecure || ((Hcr >> 27) & 1) == 0; // HCR_EL2.TGE sends EL1 to EL2
	const auto Legal = [](bool Ok) { return Ok ? Return::Lower : Return::Illegal; };
	const u64 M = Spsr & kModeMask;
	if ((Spsr & kAarch32) != 0) {
		switch (M) {
		case 0x0: return Return::Lower; // User: EL0, under either state of EL1
		case 0x1:                       // FIQ, IRQ, Supervisor, Abort, Undefined, System: EL1
		case 0x2:
		case 0x3:
		case 0x7:
		case 0xB:
		case 0xF: return Legal(!El1Aarch64 && El1Reachable);
		case 0xA: return Legal(NonSecure && !El2Aarch64); // Hyp: EL2
		default: return Return::Illegal;                   // Monitor (EL3 is AArch64), reserved modes
		}
	}
	switch (M) {
	case kModeEl3h:
	case kModeEl3t: return Return::El3;
	case 0x9:
	case 0x8: return Legal(NonSecure && El2Aarch64);
	case 0x5:
	case 0x4: return Legal(El1Aarch64 && El1Reachable);
	case 0x0: return Legal(El1Reachable ? El1Aarch64 : El2Aarch64);
	default: return Return::Illegal; // a reserved mode
	}
}

} // namespace vb::a64
