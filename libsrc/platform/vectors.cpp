/*
 * Routes each exception entry point through one shared lookup to the handler stored under its ID
 * in QExc_VectorTable.
 */
#include "vectors.h"

#include "hal_exception.h"

namespace {
// The entry needs a callable Handler before its exception can arrive.
void Dispatch(u32 Id) { QExc_VectorTable[Id].Handler(QExc_VectorTable[Id].Data); }
} // namespace

void SynchronousInterrupt(void) { Dispatch(HAL_EXCEPTION_ID_SYNC_INT); }

void IRQInterrupt(void) { Dispatch(HAL_EXCEPTION_ID_IRQ_INT); }

void FIQInterrupt(void) { Dispatch(HAL_EXCEPTION_ID_FIQ_INT); }

void SErrorInterrupt(void) { Dispatch(HAL_EXCEPTION_ID_SERROR_ABORT_INT); }
