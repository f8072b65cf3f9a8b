// The system registers and maintenance operations the image may name, by their encoding
// (op0, op1, CRn, CRm, op2), and who answers each: the board's core model (the registers the
// host build's CPU seam has), the system counter, a register the engine keeps itself, or
// one the emulation library keeps.
#pragma once

#include <optional>
#include <span>

#include "engines/image/emulator.h"
#include "hal_cpu.h"

namespace vb {

enum class RegHome : u8 {
	Core,      // the board's core model (index: SysReg)
	Counter,   // CNTPCT_EL0: the system counter
	Shadow,    // kept by the engine (index: Shadow)
	Elr,       // ELR_EL3: the library's ELR_EL1 stands for it
	Spsr,      // SPSR_EL3: the library's SPSR_EL1 stands for it
	CurrentEl, // reads EL3
	Fpcr,      // the library's own, trapped while CPTR_EL3.TFP is set
	Fpsr,
};

// The registers the engine keeps for the image.
enum class Shadow : u8 {
	VBAR_EL3,
	CPTR_EL3,
	SCR_EL3,
	TTBR0_EL3,
	TCR_EL3,
	MAIR_EL3,
	ESR_EL3,
	FAR_EL3,
	CNTFRQ_EL0,
	CPUACTLR_EL1,
	CPUECTLR_EL1,
	Count
};

struct SysRegDef {
	u8 op0, op1, crn, crm, op2;
	const char *name;
	RegHome home;
	u8 index;      // the SysReg or Shadow
	bool readable; // by MRS
	bool writable; // by MSR
};

struct CacheOpDef {
	u8 op1, crn, crm, op2; // op0 is 1
	CacheOp op;
};

// Every register and maintenance operation the engine answers.
std::span<const SysRegDef> system_registers();
std::span<const CacheOpDef> cache_operations();
// The register an MRS or MSR names, or none (an undefined instruction).
const SysRegDef *find_sysreg(const SysInsn &Insn);
// The maintenance operation a SYS instruction names, or none.
std::optional<CacheOp> find_cache_op(const SysInsn &Insn);

inline constexpr u64 kCptrTfp = 1ULL << 10; // CPTR_EL3: floating point and SIMD trap
inline constexpr u64 kSctlrMmu = 1ULL << 0;

} // namespace vb
