#include "qplatform_info.h"

#include "hal_cpu.h"
#include "hal_io.h"

u32 QGetPSVersion_Info(void)
{
	return (Hal_In32(QPLAT_PS_VERSION_ADDRESS) & QPS_VERSION_INFO_MASK) >> QPS_VERSION_INFO_SHIFT;
}

u8 QGetCoreId(void) { return static_cast<u8>(Cpu_ReadSysReg(SysReg::MPIDR_EL1) & 0xFFU); }
