// The LED test on the virtual board: the direction once, then thirty patterns a second apart,
// ending dark.
#include <gtest/gtest.h>

#include <vector>

#include "devices/user_leds.h"
#include "leds.h"
#include "support/board_run.h"

namespace {

TEST(LedsTest, ShowsEachPatternForASecondTwiceAndEndsDark)
{
	vb::HostBoard B;
	std::vector<vb::AccessRecord> Block; // accesses to the LED block's registers
	B.tracer = [&](const vb::AccessRecord &A) {
		if (A.addr >= 0xA4130000 && A.addr < 0xA4140000) {
			Block.push_back(A);
		}
	};
	const qt::BoardTestRun Run = qt::run_board_test(B, leds_test);
	ASSERT_TRUE(Run.returned) << Run.report.what;
	EXPECT_EQ(Run.verdict, 0);
	EXPECT_EQ(Run.console, "");

	// The direction register is written once, with 0, before the first pattern; nothing is read.
	ASSERT_EQ(Block.size(), 31U);
	EXPECT_EQ(Block[0].addr, 0xA4130004U);
	EXPECT_TRUE(Block[0].write);
	EXPECT_EQ(Block[0].value, 0U);
	for (size_t i = 1; i < Block.size(); ++i) {
		EXPECT_EQ(Block[i].addr, 0xA4130000U);
		EXPECT_TRUE(Block[i].write);
	}

	const std::vector<u32> Patterns = {0x1, 0x2, 0x4, 0x8, 0xF, 0x0, 0xF, 0x0, 0xF, 0x0, 0xF, 0x7, 0x3, 0x1, 0x0};
	const auto &History = B.model<vb::UserLeds>().history();
	ASSERT_EQ(History.size(), 30U);
	for (size_t i = 0; i < History.size(); ++i) {
		EXPECT_EQ(History[i].value, Patterns[i % Patterns.size()]) << "write " << i;
		if (i > 0) {
			// usleep(1000000) is 10^8 ticks, plus the few accesses around it.
			const u64 Apart = History[i].at - History[i - 1].at;
			EXPECT_GE(Apart, 100000000U);
			EXPECT_LT(Apart, 100000100U);
		}
	}
	EXPECT_EQ(B.model<vb::UserLeds>().lit(), 0U);
	EXPECT_GE(Run.ended - History.back().at, 100000000U) << "the last pattern stays a second too";
}

} // namespace
