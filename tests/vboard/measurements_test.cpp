// The figures read back from a test's console text: the board's own consoles, and the texts of
// the failure paths and of text that is cut off or garbled.
#include <gtest/gtest.h>

#include "report/measurements.h"
#include "support/files.h"

namespace {

// Loads the stored console text of a scenario from the source tree, so the expected strings below
// must change together with those files.
std::string console(const std::string &Scenario)
{
	return qt::read_file(std::string(QMB_SOURCE_DIR) + "/scenarios/" + Scenario + ".console");
}

// Flattens the readings into one string, in the order they were found, so a single comparison
// catches a missing, extra or reordered clock as well as a wrong figure. The frequency stays text,
// which keeps its nine decimals exact.
std::string clocks(const vb::Measurements &M)
{
	std::string Text;
	for (const vb::ClockReading &C : M.clocks) {
		Text += C.name + "=" + C.mhz + (C.in_band ? " in;" : " out;");
	}
	return Text;
}

TEST(Measurements, ClockFrequenciesAndBandsAsPrinted)
{
	EXPECT_EQ(clocks(vb::measure("Clocks", console("clock_out_of_band"))),
		  "HSDP_156_25_REFCLK=158.000000000 out;PL_ETH_25M_1V5=24.499988544 out;RC21008A_GTCLK1_OUT6=100.000000000 in;"
		  "RC21008A_GTCLK1_OUT7=100.000000000 in;RC21008A_GTCLK1_OUT8=156.250000000 in;");
	// A name longer than its column, a zero reading, a fraction with leading zeros; lines that
	// only look like readings are not taken.
	const std::string Text = "A_CLOCK_NAME_LONGER_THAN_24 = 100.000000000\t passed\r\n"
				 "PL_ETH_25M_1V5           =    0.000000000\t failed\r\n"
				 "HSDP_156_25_REFCLK       =  155.000015258\t passed\r\n"
				 "BROKEN                   =  15x.000000000\t passed\r\n"
				 "CUT                      =  155.0000\r\n"
				 "LEADING                  =  0155.000000000\t passed\r\n"
				 "\r\n1 Clocks Failed\r\n";
	// Three of the six candidate lines survive. BROKEN has a letter among its digits, CUT ends
	// after four decimals with no verdict, and LEADING starts with a superfluous zero. The zero
	// reading is kept, as out of band, because it was printed in full.
	EXPECT_EQ(clocks(vb::measure("Clocks", Text)),
		  "A_CLOCK_NAME_LONGER_THAN_24=100.000000000 in;PL_ETH_25M_1V5=0.000000000 out;HSDP_156_25_REFCLK=155.000015258 in;");
	// The test's name selects what is looked for: the same clock lines under another name yield no
	// measurements.
	EXPECT_EQ(vb::measure("Kentra", Text).kind, vb::Measurements::Kind::None);
}

// Writes a stage as name, error count and verdict: + for success, - for failure, ? when no verdict
// was found. The optional is tested before it is dereferenced, and an absent count also prints as
// ?, so unknown never looks like zero.
std::string dram(const vb::Measurements &M)
{
	std::string Text;
	for (const vb::DramPass &P : M.dram) {
		Text += P.name + (P.caches_on ? "(on)" : "(off)");
		for (const vb::DramStage &S : P.stages) {
			Text += " " + S.name + ":" + std::to_string(S.errors) + (!S.success ? "?" : *S.success ? "+" : "-");
		}
		Text += " = " + (P.errors ? std::to_string(*P.errors) : "?") + "; ";
	}
	return Text + "total " + (M.dram_total_errors ? std::to_string(*M.dram_total_errors) : "?");
}

TEST(Measurements, DramErrorsOfEveryStageAndPass)
{
	// Pass A has 4 errors, all in TEST0; pass B has 4 in TEST0 and 2 in TEST3, making 6, and the
	// total is 10.
	EXPECT_EQ(dram(vb::measure("DRAM", console("dram_stuck_bits"))),
		  "A(on) TEST0:4- TEST1:0+ TEST2:0+ TEST3:0+ TEST4:0+ = 4; "
		  "B(off) TEST0:4- TEST1:0+ TEST2:0+ TEST3:2- TEST4:0+ = 6; total 10");
	// The stage's count is its highest error number, whatever the line's form; a text cut off
	// in pass B leaves what it never printed unknown.
	const std::string Text = "\r\nPass A) ICache:  On, DCache:  On\r\n"
				 "\r\n\tTEST2: Testing for stuck together bank/row/col bits\r\n\t\tClearing memory to zeros..."
				 "\r\n\t\tTEST2 - ERROR #1:, Address = 0x000F0004, Data Expected was 0x00000000, Data Received was 0xFFFFFFFF"
				 "\r\n\tTest Complete Status = FAILURE\r\n"
				 "\r\n\tTEST3: Testing for maximum ba/row/col noise"
				 "\r\n\t\tTEST3.1 - ERROR #1: Address = 0x000F0000, Data Expected was 0xFFFFFFFF, Data Received was 0x0"
				 "\r\n\t\tTEST3.4 - ERROR #2: Address = 0x0070FFC0, Data Expected was 0x00000000, Data Received was 0x1"
				 "\r\n\tTest Complete Status = FAILURE\r\n"
				 "\r\n\tTEST4: Testing for Inverse Data at Address\r\n\t\tWriting...\r\n\t\tReading..."
				 "\n\t\t\tTEST4 - ERROR #12: Address = 0x000F0000, \r\nData Expected was 0xFFFFFFFFFFF0FFFF, Data Received was 0x0"
				 "\r\n\tTest Complete Status = FAILURE\r\n"
				 "\r\n\t\tNumber of errors = 15\r\n"
				 "\r\nPass B) ICache: Off, DCache: Off\r\n"
				 "\r\n\tTEST0: Write all memory to 0x00000000 and check\r\n\t\tWriting..."
				 "\r\n\t\tTEST0 - ERROR #1: Address = 0x000F0000, Data Expected was 0x00000000, Data Received was 0x1"
				 "\r\n\t\tTEST0 - ERROR #12";
	// TEST3.1 and TEST3.4 count as one stage, whose highest number is 2. TEST4 shows a single
	// line, numbered 12, and so counts 12; with TEST2's 1 that gives the printed 15. In pass B the
	// text ends right after "#12", where more digits could have followed, so TEST0 stays at 1.
	EXPECT_EQ(dram(vb::measure("DRAM", Text)), "A(on) TEST2:1- TEST3:2- TEST4:12- = 15; B(off) TEST0:1? = ?; total ?");
	// Pass B's heading breaks off before its cache state is complete, so no second pass is
	// recorded. Pass A is kept without stages, its count unknown.
	EXPECT_EQ(dram(vb::measure("DRAM", "\r\nPass A) ICache:  On, DCache:  On\r\nPass B) ICache: Off, DC")), "A(on) = ?; total ?");
}

TEST(Measurements, FlashIdentificationAndFailingSteps)
{
	const vb::Measurements M = vb::measure("OSPI", console("flash_slow_erase"));
	// The identification bytes are compared as printed, so a zero byte is "0x0" and not "0x00".
	EXPECT_EQ(M.flash_id, (std::vector<std::string>{"0x20", "0xBB", "0x20", "0x10", "0x44", "0x0", "0x0", "0x0"}));
	EXPECT_EQ(M.flash_failures, (std::vector<std::string>{"Flash erase failed", "Flash restore of original data failed"}));
	const vb::Measurements Healthy = vb::measure("OSPI", console("flash_other_supported_part"));
	EXPECT_EQ(Healthy.flash_id.front(), "0x2C");
	EXPECT_TRUE(Healthy.flash_failures.empty());
}

TEST(Measurements, RtcTimesUnderTheirHeadings)
{
	// Joins heading keys and times in reading order, so a time filed under the wrong heading
	// changes the string.
	auto times = [](const vb::Measurements &M) {
		std::string Text;
		for (const vb::RtcReading &R : M.rtc) {
			Text += std::string(R.what) + "=" + R.time + ";";
		}
		return Text;
	};
	// The clock is set to 09:30:00 and the two later readings are 2 s apart, which is why they
	// need separate keys. The year 2100 must come through unchanged.
	EXPECT_EQ(times(vb::measure("RTC", console("rtc_after_2099"))),
		  "last_set=Mon 17 Apr 2023 09:30:05;current=Tue 31 May 2100 12:00:00;set_to=Mon 17 Apr 2023 09:30:00;"
		  "after_set=Mon 17 Apr 2023 09:30:00;after_delay_1=Mon 17 Apr 2023 09:30:02;after_delay_2=Mon 17 Apr 2023 09:30:04;");
	// A heading whose time never came, followed by the next heading: no time for it.
	EXPECT_EQ(times(vb::measure("RTC", "\n\rLast set time for RTC is..\n\r\n\rCurrent RTC time is..\n\rSat 01 Jan 2000 "
					   "00:00:01\n\r\n\rSetting Time to \n\r")),
		  "current=Sat 01 Jan 2000 00:00:01;");
}

} // namespace
