// The names the seams' calls take (system registers, maintenance operations, barriers, how
// a poll matches), without the seams: for the code that calls them and the code that
// answers them (the virtual board, which must not depend on how one build implements them).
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

// How a register poll's read matches its mask and value (Hal_PollIn32, hal_io.h).
enum HalPollMatch : u32 { HAL_POLL_EQUAL = 0U, HAL_POLL_NOT_EQUAL = 1U };
inline constexpr u64 HAL_POLL_FOREVER = ~static_cast<u64>(0); // a deadline (QTime) never reached

inline bool Hal_PollMatches(u32 Read, u32 Mask, u32 Value, HalPollMatch Match)
{
	return ((Read & Mask) == Value) == (Match == HAL_POLL_EQUAL);
}
