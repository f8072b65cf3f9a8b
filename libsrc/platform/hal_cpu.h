// The CPU layer: system registers, barriers, cache and TLB maintenance of the core at EL3.
#pragma once

#include "hal_types.h"

// System registers the platform reads or writes, under their architectural names.
enum class SysReg : u32 {
	SCTLR_EL3,
	DAIF,
	MPIDR_EL1,
	CSSELR_EL1,
	CCSIDR_EL1,
	CLIDR_EL1,
	MDCCSR_EL0,
	DBGDTRTX_EL0,
	ICC_SRE_EL3,
	ICC_SRE_EL1,
	ICC_IGRPEN1_EL3,
	ICC_IGRPEN0_EL1,
	ICC_PMR_EL1,
	Count
};

enum class CacheOp : u32 {
	DC_CISW,    // clean and invalidate a data or unified line by set/way
	DC_ISW,     // invalidate a data or unified line by set/way
	DC_CIVAC,   // clean and invalidate a data line by address, to the point of coherency
	IC_IALLU,   // invalidate the whole instruction cache to the point of unification
	TLBI_ALLE3, // invalidate every cached EL3 translation
	Count
};

enum class Barrier : u32 { DSB_SY, ISB, DMB_ISH, Count };

u64 Cpu_ReadSysReg(SysReg Reg);
void Cpu_WriteSysReg(SysReg Reg, u64 Value);
void Cpu_CacheOp(CacheOp Op, u64 Operand);
void Cpu_Barrier(Barrier Kind);

// Reads Reg up to MaxReads times until (value & Mask) == 0; true when it did.
bool Cpu_PollSysRegClear(SysReg Reg, u64 Mask, u32 MaxReads);

// The reference form of Cpu_PollSysRegClear.
inline bool Cpu_PollSysRegClearLiteral(SysReg Reg, u64 Mask, u32 MaxReads)
{
	for (u32 Reads = 0U; Reads < MaxReads; ++Reads) {
		if ((Cpu_ReadSysReg(Reg) & Mask) == 0U) {
			return true;
		}
	}
	return false;
}

// Parks the core on the spot for good. Why, File and Line say where and why, for whatever
// watches the core; the board itself keeps nothing of them.
[[noreturn]] void Cpu_LoopForever(const char8 *Why, const char8 *File, s32 Line);

#include "seam_cpu.h"
