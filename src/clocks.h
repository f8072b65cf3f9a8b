// The clock frequency test: five board clocks, read from the programmable logic's frequency
// counters, converted to MHz and checked against fixed bands.
#pragma once

int clocks_test(void);
