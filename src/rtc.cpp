#include "rtc.h"

#include "common.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "sleep.h"

namespace {

constexpr u32 RTC_TEST_DELAY = 2U * _Secs;
// The two waits the restore makes up for.
constexpr u32 RTC_TEST_DELAYS_SECS = 4U;

// Indexed by the driver's week-day number: day 1 of its count, 1 January 2000, is a Saturday.
constexpr const char8 *WeekDays[7] = {"Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"};
constexpr const char8 *Months[13] = {"   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
				     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void PrintDateTime(const QRtcPsj_DT *dt)
{
	hal_printf("%s %02d %s %04d %02d:%02d:%02d\n\r", WeekDays[dt->WeekDay], dt->Day, Months[dt->Month], dt->Year,
		   dt->Hour, dt->Min, dt->Sec);
}

void PrintRTCDateTime(QRtcPsj *Rtc_Psj)
{
	QRtcPsj_DT dt;
	QRtcPsj_SecToDateTime(QRtcPsj_GetCurrentTime(Rtc_Psj), &dt);
	PrintDateTime(&dt);
}

int rtc_test(void)
{
	// Monday 17 April 2023, 09:30:00.
	QRtcPsj_DT SetTestTime = {2023U, 4U, 17U, 9U, 30U, 0U, 3U};
	// A zeroed record gets the driver's default oscillator frequency and calibration.
	QRtcPsj Rtc_Psj = {};
	QRtcPsj_DT dt;

	QRtcPsj_Config *Config = QRtcPsj_LookupConfig(0U);
	if (Config == nullptr) {
		return TEST_FAILED;
	}
	s32 Status = QRtcPsj_CfgInitialize(&Rtc_Psj, Config, Config->BaseAddr);
	if (Status != QST_SUCCESS) {
		return TEST_FAILED;
	}
	Status = QRtcPsj_SelfTest(&Rtc_Psj);
	if (Status != QST_SUCCESS) {
		return TEST_FAILED;
	}

	// The register as read, without the driver's one-second correction.
	hal_printf("\n\rLast set time for RTC is..\n\r");
	QRtcPsj_SecToDateTime(Hal_In32(Config->BaseAddr + QRTC_SET_TIME_RD_OFFSET), &dt);
	PrintDateTime(&dt);

	hal_printf("\n\rCurrent RTC time is..\n\r");
	u32 RtcTimeSecs = QRtcPsj_GetCurrentTime(&Rtc_Psj);
	PrintRTCDateTime(&Rtc_Psj);

	// Printed first: the conversion changes the record.
	hal_printf("\n\rSetting Time to ");
	PrintDateTime(&SetTestTime);
	const u32 SetTimeSecs = QRtcPsj_DateTimeToSec(&SetTestTime);
	QRtcPsj_SetTime(&Rtc_Psj, SetTimeSecs);

	hal_printf("RTC time after set is..\n\r");
	PrintRTCDateTime(&Rtc_Psj);

	usleep(RTC_TEST_DELAY);
	hal_printf("\n\rRTC time after delay_1 is..\n\r");
	PrintRTCDateTime(&Rtc_Psj);

	usleep(RTC_TEST_DELAY);
	hal_printf("\n\rRTC time after delay_2 is..\n\r");
	PrintRTCDateTime(&Rtc_Psj);

	const u32 TimeSecs = QRtcPsj_GetCurrentTime(&Rtc_Psj);
	if (TimeSecs <= SetTimeSecs) {
		return TEST_FAILED; // the clock keeps the test time
	}
	// Put the clock back to the time found, advanced by the two waits.
	RtcTimeSecs += RTC_TEST_DELAYS_SECS;
	QRtcPsj_SetTime(&Rtc_Psj, RtcTimeSecs);
	return TEST_PASSED;
}
