// Reading batches back from a console capture: banners, verdicts and batch boundaries, text
// cut off anywhere, line-break variants and noise, fed whole or in pieces.
#include <gtest/gtest.h>

#include <random>

#include "report/capture_reader.h"
#include "report/console_text.h"
#include "report/reports.h"
#include "runner.h"
#include "support/files.h"

namespace {

const std::string kStars(vb::kStarLine);
const std::string kDots(vb::kDotsLine);

// The console text of the runner, as the firmware prints it.
std::string start_banner(const std::string &Board = "QMB512")
{
	return "\r\n" + kStars + "\r\n**                   " + Board + " - Board Test              **\r\n" + kStars;
}
std::string test_banner(const std::string &Name, const std::string &Board = "QMB512")
{
	return "\n\r\n\r   **          " + Board + " - " + Name + " Test            **\r\n" + kDots + "\n\r\n\r";
}
std::string verdict_line(const std::string &Name, bool Passed)
{
	return "\n\r" + Name + " Test " + (Passed ? "PASSED!!" : "FAILED!!") + "\r\n";
}
// A whole test: banner, a line of its own, verdict line and the closing dots.
std::string whole(const std::string &Name, bool Passed = true)
{
	return test_banner(Name) + "a line of " + Name + "\r\n" + verdict_line(Name, Passed) + kDots + "\r\n";
}

// "Clocks passed, RTC failed: 0x80000002; DRAM stopped (why): not complete".
std::string describe(const vb::CaptureRecords &R)
{
	std::string Text;
	for (const vb::BatchRecord &B : R.batches) {
		Text += Text.empty() ? "" : "; ";
		for (size_t i = 0; i < B.tests.size(); ++i) {
			const vb::TestRecord &T = B.tests[i];
			Text += (i ? ", " : "") + T.name + " " + vb::to_string(T.verdict) + (T.cut_off.empty() ? "" : " (" + T.cut_off + ")");
		}
		Text += B.batch.complete ? ": " + vb::hex32(B.batch.result) : ": not complete";
	}
	return Text + " [" + vb::to_string(R.report.kind) + "]";
}

vb::CaptureRecords read_whole(const std::string &Capture, size_t MaxText = vb::CaptureReader::kMaxTestText)
{
	vb::CaptureReader Reader(MaxText);
	Reader.feed(Capture);
	return Reader.finish();
}

// The same capture in pieces of the sizes Rng draws, down to single bytes.
vb::CaptureRecords read_pieces(const std::string &Capture, std::mt19937 &Rng)
{
	vb::CaptureReader Reader;
	std::uniform_int_distribution<size_t> Size(1, 7);
	for (size_t At = 0; At < Capture.size();) {
		const size_t N = std::min(Size(Rng), Capture.size() - At);
		Reader.feed(std::string_view(Capture).substr(At, N));
		At += N;
	}
	return Reader.finish();
}

void expect_same_records(const vb::CaptureRecords &A, const vb::CaptureRecords &B)
{
	ASSERT_EQ(describe(A), describe(B));
	for (size_t b = 0; b < A.batches.size(); ++b) {
		EXPECT_EQ(A.batches[b].batch.request, B.batches[b].batch.request);
		for (size_t t = 0; t < A.batches[b].tests.size(); ++t) {
			EXPECT_EQ(A.batches[b].tests[t].console, B.batches[b].tests[t].console) << A.batches[b].tests[t].name;
		}
	}
}

struct CaptureCase {
	const char *name;
	std::string capture;
	std::string records;
};

void PrintTo(const CaptureCase &C, std::ostream *Os) { *Os << C.name; }

class Capture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, ShowsWhatTheConsoleShowsAndNoMore)
{
	const vb::CaptureRecords R = read_whole(GetParam().capture);
	EXPECT_EQ(describe(R), GetParam().records);
	std::mt19937 Rng(7);
	expect_same_records(R, read_pieces(GetParam().capture, Rng));
}

const std::string kBody = test_banner("DRAM") + "Testing memory region: axi_noc_0_C0_DDR_LOW0x2\n\r";

INSTANTIATE_TEST_SUITE_P(
	Reports, Capture,
	::testing::Values(
		CaptureCase{"one_batch", start_banner() + whole("Clocks") + whole("RTC", false),
			    "Clocks passed, RTC failed: 0x80000002 [finished]"},
		CaptureCase{"no_start_banner_first_in_table", whole("Clocks"), "Clocks passed: 0x80000000 [finished]"},
		// Earlier tests of the batch may have run before the capture began.
		CaptureCase{"no_start_banner_later_in_table", whole("DRAM"), "DRAM passed: not complete [finished]"},
		CaptureCase{"order_starts_again", start_banner() + whole("Clocks") + whole("DRAM", false) + whole("Clocks"),
			    "Clocks passed, DRAM failed: 0x80000008; Clocks passed: 0x80000000 [finished]"},
		// Nothing on the console tells a batch of Clocks and one of RTC from one of both.
		CaptureCase{"batches_in_table_order_read_as_one", start_banner() + whole("Clocks") + whole("RTC"),
			    "Clocks passed, RTC passed: 0x80000000 [finished]"},
		CaptureCase{"cut_inside_a_test", start_banner() + whole("Clocks") + kBody,
			    "Clocks passed, DRAM stopped (the capture ends before its verdict line): not complete [cut off]"},
		CaptureCase{"cut_inside_the_verdict_line", start_banner() + kBody + "\n\rDRAM Test PASS",
			    "DRAM stopped (the capture ends before its verdict line): not complete [cut off]"},
		CaptureCase{"verdict_line_without_its_line_break", start_banner() + kBody + "\n\rDRAM Test PASSED!!",
			    "DRAM stopped (the capture ends before its verdict line): not complete [cut off]"},
		CaptureCase{"verdict_without_the_closing_dots", start_banner() + kBody + verdict_line("DRAM", true),
			    "DRAM passed: not complete [finished]"},
		CaptureCase{"restart_inside_a_test", start_banner() + kBody + start_banner() + whole("Clocks"),
			    "DRAM stopped (the board restarted before its verdict line): not complete; Clocks passed: 0x80000000 "
			    "[finished]"},
		CaptureCase{"restart_before_the_closing_dots", start_banner() + kBody + verdict_line("DRAM", true) + start_banner(),
			    "DRAM passed: not complete [finished]"},
		CaptureCase{"next_banner_before_the_verdict", start_banner() + kBody + whole("OSPI"),
			    "DRAM stopped (the next test's banner came before its verdict line), OSPI passed: not complete [finished]"},
		// The capture began inside the test: the verdict line still counts, the batch is unknown.
		CaptureCase{"verdict_without_its_banner", "TEST1 - ERROR #1\r\n" + verdict_line("DRAM", false) + kDots + "\r\n",
			    "DRAM failed: not complete [finished]"},
		CaptureCase{"another_tests_verdict", start_banner() + kBody + verdict_line("OSPI", true) + kDots + "\r\n",
			    "DRAM stopped (another test's verdict line came before its own), OSPI passed: not complete [finished]"},
		CaptureCase{"noise_between_lines",
			    std::string("\xFF\x00\x1B[2J", 6) + start_banner() + "\x7F\r\n" + whole("Clocks") + "\x80\x81" + whole("RTC"),
			    "Clocks passed, RTC passed: 0x80000000 [finished]"},
		CaptureCase{"noise_inside_the_verdict_line", start_banner() + kBody + "\n\rDRAM Te\xB3st PASSED!!\r\n" + kDots + "\r\n",
			    "DRAM stopped (the capture ends before its verdict line): not complete [cut off]"},
		// Its verdict line still counts, but the batch can no longer be known whole.
		CaptureCase{"banner_with_noise_is_not_a_banner", start_banner() + "\x01" + whole("Clocks").substr(4) + whole("RTC"),
			    "Clocks passed, RTC passed: not complete [finished]"},
		CaptureCase{"another_board_name", start_banner("QMB512 - rev B") + whole("Clocks"), "Clocks passed: 0x80000000 [finished]"},
		CaptureCase{"unknown_test_name", start_banner() + whole("Flux"), " [finished]"},
		CaptureCase{"no_test_at_all", std::string("\x00\x01 random bytes \xFE\r\n", 19), " [finished]"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Reports, CaptureKeepsEachTestsTextAsTheBoardPrintedIt)
{
	const std::string Capture = start_banner() + whole("Clocks") + whole("DRAM");
	const vb::CaptureRecords R = read_whole(Capture);
	ASSERT_EQ(R.batches.size(), 1U);
	EXPECT_EQ(R.batches[0].tests[1].console, test_banner("DRAM") + "a line of DRAM\r\n" + verdict_line("DRAM", true));
	EXPECT_EQ(R.batches[0].batch.request, 0x9U);
}

TEST(Reports, CaptureReadsAnyMixOfLineBreaksAlike)
{
	const std::string Exact = start_banner() + whole("Clocks") + kBody + "\n\r" + start_banner() + whole("Clocks", false) +
				  whole("OSPI") + whole("Kentra");
	const std::string Records = describe(read_whole(Exact));
	ASSERT_EQ(Records, "Clocks passed, DRAM stopped (the board restarted before its verdict line): not complete; Clocks "
			   "failed, OSPI passed: 0x80000001; Kentra passed: 0x80000000 [finished]");
	auto map = [&](auto Fn) {
		std::string Out;
		for (const char C : Exact) {
			Out += Fn(C);
		}
		return Out;
	};
	const std::vector<std::pair<const char *, std::string>> Variants = {
		{"line feeds only", map([](char C) { return C == '\r' ? std::string() : std::string(1, C); })},
		{"carriage returns only", map([](char C) { return C == '\n' ? std::string() : std::string(1, C); })},
		{"every break doubled", map([](char C) { return vb::is_line_break(C) ? std::string(2, C) : std::string(1, C); })},
		{"line feeds as CR LF", map([](char C) { return C == '\n' ? std::string("\r\n") : std::string(1, C); })},
		{"breaks swapped", map([](char C) { return C == '\n' ? '\r' : C == '\r' ? '\n' : C; })},
	};
	for (const auto &[Name, Capture] : Variants) {
		EXPECT_EQ(describe(read_whole(Capture)), Records) << Name;
	}
}

TEST(Reports, CaptureOfAnEnormousTestKeepsItsVerdictAndBoundsItsText)
{
	std::string Noise(3 << 20, 'x'); // one line of 3 MiB, then one of a banner's length
	const std::string Capture = start_banner() + test_banner("DRAM") + Noise + "\r\n" + Noise.substr(0, 60) +
				    verdict_line("DRAM", true) + kDots + "\r\n";
	const vb::CaptureRecords R = read_whole(Capture, 1000);
	ASSERT_EQ(describe(R), "DRAM passed: 0x80000000 [finished]");
	const std::string &Text = R.batches[0].tests[0].console;
	EXPECT_EQ(Text.substr(0, 1000), Capture.substr(start_banner().size(), 1000));
	EXPECT_EQ(Text.substr(1000), "\r\n[qmb512-report: " + std::to_string(Capture.size() - start_banner().size() - kDots.size() - 2 - 1000) +
					     " more bytes of this test's text not kept]\r\n");
}

// Told the tests a batch holds, the reader takes a batch as complete at the dots of the last
// of them, and never a batch short of them (a board that stalled after a test's dots) or
// holding others.
TEST(Reports, CaptureWithTheExpectedTestsCompletesOnlyThoseBatches)
{
	const std::string ThreeTests = start_banner() + whole("Clocks") + whole("RTC") + whole("Kentra");
	struct Case {
		vb::ExpectedTests expected;
		bool at_end;     // at_batch_end() after the last dots
		size_t complete; // complete_batches() then
		bool whole;      // the batch complete once the capture ends
	};
	for (const Case &C : {Case{{}, true, 0, true}, Case{{0x7, 0}, true, 1, true}, Case{{0, 3}, true, 1, true},
			      Case{{0x1FF, 0}, false, 0, false}, Case{{0, 9}, false, 0, false}, Case{{0x3, 0}, false, 0, false},
			      Case{{0xB, 0}, false, 0, false}}) {
		vb::CaptureReader Reader(vb::CaptureReader::kMaxTestText, C.expected);
		Reader.feed(ThreeTests);
		const std::string Which = std::to_string(C.expected.mask) + "/" + std::to_string(C.expected.count);
		EXPECT_EQ(Reader.at_batch_end(), C.at_end) << Which;
		EXPECT_EQ(Reader.complete_batches(), C.complete) << Which;
		EXPECT_EQ(describe(Reader.finish()), std::string("Clocks passed, RTC passed, Kentra passed: ") +
							    (C.whole ? "0x80000000" : "not complete") + " [finished]")
			<< Which;
	}
}

TEST(Reports, CaptureKnowsTheTestsOfTheRunnersTable)
{
	for (unsigned Bit = 0; Bit < RUNNER_MAX_TESTS; ++Bit) {
		EXPECT_EQ(vb::kTestNames[Bit], Tests[Bit].name);
	}
}

// Mutants of real consoles (deleted, repeated and noisy ranges, cut ends) are read without a
// fault, alike in any pieces, and a passed test always has its verdict line intact.
TEST(Reports, CaptureOfAMutatedConsoleIsNeverMoreFavourable)
{
	const std::string Dir = std::string(QMB_SOURCE_DIR) + "/scenarios/";
	const std::string Original = qt::read_file(Dir + "clock_in_band_too_late.console") + qt::read_file(Dir + "healthy.console") +
				     qt::read_file(Dir + "dram_shorted_address_lines.console");
	ASSERT_GT(Original.size(), 30000U);
	std::mt19937 Rng(2024);
	for (int Round = 0; Round < 300; ++Round) {
		std::string M = Original;
		for (int Edit = 0; Edit < 1 + Round % 4; ++Edit) {
			std::uniform_int_distribution<size_t> At(0, M.size() - 1);
			const size_t From = At(Rng);
			const size_t Len = std::min<size_t>(1 + Rng() % 400, M.size() - From);
			switch (Rng() % 4) {
			case 0: M.erase(From, Len); break;
			case 1: M.insert(From, M.substr(From, Len)); break;
			case 2:
				for (size_t i = From; i < From + Len; ++i) {
					M[i] = static_cast<char>(Rng());
				}
				break;
			default: M.resize(From); break;
			}
			if (M.empty()) {
				M = "x";
			}
		}
		const vb::CaptureRecords R = read_whole(M);
		expect_same_records(R, read_pieces(M, Rng));
		for (const vb::BatchRecord &B : R.batches) {
			u32 Failed = 0;
			for (const vb::TestRecord &T : B.tests) {
				Failed |= T.verdict == vb::Verdict::Failed ? 1U << T.bit : 0U;
				if (T.verdict == vb::Verdict::Passed) {
					const std::string Line = T.name + " Test PASSED!!";
					EXPECT_NE(T.console.find(Line), std::string::npos) << "round " << Round << ": " << T.name;
					EXPECT_TRUE(vb::is_line_break(T.console.back())) << "round " << Round << ": " << T.name;
				}
			}
			if (B.batch.complete) {
				EXPECT_EQ(B.batch.result, 0x80000000U | Failed) << "round " << Round;
			}
		}
	}
}

} // namespace
