// Facts about the chip and the running core.
#pragma once

#include "hal_types.h"
#include "qparameters.h"

inline constexpr UINTPTR QPLAT_PS_VERSION_ADDRESS = QPAR_PMC_TAP_BASEADDR + QPAR_PMC_TAP_VERSION_OFFSET;
inline constexpr u32 QPS_VERSION_INFO_MASK = 0xFF00U;
inline constexpr u32 QPS_VERSION_INFO_SHIFT = 8U;

// The processing system's version: bits 15..8 of the version register.
u32 QGetPSVersion_Info(void);

// The running core's number: bits 7..0 of MPIDR_EL1 (affinity level 0).
u8 QGetCoreId(void);
