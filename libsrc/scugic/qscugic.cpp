// Initialisation of the interrupt controller: redistributor, CPU interface and distributor.
#include "qscugic.h"

#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_io.h"
#include "qplatform_info.h"

namespace {

// The core that last initialised an instance; the stop keeps the routing of other cores.
u32 CpuId;

constexpr UINTPTR DistReg(const QScuGic *InstancePtr, u32 Offset)
{
	return static_cast<UINTPTR>(InstancePtr->Config->DistBaseAddress) + Offset;
}

constexpr u32 RouterOffset(u32 IntId) { return QSCUGIC_IROUTER_BASE_OFFSET + 8U * IntId; }

// Every shared interrupt level-sensitive, at priority 0xA0, in group 0 and disabled; the
// core's own interrupts in group 0 at priority 0xA0; then both groups enabled.
void DistributorInit(const QScuGic *InstancePtr)
{
	const UINTPTR SgiPpiBase = InstancePtr->RedistBaseAddr + QSCUGIC_RDIST_SGI_PPI_OFFSET;

	(void)Hal_In32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET));
	Hal_Out32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET),
		  QSCUGIC500_DCTLR_ARE_S_ENABLE | QSCUGIC500_DCTLR_ARE_NS_ENABLE);

	for (u32 IntId = QSCUGIC_SPI_INT_ID_START; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; IntId += 16U) {
		Hal_Out32(DistReg(InstancePtr, QSCUGIC_INT_CFG_OFFSET + 4U * (IntId / 16U)), QSCUGIC_LEVEL_SENSITIVE);
	}
	for (u32 IntId = QSCUGIC_SPI_INT_ID_START; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; IntId += 4U) {
		Hal_Out32(DistReg(InstancePtr, QSCUGIC_PRIORITY_OFFSET + IntId), QSCUGIC_DEFAULT_PRIORITY);
	}
	for (u32 Reg = 0U; Reg < QSCUGIC_RDIST_IPRIORITYR_COUNT; ++Reg) {
		Hal_Out32(SgiPpiBase + QSCUGIC_RDIST_IPRIORITYR_OFFSET + 4U * Reg, QSCUGIC_DEFAULT_PRIORITY);
	}
	for (u32 IntId = 0U; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; IntId += 32U) {
		Hal_Out32(DistReg(InstancePtr, QSCUGIC_SECURITY_OFFSET + 4U * (IntId / 32U)), QSCUGIC_DEFAULT_SECURITY);
	}
	Hal_Out32(SgiPpiBase + QSCUGIC_RDIST_IGROUPR_OFFSET, QSCUGIC_DEFAULT_SECURITY);
	for (u32 IntId = QSCUGIC_SPI_INT_ID_START; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; IntId += 32U) {
		Hal_Out32(DistReg(InstancePtr, QSCUGIC_DISABLE_OFFSET + 4U * (IntId / 32U)), QSCUGIC_DISABLE_ALL);
	}

	const u32 Control = Hal_In32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET));
	Hal_Out32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET), Control | QSCUGIC_EN_INT_MASK);
}

} // namespace

void QScuGic_StubHandler(void *CallBackRef)
{
	if (!Hal_AssertVoid(CallBackRef != nullptr)) {
		return;
	}
	static_cast<QScuGic *>(CallBackRef)->UnhandledInterrupts++;
}

UINTPTR QScuGic_GetRedistBaseAddr(void)
{
	const u64 Cpu_Affinity = Cpu_ReadSysReg(SysReg::MPIDR_EL1) & QREG_MPIDR_MASK;
	for (UINTPTR Frame = QSCUGIC_RDIST_START_ADDR; Frame < QSCUGIC_RDIST_END_ADDR; Frame += QSCUGIC_RDIST_OFFSET) {
		const u64 Typer = Hal_In64(Frame + QSCUGIC_RDIST_TYPER_OFFSET);
		if ((Typer >> QSCUGIC_GICR_TYPER_AFFINITY_SHIFT) == Cpu_Affinity) {
			return Frame;
		}
	}
	return 0U;
}

void QScuGic_Stop(QScuGic *InstancePtr)
{
	const u32 LocalCpuID = CpuId;
	if (!Hal_AssertVoid(InstancePtr != nullptr)) {
		return;
	}
	if ((Hal_In32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET)) & QSCUGIC_EN_INT_MASK) == 0U) {
		return; // already stopped
	}

	// The distributor may be stopped only when no shared interrupt goes to another core.
	bool DistDisable = true;
	for (u32 IntId = QSCUGIC_SPI_INT_ID_START; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; ++IntId) {
		const UINTPTR Router = DistReg(InstancePtr, RouterOffset(IntId));
		const u32 Target_Cpu = Hal_In32(Router);
		if (Target_Cpu != LocalCpuID) {
			DistDisable = false;
		}
		Hal_Out32(Router, Target_Cpu & ~LocalCpuID);
	}

	if (DistDisable) {
		for (u32 IntId = 0U; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; IntId += 32U) {
			Hal_Out32(DistReg(InstancePtr, QSCUGIC_DISABLE_OFFSET + 4U * (IntId / 32U)), QSCUGIC_DISABLE_ALL);
		}
		Hal_Out32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET), 0U);
	}
}

s32 QScuGic_CfgInitialize(QScuGic *InstancePtr, QScuGic_Config *ConfigPtr, u32 EffectiveAddr)
{
	(void)EffectiveAddr;
	if (!Hal_AssertNonvoid(InstancePtr != nullptr)) {
		return QST_FAILURE;
	}
	if (!Hal_AssertNonvoid(ConfigPtr != nullptr)) {
		return QST_FAILURE;
	}

	// Taken before the ready check, so that even an early return records the core.
	CpuId = QGetCoreId();
	if (InstancePtr->IsReady == HAL_COMPONENT_IS_READY) {
		return QST_SUCCESS;
	}
	InstancePtr->Config = ConfigPtr;
	InstancePtr->IsReady = 0U;

	for (u32 IntId = 0U; IntId < QSCUGIC_MAX_NUM_INTR_INPUTS; ++IntId) {
		QScuGic_VectorTableEntry &Entry = ConfigPtr->HandlerTable[IntId];
		if (Entry.Handler == nullptr) {
			Entry.Handler = QScuGic_StubHandler;
		}
		Entry.CallBackRef = InstancePtr;
	}

	InstancePtr->RedistBaseAddr = QScuGic_GetRedistBaseAddr();
	if (InstancePtr->RedistBaseAddr == 0U) {
		return QST_FAILURE; // no frame serves this core: nothing to wake or set up
	}

	// Wake the redistributor; it is not waited for.
	const UINTPTR Waker = InstancePtr->RedistBaseAddr + QSCUGIC_RDIST_WAKER_OFFSET;
	Hal_Out32(Waker, Hal_In32(Waker) & ~QSCUGIC_RDIST_WAKER_LOW_POWER_STATE_MASK);

	Cpu_WriteSysReg(QREG_ICC_SRE_EL3, QSCUGIC_ICC_SRE_ENABLE);
	Cpu_WriteSysReg(QREG_ICC_SRE_EL1, QSCUGIC_ICC_SRE_ENABLE);
	Cpu_Barrier(Barrier::ISB);

	QScuGic_Stop(InstancePtr);
	// A distributor with a group enabled is in use: its configuration stays as it is.
	if ((Hal_In32(DistReg(InstancePtr, QSCUGIC_DIST_EN_OFFSET)) & QSCUGIC_EN_INT_MASK) == 0U) {
		DistributorInit(InstancePtr);
	}

	Cpu_WriteSysReg(QREG_ICC_IGRPEN1_EL3, Cpu_ReadSysReg(QREG_ICC_IGRPEN1_EL3) | QSCUGIC_ICC_IGRPEN_ENABLE);
	Cpu_WriteSysReg(QREG_ICC_IGRPEN0_EL1, QSCUGIC_ICC_IGRPEN_ENABLE);
	Cpu_WriteSysReg(QREG_ICC_PMR_EL1, QSCUGIC_ICC_PMR_ALL);

	InstancePtr->IsReady = HAL_COMPONENT_IS_READY;
	return QST_SUCCESS;
}
