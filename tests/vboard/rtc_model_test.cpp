// The RTC model: whole seconds of virtual time from the value loaded, the seconds flag as an
// event that a jumped poll meets on the exact read, and registers that hold their fields.
#include <gtest/gtest.h>

#include "host_board.h"
#include "qparameters.h"
#include "core/board.h"
#include "devices/rtc.h"
#include "hal_io.h"
#include "sleep.h"

namespace {

using vb::Rtc;

constexpr u64 REG(u32 Offset) { return QPAR_QRTCPSJ_0_BASEADDR + Offset; }

TEST(RtcModel, CountsFromTheLoadAndRaisesTheFlagOnTheBoundary)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	usleep(300000UL); // off the power-up second
	const u64 Loaded = B.now();
	Hal_Out32(REG(Rtc::SET_TIME_WR), 1000);
	EXPECT_EQ(Hal_In32(REG(Rtc::SET_TIME_RD)), 1000U);
	EXPECT_EQ(Hal_In32(REG(Rtc::CUR_TIME)), 999U) << "the loaded value shows from the next second on";
	EXPECT_EQ(Hal_In32(REG(Rtc::INT_STS)), 0U);

	// Reads 10 ticks apart from here; the first at or past the boundary sees the flag.
	const u64 FirstRead = B.now();
	const u64 Boundary = Loaded + vb::kTicksPerSecond;
	const u64 Reads = (Boundary - FirstRead + 9) / 10 + 1;
	EXPECT_EQ(Hal_PollIn32(REG(Rtc::INT_STS), 1, 1, HAL_POLL_EQUAL, HAL_POLL_FOREVER, nullptr), QST_SUCCESS);
	EXPECT_EQ(B.now(), FirstRead + Reads * 10);
	EXPECT_EQ(Hal_In32(REG(Rtc::CUR_TIME)), 1000U);

	Hal_Out32(REG(Rtc::INT_STS), 1); // write one to clear
	EXPECT_EQ(Hal_In32(REG(Rtc::INT_STS)), 0U);
	usleep(2500000UL);
	EXPECT_EQ(Hal_In32(REG(Rtc::INT_STS)), 1U);
	EXPECT_EQ(Hal_In32(REG(Rtc::CUR_TIME)), 1002U);
	EXPECT_EQ(B.model<vb::Rtc>().current_time(), 1002U);
}

TEST(RtcModel, RegistersHoldTheirFields)
{
	vb::HostBoard B;
	EXPECT_EQ(Hal_In32(REG(Rtc::CTL)), 0x01000000U);
	Hal_Out32(REG(Rtc::CTL), 0xFFFFFFFF);
	EXPECT_EQ(Hal_In32(REG(Rtc::CTL)), 0x8F000001U);

	Hal_Out32(REG(Rtc::CALIB_WR), 0xFF1F7FFF);
	EXPECT_EQ(Hal_In32(REG(Rtc::CALIB_RD)), 0x1F7FFFU);

	EXPECT_EQ(Hal_In32(REG(Rtc::INT_MSK)), 0x3U);
	Hal_Out32(REG(Rtc::INT_EN), 0x1);
	EXPECT_EQ(Hal_In32(REG(Rtc::INT_MSK)), 0x2U);
	Hal_Out32(REG(Rtc::INT_DIS), 0x3);
	EXPECT_EQ(Hal_In32(REG(Rtc::INT_MSK)), 0x3U);

	Hal_Out32(REG(Rtc::SFTY_CHK), 0xA5);
	EXPECT_EQ(Hal_In32(REG(Rtc::SFTY_CHK)), 0xA5U);
	B.model<vb::Rtc>().set_safety_check_stuck_bits(0x100);
	Hal_Out32(REG(Rtc::SFTY_CHK), 0);
	EXPECT_EQ(Hal_In32(REG(Rtc::SFTY_CHK)), 0x100U);

	const vb::RunReport R = B.run([] { (void)Hal_In32(REG(0x1C)); });
	EXPECT_EQ(R.kind, vb::StopKind::Finding);
}

} // namespace
