#include "boot.h"

#include "hal_cpu.h"
#include "hal_io.h"
#include "qplatform_info.h"

namespace {

constexpr u32 CLIDR_LOC_SHIFT = 24U;
constexpr u64 CLIDR_FIELD_MASK = 0x7U;
constexpr u64 CLIDR_CTYPE_DATA = 2U; // cache types from here up hold data

void CleanInvalidateLevel(u32 Level)
{
	const u32 Select = Level << 1;
	Cpu_WriteSysReg(SysReg::CSSELR_EL1, Select);
	Cpu_Barrier(Barrier::ISB);
	const u32 Ccsidr = static_cast<u32>(Cpu_ReadSysReg(SysReg::CCSIDR_EL1));
	const u32 SetShift = (Ccsidr & 0x7U) + 4U;
	const u32 MaxWay = (Ccsidr >> 3) & 0x3FFU;
	const u32 MaxSet = (Ccsidr >> 13) & 0x7FFFU;
	// The way number sits in the operand's top bits. With one way it is always 0 (and the
	// count of leading zeros of 0 would be the full width).
	const u32 WayShift = (MaxWay != 0U) ? static_cast<u32>(__builtin_clz(MaxWay)) : 0U;
	for (u32 Set = MaxSet + 1U; Set-- != 0U;) {
		for (u32 Way = MaxWay + 1U; Way-- != 0U;) {
			const u64 Operand = (static_cast<u64>(Way) << WayShift) | (static_cast<u64>(Set) << SetShift) | Select;
			Cpu_CacheOp(CacheOp::DC_CISW, Operand);
		}
	}
}

void ZeroRange(UINTPTR Start, UINTPTR End)
{
	for (UINTPTR Addr = Start; Addr < End; Addr += 8U) {
		Hal_Out64(Addr, 0U);
	}
}

} // namespace

void invalidate_dcaches(void)
{
	Cpu_Barrier(Barrier::DMB_ISH);
	const u64 Clidr = Cpu_ReadSysReg(SysReg::CLIDR_EL1);
	const u32 Loc = static_cast<u32>((Clidr >> CLIDR_LOC_SHIFT) & CLIDR_FIELD_MASK);
	for (u32 Level = 0U; Level < Loc; ++Level) {
		if (((Clidr >> (3U * Level)) & CLIDR_FIELD_MASK) >= CLIDR_CTYPE_DATA) {
			CleanInvalidateLevel(Level);
		}
	}
}

void Hal_ClearZeroData(UINTPTR SbssStart, UINTPTR SbssEnd, UINTPTR BssStart, UINTPTR BssEnd)
{
	const u32 Keep = Hal_In32(QBOOT_KEEP_ZERO_DATA_REG);
	const u32 Core = QGetCoreId();
	if (Core < 32U && ((Keep >> Core) & 1U) != 0U) {
		return;
	}
	ZeroRange(SbssStart, SbssEnd);
	ZeroRange(BssStart, BssEnd);
}
