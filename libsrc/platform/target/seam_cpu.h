// Board side of the CPU layer: one instruction per operation. Every call names its register
// or operation with a constant, so each switch folds to a single instruction.
#pragma once

// Name must be a string literal, because it is pasted into the instruction text; volatile keeps
// repeated reads from being merged or dropped.
#define QCPU_MRS(Name, Out) __asm__ volatile("mrs %0, " Name : "=r"(Out))
// The memory clobber stops the compiler from moving memory accesses across the write. It is no
// hardware barrier, so a caller that needs the new setting in force at once follows with
// Barrier::ISB.
#define QCPU_MSR(Name, In) __asm__ volatile("msr " Name ", %0" : : "r"(In) : "memory")

// A write-only register or Count issues no instruction and yields the initial 0.
[[gnu::always_inline]] inline u64 Cpu_ReadSysReg(SysReg Reg)
{
	u64 Value = 0U;
	switch (Reg) {
	case SysReg::SCTLR_EL3: QCPU_MRS("sctlr_el3", Value); break;
	case SysReg::DAIF: QCPU_MRS("daif", Value); break;
	case SysReg::MPIDR_EL1: QCPU_MRS("mpidr_el1", Value); break;
	case SysReg::CSSELR_EL1: QCPU_MRS("csselr_el1", Value); break;
	case SysReg::CCSIDR_EL1: QCPU_MRS("ccsidr_el1", Value); break;
	case SysReg::CLIDR_EL1: QCPU_MRS("clidr_el1", Value); break;
	case SysReg::MDCCSR_EL0: QCPU_MRS("mdccsr_el0", Value); break;
	case SysReg::DBGDTRTX_EL0: break; // write-only
	// The interrupt controller registers use the generic form S<op0>_<op1>_C<CRn>_C<CRm>_<op2>,
	// which an assembler accepts even without knowing the register's name; here that is 3, 6, 12,
	// 12, 5.
	case SysReg::ICC_SRE_EL3: QCPU_MRS("S3_6_C12_C12_5", Value); break;
	case SysReg::ICC_SRE_EL1: QCPU_MRS("S3_0_C12_C12_5", Value); break;
	case SysReg::ICC_IGRPEN1_EL3: QCPU_MRS("S3_6_C12_C12_7", Value); break;
	case SysReg::ICC_IGRPEN0_EL1: QCPU_MRS("S3_0_C12_C12_6", Value); break;
	case SysReg::ICC_PMR_EL1: QCPU_MRS("S3_0_C4_C6_0", Value); break;
	case SysReg::Count: break;
	}
	return Value;
}

// A write to a read-only register is dropped without an instruction or an error, so the caller
// gets no sign of it.
[[gnu::always_inline]] inline void Cpu_WriteSysReg(SysReg Reg, u64 Value)
{
	switch (Reg) {
	case SysReg::SCTLR_EL3: QCPU_MSR("sctlr_el3", Value); break;
	case SysReg::DAIF: QCPU_MSR("daif", Value); break;
	case SysReg::MPIDR_EL1: break; // read-only
	case SysReg::CSSELR_EL1: QCPU_MSR("csselr_el1", Value); break;
	case SysReg::CCSIDR_EL1: break; // read-only
	case SysReg::CLIDR_EL1: break;  // read-only
	case SysReg::MDCCSR_EL0: break; // read-only
	case SysReg::DBGDTRTX_EL0: QCPU_MSR("dbgdtrtx_el0", Value); break;
	case SysReg::ICC_SRE_EL3: QCPU_MSR("S3_6_C12_C12_5", Value); break;
	case SysReg::ICC_SRE_EL1: QCPU_MSR("S3_0_C12_C12_5", Value); break;
	case SysReg::ICC_IGRPEN1_EL3: QCPU_MSR("S3_6_C12_C12_7", Value); break;
	case SysReg::ICC_IGRPEN0_EL1: QCPU_MSR("S3_0_C12_C12_6", Value); break;
	case SysReg::ICC_PMR_EL1: QCPU_MSR("S3_0_C4_C6_0", Value); break;
	case SysReg::Count: break;
	}
}

#undef QCPU_MRS
#undef QCPU_MSR

// Operand is a set/way value for the CISW and ISW forms and a virtual address for CIVAC; the last
// two operations ignore it. Completion needs a DSB afterwards, and an ISB where instruction fetch
// or translation is affected.
[[gnu::always_inline]] inline void Cpu_CacheOp(CacheOp Op, u64 Operand)
{
	switch (Op) {
	case CacheOp::DC_CISW: __asm__ volatile("dc cisw, %0" : : "r"(Operand) : "memory"); break;
	// Invalidates without cleaning, so modified data held in the line can be lost.
	case CacheOp::DC_ISW: __asm__ volatile("dc isw, %0" : : "r"(Operand) : "memory"); break;
	case CacheOp::DC_CIVAC: __asm__ volatile("dc civac, %0" : : "r"(Operand) : "memory"); break;
	case CacheOp::IC_IALLU: __asm__ volatile("ic iallu" : : : "memory"); break;
	case CacheOp::TLBI_ALLE3: __asm__ volatile("tlbi alle3" : : : "memory"); break;
	case CacheOp::Count: break;
	}
}

// DSB waits for earlier accesses and cache or TLB maintenance to complete, ISB makes later
// instructions see earlier system register writes, and DMB merely orders memory accesses within
// the inner shareable domain.
[[gnu::always_inline]] inline void Cpu_Barrier(Barrier Kind)
{
	switch (Kind) {
	case Barrier::DSB_SY: __asm__ volatile("dsb sy" : : : "memory"); break;
	case Barrier::ISB: __asm__ volatile("isb" : : : "memory"); break;
	case Barrier::DMB_ISH: __asm__ volatile("dmb ish" : : : "memory"); break;
	case Barrier::Count: break;
	}
}

// Cpu_PollSysRegClear and Cpu_LoopForever are functions of their own (waits.cpp).
