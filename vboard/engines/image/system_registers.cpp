/*
 * Decodes AArch64 system instruction words and finds what they name in constant tables, by op0,
 * op1, CRn, CRm and op2. A word goes through decode_sys first. The SysInsn it yields goes to
 * find_sysop for a SYS, or to find_sysreg for an MRS or MSR, and unmodelled_register is for
 * encodings find_sysreg has turned down. The row found carries a home, on which the engine
 * switches to read, write or carry out the operation. The tables hold reset and fixed values but
 * no run-time state, so a lookup changes nothing.
 */
#include "engines/image/system_registers.h"

namespace vb {

namespace {

// Narrowed to fit SysRegDef::index, and cast back to SysReg by the engine according to the row's
// home. An enumerator above 255 would be cut short here without a diagnostic.
constexpr u8 core(SysReg R) { return static_cast<u8>(R); }
constexpr u8 shadow(Shadow S) { return static_cast<u8>(S); }

// Shared by MIDR_EL1 and the reset value of VPIDR_EL2, so that both identify the same core until
// the image writes the latter.
constexpr u64 kMidr = 0x410FD083; // Arm, Cortex-A72, r0p3

// Rows by kind: a read-only value, plain storage, the engine's own register, the core model's.
constexpr SysRegDef id(u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name, u64 Value)
{
	// Not writable, so find_sysreg returns null for an MSR and the engine takes the undefined
	// instruction exception. The index 0 is a filler: a Constant is answered from value alone.
	return {3, Op1, Crn, Crm, Op2, Name, RegHome::Constant, 0, true, false, Value};
}
// Storage rows need no index: the engine keeps a written value in a map under the row's encoding.
// Until the first MSR the map has no entry and an MRS gives Reset, so clearing the map is all that
// a reset takes.
constexpr SysRegDef store(u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name, u64 Reset = 0)
{
	return {3, Op1, Crn, Crm, Op2, Name, RegHome::Storage, 0, true, true, Reset};
}
// The engine's reset walks the table and copies Reset into the slot S of its shadow array. A
// Shadow enumerator without a row here would be passed over by that walk, and two rows sharing one
// would overwrite each other.
constexpr SysRegDef own(u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name, Shadow S, u64 Reset = 0)
{
	return {3, Op1, Crn, Crm, Op2, Name, RegHome::Shadow, shadow(S), true, true, Reset};
}
// Takes Op0 as a parameter, unlike its neighbours, because the debug communication registers are
// at op0 2 and the others at 3. The value stays 0 and is not what an MRS gives: the board's core
// model is asked each time.
constexpr SysRegDef seam(u8 Op0, u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name, SysReg R, bool Writable)
{
	return {Op0, Op1, Crn, Crm, Op2, Name, RegHome::Core, core(R), true, Writable, 0};
}
// These rows exist so that the lookup succeeds: the engine then returns no value, which leaves the
// access to the library. Without a row, an MRS of NZCV would end as an undefined instruction.
constexpr SysRegDef library(u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name)
{
	return {3, Op1, Crn, Crm, Op2, Name, RegHome::Library, 0, true, true, 0};
}

// The registers of a Cortex-A72 r0p3 at EL3 in AArch64 and the values they hold at reset or
// read for good (the core with its cryptography extension and the GIC CPU interface's system
// registers).
constexpr SysRegDef kSysRegs[] = {
	// The registers of the host build's CPU seam: the board's core model answers them.
	seam(3, 6, 1, 0, 0, "SCTLR_EL3", SysReg::SCTLR_EL3, true),
	seam(3, 3, 4, 2, 1, "DAIF", SysReg::DAIF, true),
	seam(3, 0, 0, 0, 5, "MPIDR_EL1", SysReg::MPIDR_EL1, false),
	seam(3, 2, 0, 0, 0, "CSSELR_EL1", SysReg::CSSELR_EL1, true),
	seam(3, 1, 0, 0, 0, "CCSIDR_EL1", SysReg::CCSIDR_EL1, false),
	seam(3, 1, 0, 0, 1, "CLIDR_EL1", SysReg::CLIDR_EL1, false),
	seam(2, 3, 0, 1, 0, "MDCCSR_EL0", SysReg::MDCCSR_EL0, false),
	// DBGDTRTX_EL0 for MSR; MRS of the same encoding reads DBGDTRRX_EL0, which the core
	// model refuses as the host build's does.
	seam(2, 3, 0, 5, 0, "DBGDTRTX_EL0", SysReg::DBGDTRTX_EL0, true),
	seam(3, 6, 12, 12, 5, "ICC_SRE_EL3", SysReg::ICC_SRE_EL3, true),
	seam(3, 0, 12, 12, 5, "ICC_SRE_EL1", SysReg::ICC_SRE_EL1, true),
	seam(3, 6, 12, 12, 7, "ICC_IGRPEN1_EL3", SysReg::ICC_IGRPEN1_EL3, true),
	seam(3, 0, 12, 12, 6, "ICC_IGRPEN0_EL1", SysReg::ICC_IGRPEN0_EL1, true),
	seam(3, 0, 4, 6, 0, "ICC_PMR_EL1", SysReg::ICC_PMR_EL1, true),
	{3, 3, 14, 0, 1, "CNTPCT_EL0", RegHome::Counter, 0, true, false, 0},
	{3, 3, 14, 0, 2, "CNTVCT_EL0", RegHome::Virtual, 0, true, false, 0},
	// Identification.
	id(0, 0, 0, 0, "MIDR_EL1", kMidr),
	id(0, 0, 0, 6, "REVIDR_EL1", 0),
	id(0, 0, 1, 0, "ID_PFR0_EL1", 0x00000131),
	id(0, 0, 1, 1, "ID_PFR1_EL1", 0x10011011),
	id(0, 0, 1, 2, "ID_DFR0_EL1", 0x03010066),
	id(0, 0, 1, 3, "ID_AFR0_EL1", 0),
	id(0, 0, 1, 4, "ID_MMFR0_EL1", 0x10201105),
	id(0, 0, 1, 5, "ID_MMFR1_EL1", 0x40000000),
	id(0, 0, 1, 6, "ID_MMFR2_EL1", 0x01260000),
	id(0, 0, 1, 7, "ID_MMFR3_EL1", 0x02102211),
	id(0, 0, 2, 0, "ID_ISAR0_EL1", 0x02101110),
	id(0, 0, 2, 1, "ID_ISAR1_EL1", 0x13112111),
	id(0, 0, 2, 2, "ID_ISAR2_EL1", 0x21232042),
	id(0, 0, 2, 3, "ID_ISAR3_EL1", 0x01112131),
	id(0, 0, 2, 4, "ID_ISAR4_EL1", 0x00011142),
	id(0, 0, 2, 5, "ID_ISAR5_EL1", 0x00011121),
	id(0, 0, 3, 0, "MVFR0_EL1", 0x10110222),
	id(0, 0, 3, 1, "MVFR1_EL1", 0x12111111),
	id(0, 0, 3, 2, "MVFR2_EL1", 0x00000043),
	id(0, 0, 4, 0, "ID_AA64PFR0_EL1", 0x01002222),
	id(0, 0, 4, 1, "ID_AA64PFR1_EL1", 0),
	id(0, 0, 5, 0, "ID_AA64DFR0_EL1", 0x10305106),
	id(0, 0, 5, 1, "ID_AA64DFR1_EL1", 0),
	id(0, 0, 5, 4, "ID_AA64AFR0_EL1", 0),
	id(0, 0, 5, 5, "ID_AA64AFR1_EL1", 0),
	id(0, 0, 6, 0, "ID_AA64ISAR0_EL1", 0x00011120),
	id(0, 0, 6, 1, "ID_AA64ISAR1_EL1", 0),
	id(0, 0, 7, 0, "ID_AA64MMFR0_EL1", 0x00001124),
	id(0, 0, 7, 1, "ID_AA64MMFR1_EL1", 0),
	id(1, 0, 0, 7, "AIDR_EL1", 0),
	id(3, 0, 0, 1, "CTR_EL0", 0x8444C004),
	id(3, 0, 0, 7, "DCZID_EL0", 0x4), // DC ZVA zeroes 64 bytes
	id(0, 4, 2, 2, "CurrentEL", 0xC), // EL3
	id(0, 12, 1, 0, "ISR_EL1", 0),    // no interrupt pending
	{3, 6, 12, 0, 1, "RVBAR_EL3", RegHome::ResetBase, 0, true, false, 0},
	// EL3.
	own(6, 12, 0, 0, "VBAR_EL3", Shadow::VBAR_EL3),
	own(6, 1, 1, 2, "CPTR_EL3", Shadow::CPTR_EL3),
	own(6, 1, 1, 0, "SCR_EL3", Shadow::SCR_EL3),
	own(6, 2, 0, 0, "TTBR0_EL3", Shadow::TTBR0_EL3),
	own(6, 2, 0, 2, "TCR_EL3", Shadow::TCR_EL3),
	own(6, 10, 2, 0, "MAIR_EL3", Shadow::MAIR_EL3),
	own(6, 5, 2, 0, "ESR_EL3", Shadow::ESR_EL3),
	own(6, 6, 0, 0, "FAR_EL3", Shadow::FAR_EL3),
	own(6, 4, 0, 1, "ELR_EL3", Shadow::ELR_EL3),
	own(6, 4, 0, 0, "SPSR_EL3", Shadow::SPSR_EL3),
	own(6, 12, 0, 2, "RMR_EL3", Shadow::RMR_EL3, 0x1), // AArch64 at reset
	store(6, 1, 0, 1, "ACTLR_EL3"),
	store(6, 1, 3, 1, "MDCR_EL3"),
	store(6, 5, 1, 0, "AFSR0_EL3"),
	store(6, 5, 1, 1, "AFSR1_EL3"),
	store(6, 10, 3, 0, "AMAIR_EL3"),
	store(6, 13, 0, 2, "TPIDR_EL3"),
	store(6, 4, 1, 0, "SP_EL2"),
	// The generic timer's frequency and the EL1 and EL2 controls of its counters.
	own(3, 14, 0, 0, "CNTFRQ_EL0", Shadow::CNTFRQ_EL0),
	own(0, 14, 1, 0, "CNTKCTL_EL1", Shadow::CNTKCTL_EL1),
	own(4, 14, 0, 3, "CNTVOFF_EL2", Shadow::CNTVOFF_EL2),
	own(4, 14, 1, 0, "CNTHCTL_EL2", Shadow::CNTHCTL_EL2),
	// The implementation-defined controls start-up writes, and the memory error syndromes.
	own(1, 15, 2, 0, "CPUACTLR_EL1", Shadow::CPUACTLR_EL1),
	own(1, 15, 2, 1, "CPUECTLR_EL1", Shadow::CPUECTLR_EL1),
	store(1, 15, 2, 2, "CPUMERRSR_EL1"),
	store(1, 15, 2, 3, "L2MERRSR_EL1"),
	// EL2: plain storage, as EL2 never runs.
	store(4, 0, 0, 0, "VPIDR_EL2", kMidr),
	{3, 4, 0, 0, 5, "VMPIDR_EL2", RegHome::Affinity, 0, true, true, 0},
	store(4, 1, 0, 0, "SCTLR_EL2", 0x30C50838),
	store(4, 1, 0, 1, "ACTLR_EL2"),
	own(4, 1, 1, 0, "HCR_EL2", Shadow::HCR_EL2),
	store(4, 1, 1, 1, "MDCR_EL2", 0x6),
	store(4, 1, 1, 2, "CPTR_EL2", 0x33FF),
	store(4, 1, 1, 3, "HSTR_EL2"),
	store(4, 1, 1, 7, "HACR_EL2"),
	store(4, 2, 0, 0, "TTBR0_EL2"),
	store(4, 2, 0, 2, "TCR_EL2", 0x80800000),
	store(4, 2, 1, 0, "VTTBR_EL2"),
	store(4, 2, 1, 2, "VTCR_EL2", 0x80000000),
	store(4, 3, 0, 0, "DACR32_EL2"),
	store(4, 4, 0, 0, "SPSR_EL2"),
	store(4, 4, 0, 1, "ELR_EL2"),
	store(4, 4, 1, 0, "SP_EL1"),
	store(4, 4, 3, 0, "SPSR_irq"),
	store(4, 4, 3, 1, "SPSR_abt"),
	store(4, 4, 3, 2, "SPSR_und"),
	store(4, 4, 3, 3, "SPSR_fiq"),
	store(4, 5, 0, 1, "IFSR32_EL2"),
	store(4, 5, 1, 0, "AFSR0_EL2"),
	store(4, 5, 1, 1, "AFSR1_EL2"),
	store(4, 5, 2, 0, "ESR_EL2"),
	store(4, 5, 3, 0, "FPEXC32_EL2"),
	store(4, 6, 0, 0, "FAR_EL2"),
	store(4, 6, 0, 4, "HPFAR_EL2"),
	store(4, 10, 2, 0, "MAIR_EL2"),
	store(4, 10, 3, 0, "AMAIR_EL2"),
	store(4, 12, 0, 0, "VBAR_EL2"),
	store(4, 13, 0, 2, "TPIDR_EL2"),
	// EL1 and EL0: plain storage, as neither runs.
	store(0, 1, 0, 0, "SCTLR_EL1", 0x00C50838),
	store(0, 1, 0, 1, "ACTLR_EL1"),
	store(0, 1, 0, 2, "CPACR_EL1"),
	store(0, 2, 0, 0, "TTBR0_EL1"),
	store(0, 2, 0, 1, "TTBR1_EL1"),
	store(0, 2, 0, 2, "TCR_EL1"),
	store(0, 4, 0, 0, "SPSR_EL1"),
	store(0, 4, 0, 1, "ELR_EL1"),
	store(0, 5, 1, 0, "AFSR0_EL1"),
	store(0, 5, 1, 1, "AFSR1_EL1"),
	store(0, 5, 2, 0, "ESR_EL1"),
	store(0, 6, 0, 0, "FAR_EL1"),
	store(0, 7, 4, 0, "PAR_EL1"),
	store(0, 10, 2, 0, "MAIR_EL1"),
	store(0, 10, 3, 0, "AMAIR_EL1"),
	store(0, 12, 0, 0, "VBAR_EL1"),
	store(0, 13, 0, 1, "CONTEXTIDR_EL1"),
	store(0, 13, 0, 4, "TPIDR_EL1"),
	store(3, 13, 0, 2, "TPIDR_EL0"),
	store(3, 13, 0, 3, "TPIDRRO_EL0"),
	// The library's own: the stack pointers it switches itself, the flags, floating point.
	library(0, 4, 2, 0, "SPSel"),
	library(0, 4, 1, 0, "SP_EL0"),
	library(3, 4, 2, 0, "NZCV"),
	library(3, 4, 4, 0, "FPCR"),
	library(3, 4, 4, 1, "FPSR"),
};

// The core's registers the engine does not model, by group (255: any value of that field).
struct RegGroup {
	// The CRm bounds are inclusive, and op2 is not part of a group: 12 to 14 with op0 3, op1 3 and
	// CRn 9 takes in all eight op2 values of each CRm.
	u8 op0, op1, crn, crm_first, crm_last;
	const char *name;
};
// Cannot be mistaken for a real field, as op1 goes no higher than 7 and CRn no higher than 15.
constexpr u8 kAny = 255;
// Some groups also cover encodings that have a row in kSysRegs: ICC_SRE_EL1 (3, 0, 12, 12, 5) lies
// within the GIC group of op1 0. The groups therefore mean something only once find_sysreg has
// returned null.
constexpr RegGroup kUnmodelled[] = {
	{2, kAny, kAny, 0, 15, "a debug register"},
	{3, 3, 9, 12, 14, "a performance monitor register"},
	{3, 0, 9, 14, 14, "a performance monitor register"},
	{3, 3, 14, 8, 15, "a performance monitor register"},
	{3, 3, 14, 2, 3, "a register of the generic timer's EL0 timers"},
	{3, 7, 14, 2, 2, "a register of the generic timer's secure timer"},
	{3, 4, 14, 2, 2, "a register of the generic timer's EL2 timer"},
	{3, 0, 12, 8, 12, "a register of the GIC CPU interface"},
	{3, 4, 12, 8, 11, "a register of the GIC CPU interface"},
	{3, 6, 12, 12, 12, "a register of the GIC CPU interface"},
	{3, 1, 11, 0, 15, "an implementation-defined register"},
	{3, 1, 15, 0, 15, "an implementation-defined register"},
};

// A reserved encoding of the identification space (op1 0, CRn 0, CRm 1 to 7) reads as zero.
constexpr SysRegDef kReservedId = {3, 0, 0, 0, 0, "a reserved identification register", RegHome::Constant, 0, true, false, 0};

// CacheOp::Count stands for no board operation. An El3Tlb row may leave it so, since the engine
// tests for it and charges time instead, but a Board row must name an operation, because the
// engine hands that one to the board untested.
constexpr SysOpDef op(u8 Op1, u8 Crn, u8 Crm, u8 Op2, const char *Name, OpHome Home, CacheOp Op = CacheOp::Count)
{
	return {Op1, Crn, Crm, Op2, Name, Home, Op};
}

// The home decides what an instruction costs or stops: a Charge row only takes time, while an
// Unmodelled row ends the run with the name given here. Moving a row from Unmodelled to Charge
// would let the image run on as if the operation had been done.
constexpr SysOpDef kSysOps[] = {
	op(0, 7, 14, 2, "DC CISW", OpHome::Board, CacheOp::DC_CISW),
	op(0, 7, 6, 2, "DC ISW", OpHome::Board, CacheOp::DC_ISW),
	op(3, 7, 14, 1, "DC CIVAC", OpHome::Board, CacheOp::DC_CIVAC),
	op(0, 7, 5, 0, "IC IALLU", OpHome::Board, CacheOp::IC_IALLU),
	op(3, 7, 4, 1, "DC ZVA", OpHome::ZeroBlock),
	// The data cache model cleans only together with an invalidation, and invalidates by
	// address only after a clean.
	op(0, 7, 6, 1, "DC IVAC", OpHome::Unmodelled),
	op(0, 7, 10, 2, "DC CSW", OpHome::Unmodelled),
	op(3, 7, 10, 1, "DC CVAC", OpHome::Unmodelled),
	op(3, 7, 11, 1, "DC CVAU", OpHome::Unmodelled),
	op(0, 7, 1, 0, "IC IALLUIS", OpHome::Charge),
	op(3, 7, 5, 1, "IC IVAU", OpHome::Charge),
	// TLB maintenance: the engine has no TLB; those of EL3's translations make it read the
	// image's tables afresh.
	op(6, 8, 7, 0, "TLBI ALLE3", OpHome::El3Tlb, CacheOp::TLBI_ALLE3),
	op(6, 8, 3, 0, "TLBI ALLE3IS", OpHome::El3Tlb),
	op(6, 8, 7, 1, "TLBI VAE3", OpHome::El3Tlb),
	op(6, 8, 3, 1, "TLBI VAE3IS", OpHome::El3Tlb),
	op(6, 8, 7, 5, "TLBI VALE3", OpHome::El3Tlb),
	op(6, 8, 3, 5, "TLBI VALE3IS", OpHome::El3Tlb),
	op(0, 8, 3, 0, "TLBI VMALLE1IS", OpHome::Charge),
	op(0, 8, 3, 1, "TLBI VAE1IS", OpHome::Charge),
	op(0, 8, 3, 2, "TLBI ASIDE1IS", OpHome::Charge),
	op(0, 8, 3, 3, "TLBI VAAE1IS", OpHome::Charge),
	op(0, 8, 3, 5, "TLBI VALE1IS", OpHome::Charge),
	op(0, 8, 3, 7, "TLBI VAALE1IS", OpHome::Charge),
	op(0, 8, 7, 0, "TLBI VMALLE1", OpHome::Charge),
	op(0, 8, 7, 1, "TLBI VAE1", OpHome::Charge),
	op(0, 8, 7, 2, "TLBI ASIDE1", OpHome::Charge),
	op(0, 8, 7, 3, "TLBI VAAE1", OpHome::Charge),
	op(0, 8, 7, 5, "TLBI VALE1", OpHome::Charge),
	op(0, 8, 7, 7, "TLBI VAALE1", OpHome::Charge),
	op(4, 8, 0, 1, "TLBI IPAS2E1IS", OpHome::Charge),
	op(4, 8, 0, 5, "TLBI IPAS2LE1IS", OpHome::Charge),
	op(4, 8, 3, 0, "TLBI ALLE2IS", OpHome::Charge),
	op(4, 8, 3, 1, "TLBI VAE2IS", OpHome::Charge),
	op(4, 8, 3, 4, "TLBI ALLE1IS", OpHome::Charge),
	op(4, 8, 3, 5, "TLBI VALE2IS", OpHome::Charge),
	op(4, 8, 3, 6, "TLBI VMALLS12E1IS", OpHome::Charge),
	op(4, 8, 4, 1, "TLBI IPAS2E1", OpHome::Charge),
	op(4, 8, 4, 5, "TLBI IPAS2LE1", OpHome::Charge),
	op(4, 8, 7, 0, "TLBI ALLE2", OpHome::Charge),
	op(4, 8, 7, 1, "TLBI VAE2", OpHome::Charge),
	op(4, 8, 7, 4, "TLBI ALLE1", OpHome::Charge),
	op(4, 8, 7, 5, "TLBI VALE2", OpHome::Charge),
	op(4, 8, 7, 6, "TLBI VMALLS12E1", OpHome::Charge),
	// Address translation: the engine does not compute PAR_EL1.
	op(0, 7, 8, 0, "AT S1E1R", OpHome::Unmodelled),
	op(0, 7, 8, 1, "AT S1E1W", OpHome::Unmodelled),
	op(0, 7, 8, 2, "AT S1E0R", OpHome::Unmodelled),
	op(0, 7, 8, 3, "AT S1E0W", OpHome::Unmodelled),
	op(4, 7, 8, 0, "AT S1E2R", OpHome::Unmodelled),
	op(4, 7, 8, 1, "AT S1E2W", OpHome::Unmodelled),
	op(4, 7, 8, 4, "AT S12E1R", OpHome::Unmodelled),
	op(4, 7, 8, 5, "AT S12E1W", OpHome::Unmodelled),
	op(4, 7, 8, 6, "AT S12E0R", OpHome::Unmodelled),
	op(4, 7, 8, 7, "AT S12E0W", OpHome::Unmodelled),
	op(6, 7, 8, 0, "AT S1E3R", OpHome::Unmodelled),
	op(6, 7, 8, 1, "AT S1E3W", OpHome::Unmodelled),
};

// Used for op1 and CRn only; op0 is compared exactly and CRm by range.
constexpr bool matches(u8 Field, u32 Value) { return Field == kAny || Field == Value; }

} // namespace

// The span refers to a constant array of static lifetime, so it and pointers to its rows stay
// valid for the whole run.
std::span<const SysRegDef> system_registers() { return kSysRegs; }
std::span<const SysOpDef> system_operations() { return kSysOps; }

// A linear search in which the first row with the encoding decides, so a later duplicate would
// never be reached. The pointer returned is to a static row that the caller does not own.
const SysRegDef *find_sysreg(const SysInsn &Insn)
{
	for (const SysRegDef &R : kSysRegs) {
		if (R.op0 == Insn.op0 && R.op1 == Insn.op1 && R.crn == Insn.crn && R.crm == Insn.crm && R.op2 == Insn.op2) {
			const bool Allowed = Insn.kind == SysInsn::Read ? R.readable : R.writable;
			// A match in the forbidden direction ends the search at once. An MSR to MIDR_EL1 gets
			// null here and does not go on to the reserved encodings below.
			return Allowed ? &R : nullptr;
		}
	}
	// Reached only when no row matched, so the named identification registers keep their own
	// values. An MRS of S3_0_C0_C2_6 reads zero this way, while an MSR to it, or an unlisted op2
	// at CRm 0, gets null.
	if (Insn.kind == SysInsn::Read && Insn.op0 == 3 && Insn.op1 == 0 && Insn.crn == 0 && Insn.crm >= 1) {
		// The shared row does not carry the encoding that was asked for: its CRm and op2 are 0,
		// like those of MIDR_EL1. That does no harm as long as its home is Constant, which the
		// engine answers without forming a storage key from the fields.
		return &kReservedId;
	}
	return nullptr;
}

// The direction of the access is not looked at. An MSR to the read-only MDCCSR_EL0, refused by
// find_sysreg, is thus reported as a debug register because its op0 is 2. With null the caller is
// left with an undefined instruction alone; with a name it also stops the run.
const char *unmodelled_register(const SysInsn &Insn)
{
	for (const RegGroup &G : kUnmodelled) {
		if (G.op0 == Insn.op0 && matches(G.op1, Insn.op1) && matches(G.crn, Insn.crn) && Insn.crm >= G.crm_first &&
		    Insn.crm <= G.crm_last) {
			return G.name;
		}
	}
	return nullptr;
}

const SysOpDef *find_sysop(const SysInsn &Insn)
{
	for (const SysOpDef &C : kSysOps) {
		// SysOpDef has no op0, so it is checked on the instruction: without this test an MRS or
		// MSR with the same four remaining fields would match an operation.
		if (Insn.op0 == 1 && C.op1 == Insn.op1 && C.crn == Insn.crn && C.crm == Insn.crm && C.op2 == Insn.op2) {
			return &C;
		}
	}
	return nullptr;
}

// Example: 0xD53E1000 has bit 21 set, op0 3, op1 6, CRn 1, CRm 0 and op2 0, which is a read of
// SCTLR_EL3. 0xD50B7420 has bit 21 clear, op0 1, op1 3, CRn 7, CRm 4 and op2 1, which is DC ZVA.
std::optional<SysInsn> decode_sys(u32 Insn, u64 Pc)
{
	// Compares bits 31 to 22, which are fixed for the whole system class, and leaves out bit 21
	// (the direction) and op0 below it.
	if ((Insn & 0xFFC00000U) != 0xD5000000U) {
		return std::nullopt;
	}
	const bool L = ((Insn >> 21) & 1) != 0;
	const u32 Op0 = (Insn >> 19) & 3;
	// Must come before the kind is chosen: past this point op0 1 can only be SYS, and op0 2 or 3
	// is a register access whose direction L gives.
	if (Op0 == 0 || (Op0 == 1 && L)) {
		return std::nullopt; // hints, barriers, PSTATE; SYSL, which the core has none of
	}
	const SysInsn::Kind Kind = Op0 == 1 ? SysInsn::Op : L ? SysInsn::Read : SysInsn::Write;
	// The general register number in bits 4 to 0 is not decoded, so the result tells what is
	// accessed but not the value an MSR or SYS carries.
	return SysInsn{Kind, Op0, (Insn >> 16) & 7, (Insn >> 12) & 15, (Insn >> 8) & 15, (Insn >> 5) & 7, 0, Pc};
}

// The fields are written in decimal, so PMCR_EL0 (3, 3, 9, 12, 0) becomes S3_3_C9_C12_0, the
// generic form that assemblers accept too.
std::string encoding_name(const SysInsn &Insn)
{
	return "S" + std::to_string(Insn.op0) + "_" + std::to_string(Insn.op1) + "_C" + std::to_string(Insn.crn) + "_C" +
	       std::to_string(Insn.crm) + "_" + std::to_string(Insn.op2);
}

} // namespace vb
