// The platform layer's exact access sequences: counter start, delays, bounded polls, copies
// and the argument-check stop.
#include <gtest/gtest.h>

#include "hal_assert.h"
#include "hal_mem.h"
#include "hal_util.h"
#include "qtime_l.h"
#include "sleep.h"
#include "support/expect_seams.h"

namespace {

// Each test scripts the exact register, counter or memory accesses a routine may make, then runs
// it through Bus.run. The scripts show how the routines build on each other: usleep begins with
// the same CNTCR check as QTime_StartTimer, and Hal_WaitForEvent repeats a one-microsecond usleep
// sequence after each miss. A failed assertion differs, as run then returns false and the bus
// reports where the core parked.
constexpr u64 CNTCR = 0xFF140000;
constexpr u64 CNTFID0 = 0xFF140020;

TEST(StartTimer, RunningCounterIsReadOnce)
{
	qt::ExpectSeams Bus;
	Bus.read(CNTCR, 1);
	EXPECT_TRUE(Bus.run([] { QTime_StartTimer(); }));
}

TEST(StartTimer, StoppedCounterGetsFrequencyThenPlainEnable)
{
	qt::ExpectSeams Bus;
	// Only bit 0 counts as running, so 0x6 is a stopped counter. The final write is a plain 1,
	// which drops the two bits found set.
	Bus.read(CNTCR, 0x6).write(CNTFID0, 99999908).write(CNTCR, 1);
	EXPECT_TRUE(Bus.run([] { QTime_StartTimer(); }));
}

TEST(Usleep, ZeroChecksTheCounterAndReadsTwice)
{
	qt::ExpectSeams Bus;
	Bus.read(CNTCR, 1).counter(500).counter(500);
	EXPECT_TRUE(Bus.run([] { usleep(0UL); }));
}

TEST(Usleep, WaitsOneHundredTicksPerMicrosecond)
{
	qt::ExpectSeams Bus;
	// Three microseconds are 300 ticks from the first reading of 1000, so 1299 is one tick short
	// and 1300 ends the wait.
	Bus.read(CNTCR, 1).counter(1000).counter(1100).counter(1299).counter(1300);
	EXPECT_TRUE(Bus.run([] { usleep(3UL); }));
}

TEST(Usleep, OnlyTheLow32BitsCount)
{
	qt::ExpectSeams Bus;
	Bus.read(CNTCR, 1).counter(7).counter(7);
	EXPECT_TRUE(Bus.run([] { usleep(0x100000000UL); }));
	// 0x1FFFFFFFF is cut to 0xFFFFFFFF microseconds, but the tick count, a hundred times that,
	// must be computed in 64 bits.
	Bus.read(CNTCR, 1).counter(0).counter(0xFFFFFFFFULL * 100 - 1).counter(0xFFFFFFFFULL * 100);
	EXPECT_TRUE(Bus.run([] { usleep(0x1FFFFFFFFUL); }));
}

TEST(Usleep, StartsAStoppedCounterFirst)
{
	qt::ExpectSeams Bus;
	Bus.read(CNTCR, 0).write(CNTFID0, 99999908).write(CNTCR, 1).counter(0).counter(100);
	EXPECT_TRUE(Bus.run([] { usleep(1UL); }));
}

constexpr u64 kReg = 0xA4140000;

TEST(WaitForEvent, ZeroTimeoutFailsWithoutReading)
{
	qt::ExpectSeams Bus;
	u32 Status = 0;
	EXPECT_TRUE(Bus.run([&] { Status = Hal_WaitForEvent(kReg, 0xFF, 0x1, 0); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_FAILURE));
}

TEST(WaitForEvent, MatchOnFirstReadHasNoDelay)
{
	qt::ExpectSeams Bus;
	Bus.read(kReg, 0xF1);
	u32 Status = 1;
	EXPECT_TRUE(Bus.run([&] { Status = Hal_WaitForEvent(kReg, 0x0F, 0x1, 5); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
}

TEST(WaitForEvent, EachMissIsFollowedByAMicrosecond)
{
	qt::ExpectSeams Bus;
	for (u64 Poll = 0; Poll < 3; ++Poll) {
		// The third miss still gets its delay, then the timeout of 3 is used up and no further
		// read follows.
		Bus.read(kReg, 0x2).read(CNTCR, 1).counter(Poll * 100).counter(Poll * 100 + 100);
	}
	u32 Status = 0;
	EXPECT_TRUE(Bus.run([&] { Status = Hal_WaitForEvent(kReg, 0x3, 0x1, 3); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_FAILURE));
}

TEST(WaitForEvent, EventZeroWaitsForMaskedBitsClear)
{
	qt::ExpectSeams Bus;
	// 0x12 & 0x2 is 0x2, a miss; 0x10 & 0x2 is 0, a match, although bit 4 is still set.
	Bus.read(kReg, 0x12).read(CNTCR, 1).counter(0).counter(100).read(kReg, 0x10);
	u32 Status = 1;
	EXPECT_TRUE(Bus.run([&] { Status = Hal_WaitForEvent(kReg, 0x2, 0x0, 10); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
}

TEST(MemCpy, SevenBytesAreAWordAHalfWordAndAByte)
{
	// The addresses are constexpr so that the lambda below can use them without capturing them.
	constexpr u64 Dst = 0xC0000000;
	constexpr u64 Src = 0xC0001000;
	qt::ExpectSeams Bus;
	Bus.read(Src, 0x04030201).write(Dst, 0x04030201);
	Bus.read(Src + 4, 0x0605, 2).write(Dst + 4, 0x0605, 2);
	Bus.read(Src + 6, 0x07, 1).write(Dst + 6, 0x07, 1);
	EXPECT_TRUE(Bus.run([] {
		Hal_MemCpy(reinterpret_cast<void *>(Dst), reinterpret_cast<const void *>(Src), 7);
	}));
}

TEST(MemCpy, WordsGoInAscendingOrderAndZeroTouchesNothing)
{
	constexpr u64 Dst = 0xC0000000;
	constexpr u64 Src = 0x1000;
	qt::ExpectSeams Bus;
	Bus.read(Src, 1).write(Dst, 1).read(Src + 4, 2).write(Dst + 4, 2).read(Src + 8, 3, 2).write(Dst + 8, 3, 2);
	EXPECT_TRUE(Bus.run([] {
		Hal_MemCpy(reinterpret_cast<void *>(Dst), reinterpret_cast<const void *>(Src), 10);
		Hal_MemCpy(reinterpret_cast<void *>(Dst), reinterpret_cast<const void *>(Src), 0);
	}));
}

TEST(Assert, FailedCheckParksTheCoreWithFileAndLine)
{
	qt::ExpectSeams Bus;
	// The checked call must stay on the very next line, or the expected line number no longer
	// matches.
	const s32 Line = __LINE__ + 1;
	EXPECT_FALSE(Bus.run([] { (void)Hal_AssertVoid(false); }));
	ASSERT_TRUE(Bus.parked().has_value());
	EXPECT_EQ(Bus.parked()->why, "assert");
	EXPECT_NE(Bus.parked()->file.find("platform_test.cpp"), std::string::npos);
	EXPECT_EQ(Bus.parked()->line, Line);
}

TEST(Assert, PassedCheckTouchesNothing)
{
	qt::ExpectSeams Bus;
	bool Result = false;
	EXPECT_TRUE(Bus.run([&] { Result = Hal_AssertNonvoid(true); }));
	EXPECT_TRUE(Result);
	EXPECT_FALSE(Bus.parked().has_value());
}

} // namespace
