// The RTC driver's register sequences: look-up, initialisation, setting and reading the
// time, the self-test and the argument checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qrtcpsj.h"
#include "support/expect_seams.h"

namespace {

// The tests script bus traffic by absolute address. The set time has two addresses: it is written
// at offset 0x00 and read back at 0x04.
constexpr u64 BASE = 0xF12A0000;
constexpr u64 SET_TIME_WR = BASE + 0x00;
constexpr u64 SET_TIME_RD = BASE + 0x04;
constexpr u64 CALIB_WR = BASE + 0x08;
constexpr u64 CUR_TIME = BASE + 0x10;
constexpr u64 INT_STS = BASE + 0x20;
constexpr u64 INT_MSK = BASE + 0x24;
constexpr u64 INT_DIS = BASE + 0x2C;
constexpr u64 CTL = BASE + 0x40;
constexpr u64 SFTY_CHK = BASE + 0x50;

// A record as initialisation leaves it, built without touching the bus.
QRtcPsj ready_rtc()
{
	// Handler stays null in this record, so it suits the direct calls made below but not the
	// delivery of an interrupt.
	QRtcPsj Rtc = {};
	Rtc.RtcConfig = {0, BASE};
	Rtc.IsReady = HAL_COMPONENT_IS_READY;
	Rtc.OscillatorFreq = 32768;
	Rtc.CalibrationValue = 0x7FFF;
	return Rtc;
}

TEST(RtcPsjLookup, FindsTheOneClockOnly)
{
	// An id with no entry gives null, so a caller has to test the result before using it.
	const QRtcPsj_Config *Config = QRtcPsj_LookupConfig(0);
	ASSERT_NE(Config, nullptr);
	EXPECT_EQ(Config->DeviceId, 0U);
	EXPECT_EQ(Config->BaseAddr, BASE);
	EXPECT_EQ(QRtcPsj_LookupConfig(1), nullptr);
	EXPECT_EQ(QRtcPsj_LookupConfig(0xFFFF), nullptr);
}

TEST(RtcPsjInit, ZeroedRecordGetsTheDefaultsInOrder)
{
	QRtcPsj_Config Config = {0, BASE};
	QRtcPsj Rtc = {};
	// The three flags start at 1 so that the zeros checked afterwards must come from the
	// initialisation and not from the zeroed record.
	Rtc.TimeUpdated = 1;
	Rtc.CurrTimeUpdated = 1;
	Rtc.IsPeriodicAlarm = 1;
	qt::ExpectSeams Bus;
	// The control register keeps its other bits; both events are cleared, then masked.
	Bus.write(CALIB_WR, 0x7FFF).read(CTL, 0x01000001).write(CTL, 0x81000001).write(INT_STS, 0x3).write(INT_DIS, 0x3);
	s32 Status = QST_FAILURE;
	EXPECT_TRUE(Bus.run([&] { Status = QRtcPsj_CfgInitialize(&Rtc, &Config, BASE); }));
	EXPECT_EQ(Status, QST_SUCCESS);
	EXPECT_EQ(Rtc.RtcConfig.BaseAddr, BASE);
	EXPECT_EQ(Rtc.IsReady, HAL_COMPONENT_IS_READY);
	EXPECT_EQ(Rtc.OscillatorFreq, 32768U);
	EXPECT_EQ(Rtc.CalibrationValue, 0x7FFFU);
	EXPECT_EQ(Rtc.IsPeriodicAlarm, 0U);
	EXPECT_EQ(Rtc.TimeUpdated, 0U);
	EXPECT_EQ(Rtc.CurrTimeUpdated, 0U);
	// Until a real handler is registered, the stub stands in; the stub_handler case below shows
	// that it stops the core.
	EXPECT_EQ(Rtc.Handler, &QRtcPsj_StubHandler);
}

TEST(RtcPsjInit, RecordWithAnOscillatorKeepsItsCalibration)
{
	QRtcPsj_Config Config = {0, BASE};
	QRtcPsj Rtc = {};
	// A non-zero frequency makes the initialisation keep both values. The calibration is
	// deliberately not frequency - 1: 32000 - 1 is 0x7CFF, while 0x17CFF also has bit 16 set, so a
	// recomputed or default value would show up in the first write.
	Rtc.OscillatorFreq = 32000;
	Rtc.CalibrationValue = 0x17CFF;
	qt::ExpectSeams Bus;
	Bus.write(CALIB_WR, 0x17CFF).read(CTL, 0x81000000).write(CTL, 0x81000000).write(INT_STS, 0x3).write(INT_DIS, 0x3);
	EXPECT_TRUE(Bus.run([&] { (void)QRtcPsj_CfgInitialize(&Rtc, &Config, BASE); }));
	EXPECT_EQ(Rtc.OscillatorFreq, 32000U);
	EXPECT_EQ(Rtc.CalibrationValue, 0x17CFFU);
}

TEST(RtcPsjTime, SetLoadsOneAheadAndReadsReportTheSetTimeUntilTheFlagRises)
{
	// SetTime loads 735125400 + 1 and sets TimeUpdated, having first cleared the seconds flag, so
	// that a flag seen later belongs to the new time.
	QRtcPsj Rtc = ready_rtc();
	qt::ExpectSeams Bus;
	Bus.write(CALIB_WR, 0x7FFF).write(INT_STS, 0x1).write(SET_TIME_WR, 735125401);
	EXPECT_TRUE(Bus.run([&] { QRtcPsj_SetTime(&Rtc, 735125400); }));
	EXPECT_EQ(Rtc.TimeUpdated, 1U);

	// The seconds flag is still down, so the read takes the set-time register and removes the
	// extra second: 735125401 - 1 = 735125400. TimeUpdated stays 1, so the next read checks again.
	u32 Time = 0;
	Bus.read(INT_MSK, 0x3).read(INT_STS, 0x0).read(SET_TIME_RD, 735125401);
	EXPECT_TRUE(Bus.run([&] { Time = QRtcPsj_GetCurrentTime(&Rtc); }));
	EXPECT_EQ(Time, 735125400U);
	EXPECT_EQ(Rtc.TimeUpdated, 1U);

	// With bit 0 of the status up, the running counter is returned as it stands, with nothing
	// subtracted, and TimeUpdated drops to 0.
	Bus.read(INT_MSK, 0x3).read(INT_STS, 0x1).read(CUR_TIME, 735125402);
	EXPECT_TRUE(Bus.run([&] { Time = QRtcPsj_GetCurrentTime(&Rtc); }));
	EXPECT_EQ(Time, 735125402U);
	EXPECT_EQ(Rtc.TimeUpdated, 0U);

	// From now on the status flag no longer matters.
	Bus.read(INT_MSK, 0x3).read(INT_STS, 0x0).read(CUR_TIME, 735125403);
	EXPECT_TRUE(Bus.run([&] { Time = QRtcPsj_GetCurrentTime(&Rtc); }));
	EXPECT_EQ(Time, 735125403U);
}

TEST(RtcPsjTime, SetTimeWrapsAtTheTopOfTheCount)
{
	// Both steps rely on unsigned 32-bit wrap-around: 0xFFFFFFFF + 1 is loaded as 0, and reading 0
	// back gives 0 - 1 = 0xFFFFFFFF.
	QRtcPsj Rtc = ready_rtc();
	qt::ExpectSeams Bus;
	Bus.write(CALIB_WR, 0x7FFF).write(INT_STS, 0x1).write(SET_TIME_WR, 0);
	Bus.read(INT_MSK, 0x3).read(INT_STS, 0x0).read(SET_TIME_RD, 0);
	u32 Time = 0;
	EXPECT_TRUE(Bus.run([&] {
		QRtcPsj_SetTime(&Rtc, 0xFFFFFFFF);
		Time = QRtcPsj_GetCurrentTime(&Rtc);
	}));
	EXPECT_EQ(Time, 0xFFFFFFFFU);
}

// QRtcPsj_GetCurrentTime's state table: where the time comes from and what stays of the
// state after a set.
struct ReadCase {
	// This also becomes the test name suffix, so it must be unique and made of letters, digits and
	// underscores.
	const char *name;
	u32 mask;             // QRTC_INT_MSK as read
	u32 status;           // QRTC_INT_STS as read (only read while the seconds interrupt is masked)
	u32 time_updated;     // before
	u32 curr_updated;     // before
	bool from_set_time;   // QRTC_SET_TIME_RD - 1 rather than QRTC_CUR_TIME
	u32 time_updated_after;
};

// GoogleTest finds this by argument-dependent look-up, so it has to stay in the namespace of
// ReadCase.
void PrintTo(const ReadCase &C, std::ostream *Os) { *Os << C.name; }

class RtcPsjRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RtcPsjRead, TakesTheTimeFromTheRightRegister)
{
	const ReadCase &C = GetParam();
	QRtcPsj Rtc = ready_rtc();
	Rtc.TimeUpdated = C.time_updated;
	Rtc.CurrTimeUpdated = C.curr_updated;
	qt::ExpectSeams Bus;
	Bus.read(INT_MSK, C.mask);
	// Bit 0 of the mask register is the seconds interrupt. When it is clear no status read is
	// scripted, as the driver then goes by CurrTimeUpdated.
	if ((C.mask & 1) != 0) {
		Bus.read(INT_STS, C.status);
	}
	// The two values differ so that the result reveals its source: 5001 - 1 = 5000 from the set
	// time, 7000 from the counter.
	if (C.from_set_time) {
		Bus.read(SET_TIME_RD, 5001);
	} else {
		Bus.read(CUR_TIME, 7000);
	}
	u32 Time = 0;
	EXPECT_TRUE(Bus.run([&] { Time = QRtcPsj_GetCurrentTime(&Rtc); }));
	EXPECT_EQ(Time, C.from_set_time ? 5000U : 7000U);
	EXPECT_EQ(Rtc.TimeUpdated, C.time_updated_after);
	EXPECT_EQ(Rtc.CurrTimeUpdated, C.curr_updated) << "reading never changes CurrTimeUpdated";
}

// The masked_set_alarm_only row raises status bit 1 alone: 0x2 & 1 is 0, so it does not count as a
// tick and the set time is still reported.
INSTANTIATE_TEST_SUITE_P(
	States, RtcPsjRead,
	::testing::Values(
		// Seconds interrupt masked (as in this system): the status flag decides.
		ReadCase{"masked_set_no_tick", 0x3, 0x0, 1, 0, true, 1},
		ReadCase{"masked_set_ticked", 0x1, 0x1, 1, 0, false, 0},
		ReadCase{"masked_set_alarm_only", 0x3, 0x2, 1, 0, true, 1},
		ReadCase{"masked_not_set_no_tick", 0x3, 0x0, 0, 0, false, 0},
		// Seconds interrupt in use: the handler's CurrTimeUpdated decides, the status is not read.
		ReadCase{"unmasked_set_no_tick", 0x2, 0, 1, 0, true, 1},
		ReadCase{"unmasked_set_ticked", 0x0, 0, 1, 1, false, 0},
		ReadCase{"unmasked_not_set", 0x0, 0, 0, 0, false, 0}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(RtcPsjSelfTest, PassesOnlyWhenTheSafetyCheckReadsBackZero)
{
	// One low bit, the top bit and all bits set show that any non-zero word fails, not just
	// certain bits.
	for (const u32 ReadBack : {0x0U, 0x1U, 0x80000000U, 0xFFFFFFFFU}) {
		QRtcPsj Rtc = ready_rtc();
		qt::ExpectSeams Bus;
		Bus.write(SFTY_CHK, 0).read(SFTY_CHK, ReadBack);
		s32 Status = -1;
		EXPECT_TRUE(Bus.run([&] { Status = QRtcPsj_SelfTest(&Rtc); }));
		EXPECT_EQ(Status, ReadBack == 0 ? QST_SUCCESS : QST_FAILURE) << ReadBack;
	}
}

// Failed argument checks, and the stub handler, stop the core in the driver's own file.
struct CheckCase {
	const char *name;
	// Matched as a substring of the recorded path, so leading directories do not matter.
	const char *file;
	std::function<void()> call;
};

void PrintTo(const CheckCase &C, std::ostream *Os) { *Os << C.name; }

class RtcPsjChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RtcPsjChecks, StopTheCoreWithoutTouchingTheClock)
{
	// No access is scripted, since the checks must stop the core before the driver reaches a
	// register. A false result from run means the call did not complete, and parked() then tells
	// where it stopped.
	qt::ExpectSeams Bus;
	EXPECT_FALSE(Bus.run(GetParam().call));
	ASSERT_TRUE(Bus.parked().has_value());
	EXPECT_NE(Bus.parked()->file.find(GetParam().file), std::string::npos) << Bus.parked()->file;
}

// At namespace scope because the case lambdas capture nothing and run long after the table is
// built.
QRtcPsj_Config g_config = {0, BASE};

INSTANTIATE_TEST_SUITE_P(
	Cases, RtcPsjChecks,
	::testing::Values(
		CheckCase{"init_null_instance", "libsrc/rtcpsj/qrtcpsj.cpp",
			  [] { (void)QRtcPsj_CfgInitialize(nullptr, &g_config, BASE); }},
		CheckCase{"init_null_config", "libsrc/rtcpsj/qrtcpsj.cpp",
			  [] {
				  // A valid instance leaves the null configuration as the one argument that can
				  // fail.
				  QRtcPsj Rtc = {};
				  (void)QRtcPsj_CfgInitialize(&Rtc, nullptr, BASE);
			  }},
		CheckCase{"selftest_null", "libsrc/rtcpsj/qrtcpsj_selftest.cpp", [] { (void)QRtcPsj_SelfTest(nullptr); }},
		CheckCase{"selftest_not_ready", "libsrc/rtcpsj/qrtcpsj_selftest.cpp",
			  [] {
				  QRtcPsj Rtc = ready_rtc();
				  // Clearing IsReady alone in an otherwise complete record separates this check
				  // from the null check above.
				  Rtc.IsReady = 0;
				  (void)QRtcPsj_SelfTest(&Rtc);
			  }},
		CheckCase{"to_seconds_null", "libsrc/rtcpsj/qrtcpsj_datetime.cpp", [] { (void)QRtcPsj_DateTimeToSec(nullptr); }},
		CheckCase{"stub_handler", "libsrc/rtcpsj/qrtcpsj.cpp",
			  [] { QRtcPsj_StubHandler(nullptr, QRTC_INT_STS_SECS_MASK); }}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
