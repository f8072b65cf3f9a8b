// What the reports are made of: the escapers, and the test boundaries read from the runner's
// traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host_board.h"
#include "core/board.h"
#include "common.h"
#include "devices/ps_uart.h"
#include "hal_assert.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "report/batch_recorder.h"
#include "report/escape.h"
#include "report/progress.h"
#include "report/reports.h"
#include "runner.h"
#include "sleep.h"
#include "support/files.h"

namespace {

// The input is a std::string, not a char pointer, so that a case can hold a NUL byte.
struct EscapeCase {
	const char *name;
	std::string in;
	std::string json;
	std::string xml;
};

void PrintTo(const EscapeCase &C, std::ostream *Os) { *Os << C.name; }

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, GivesValidTextForEveryByte)
{
	EXPECT_EQ(vb::json_string(GetParam().in), GetParam().json);
	EXPECT_EQ(vb::xml_escape(GetParam().in), GetParam().xml);
	size_t Size = 0;
	for (const char C : GetParam().in) {
		Size += vb::xml_escaped_size(C);
	}
	EXPECT_EQ(Size, GetParam().xml.size());
}

// The control bytes need the explicit length 4, or the string would end at its leading NUL. XML
// cannot carry them, so each becomes its visible symbol, U+2400 plus the code: 0x1B gives U+241B,
// while 0x7F gives U+2421. Bytes from 0x80 up are read as Latin-1 and written as UTF-8, so 0xE9
// becomes C3 A9.
INSTANTIATE_TEST_SUITE_P(
	Reports, Escape,
	::testing::Values(EscapeCase{"plain", "DRAM Test PASSED!!", "\"DRAM Test PASSED!!\"", "DRAM Test PASSED!!"},
			  EscapeCase{"empty", "", "\"\"", ""},
			  EscapeCase{"markup", "<a href=\"x\">&'", "\"<a href=\\\"x\\\">&'\"", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
			  EscapeCase{"line_ends", "\n\r\t", "\"\\n\\r\\t\"", "&#10;&#13;&#9;"},
			  EscapeCase{"backslash", "C:\\x", "\"C:\\\\x\"", "C:\\x"},
			  EscapeCase{"controls", std::string("\x00\x01\x1b\x7f", 4), "\"\\u0000\\u0001\\u001B\\u007F\"",
				     "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9B\xE2\x90\xA1"},
			  EscapeCase{"high_bytes", "\xE9\xFF", "\"\xC3\xA9\xC3\xBF\"", "\xC3\xA9\xC3\xBF"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// The half-second sleep gives this test a known length, which the checks on its start and end rely
// on.
int speaks()
{
	hal_printf("all fine\r\n");
	usleep(500000UL);
	return TEST_PASSED;
}
int misleads()
{
	// Text that looks like a verdict line inside the test's own report.
	hal_printf("\n\rMisleads Test PASSED!!\r\nbut then\r\n");
	return TEST_FAILED;
}
// The failed assertion never comes back, so the return is not reached and the runner prints no
// verdict for this test.
int halts()
{
	hal_printf("about to stop\r\n");
	(void)Hal_AssertVoid(false);
	return TEST_PASSED;
}

// The position in the table is the bit in the request word. The names given to the recorder must
// follow the same order, since it names the tests from that list.
constexpr TestEntry kTable[3] = {{"Speaks", speaks}, {"Misleads", misleads}, {"Halts", halts}};

// What the runner prints before each test, repeated here to the byte because the console text is
// compared whole. A change to the runner's banner has to be made here as well.
std::string banner(const std::string &Name)
{
	return "\n\r\n\r   **          QMB512 - " + Name + " Test            **\r\n" + std::string(56, '.') + "\n\r\n\r";
}

TEST(BatchRecorder, ReadsEachTestFromItsClearingWriteToItsVerdictLine)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .requests = {0x7}});
	vb::BatchRecorder Rec(B, {"Speaks", "Misleads", "Halts"});
	std::vector<u64> Clears;
	B.controller().watch([&](const vb::MailboxAccess &A) {
		if (A.op == vb::MailboxOp::RequestWrite) {
			Clears.push_back(A.at);
		}
	});
	u64 LastByte = 0;
	B.model<vb::PsUart>().listen([&](u8, u64 At) { LastByte = At; });
	const vb::RunReport R = B.run([] { Runner_Serve(kTable, 3); });
	Rec.finish(R);

	ASSERT_EQ(R.kind, vb::StopKind::EndlessLoop);
	ASSERT_EQ(Rec.batches().size(), 1U);
	const auto &T = Rec.batches()[0].tests;
	ASSERT_EQ(T.size(), 3U);
	ASSERT_EQ(Clears.size(), 3U);

	EXPECT_EQ(T[0].verdict, vb::Verdict::Passed);
	EXPECT_EQ(T[0].console, banner("Speaks") + "all fine\r\n\n\rSpeaks Test PASSED!!\r\n");
	EXPECT_EQ(T[0].start, Clears[0]);
	EXPECT_GT(T[0].end, T[0].start + vb::ticks_from_seconds(0.5));
	EXPECT_LT(T[0].end, T[0].start + vb::ticks_from_seconds(0.6)); // the second's pause is the runner's

	EXPECT_EQ(T[1].verdict, vb::Verdict::Failed);
	EXPECT_EQ(T[1].console,
		  banner("Misleads") + "\n\rMisleads Test PASSED!!\r\nbut then\r\n\n\rMisleads Test FAILED!!\r\n");
	EXPECT_EQ(T[1].start, Clears[1]);

	EXPECT_EQ(T[2].verdict, vb::Verdict::Stopped);
	EXPECT_EQ(T[2].console, banner("Halts") + "about to stop\r\n");
	EXPECT_EQ(T[2].start, Clears[2]);
	EXPECT_EQ(T[2].end, R.end);
	EXPECT_LE(LastByte, R.end);
}

int chatters()
{
	// Far more text than the end of it a recorder without console texts keeps, with a line
	// that looks like its verdict in the middle.
	for (int i = 0; i < 600; ++i) {
		hal_printf("line %d of many\r\n", i);
		if (i == 300) {
			hal_printf("\n\rChatters Test PASSED!!\r\n");
		}
	}
	return TEST_FAILED;
}

constexpr TestEntry kChattyTable[3] = {{"Speaks", speaks}, {"Chatters", chatters}, {"Misleads", misleads}};

// The reports alone need the tests' texts: without them the recorder still finds each test's
// verdict line and end.
TEST(BatchRecorder, WithoutConsoleTextsSeesTheSameTests)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .requests = {0x7}});
	const std::vector<std::string> Names = {"Speaks", "Chatters", "Misleads"};
	vb::BatchRecorder Kept(B, Names);
	vb::BatchRecorder Bounded(B, Names, vb::KeptText::None);
	const vb::RunReport R = B.run([] { Runner_Serve(kChattyTable, 3); });
	Kept.finish(R);
	Bounded.finish(R);

	ASSERT_EQ(Kept.batches().size(), 1U);
	ASSERT_EQ(Bounded.batches().size(), 1U);
	const auto &K = Kept.batches()[0].tests;
	const auto &Bd = Bounded.batches()[0].tests;
	ASSERT_EQ(K.size(), 3U);
	ASSERT_EQ(Bd.size(), 3U);
	EXPECT_GT(K[1].console.size(), 9000U);
	EXPECT_TRUE(K[1].console.ends_with("\n\rChatters Test FAILED!!\r\n"));
	for (size_t i = 0; i < K.size(); ++i) {
		EXPECT_EQ(Bd[i].verdict, K[i].verdict) << K[i].name;
		EXPECT_EQ(Bd[i].start, K[i].start) << K[i].name;
		EXPECT_EQ(Bd[i].end, K[i].end) << K[i].name;
		EXPECT_TRUE(Bd[i].console.empty()) << K[i].name;
	}
	EXPECT_EQ(K[1].verdict, vb::Verdict::Failed);
}

// A stretch of console text with bytes of every escaped width in XML (markup, line ends,
// control and high bytes), so that where a share of the JUnit budget ends depends on the text.
std::string mixed(size_t Bytes, unsigned Seed)
{
	const std::string Kinds = std::string("ab <&>\"'\t\r\n\x01\x7F\xE9", 14);
	std::string Text;
	for (size_t i = 0; Text.size() < Bytes; ++i) {
		Text += (i * 7 + Seed) % 5 == 0 ? Kinds[(i * 13 + Seed) % Kinds.size()] : static_cast<char>('a' + i % 26);
	}
	return Text;
}

// What a recorder that keeps a long text's ends holds of the whole record.
vb::TestRecord ends_of(vb::TestRecord T)
{
	if (T.console.size() > vb::kEndsHead + vb::kEndsTail) {
		T.console_left_out = T.console.size() - vb::kEndsHead - vb::kEndsTail;
		T.console.erase(vb::kEndsHead, T.console_left_out);
	}
	return T;
}

void print(const std::string &Text)
{
	for (size_t At = 0; At < Text.size(); At += 4096) {
		hal_printf("%.*s", static_cast<s32>(std::min<size_t>(4096, Text.size() - At)), Text.c_str() + At);
	}
}

// Started again halfway: its bit set and cleared again, as a stray write to the request
// register would.
int restarts()
{
	print(mixed(1200U << 10, 1));
	Hal_Out32(PGGS_REG1, Hal_In32(PGGS_REG1) | 1U);
	Hal_Out32(PGGS_REG1, Hal_In32(PGGS_REG1) & ~1U);
	print(mixed(100U << 10, 2));
	return TEST_PASSED;
}
int prints_long()
{
	print(mixed(1500U << 10, 3));
	return TEST_FAILED;
}
// Its text ends at the last line that looks like its verdict, which is followed by more than a
// trim of the tail takes before the run stops.
int stops_after_its_verdict()
{
	hal_printf("\n\rStops Test PASSED!!\r\n");
	print(mixed(1100U << 10, 4));
	hal_printf("\n\rStops Test FAILED!!\r\n");
	print(mixed(300U << 10, 5));
	(void)Hal_AssertVoid(false);
	return TEST_PASSED;
}

constexpr TestEntry kLongTable[4] = {{"Restarts", restarts}, {"Long", prints_long}, {"Speaks", speaks}, {"Stops", stops_after_its_verdict}};

// Kept for the JUnit report alone, a long text's ends are exactly the whole text's ends.
TEST(BatchRecorder, KeepsOfALongTextItsEndsExactly)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .requests = {0xF}});
	const std::vector<std::string> Names = {"Restarts", "Long", "Speaks", "Stops"};
	vb::BatchRecorder Whole(B, Names, vb::KeptText::Whole);
	vb::BatchRecorder Ends(B, Names, vb::KeptText::Ends);
	const vb::RunReport R = B.run([] { Runner_Serve(kLongTable, 4); });
	Whole.finish(R);
	Ends.finish(R);
	ASSERT_EQ(R.kind, vb::StopKind::EndlessLoop);
	const auto &W = Whole.batches().at(0).tests;
	const auto &E = Ends.batches().at(0).tests;
	ASSERT_EQ(W.size(), 4U);
	ASSERT_EQ(E.size(), 4U);
	EXPECT_GT(W[0].console.size(), 1300U << 10);
	EXPECT_TRUE(W[1].console.ends_with("\n\rLong Test FAILED!!\r\n"));
	EXPECT_TRUE(W[3].console.ends_with("\n\rStops Test FAILED!!\r\n"));
	for (size_t i = 0; i < W.size(); ++i) {
		const vb::TestRecord Want = ends_of(W[i]);
		EXPECT_EQ(E[i].console_left_out, Want.console_left_out) << W[i].name;
		EXPECT_TRUE(E[i].console == Want.console) << W[i].name;
		EXPECT_EQ(E[i].verdict, W[i].verdict) << W[i].name;
		EXPECT_EQ(E[i].end, W[i].end) << W[i].name;
	}
	EXPECT_EQ(E[2].console_left_out, 0U);
}

TEST(BatchRecorder, RequestedTestsTheTableLacksAreNotRun)
{
	vb::HostBoard B(vb::BoardConfig{.requests = {0x205}});
	vb::BatchRecorder Rec(B, {"Speaks", "Misleads", "Halts"});
	const vb::RunReport R = B.run([] { Runner_Serve(kTable, 1); });
	Rec.finish(R);
	ASSERT_EQ(Rec.batches().size(), 1U);
	const auto &T = Rec.batches()[0].tests;
	ASSERT_EQ(T.size(), 2U); // bit 9 has no name
	EXPECT_EQ(T[0].verdict, vb::Verdict::Passed);
	EXPECT_EQ(T[1].name, "Halts");
	EXPECT_EQ(T[1].verdict, vb::Verdict::NotRun);
	EXPECT_TRUE(T[1].console.empty());
}

} // namespace

namespace {

TEST(Timeline, DrawsALaneForEverySignalThatAsksForOne)
{
	vb::Signals S;
	S.record(true);
	const auto Leds = S.add("leds.state", 4, 0x0, true);
	const auto Button = S.add("buttons.sw4", 1, 1, true);
	(void)S.add("ps_uart.tx", 1, 1); // no lane
	// Times rise within each signal but not across them: the LEDs change at 0.5 s before the
	// button is driven at 0.25 s.
	S.drive(Leds, vb::ticks_from_seconds(0.5), 0x3);
	S.drive(Button, vb::ticks_from_seconds(0.25), 0);
	S.drive(Button, vb::ticks_from_seconds(0.75), 1);
	S.drive(Button, vb::ticks_from_seconds(1.5), 0); // after the end of the run: not drawn
	vb::RunReport R;
	// The run's length sets the scale: 1 s spans x from 120 to 1120, so 0.25 s falls at 370 and
	// 0.75 s at 870.
	R.end = vb::ticks_from_seconds(1.0);
	const std::vector<vb::BatchRecord> None;
	std::FILE *Out = std::tmpfile();
	vb::write_timeline_svg(Out, vb::RunSummary{"s.toml", R, None}, S);
	const std::string Svg = qt::slurp(Out);
	EXPECT_NE(Svg.find(">leds.state</text>"), std::string::npos);
	// Each stretch of constant value has its own title. The one from 0 s holds the initial value
	// given to add().
	EXPECT_NE(Svg.find("<title>leds.state = 0x3 from 0.500000 s</title>"), std::string::npos) << Svg;
	EXPECT_NE(Svg.find("<title>leds.state = 0x0 from 0.000000 s</title>"), std::string::npos) << Svg;
	// High, low from 0.25 s to 0.75 s, high again to the end of the plot at 1 s.
	EXPECT_NE(Svg.find("<polyline points=\"120.00,204.00 370.00,204.00 370.00,220.00 870.00,220.00 870.00,204.00 "
			   "1120.00,204.00\""),
		  std::string::npos)
		<< Svg;
	EXPECT_EQ(Svg.find("ps_uart.tx"), std::string::npos);
}

// A JUnit report stays within what CI servers take however long its tests printed: a long
// text keeps its first 768 KiB and its last 256 KiB (the verdict line) with the bytes between
// counted, and past 16 MiB for the whole report each test keeps 16 KiB.
TEST(JunitReport, CutsLongConsoleTextsToTheirEnds)
{
	const std::string Verdict = "DRAM Test FAILED!!";
	const std::string Text = "head" + std::string(3U << 20, 'x') + Verdict;
	vb::RunReport R;
	R.what = "every request served";
	std::vector<vb::BatchRecord> Batches(1);
	for (unsigned i = 0; i < 20; ++i) {
		vb::TestRecord T;
		T.name = "T" + std::to_string(i);
		T.verdict = vb::Verdict::Failed;
		T.console = Text;
		Batches[0].tests.push_back(T);
	}
	std::FILE *Out = std::tmpfile();
	vb::write_junit(Out, vb::RunSummary{"s.toml", R, Batches});
	const std::string Xml = qt::slurp(Out);
	EXPECT_GT(Xml.size(), 16U << 20);
	EXPECT_LT(Xml.size(), (16U << 20) + 20 * (20U << 10));
	const std::string Cut = "&#13;&#10;[qmb512-vboard: " + std::to_string(Text.size() - (1U << 20)) +
				" bytes of this test&apos;s text left out of this report]&#13;&#10;";
	const std::string First = "type=\"FAILED\">head" + std::string((768U << 10) - 4, 'x') + Cut + std::string((256U << 10) - Verdict.size(), 'x') +
				  Verdict + "</failure>";
	EXPECT_NE(Xml.find(First), std::string::npos);
	const std::string Least = "type=\"FAILED\">head" + std::string((12U << 10) - 4, 'x') + "&#13;&#10;[qmb512-vboard: " +
				  std::to_string(Text.size() - (16U << 10)) + " bytes";
	EXPECT_NE(Xml.find("name=\"batch1.T19\""), std::string::npos);
	EXPECT_NE(Xml.find(Least, Xml.find("name=\"batch1.T19\"")), std::string::npos);
}

// A report from records that kept only their long texts' ends is the report of the whole
// texts, byte for byte, at every share of the budget: whole, cut to 1 MiB, to what is left of
// the 16 MiB, and to the least.
TEST(JunitReport, TheEndsOfALongTextGiveTheReportOfTheWholeText)
{
	vb::RunReport R;
	R.what = "every request served";
	std::vector<vb::BatchRecord> Whole(1);
	const size_t Sizes[] = {600U << 10, (1U << 20) + 1, 1500U << 10, 3U << 20};
	for (unsigned i = 0; i < 20; ++i) {
		vb::TestRecord T;
		T.name = "T" + std::to_string(i);
		T.started = true;
		T.verdict = i % 2 == 0 ? vb::Verdict::Failed : vb::Verdict::Passed;
		T.console = mixed(Sizes[i % 4], i);
		Whole[0].tests.push_back(T);
	}
	std::vector<vb::BatchRecord> Ends = Whole;
	for (vb::TestRecord &T : Ends[0].tests) {
		T = ends_of(T);
	}
	std::FILE *Out = std::tmpfile();
	vb::write_junit(Out, vb::RunSummary{"s.toml", R, Whole});
	const std::string Want = qt::slurp(Out);
	Out = std::tmpfile();
	vb::write_junit(Out, vb::RunSummary{"s.toml", R, Ends});
	EXPECT_TRUE(qt::slurp(Out) == Want);
	EXPECT_GT(Want.size(), 16U << 20) << "the budget runs out";
	const size_t FirstCut = Want.find(" bytes of this test&apos;s text left out");
	EXPECT_GT(FirstCut, Want.find("name=\"batch1.T1\"")) << "a short text is whole";
	EXPECT_LT(FirstCut, Want.find("name=\"batch1.T2\""));
}

// The progress line keeps to its rate when nothing changes, and another stream's bytes never
// land inside it.
TEST(ProgressLine, RedrawsOnChangeOrWhenOldAndKeepsOtherLinesWhole)
{
	std::FILE *Err = std::tmpfile();
	{
		vb::ProgressLine P(Err, true);
		P.show("batch 1", vb::ticks_from_seconds(1.0));
		P.show("batch 1", vb::ticks_from_seconds(1.5)); // too soon: not drawn
		P.show("batch 2", vb::ticks_from_seconds(2.0));
		for (const char C : std::string("Hello")) {
			P.other(static_cast<u8>(C));
		}
		P.show("batch 2", vb::ticks_from_seconds(2.2)); // too soon: the other stream's line waits
		P.other('\r');
		P.other('\n'); // a whole line: above the progress line, which is cleared for it
		P.show("batch 2", vb::ticks_from_seconds(2.3));
		std::this_thread::sleep_for(vb::ProgressLine::kRefresh + std::chrono::milliseconds(20));
		P.show("batch 2", vb::ticks_from_seconds(3.0)); // old enough
		P.show("batch 2", vb::ticks_from_seconds(3.5));
		P.other('!'); // what is left goes out when the line goes
	}
	EXPECT_EQ(qt::slurp(Err), "\r\033[Kbatch 1, at 1.00 s"
				  "\r\033[Kbatch 2, at 2.00 s"
				  "\r\033[KHello\r\n"
				  "\r\033[Kbatch 2, at 2.30 s"
				  "\r\033[Kbatch 2, at 3.00 s"
				  "\r\033[K!");
}

TEST(ProgressLine, OffLeavesTheOtherStreamAsItIs)
{
	std::FILE *Err = std::tmpfile();
	{
		// Switched off, show() writes nothing and other() passes its byte on with no erase
		// sequence before it.
		vb::ProgressLine P(Err, false);
		P.show("batch 1", 0);
		P.other('x');
	}
	EXPECT_EQ(qt::slurp(Err), "x");
}

} // namespace
