// The exception handler table: one handler and its argument per kind of exception the core
// takes at EL3. The exception entry code calls the handler of the matching entry.
#pragma once

#include "hal_types.h"

typedef void (*Hal_ExceptionHandler)(void *Data);

struct QExc_VectorTableEntry {
	Hal_ExceptionHandler Handler;
	void *Data;
};

inline constexpr u32 HAL_EXCEPTION_ID_FIRST = 0U;
inline constexpr u32 HAL_EXCEPTION_ID_SYNC_INT = 1U;
inline constexpr u32 HAL_EXCEPTION_ID_IRQ_INT = 2U;
inline constexpr u32 HAL_EXCEPTION_ID_FIQ_INT = 3U;
inline constexpr u32 HAL_EXCEPTION_ID_SERROR_ABORT_INT = 4U;
inline constexpr u32 HAL_EXCEPTION_ID_LAST = 5U;

// Indexed by exception ID. Initialised data: nothing in the system changes it.
extern QExc_VectorTableEntry QExc_VectorTable[HAL_EXCEPTION_ID_LAST + 1U];

// The default handlers: each parks the core for good.
[[noreturn]] void Hal_ExceptionNullHandler(void *Data);
[[noreturn]] void Hal_SyncErrorHandler(void *Data);
[[noreturn]] void Hal_SErrorHandler(void *Data);
