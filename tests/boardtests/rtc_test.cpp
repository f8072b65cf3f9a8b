// The RTC test on the virtual board: healthy clocks found at different counts, two runs in
// a row, a clock that does not tick, a failing self-test.
#include <gtest/gtest.h>

#include <string>

#include "host_board.h"
#include "core/board.h"
#include "common.h"
#include "devices/ps_uart.h"
#include "devices/rtc.h"
#include "rtc.h"
#include "support/console_capture.h"

namespace {

constexpr u32 TEST_TIME = 735125400; // Mon 17 Apr 2023 09:30:00

std::string report(const std::string &LastSet, const std::string &Current, const std::string &After,
		   const std::string &Delay1, const std::string &Delay2)
{
	return "\n\rLast set time for RTC is..\n\r" + LastSet + "\n\r" + "\n\rCurrent RTC time is..\n\r" + Current +
	       "\n\r" + "\n\rSetting Time to Mon 17 Apr 2023 09:30:00\n\r" + "RTC time after set is..\n\r" + After +
	       "\n\r" + "\n\rRTC time after delay_1 is..\n\r" + Delay1 + "\n\r" + "\n\rRTC time after delay_2 is..\n\r" +
	       Delay2 + "\n\r";
}

struct Found {
	const char *name;
	u32 last_set; // SET_TIME_RD as found
	u32 current;  // the count as found
	const char *last_set_line;
	const char *current_line;
};

void PrintTo(const Found &F, std::ostream *Os) { *Os << F.name; }

class RtcTestHealthy : public ::testing::TestWithParam<Found> {};

TEST_P(RtcTestHealthy, CountsFromTheTestTimeAndPutsTheClockBack)
{
	const Found &F = GetParam();
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	B.model<vb::Rtc>().set_last_set_time(F.last_set);
	B.model<vb::Rtc>().set_current_time(F.current);
	int Verdict = -1;
	B.run([&] { Verdict = rtc_test(); });
	EXPECT_EQ(Verdict, TEST_PASSED);
	EXPECT_EQ(Console.uart(), report(F.last_set_line, F.current_line, "Mon 17 Apr 2023 09:30:00",
					 "Mon 17 Apr 2023 09:30:02", "Mon 17 Apr 2023 09:30:04"));
	// Restored to the time found plus the 4 s of the two waits, loaded one ahead.
	EXPECT_EQ(B.model<vb::Rtc>().current_time(), F.current + 4U);
	EXPECT_EQ(B.model<vb::Rtc>().last_set_time(), F.current + 5U);
}

INSTANTIATE_TEST_SUITE_P(
	Clocks, RtcTestHealthy,
	::testing::Values(
		Found{"never_set", 0, 0, "Sat 01 Jan 2000 00:00:00", "Sat 01 Jan 2000 00:00:00"},
		// The pass rule compares with the test time, not with the time found.
		Found{"ahead_of_the_test_time", 700000000, TEST_TIME + 3600, "Sun 06 Mar 2022 20:26:40",
		      "Mon 17 Apr 2023 10:30:00"},
		Found{"after_2099", 3155846399, 4000000000, "Thu 31 Dec 2099 23:59:59", "Wed 01 Oct 2126 07:06:40"},
		// The restore wraps past the top of the count.
		Found{"last_count", 4294967295, 4294967294, "Mon 05 Feb 2136 06:28:15", "Mon 05 Feb 2136 06:28:14"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(RtcTest, SecondRunShowsTheFirstReadingPlusFiveAsLastSet)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	B.model<vb::Rtc>().set_current_time(762609600); // Thu 29 Feb 2024 12:00:00
	int First = -1;
	int Second = -1;
	B.run([&] {
		First = rtc_test();
		Second = rtc_test();
	});
	EXPECT_EQ(First, TEST_PASSED);
	EXPECT_EQ(Second, TEST_PASSED);
	const std::string FirstRun = report("Sat 01 Jan 2000 00:00:00", "Thu 29 Feb 2024 12:00:00", "Mon 17 Apr 2023 09:30:00",
					 "Mon 17 Apr 2023 09:30:02", "Mon 17 Apr 2023 09:30:04");
	// The second run starts right after the restore, which shows the reading plus 4.
	const std::string SecondRun = report("Thu 29 Feb 2024 12:00:05", "Thu 29 Feb 2024 12:00:04",
					     "Mon 17 Apr 2023 09:30:00", "Mon 17 Apr 2023 09:30:02", "Mon 17 Apr 2023 09:30:04");
	EXPECT_EQ(Console.uart(), FirstRun + SecondRun);
}

TEST(RtcTest, ClockWithoutSecondsFlagFailsAndKeepsTheTestTime)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	B.model<vb::Rtc>().set_seconds_flag_never_rises(true);
	int Verdict = -1;
	B.run([&] { Verdict = rtc_test(); });
	EXPECT_EQ(Verdict, TEST_FAILED);
	EXPECT_EQ(Console.uart(), report("Sat 01 Jan 2000 00:00:00", "Sat 01 Jan 2000 00:00:00",
					 "Mon 17 Apr 2023 09:30:00", "Mon 17 Apr 2023 09:30:00", "Mon 17 Apr 2023 09:30:00"));
	EXPECT_EQ(B.model<vb::Rtc>().last_set_time(), TEST_TIME + 1U);
}

TEST(RtcTest, FailingSelfTestPrintsNothingAndLeavesTheTime)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	B.model<vb::Rtc>().set_last_set_time(1234);
	B.model<vb::Rtc>().set_current_time(5678);
	B.model<vb::Rtc>().set_safety_check_stuck_bits(0x00000100);
	int Verdict = -1;
	B.run([&] { Verdict = rtc_test(); });
	EXPECT_EQ(Verdict, TEST_FAILED);
	EXPECT_EQ(Console.uart(), "");
	EXPECT_EQ(B.model<vb::Rtc>().last_set_time(), 1234U);
	EXPECT_EQ(B.model<vb::Rtc>().current_time(), 5678U);
}

} // namespace
