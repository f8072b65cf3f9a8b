// The driver's internal steps, shared by its source files.
#pragma once

#include "qospipsk.h"
#include "qospipsk_hw.h"

// One read-modify-write of a controller register: the bits of Mask become those of Value.
inline void QOspiPsk_UpdateReg(UINTPTR BaseAddress, u32 RegOffset, u32 Mask, u32 Value)
{
	const u32 Reg = QOspiPsk_ReadReg(BaseAddress, RegOffset);
	QOspiPsk_WriteReg(BaseAddress, RegOffset, (Reg & ~Mask) | (Value & Mask));
}

// The same for an absolute address outside the controller (the platform registers).
inline void QOspiPsk_UpdateAbs(UINTPTR Address, u32 Mask, u32 Value)
{
	const u32 Reg = Hal_In32(Address);
	Hal_Out32(Address, (Reg & ~Mask) | (Value & Mask));
}

// Lines used by the instruction, address and data phases of a protocol (transfer-type codes).
struct QOspiPsk_Lanes {
	u32 Instr;
	u32 Addr;
	u32 Data;
};
QOspiPsk_Lanes QOspiPsk_ReadLanes(u8 Proto);
QOspiPsk_Lanes QOspiPsk_WriteLanes(u8 Proto);

// Controller enable, chip select and the multiplexer between the DMA and the linear path.
void QOspiPsk_Enable(const QOspiPsk *InstancePtr);
void QOspiPsk_Disable(const QOspiPsk *InstancePtr);
void QOspiPsk_AssertCS(const QOspiPsk *InstancePtr);
void QOspiPsk_DeAssertCS(const QOspiPsk *InstancePtr);
void QOspiPsk_ConfigureMux_Linear(const QOspiPsk *InstancePtr);
void QOspiPsk_ConfigureMux_Dma(const QOspiPsk *InstancePtr);

// Instruction set-up of a command.
void QOspiPsk_Setup_Devsize(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
void QOspiPsk_Setup_Dev_Read_Instr_Reg(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
void QOspiPsk_Setup_Dev_Write_Instr_Reg(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);

// Short commands through the command register.
struct QOspiPsk_StigCmd {
	u8 Opcode;
	u32 RdBytes; // 0: no read data phase
	u8 Addrvalid;
	u8 Addrsize;
	u32 WrBytes; // 0: no write data phase
	u8 Dummy;
};
void QOspiPsk_Setup_Stig_Ctrl(const QOspiPsk *InstancePtr, const QOspiPsk_StigCmd &Cmd);
u32 QOspiPsk_Exec_Flash_Cmd(const QOspiPsk *InstancePtr);
void QOspiPsk_FifoRead(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
void QOspiPsk_FifoWrite(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
u32 QOspiPsk_Stig_Read(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
u32 QOspiPsk_Stig_Write(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);

// Indirect reads carried by the DMA engine.
u32 QOspiPsk_Dma_Read(QOspiPsk *InstancePtr, QOspiPsk_Msg *Msg);
void QOspiPsk_Config_Dma(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
void QOspiPsk_Config_IndirectAhb(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
u32 QOspiPsk_Exec_Dma(const QOspiPsk *InstancePtr);

// Indirect writes through the trigger window, direct access through the linear window.
u32 QOspiPsk_IDac_Write(const QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
u32 QOspiPsk_Dac_Read(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);
u32 QOspiPsk_Dac_Write(QOspiPsk *InstancePtr, const QOspiPsk_Msg *Msg);

// The delay-line set-up and read tuning of the two PHY edge modes.
u32 QOspiPsk_SetDllDelayPhy(QOspiPsk *InstancePtr);
