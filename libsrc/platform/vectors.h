// What the exception entry code calls: each runs the handler of its entry in QExc_VectorTable
// with that entry's data. C linkage, for the entry code.
#pragma once

extern "C" {
void SynchronousInterrupt(void);
void IRQInterrupt(void);
void FIQInterrupt(void);
void SErrorInterrupt(void);
}
