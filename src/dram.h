// The DRAM test: a quick check of the first 4 KiB of each DRAM region, then the five-stage
// address and data test over the first 8 MiB, once with the caches on and once with them off.
#pragma once

#include "hal_types.h"

// TEST_PASSED when both passes found no error and every quick check passed. Returns with
// the instruction and data caches off.
int dram_test(void);

// The five-stage address and data test over [BaseAddr, HighAddr] (HighAddr inclusive),
// skipping the first MEM_OFFSET bytes. Returns the number of errors of all stages, or 1
// when the range is smaller than MEM_OFFSET (nothing is then touched). Only dram_test
// uses it; it is declared here for the tests.
u32 DdrxMemTest(u64 BaseAddr, u64 HighAddr);
