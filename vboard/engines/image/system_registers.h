// The system registers and operations of a Cortex-A72 (r0p3) at EL3, by their encoding
// (op0, op1, CRn, CRm, op2), and who answers each: the board's core model (the registers the
// host build's CPU seam has), the system counter, the engine (its own registers, plain
// storage, fixed identification values) or the emulation library. The core's registers the
// engine does not model stop the run with their name; an encoding the core does not have is
// an undefined instruction.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "engines/image/emulator.h"
#include "hal_cpu.h"

namespace vb {

enum class RegHome : u8 {
	Core,       // the board's core model (index: SysReg)
	Counter,    // CNTPCT_EL0: the system counter
	Virtual,    // CNTVCT_EL0: the system counter less CNTVOFF_EL2
	Shadow,     // a register of the engine's own (index: Shadow), reset to value
	Storage,    // plain storage, reset to value: what the core keeps there affects nothing modelled
	Affinity,   // VMPIDR_EL2: plain storage, reset to the board's MPIDR_EL1 (whichever core it is)
	Constant,   // reads value (identification registers)
	ResetBase,  // RVBAR_EL3: the reset vector base the APU block gives this core
	Library,    // the library keeps it (the stack pointer selection, SP_EL0, NZCV, FPCR, FPSR)
};

// The registers the engine keeps and acts on.
enum class Shadow : u8 {
	VBAR_EL3,
	CPTR_EL3,
	SCR_EL3,
	TTBR0_EL3,
	TCR_EL3,
	MAIR_EL3,
	ESR_EL3,
	FAR_EL3,
	ELR_EL3,
	SPSR_EL3,
	CNTFRQ_EL0,
	CNTKCTL_EL1,
	CNTVOFF_EL2,
	RMR_EL3,
	CPUACTLR_EL1,
	CPUECTLR_EL1,
	CNTHCTL_EL2,
	HCR_EL2,
	Count
};

struct SysRegDef {
	u8 op0, op1, crn, crm, op2;
	const char *name;
	RegHome home;
	u8 index;      // the SysReg or Shadow
	bool readable; // by MRS
	bool writable; // by MSR
	u64 value;     // Constant: what it reads; Shadow and Storage: its value at reset
};

// What a maintenance, TLB or address translation operation (SYS) does on the board.
enum class OpHome : u8 {
	Board,      // the board's core model carries it out (op)
	Charge,     // nothing the board models: one system operation of time
	El3Tlb,     // a TLB operation of EL3's translations: the engine reads the tables afresh
	ZeroBlock,  // DC ZVA
	Unmodelled, // the core has it; the engine does not model what it does: the run stops
};

struct SysOpDef {
	u8 op1, crn, crm, op2; // op0 is 1
	const char *name;
	OpHome home;
	CacheOp op; // Board, and El3Tlb when the board sees it too (TLBI ALLE3)
};

// Every register and operation the engine answers, in the order of the tables.
std::span<const SysRegDef> system_registers();
std::span<const SysOpDef> system_operations();
// The register an MRS or MSR names, or none (an undefined instruction). An encoding of the
// identification space that names no register reads as zero.
const SysRegDef *find_sysreg(const SysInsn &Insn);
// For an encoding find_sysreg does not answer: the kind of register it names on the core
// ("a performance monitor register"), which the engine does not model, or none.
const char *unmodelled_register(const SysInsn &Insn);
// The operation a SYS instruction names, or none.
const SysOpDef *find_sysop(const SysInsn &Insn);
// Whether the instruction word is MRS, MSR (register) or SYS, and as which SysInsn.
std::optional<SysInsn> decode_sys(u32 Insn, u64 Pc);
// The encoding as "S3_6_C1_C0_0", for the registers without a name of their own.
std::string encoding_name(const SysInsn &Insn);

inline constexpr u64 kCptrTfp = 1ULL << 10;  // CPTR_EL3: floating point and SIMD trap
inline constexpr u64 kSctlrMmu = 1ULL << 0;
inline constexpr u64 kSctlrAlign = 1ULL << 1;   // SCTLR_EL3: every unaligned access faults
inline constexpr u64 kSctlrSpAlign = 1ULL << 3; // SCTLR_EL3: accesses based on an SP off 16 bytes fault
inline constexpr u64 kSctlrWxn = 1ULL << 19;    // SCTLR_EL3: writable memory is execute-never
inline constexpr u64 kSctlrBigEndian = 1ULL << 25; // SCTLR_EL3.EE
inline constexpr u64 kScrHce = 1ULL << 8;     // SCR_EL3: HVC enabled
inline constexpr u64 kScrSmd = 1ULL << 7;     // SCR_EL3: SMC disabled
inline constexpr u64 kScrNs = 1ULL << 0;      // SCR_EL3: lower levels non-secure
inline constexpr u64 kScrRw = 1ULL << 10;     // SCR_EL3: lower levels AArch64
inline constexpr u64 kRmrRr = 1ULL << 1;      // RMR_EL3: a warm reset asked for
inline constexpr u64 kCntkctlEvnten = 1ULL << 2; // CNTKCTL_EL1: the event stream of the virtual count
inline constexpr u64 kCnthctlEvnten = 1ULL << 2; // CNTHCTL_EL2: the event stream of the physical count

} // namespace vb
