// The CPU layer: system registers, barriers, cache and TLB maintenance of the core at EL3.
#pragma once

#include "hal_seam_types.h"
#include "hal_types.h"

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
