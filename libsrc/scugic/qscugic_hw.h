// Registers of the interrupt controller (GICv3): distributor, redistributor frames and the
// CPU interface's system registers.
#pragma once

#include "hal_cpu.h"
#include "hal_types.h"

inline constexpr u32 QSCUGIC_MAX_NUM_INTR_INPUTS = 192U; // interrupt IDs 0 to 191
inline constexpr u32 QSCUGIC_SPI_INT_ID_START = 0x20U;   // first shared peripheral interrupt

// Distributor, offsets from DistBaseAddress.
inline constexpr u32 QSCUGIC_DIST_EN_OFFSET = 0x0000U;      // GICD_CTLR
inline constexpr u32 QSCUGIC_SECURITY_OFFSET = 0x0080U;     // GICD_IGROUPR, 32 IDs each
inline constexpr u32 QSCUGIC_DISABLE_OFFSET = 0x0180U;      // GICD_ICENABLER, 32 IDs each
inline constexpr u32 QSCUGIC_PRIORITY_OFFSET = 0x0400U;     // GICD_IPRIORITYR, 4 IDs each
inline constexpr u32 QSCUGIC_INT_CFG_OFFSET = 0x0C00U;      // GICD_ICFGR, 16 IDs each
inline constexpr u32 QSCUGIC_IROUTER_BASE_OFFSET = 0x6000U; // GICD_IROUTER, 8 bytes per ID

// GICD_CTLR bits.
inline constexpr u32 QSCUGIC_EN_INT_MASK = 0x3U; // enable group 0 and non-secure group 1
inline constexpr u32 QSCUGIC500_DCTLR_ARE_S_ENABLE = 0x10U;
inline constexpr u32 QSCUGIC500_DCTLR_ARE_NS_ENABLE = 0x20U;

inline constexpr u32 QSCUGIC_DEFAULT_SECURITY = 0x0U;        // every ID in group 0
inline constexpr u32 QSCUGIC_DEFAULT_PRIORITY = 0xA0A0A0A0U; // priority 0xA0 for four IDs
inline constexpr u32 QSCUGIC_LEVEL_SENSITIVE = 0x0U;         // sixteen IDs level-sensitive
inline constexpr u32 QSCUGIC_DISABLE_ALL = 0xFFFFFFFFU;      // disable 32 IDs

// Redistributor frames: one per core, each with its SGI/PPI frame 0x10000 above.
inline constexpr UINTPTR QSCUGIC_RDIST_START_ADDR = 0xF9080000U;
inline constexpr UINTPTR QSCUGIC_RDIST_END_ADDR = 0xF90B0000U;
inline constexpr UINTPTR QSCUGIC_RDIST_OFFSET = 0x20000U;
inline constexpr u32 QSCUGIC_RDIST_TYPER_OFFSET = 0x08U; // GICR_TYPER, 64 bits
inline constexpr u32 QSCUGIC_GICR_TYPER_AFFINITY_SHIFT = 32U;
inline constexpr u32 QSCUGIC_RDIST_WAKER_OFFSET = 0x14U; // GICR_WAKER
inline constexpr u32 QSCUGIC_RDIST_WAKER_LOW_POWER_STATE_MASK = 0x7U;
inline constexpr u32 QSCUGIC_RDIST_SGI_PPI_OFFSET = 0x10000U;
inline constexpr u32 QSCUGIC_RDIST_IGROUPR_OFFSET = 0x80U;    // groups of IDs 0 to 31
inline constexpr u32 QSCUGIC_RDIST_IPRIORITYR_OFFSET = 0x400U; // priorities of IDs 0 to 31
inline constexpr u32 QSCUGIC_RDIST_IPRIORITYR_COUNT = 8U;

// MPIDR_EL1 fields.
inline constexpr u64 QREG_MPIDR_MASK = 0xFFFFFFU;          // affinity levels 2, 1 and 0
inline constexpr u64 QREG_MPIDR_AFFINITY0_MASK = 0xFFU;

// CPU interface, EL3 forms.
inline constexpr SysReg QREG_ICC_SRE_EL3 = SysReg::ICC_SRE_EL3;         // S3_6_C12_C12_5
inline constexpr SysReg QREG_ICC_SRE_EL1 = SysReg::ICC_SRE_EL1;         // S3_0_C12_C12_5
inline constexpr SysReg QREG_ICC_IGRPEN1_EL3 = SysReg::ICC_IGRPEN1_EL3; // S3_6_C12_C12_7
inline constexpr SysReg QREG_ICC_IGRPEN0_EL1 = SysReg::ICC_IGRPEN0_EL1; // S3_0_C12_C12_6
inline constexpr SysReg QREG_ICC_PMR_EL1 = SysReg::ICC_PMR_EL1;         // S3_0_C4_C6_0
// ICC_SRE: system-register interface on, IRQ and FIQ bypass off, lower levels may use it.
inline constexpr u64 QSCUGIC_ICC_SRE_ENABLE = 0xFU;
inline constexpr u64 QSCUGIC_ICC_IGRPEN_ENABLE = 0x1U;
inline constexpr u64 QSCUGIC_ICC_PMR_ALL = 0xFFU; // no priority masked
