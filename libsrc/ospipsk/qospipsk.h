// The octal-SPI flash controller: configuration, instance and message records, and the
// operations that bring the controller up, configure it, carry out flash commands by polling
// and tune the read capture point of its PHY modes.
#pragma once

#include "hal_types.h"
#include "qparameters.h"

// Configuration of one controller, generated for the board.
struct QOspiPsk_Config {
	u16 DeviceId;
	UINTPTR BaseAddress;
	u32 InputClockHz;
	u8 IsCacheCoherent; // 1: the DMA is coherent with the data cache, no maintenance needed
	u8 ConnectionMode;  // QOSPIPSK_CONNECTION_MODE_SINGLE or _STACKED
};

extern const QOspiPsk_Config QOspiPsk_ConfigTable[QPAR_QOSPIPSK_NUM_INSTANCES];

typedef void (*QOspiPsk_StatusHandler)(void *CallBackRef, u32 StatusEvent);

// One flash command: opcode, optional address, dummy cycles and data phase. A transfer may
// change ByteCount, RxBfrPtr and Addr (the read of a tail), so callers fill every field they
// rely on before each transfer.
struct QOspiPsk_Msg {
	u8 *TxBfrPtr;
	u8 *RxBfrPtr;
	u32 ByteCount;
	u32 Flags; // exactly one of QOSPIPSK_MSG_FLAG_RX and QOSPIPSK_MSG_FLAG_TX
	u8 Opcode;
	u32 Addr;
	u8 Addrsize; // address bytes (0, 3 or 4); sets the controller's address length even without address
	u8 Addrvalid;
	u8 Dummy; // dummy cycles of a read (5 bits)
	u8 Proto;
	u8 IsDDROpCode;
	u64 RxAddr64bit;
	u8 Xfer64bit;
	u8 ExtendedOpcode;
};

// The driver's instance, owned by the caller; a fresh record is filled with zeros first.
struct alignas(64) QOspiPsk {
	QOspiPsk_Config Config;
	u32 IsReady;
	u8 *SendBufferPtr;
	u8 *RecvBufferPtr;
	u32 TxBytes;
	u32 RxBytes;
	u32 IsBusy;
	u32 OpMode;
	u32 SdrDdrMode;
	u8 ChipSelect;
	QOspiPsk_Msg *Msg;
	QOspiPsk_StatusHandler StatusHandler;
	void *StatusRef;
	u8 IsUnaligned;
	u32 DeviceIdData; // the flash's first four identification bytes, little-endian
	u8 Extra_DummyCycle;
	u8 DllMode;
	u8 DualByteOpcodeEn;
	alignas(64) u8 UnalignReadBuffer[4]; // DMA destination of the last, partial word of a read
};

// Options of QOspiPsk_SetOptions; only those with a row in OptionsTable have an effect.
inline constexpr u32 QOSPIPSK_DAC_EN_OPTION = 0x1U;
inline constexpr u32 QOSPIPSK_IDAC_EN_OPTION = 0x2U;
inline constexpr u32 QOSPIPSK_STIG_EN_OPTION = 0x4U;
inline constexpr u32 QOSPIPSK_CLK_POL_OPTION = 0x8U;
inline constexpr u32 QOSPIPSK_CLK_PHASE_OPTION = 0x10U;
inline constexpr u32 QOSPIPSK_PHY_EN_OPTION = 0x20U;
inline constexpr u32 QOSPIPSK_LEGIP_EN_OPTION = 0x40U;
inline constexpr u32 QOSPIPSK_DTR_EN_OPTION = 0x80U;
inline constexpr u32 QOSPIPSK_CRC_EN_OPTION = 0x100U;
inline constexpr u32 QOSPIPSK_DB_OP_EN_OPTION = 0x200U;

struct QOspiPsk_OptionMap {
	u32 Option;
	u32 Mask; // the QOSPIPSK_CONFIG_REG bits the option stands for
};
inline constexpr u32 QOSPIPSK_NUM_OPTIONS = 6U;
extern const QOspiPsk_OptionMap OptionsTable[QOSPIPSK_NUM_OPTIONS];

// Serial clock prescalers: value n divides the input clock by 2 x (n + 1).
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_2 = 0U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_4 = 1U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_6 = 2U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_8 = 3U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_10 = 4U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_12 = 5U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_14 = 6U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_16 = 7U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_18 = 8U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_20 = 9U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_22 = 10U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_24 = 11U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_26 = 12U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_28 = 13U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_30 = 14U;
inline constexpr u8 QOSPIPSK_CLK_PRESCALE_32 = 15U;
inline constexpr u8 QOSPIPSK_CR_PRESC_MAXIMUM = 15U;

inline constexpr u8 QOSPIPSK_SELECT_FLASH_CS0 = 0U;
inline constexpr u8 QOSPIPSK_SELECT_FLASH_CS1 = 1U;

inline constexpr u8 QOSPIPSK_HWPIN_RESET = 0U;
inline constexpr u8 QOSPIPSK_INBAND_RESET = 1U;

inline constexpr u8 QOSPIPSK_CONNECTION_MODE_SINGLE = 0U;
inline constexpr u8 QOSPIPSK_CONNECTION_MODE_STACKED = 1U;

// Access modes (OpMode).
inline constexpr u32 QOSPIPSK_IDAC_MODE = 0U; // indirect access, reads by DMA
inline constexpr u32 QOSPIPSK_DAC_MODE = 1U;  // direct access through the linear window

// Edge modes (SdrDdrMode).
inline constexpr u32 QOSPIPSK_EDGE_MODE_SDR_PHY = 0U;
inline constexpr u32 QOSPIPSK_EDGE_MODE_SDR_NON_PHY = 1U;
inline constexpr u32 QOSPIPSK_EDGE_MODE_DDR_PHY = 2U;

inline constexpr u8 QOSPIPSK_DLL_BYPASS_MODE = 0U;
inline constexpr u8 QOSPIPSK_DLL_MASTER_MODE = 1U;

inline constexpr u8 QOSPIPSK_DUAL_BYTE_OP_DISABLE = 0U;
inline constexpr u8 QOSPIPSK_DUAL_BYTE_OP_ENABLE = 1U;
inline constexpr u8 QOSPIPSK_DUAL_BYTE_OP_SAME = 2U;

// Message directions.
inline constexpr u32 QOSPIPSK_MSG_FLAG_RX = 0x2U;
inline constexpr u32 QOSPIPSK_MSG_FLAG_TX = 0x4U;

// Read protocols (instruction-address-data lines); every other value is 1-1-1.
inline constexpr u8 QOSPIPSK_READ_1_1_1 = 0U;
inline constexpr u8 QOSPIPSK_READ_1_1_8 = 3U;
inline constexpr u8 QOSPIPSK_READ_1_8_8 = 4U;
inline constexpr u8 QOSPIPSK_READ_8_8_8 = 5U;
inline constexpr u8 QOSPIPSK_READ_8_0_8 = 6U;
// Write protocols; every other value is 1-1-1.
inline constexpr u8 QOSPIPSK_WRITE_1_1_1 = 0U;
inline constexpr u8 QOSPIPSK_WRITE_1_0_1 = 1U;
inline constexpr u8 QOSPIPSK_WRITE_1_1_8 = 3U;
inline constexpr u8 QOSPIPSK_WRITE_1_8_8 = 4U;
inline constexpr u8 QOSPIPSK_WRITE_8_8_8 = 5U;
inline constexpr u8 QOSPIPSK_WRITE_8_0_0 = 6U;
inline constexpr u8 QOSPIPSK_WRITE_8_8_0 = 7U;
inline constexpr u8 QOSPIPSK_WRITE_8_0_8 = 8U;

// Set-up.
const QOspiPsk_Config *QOspiPsk_LookupConfig(u16 DeviceId);
u32 QOspiPsk_CfgInitialize(QOspiPsk *InstancePtr, const QOspiPsk_Config *ConfigPtr);
u32 QOspiPsk_DeviceReset(u8 Type);
u32 QOspiPsk_SetOptions(QOspiPsk *InstancePtr, u32 Options);
u32 QOspiPsk_SetClkPrescaler(QOspiPsk *InstancePtr, u8 Prescaler);
u32 QOspiPsk_SelectFlash(QOspiPsk *InstancePtr, u8 chip_select);
u32 QOspiPsk_SetSdrDdrMode(QOspiPsk *InstancePtr, u32 Mode);
u32 QOspiPsk_SetDllDelay(QOspiPsk *InstancePtr);
u32 QOspiPsk_CheckOspiIdle(const QOspiPsk *InstancePtr);

// Carries out one flash command and returns when it has finished.
u32 QOspiPsk_PollTransfer(QOspiPsk *InstancePtr, QOspiPsk_Msg *Msg);

// Read tuning of the PHY modes.
u32 QOspiPsk_ExecuteRxTuning(QOspiPsk *InstancePtr, QOspiPsk_Msg *FlashMsg, u32 TXTap);
u32 QOspiPsk_CalculateRxTap(QOspiPsk *InstancePtr, QOspiPsk_Msg *FlashMsg, u8 *AvgRXTap, u8 *MaxWindowSize,
			    u8 DummyIncr, u32 TXTap);
u32 QOspiPsk_ConfigureTaps(const QOspiPsk *InstancePtr, u32 RxTap, u32 TxTap);
u32 QOspiPsk_WaitForLock(const QOspiPsk *InstancePtr, u32 Mask);
