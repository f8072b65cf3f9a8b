/*
 * Ties the encodings of system instructions to whoever answers them, through two constant tables
 * and a first-match scan over each. A found register row names the home of the register and, for
 * the core model and the engine's shadows, the index to use there; for the other homes the index
 * is 0 and unused. No register value lives here, so lookups change nothing and may come in any
 * order.
 */
#include "engines/image/system_registers.h"

namespace vb {

namespace {

// The index column is a bare number, so a row must be built with the helper that matches its home.
constexpr u8 core(SysReg R) { return static_cast<u8>(R); }
constexpr u8 shadow(Shadow S) { return static_cast<u8>(S); }

// Columns run op0, op1, CRn, CRm, op2, name, home, index, readable, writable. An encoding gets one
// row for both directions, since find_sysreg stops at the first match and would never reach a
// second.
constexpr SysRegDef kSysRegs[] = {
	// The registers of the host build's CPU seam: the board's core model answers them.
	{3, 6, 1, 0, 0, "SCTLR_EL3", RegHome::Core, core(SysReg::SCTLR_EL3), true, true},
	{3, 3, 4, 2, 1, "DAIF", RegHome::Core, core(SysReg::DAIF), true, true},
	{3, 0, 0, 0, 5, "MPIDR_EL1", RegHome::Core, core(SysReg::MPIDR_EL1), true, false},
	{3, 2, 0, 0, 0, "CSSELR_EL1", RegHome::Core, core(SysReg::CSSELR_EL1), true, true},
	{3, 1, 0, 0, 0, "CCSIDR_EL1", RegHome::Core, core(SysReg::CCSIDR_EL1), true, false},
	{3, 1, 0, 0, 1, "CLIDR_EL1", RegHome::Core, core(SysReg::CLIDR_EL1), true, false},
	{2, 3, 0, 1, 0, "MDCCSR_EL0", RegHome::Core, core(SysReg::MDCCSR_EL0), true, false},
	// DBGDTRTX_EL0 for MSR; MRS of the same encoding reads DBGDTRRX_EL0, which the core
	// model refuses as the host build's does.
	{2, 3, 0, 5, 0, "DBGDTRTX_EL0", RegHome::Core, core(SysReg::DBGDTRTX_EL0), true, true},
	{3, 6, 12, 12, 5, "ICC_SRE_EL3", RegHome::Core, core(SysReg::ICC_SRE_EL3), true, true},
	{3, 0, 12, 12, 5, "ICC_SRE_EL1", RegHome::Core, core(SysReg::ICC_SRE_EL1), true, true},
	{3, 6, 12, 12, 7, "ICC_IGRPEN1_EL3", RegHome::Core, core(SysReg::ICC_IGRPEN1_EL3), true, true},
	{3, 0, 12, 12, 6, "ICC_IGRPEN0_EL1", RegHome::Core, core(SysReg::ICC_IGRPEN0_EL1), true, true},
	{3, 0, 4, 6, 0, "ICC_PMR_EL1", RegHome::Core, core(SysReg::ICC_PMR_EL1), true, true},
	{3, 3, 14, 0, 1, "CNTPCT_EL0", RegHome::Counter, 0, true, false},
	// What start-up and the exception entry code use besides.
	{3, 0, 4, 2, 2, "CurrentEL", RegHome::CurrentEl, 0, true, false},
	{3, 6, 12, 0, 0, "VBAR_EL3", RegHome::Shadow, shadow(Shadow::VBAR_EL3), true, true},
	{3, 6, 1, 1, 2, "CPTR_EL3", RegHome::Shadow, shadow(Shadow::CPTR_EL3), true, true},
	{3, 6, 1, 1, 0, "SCR_EL3", RegHome::Shadow, shadow(Shadow::SCR_EL3), true, true},
	{3, 6, 2, 0, 0, "TTBR0_EL3", RegHome::Shadow, shadow(Shadow::TTBR0_EL3), true, true},
	{3, 6, 2, 0, 2, "TCR_EL3", RegHome::Shadow, shadow(Shadow::TCR_EL3), true, true},
	{3, 6, 10, 2, 0, "MAIR_EL3", RegHome::Shadow, shadow(Shadow::MAIR_EL3), true, true},
	{3, 6, 5, 2, 0, "ESR_EL3", RegHome::Shadow, shadow(Shadow::ESR_EL3), true, true},
	{3, 6, 6, 0, 0, "FAR_EL3", RegHome::Shadow, shadow(Shadow::FAR_EL3), true, true},
	{3, 3, 14, 0, 0, "CNTFRQ_EL0", RegHome::Shadow, shadow(Shadow::CNTFRQ_EL0), true, true},
	{3, 1, 15, 2, 0, "CPUACTLR_EL1", RegHome::Shadow, shadow(Shadow::CPUACTLR_EL1), true, true},
	{3, 1, 15, 2, 1, "CPUECTLR_EL1", RegHome::Shadow, shadow(Shadow::CPUECTLR_EL1), true, true},
	{3, 6, 4, 0, 1, "ELR_EL3", RegHome::Elr, 0, true, true},
	{3, 6, 4, 0, 0, "SPSR_EL3", RegHome::Spsr, 0, true, true},
	{3, 3, 4, 4, 0, "FPCR", RegHome::Fpcr, 0, true, true},
	{3, 3, 4, 4, 1, "FPSR", RegHome::Fpsr, 0, true, true},
};

// Columns run op1, CRn, CRm, op2: the row 3, 7, 14, 1 is SYS #3, C7, C14, #1, which assemblers
// write as DC CIVAC.
constexpr CacheOpDef kCacheOps[] = {
	{0, 7, 14, 2, CacheOp::DC_CISW},
	{0, 7, 6, 2, CacheOp::DC_ISW},
	{3, 7, 14, 1, CacheOp::DC_CIVAC},
	{0, 7, 5, 0, CacheOp::IC_IALLU},
	{6, 8, 7, 0, CacheOp::TLBI_ALLE3},
};

} // namespace

std::span<const SysRegDef> system_registers() { return kSysRegs; }
std::span<const CacheOpDef> cache_operations() { return kCacheOps; }

const SysRegDef *find_sysreg(const SysInsn &Insn)
{
	for (const SysRegDef &R : kSysRegs) {
		if (R.op0 == Insn.op0 && R.op1 == Insn.op1 && R.crn == Insn.crn && R.crm == Insn.crm && R.op2 == Insn.op2) {
			// A match in a refused direction ends the search too: MSR to MPIDR_EL1 finds its row,
			// is not writable, and gives nullptr just as an unknown encoding does.
			const bool Allowed = Insn.kind == SysInsn::Read ? R.readable : R.writable;
			return Allowed ? &R : nullptr;
		}
	}
	return nullptr;
}

std::optional<CacheOp> find_cache_op(const SysInsn &Insn)
{
	for (const CacheOpDef &C : kCacheOps) {
		// The table leaves op0 out, so it is tested here; otherwise a register access with op0 2
		// or 3 could match on the other four fields.
		if (Insn.op0 == 1 && C.op1 == Insn.op1 && C.crn == Insn.crn && C.crm == Insn.crm && C.op2 == Insn.op2) {
			return C.op;
		}
	}
	return std::nullopt;
}

} // namespace vb
