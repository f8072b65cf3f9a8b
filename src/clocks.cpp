#include "clocks.h"

#include "common.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "sleep.h"

namespace {

struct ClockInfo {
	const char8 *Name;
	const u32 CounterAddr; // the clock's 32-bit frequency-counter register
	const float min;       // accepted band in MHz, both ends included
	const float max;
	float val;             // last frequency measured, in MHz
};

constexpr u32 MAX_SAMPLES = 1000U;
constexpr unsigned long SAMPLE_PAUSE = 10U * _uSecs;
// A count converts to MHz by 25 / 2^18 (single-precision bit pattern 0x38C80000).
constexpr float COUNTS_TO_MHZ = 25.0F / 262144.0F;
static_assert(__builtin_bit_cast(u32, COUNTS_TO_MHZ) == 0x38C80000U);

ClockInfo Clocks[] = {
	{"HSDP_156_25_REFCLK", 0xA4070000U, 155.0F, 157.0F, 0.0F},
	{"PL_ETH_25M_1V5", 0xA4080000U, 24.5F, 25.5F, 0.0F},
	{"RC21008A_GTCLK1_OUT6", 0xA4090000U, 99.0F, 101.0F, 0.0F},
	{"RC21008A_GTCLK1_OUT7", 0xA40A0000U, 99.0F, 101.0F, 0.0F},
	{"RC21008A_GTCLK1_OUT8", 0xA40B0000U, 155.0F, 157.0F, 0.0F},
};

bool OutOfBand(const ClockInfo &Clock) { return Clock.val < Clock.min || Clock.val > Clock.max; }

} // namespace

int clocks_test(void)
{
	hal_printf("Testing Clocks\r\n");

	// Every run measures every clock afresh: a value kept from an earlier run would pass a
	// clock that may have stopped since.
	for (ClockInfo &Clock : Clocks) {
		Clock.val = 0.0F;
	}

	// A clock is read once per cycle until a reading falls within its band; that reading is
	// kept. All cycles run, even when every clock is already in band.
	for (u32 Sample = 0U; Sample < MAX_SAMPLES; ++Sample) {
		for (ClockInfo &Clock : Clocks) {
			if (OutOfBand(Clock)) {
				const u32 Counts = Hal_In32(Clock.CounterAddr);
				Clock.val = static_cast<float>(Counts) * COUNTS_TO_MHZ;
			}
		}
		usleep(SAMPLE_PAUSE);
	}

	hal_printf("\r\n\r\n");
	u32 FailCount = 0U;
	for (const ClockInfo &Clock : Clocks) {
		// The console has no floating-point conversion: the integer part and nine digits of
		// fraction go out as two integers.
		const s32 Integer = static_cast<s32>(Clock.val);
		const float Fraction = Clock.val - static_cast<float>(static_cast<u32>(Clock.val));
		const u32 Decimal = static_cast<u32>(Fraction * 1e9F);
		hal_printf("%-24s = %4d.%09u", Clock.Name, Integer, Decimal);
		if (OutOfBand(Clock)) {
			++FailCount;
			hal_printf("\t failed\r\n");
		} else {
			hal_printf("\t passed\r\n");
		}
	}

	if (FailCount != 0U) {
		hal_printf("\r\n%d Clocks Failed\r\n\r\n", FailCount);
		return TEST_FAILED;
	}
	return TEST_PASSED;
}
