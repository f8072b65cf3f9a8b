// Host side of the CPU layer: the virtual board's core model.
#pragma once

#include "seam_state.h"

inline u64 Cpu_ReadSysReg(SysReg Reg) { return vb::sysreg_read(Reg); }
inline void Cpu_WriteSysReg(SysReg Reg, u64 Value) { vb::sysreg_write(Reg, Value); }
inline void Cpu_CacheOp(CacheOp Op, u64 Operand) { vb::cache_op(Op, Operand); }
inline void Cpu_Barrier(Barrier Kind) { vb::barrier(Kind); }
inline bool Cpu_PollSysRegClear(SysReg Reg, u64 Mask, u32 MaxReads)
{
	return vb::sysreg_poll_clear(Reg, Mask, MaxReads);
}
[[noreturn]] inline void Cpu_LoopForever(const char8 *Why, const char8 *File, s32 Line)
{
	vb::loop_forever(Why, File, Line);
}
