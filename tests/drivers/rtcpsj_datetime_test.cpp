// Conversions between second counts and dates: fixed pairs both ways, the record the
// conversion to seconds leaves, out-of-range months, and the two functions as each other's
// inverse over every 32-bit count from 1 January 2000 on.
#include <gtest/gtest.h>

#include <ostream>

#include "qrtcpsj.h"

// Found by argument-dependent look-up, so beside the record's own (global) namespace.
static bool operator==(const QRtcPsj_DT &A, const QRtcPsj_DT &B)
{
	return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour && A.Min == B.Min &&
	       A.Sec == B.Sec && A.WeekDay == B.WeekDay;
}

static std::ostream &operator<<(std::ostream &Os, const QRtcPsj_DT &D)
{
	return Os << D.Year << "-" << D.Month << "-" << D.Day << " " << D.Hour << ":" << D.Min << ":" << D.Sec << " wd "
		  << D.WeekDay;
}

namespace {

QRtcPsj_DT to_date(u32 Seconds)
{
	QRtcPsj_DT D = {};
	QRtcPsj_SecToDateTime(Seconds, &D);
	return D;
}

u32 to_seconds(QRtcPsj_DT D) { return QRtcPsj_DateTimeToSec(&D); }

struct Pair {
	u32 seconds;
	QRtcPsj_DT date;
};

void PrintTo(const Pair &P, std::ostream *Os) { *Os << P.seconds << " <-> " << P.date; }

class DatePairs : public ::testing::TestWithParam<Pair> {};

TEST_P(DatePairs, ConvertBothWays)
{
	EXPECT_EQ(to_date(GetParam().seconds), GetParam().date);
	EXPECT_EQ(to_seconds(GetParam().date), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
	Calendar, DatePairs,
	::testing::Values(Pair{735125400, {2023, 4, 17, 9, 30, 0, 3}},    // Monday
			  Pair{86400, {2000, 1, 1, 0, 0, 0, 1}},          // Saturday, the first day
			  Pair{172800, {2000, 1, 2, 0, 0, 0, 2}},         // Sunday
			  Pair{762609600, {2024, 2, 29, 12, 0, 0, 6}},    // leap day, Thursday
			  Pair{762652800, {2024, 3, 1, 0, 0, 0, 0}},      // Friday
			  Pair{31708799, {2000, 12, 31, 23, 59, 59, 2}},  // end of a leap year
			  Pair{31708800, {2001, 1, 1, 0, 0, 0, 3}},
			  Pair{3155846399, {2099, 12, 31, 23, 59, 59, 6}}, // last second of 2099
			  // Past 2099 every fourth year still counts as a leap year.
			  Pair{3155846400, {2100, 1, 1, 0, 0, 0, 0}},
			  Pair{3160987200, {2100, 2, 29, 12, 0, 0, 3}},
			  Pair{3161030400, {2100, 3, 1, 0, 0, 0, 4}},
			  Pair{4294967295, {2136, 2, 5, 6, 28, 15, 3}})); // the last 32-bit count

TEST(SecToDateTime, CountsBelowADayFallOnTheFirstOfJanuary2000)
{
	EXPECT_EQ(to_date(0), (QRtcPsj_DT{2000, 1, 1, 0, 0, 0, 1}));
	EXPECT_EQ(to_date(86399), (QRtcPsj_DT{2000, 1, 1, 23, 59, 59, 1}));
	EXPECT_EQ(to_date(3723), (QRtcPsj_DT{2000, 1, 1, 1, 2, 3, 1}));
}

TEST(DateTimeToSec, LeavesTheYearOffsetAndTheDayOfTheYearInTheRecord)
{
	QRtcPsj_DT D = {2023, 4, 17, 9, 30, 0, 3};
	EXPECT_EQ(QRtcPsj_DateTimeToSec(&D), 735125400U);
	EXPECT_EQ(D.Year, 23U);
	EXPECT_EQ(D.Day, 107U);
	EXPECT_EQ(D.Month, 4U);
	EXPECT_EQ(to_seconds({23, 4, 17, 9, 30, 0, 0}), 735125400U) << "a year below 2000 is an offset from 2000";
	EXPECT_EQ(to_seconds({2023, 4, 17, 9, 30, 0, 6}), 735125400U) << "the week day is ignored";
}

TEST(DateTimeToSec, MonthOutOfRangeCountsAsTheNearestMonth)
{
	EXPECT_EQ(to_seconds({2024, 0, 10, 0, 0, 0, 0}), to_seconds({2024, 1, 10, 0, 0, 0, 0}));
	EXPECT_EQ(to_seconds({2024, 13, 10, 0, 0, 0, 0}), to_seconds({2024, 12, 10, 0, 0, 0, 0}));
	EXPECT_EQ(to_seconds({2023, 0xFFFFFFFF, 1, 0, 0, 0, 0}), to_seconds({2023, 12, 1, 0, 0, 0, 0}));
}

// The calendar the conversions keep: a leap year every fourth year from 2000.
u32 days_in(u32 Year, u32 Month)
{
	constexpr u32 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return Days[Month - 1] + ((Month == 2 && Year % 4 == 0) ? 1 : 0);
}

QRtcPsj_DT next_day(QRtcPsj_DT D)
{
	D.WeekDay = (D.WeekDay + 1) % 7;
	if (++D.Day > days_in(D.Year, D.Month)) {
		D.Day = 1;
		if (++D.Month > 12) {
			D.Month = 1;
			++D.Year;
		}
	}
	return D;
}

// One count: its date is a valid one and converts back to the same count.
::testing::AssertionResult round_trip(u32 Seconds)
{
	const QRtcPsj_DT D = to_date(Seconds);
	if (D.Month < 1 || D.Month > 12 || D.Day < 1 || D.Day > days_in(D.Year, D.Month) || D.Hour >= 24 ||
	    D.Min >= 60 || D.Sec >= 60 || D.WeekDay >= 7) {
		return ::testing::AssertionFailure() << Seconds << " gives the invalid date " << D;
	}
	const u32 Back = to_seconds(D);
	if (Back != Seconds) {
		return ::testing::AssertionFailure() << Seconds << " gives " << D << ", which converts to " << Back;
	}
	return ::testing::AssertionSuccess();
}

TEST(DateConversions, EveryDayFollowsTheLastAndConvertsBack)
{
	constexpr u32 Last = 4294967295U / 86400U; // the day of the last 32-bit count
	QRtcPsj_DT Expected = {2000, 1, 1, 0, 0, 0, 1};
	for (u32 Day = 1; Day <= Last; ++Day) {
		const u32 Midnight = Day * 86400U;
		const QRtcPsj_DT D = to_date(Midnight);
		ASSERT_EQ(D, Expected) << "day " << Day;
		ASSERT_TRUE(round_trip(Midnight));
		if (Day < Last) {
			ASSERT_EQ(to_date(Midnight + 86399U), (QRtcPsj_DT{D.Year, D.Month, D.Day, 23, 59, 59, D.WeekDay}));
			ASSERT_TRUE(round_trip(Midnight + 86399U));
		}
		Expected = next_day(Expected);
	}
	EXPECT_EQ(Expected.Year, 2136U);
}

TEST(DateConversions, DenseSampleConvertsBack)
{
	// A prime stride: the samples fall at ever different points of their minute, hour and day.
	for (u64 Seconds = 86400; Seconds <= 0xFFFFFFFFULL; Seconds += 7919) {
		ASSERT_TRUE(round_trip(static_cast<u32>(Seconds)));
	}
	EXPECT_TRUE(round_trip(0xFFFFFFFFU));
}

} // namespace
