// Conversions between the clock's second count and a calendar date and time. Day 1 of the
// count is 1 January 2000 (a Saturday); every fourth year, 2000 included, is a leap year.
#include "hal_assert.h"
#include "qrtcpsj.h"

namespace {

constexpr u32 SECS_PER_MIN = 60U;
constexpr u32 SECS_PER_HOUR = 3600U;
constexpr u32 SECS_PER_DAY = 86400U;
constexpr u32 HOURS_PER_DAY = 24U;
constexpr u32 DAYS_PER_WEEK = 7U;
constexpr u32 DAYS_PER_YEAR = 365U;
constexpr u32 MONTHS_PER_YEAR = 12U;
constexpr u32 FEBRUARY = 2U;
constexpr u32 BASE_YEAR = 2000U;

// January to December, February without its leap day.
constexpr u32 DaysInMonth[MONTHS_PER_YEAR] = {31U, 28U, 31U, 30U, 31U, 30U, 31U, 31U, 30U, 31U, 30U, 31U};

constexpr u32 LeapDays(u32 YearOffset) { return (YearOffset % 4U == 0U) ? 1U : 0U; }

} // namespace

void QRtcPsj_SecToDateTime(u32 Seconds, QRtcPsj_DT *dt)
{
	dt->Sec = Seconds % SECS_PER_MIN;
	dt->Min = (Seconds / SECS_PER_MIN) % SECS_PER_MIN;
	dt->Hour = (Seconds / SECS_PER_HOUR) % HOURS_PER_DAY;
	u32 TempDays = Seconds / SECS_PER_DAY;
	// Counts below one day fall on 1 January 2000 as well.
	if (TempDays == 0U) {
		TempDays = 1U;
	}
	dt->WeekDay = TempDays % DAYS_PER_WEEK;

	// The year loop runs for as long as whole years remain, so every 32-bit count (the last
	// one falls in February 2136) ends inside its year and the month loop inside December.
	u32 Year = 0U;
	u32 Leap = LeapDays(Year);
	while (TempDays > DAYS_PER_YEAR + Leap) {
		TempDays -= DAYS_PER_YEAR + Leap;
		++Year;
		Leap = LeapDays(Year);
	}

	u32 Month = 1U;
	for (;;) {
		const u32 DaysPerMonth = DaysInMonth[Month - 1U] + ((Leap == 1U && Month == FEBRUARY) ? 1U : 0U);
		if (TempDays <= DaysPerMonth || Month == MONTHS_PER_YEAR) {
			break;
		}
		TempDays -= DaysPerMonth;
		++Month;
	}

	dt->Month = Month;
	dt->Day = TempDays;
	dt->Year = Year + BASE_YEAR;
}

u32 QRtcPsj_DateTimeToSec(QRtcPsj_DT *dt)
{
	if (!Hal_AssertNonvoid(dt != nullptr)) {
		return 0U;
	}
	if (dt->Year >= BASE_YEAR) {
		dt->Year -= BASE_YEAR;
	}
	// A month out of range counts as the nearest month in range, never past the table.
	u32 Month = dt->Month;
	if (Month < 1U) {
		Month = 1U;
	} else if (Month > MONTHS_PER_YEAR) {
		Month = MONTHS_PER_YEAR;
	}
	if (Month > 1U) {
		for (u32 Earlier = 0U; Earlier + 2U <= Month; ++Earlier) {
			dt->Day += DaysInMonth[Earlier];
		}
		if (Month != FEBRUARY && LeapDays(dt->Year) == 1U) {
			dt->Day += 1U;
		}
	}
	const u32 Days = dt->Year * DAYS_PER_YEAR + (dt->Year + 3U) / 4U + dt->Day;
	return dt->Sec + SECS_PER_MIN * (dt->Min + SECS_PER_MIN * (dt->Hour + HOURS_PER_DAY * Days));
}
