#include "hal_cache.h"

#include "hal_cpu.h"

namespace {

constexpr u64 IRQ_FIQ_MASK = 0xC0U;
constexpr INTPTR cacheline = 64;
constexpr u32 LEVEL1 = 0U; // set/way and CSSELR_EL1 encoding of a level: (level - 1) << 1
constexpr u32 LEVEL2 = 2U;
constexpr u32 ICACHE_L1 = 1U;

u64 MaskInterrupts()
{
	const u64 Saved = Cpu_ReadSysReg(SysReg::DAIF);
	Cpu_WriteSysReg(SysReg::DAIF, Saved | IRQ_FIQ_MASK);
	return Saved;
}

void RestoreInterrupts(u64 Saved) { Cpu_WriteSysReg(SysReg::DAIF, Saved); }

// Runs Op on every line of one cache level by set and way, ways outermost, with the
// geometry read from CCSIDR_EL1. The operation is a template argument, so that the inner
// loop is a single maintenance instruction.
template <CacheOp Op> void WalkLevel(u32 CacheLevel)
{
	Cpu_WriteSysReg(SysReg::CSSELR_EL1, CacheLevel);
	Cpu_Barrier(Barrier::ISB);
	const u32 CsidReg = static_cast<u32>(Cpu_ReadSysReg(SysReg::CCSIDR_EL1));
	const u32 LineSize = (CsidReg & 0x7U) + 4U;
	const u32 NumWays = ((CsidReg >> 3) & 0x3FFU) + 1U;
	const u32 NumSet = ((CsidReg >> 13) & 0x7FFFU) + 1U;
	// The way number goes in the top bits: 2^A ways take bits 31..(32 - A).
	const u32 WayAdjust = static_cast<u32>(__builtin_clzll(static_cast<u64>(NumWays))) - 31U;
	u32 Way = 0U;
	for (u32 w = 0U; w < NumWays; ++w) {
		u32 Set = 0U;
		for (u32 s = 0U; s < NumSet; ++s) {
			Cpu_CacheOp(Op, Way | Set | CacheLevel);
			Set += 1U << LineSize;
		}
		Way += static_cast<u32>(1ULL << WayAdjust);
	}
	Cpu_Barrier(Barrier::DSB_SY);
}

u32 ReadControl() { return static_cast<u32>(Cpu_ReadSysReg(SysReg::SCTLR_EL3)); }

// SCTLR_EL3 is written as a 32-bit value: bits 63..32 become 0.
void WriteControl(u32 Value) { Cpu_WriteSysReg(SysReg::SCTLR_EL3, Value); }

} // namespace

void Hal_DCacheEnable(void)
{
	const u32 Control = ReadControl();
	if ((Control & QREG_CONTROL_DCACHE_BIT) != 0U) {
		return;
	}
	Hal_DCacheInvalidate();
	WriteControl(Control | QREG_CONTROL_DCACHE_BIT);
}

void Hal_DCacheDisable(void)
{
	Cpu_Barrier(Barrier::DSB_SY);
	WriteControl(ReadControl() & ~QREG_CONTROL_DCACHE_BIT);
	Cpu_Barrier(Barrier::DSB_SY);
	// Off first, then clean: no line can turn dirty again behind the walk.
	WalkLevel<CacheOp::DC_CISW>(LEVEL1);
	WalkLevel<CacheOp::DC_CISW>(LEVEL2);
	Cpu_CacheOp(CacheOp::TLBI_ALLE3, 0U);
	Cpu_Barrier(Barrier::DSB_SY);
	Cpu_Barrier(Barrier::ISB);
}

void Hal_DCacheInvalidate(void)
{
	const u64 Saved = MaskInterrupts();
	WalkLevel<CacheOp::DC_ISW>(LEVEL1);
	WalkLevel<CacheOp::DC_ISW>(LEVEL2);
	RestoreInterrupts(Saved);
}

void Hal_DCacheInvalidateRange(INTPTR adr, INTPTR len)
{
	const u64 Saved = MaskInterrupts();
	if (len != 0) {
		const INTPTR end = adr + len;
		for (INTPTR line = adr & ~(cacheline - 1); line < end; line += cacheline) {
			Cpu_CacheOp(CacheOp::DC_CIVAC, static_cast<u64>(line));
		}
	}
	Cpu_Barrier(Barrier::DSB_SY);
	RestoreInterrupts(Saved);
}

void Hal_ICacheInvalidate(void)
{
	const u64 Saved = MaskInterrupts();
	Cpu_WriteSysReg(SysReg::CSSELR_EL1, ICACHE_L1);
	Cpu_Barrier(Barrier::DSB_SY);
	Cpu_CacheOp(CacheOp::IC_IALLU, 0U);
	Cpu_Barrier(Barrier::DSB_SY);
	RestoreInterrupts(Saved);
}

void Hal_ICacheEnable(void)
{
	const u32 Control = ReadControl();
	if ((Control & QREG_CONTROL_ICACHE_BIT) != 0U) {
		return;
	}
	Hal_ICacheInvalidate();
	WriteControl(Control | QREG_CONTROL_ICACHE_BIT);
}

void Hal_ICacheDisable(void)
{
	const u32 Control = ReadControl();
	Hal_ICacheInvalidate();
	WriteControl(Control & ~QREG_CONTROL_ICACHE_BIT);
}
