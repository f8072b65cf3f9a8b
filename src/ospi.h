// The octal-SPI flash test and the flash commands it is built from.
#pragma once

#include "hal_types.h"
#include "qospipsk.h"

// Identifies the flash, then erases, programs and reads back its first 4 KiB, with their
// contents saved before and written back after. TEST_PASSED or TEST_FAILED.
int ospi_test(void);

// A supported flash part.
struct FlashInfo {
	u32 JedecId; // (byte 0 << 16) | (byte 1 << 8) | byte 2 of the identification
	u32 SectSize;
	u32 NumSect;
	u32 PageSize;
	u32 NumPage;
	u32 FlashDeviceSize;
	u32 SectMask;
	u8 NumDie;
};

inline constexpr u32 FLASH_CONFIG_TABLE_ROWS = 11U;
extern const FlashInfo FlashConfigTable[FLASH_CONFIG_TABLE_ROWS];
// Row of the part that the last identification found.
extern u32 FCTIndex;

inline constexpr u32 SUB_SECTOR_SIZE = 4096U; // one subsector: what an erase command clears
inline constexpr u32 CHUNK_SIZE = 8U;         // bytes per program command

// Flash commands of the test. Each returns 0 on success and 1 on failure (WriteEnable: the
// transfer's status). Edge mode is one of the controller's QOSPIPSK_EDGE_MODE_ values.
u32 GetFCTIndex(u32 JedecId, u32 *Index);
u32 WriteEnable(QOspiPsk *OspiPskPtr);
u32 GetFlashStatus(QOspiPsk *OspiPskPtr);
u32 FlashSetSDRDDRMode(QOspiPsk *OspiPskPtr, int Mode);
u32 FlashEnterExit4BAddMode(QOspiPsk *OspiPskPtr, u8 Mode);
u32 FlashReadID(QOspiPsk *OspiPskPtr);
// Erases every 4 KiB subsector that holds a byte of [Address, Address + ByteCount); a range
// that runs past the end of the part the last identification found is refused (1) before any
// command.
u32 FlashErase(QOspiPsk *OspiPskPtr, u32 Address, u32 ByteCount);
u32 FlashRead(QOspiPsk *OspiPskPtr, u32 Address, u8 *ReadBfrPtr, u32 ByteCount);
// Programs CHUNK_SIZE bytes per command; a last, shorter piece goes in a shorter command.
u32 FlashWrite(QOspiPsk *OspiPskPtr, u32 Address, u8 *WriteBfrPtr, u32 ByteCount);
