#include "hal_exception.h"

#include "hal_cpu.h"

QExc_VectorTableEntry QExc_VectorTable[HAL_EXCEPTION_ID_LAST + 1U] = {
	{Hal_ExceptionNullHandler, nullptr}, // HAL_EXCEPTION_ID_FIRST
	{Hal_SyncErrorHandler, nullptr},     // HAL_EXCEPTION_ID_SYNC_INT
	{Hal_ExceptionNullHandler, nullptr}, // HAL_EXCEPTION_ID_IRQ_INT
	{Hal_ExceptionNullHandler, nullptr}, // HAL_EXCEPTION_ID_FIQ_INT
	{Hal_SErrorHandler, nullptr},        // HAL_EXCEPTION_ID_SERROR_ABORT_INT
	{nullptr, nullptr},                  // HAL_EXCEPTION_ID_LAST
};

void Hal_ExceptionNullHandler(void *) { Cpu_LoopForever("unexpected interrupt", __FILE__, __LINE__); }

void Hal_SyncErrorHandler(void *) { Cpu_LoopForever("synchronous exception", __FILE__, __LINE__); }

void Hal_SErrorHandler(void *) { Cpu_LoopForever("SError", __FILE__, __LINE__); }
