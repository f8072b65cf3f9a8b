// The DRAM test on the virtual board: the console text byte for byte and the verdict, for a
// sound board and for each kind of fault the test exists to find. With the data cache on
// (pass A, and the quick check right after start-up) words the core has just written come
// back from the cache, so a fault shows only where a line went to memory and back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "common.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "dram.h"
#include "hal_cache.h"
#include "support/console_capture.h"

namespace {

// Which of the 32-, 16- and 8-bit checks fail, for the rows at 0x0 and at 0x800000000.
struct QuickCheck {
	std::array<bool, 3> low{};
	std::array<bool, 3> high{};
};

std::string quick_check_text(const QuickCheck &Q)
{
	std::string Text;
	for (int Row = 0; Row < 8; ++Row) {
		const bool High = Row >= 4;
		const auto &Failed = High ? Q.high : Q.low;
		Text += "Testing memory region: axi_noc_0_C" + std::to_string(Row % 4) + (High ? "_DDR_LOW1x2" : "_DDR_LOW0x2") +
			"\n\r\tMemory Controller: axi_noc_0\n\r\t\tBase Address: " + (High ? "0x800000000" : "0x0") +
			"\n\r\t\t\tSize: " + (High ? "0x65A0BC00" : "0x77359400") + " bytes \n\r";
		Text += std::string("\t\t32-bit test: ") + (Failed[0] ? "FAILED!" : "PASSED!") + "\n\r";
		Text += std::string("\t\t16-bit test: ") + (Failed[1] ? "FAILED!" : "PASSED!") + "\n\r";
		Text += std::string("\t\t 8-bit test: ") + (Failed[2] ? "FAILED!" : "PASSED!") + "\n\r";
	}
	return Text;
}

std::string format(const char *Fmt, auto... Args)
{
	char Text[256];
	std::snprintf(Text, sizeof Text, Fmt, Args...);
	return Text;
}

// Error lines as the stages print them (hexadecimal in upper case).
std::string fill_error(int Stage, int N, u64 Addr, u32 Expected, u32 Got)
{
	return format("\r\n\t\tTEST%d - ERROR #%d: Address = 0x%08llX, Data Expected was 0x%08X, Data Received was 0x%08X", Stage,
		      N, static_cast<unsigned long long>(Addr), Expected, Got);
}
std::string walk_error(int N, u64 Addr, u32 Got)
{
	return format("\r\n\t\tTEST2 - ERROR #%d:, Address = 0x%08llX, Data Expected was 0x00000000, Data Received was 0x%08X", N,
		      static_cast<unsigned long long>(Addr), Got);
}
std::string noise_error(int Check, int N, u64 Addr, u32 Expected, u32 Got)
{
	return format("\r\n\t\tTEST3.%d - ERROR #%d: Address = 0x%08llX, Data Expected was 0x%08X, Data Received was 0x%08X",
		      Check, N, static_cast<unsigned long long>(Addr), Expected, Got);
}
std::string inverse_error(int N, u64 Addr, u32 Got)
{
	return format("\n\t\t\tTEST4 - ERROR #%d: Address = 0x%08llX, \r\nData Expected was 0x%016llX, Data Received was 0x%08X", N,
		      static_cast<unsigned long long>(Addr), static_cast<unsigned long long>(~Addr), Got);
}

// The error lines of one pass, stage by stage.
using Stages = std::array<std::vector<std::string>, 5>;

std::string stage_text(int Stage, const std::vector<std::string> &Errors)
{
	static const char *const Heads[5][2] = {
		{"\r\n\tTEST0: Write all memory to 0x00000000 and check\r\n\t\tWriting...", "\r\n\t\tReading..."},
		{"\r\n\tTEST1: Write all memory to 0xFFFFFFFF and check\r\n\t\tWriting...", "\r\n\t\tReading..."},
		{"\r\n\tTEST2: Testing for stuck together bank/row/col bits\r\n\t\tClearing memory to zeros...",
		 "\r\n\t\tWriting and Reading..."},
		{"\r\n\tTEST3: Testing for maximum ba/row/col noise\r\n\t\tThis test performs 16 word writes and 16 word reads"
		 "\r\n\t\tEach 64 bytes inverts the ba/row/col address\r\n\t\tInitializing Memory to 0xA5A5A5A5...",
		 "\r\n\t\tWriting and Reading..."},
		{"\r\n\tTEST4: Testing for Inverse Data at Address\r\n\t\tWriting...", "\r\n\t\tReading..."},
	};
	std::string Text = std::string(Heads[Stage][0]) + Heads[Stage][1];
	for (const std::string &Line : Errors) {
		Text += Line;
	}
	return Text + "\r\n\tTest Complete Status = " + (Errors.empty() ? "SUCCESS" : "FAILURE") + "\r\n";
}

size_t error_count(const Stages &S)
{
	size_t N = 0;
	for (const auto &Lines : S) {
		N += Lines.size();
	}
	return N;
}

std::string pass_text(bool First, const Stages &S)
{
	std::string Text = First ? "\r\nPass A) ICache:  On, DCache:  On\r\n" : "\r\nPass B) ICache: Off, DCache: Off\r\n";
	for (int Stage = 0; Stage < 5; ++Stage) {
		Text += stage_text(Stage, S[Stage]);
	}
	return Text + "\r\n\t\tNumber of errors = " + std::to_string(error_count(S)) + "\r\n";
}

std::string dram_text(const QuickCheck &Q, const Stages &A, const Stages &B)
{
	return quick_check_text(Q) + "\r\nTesting address range 0x000F0000-0x007FFFFF." + pass_text(true, A) + pass_text(false, B) +
	       "\r\nTotal number of errors for all iterations = " + std::to_string(error_count(A) + error_count(B)) + "\r\n\r\n";
}

struct DramRun {
	int verdict = -1;
	std::string console;
	vb::RunReport report;
};

// Runs the test on B; with CachesOff, first as an earlier DRAM test leaves the caches.
DramRun run_dram(vb::Board &B, bool CachesOff = false)
{
	DramRun R;
	const qt::ConsoleCapture Console(B);
	R.report = B.run([&] {
		if (CachesOff) {
			Hal_ICacheDisable();
			Hal_DCacheDisable();
		}
		R.verdict = dram_test();
	});
	R.console = Console.uart();
	return R;
}

TEST(DramTest, SoundBoardPassesWithTheExactText)
{
	vb::HostBoard B;
	const DramRun R = run_dram(B);
	EXPECT_EQ(R.report.kind, vb::StopKind::EndlessLoop) << R.report.what; // returned normally
	EXPECT_EQ(R.verdict, TEST_PASSED);
	EXPECT_EQ(R.console, dram_text({}, {}, {}));
	// The test returns with both caches off.
	EXPECT_EQ(B.core().sysreg(SysReg::SCTLR_EL3) & 0x1004, 0U);
	// Only what the test touched is held: 4 KiB at 0x0 (one chunk) and the sweep range
	// 0xF0000 to 0x7FFFFF (113 chunks); nothing at 0x800000 and up.
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").resident_bytes(), 114 * vb::SparseMemory::kChunkBytes);
	EXPECT_FALSE(B.model<vb::Dram>("DDR_0").resident(0x800000));
	EXPECT_EQ(B.model<vb::Dram>("DDR_1").resident_bytes(), vb::SparseMemory::kChunkBytes);
	// What the test leaves: TEST4's pattern, and the quick check's bytes at 0x0.
	u32 Word = 0;
	std::memcpy(&Word, B.model<vb::Dram>("DDR_0").bytes(0xF0000), 4);
	EXPECT_EQ(Word, 0xFFF0FFFFU);
	std::memcpy(&Word, B.model<vb::Dram>("DDR_0").bytes(0x7FFFFC), 4);
	EXPECT_EQ(Word, 0xFF800003U);
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").bytes(0)[255], 0);
	EXPECT_EQ(B.model<vb::Dram>("DDR_1").bytes(0)[256], 1);
}

struct Scenario {
	const char *name;
	std::function<void(vb::Board &)> fault;
	bool caches_off; // start as after an earlier DRAM test
	QuickCheck quick;
	Stages pass_a;
	Stages pass_b;
};

void PrintTo(const Scenario &S, std::ostream *Os) { *Os << S.name; }

class DramFaults : public ::testing::TestWithParam<Scenario> {};

TEST_P(DramFaults, ReportEachStageErrorAndFailTheTest)
{
	const Scenario &S = GetParam();
	vb::HostBoard B;
	S.fault(B);
	const DramRun R = run_dram(B, S.caches_off);
	EXPECT_EQ(R.verdict, TEST_FAILED);
	EXPECT_EQ(R.console, dram_text(S.quick, S.pass_a, S.pass_b));
}

constexpr std::array<bool, 3> kAll = {true, true, true};

INSTANTIATE_TEST_SUITE_P(
	Kinds, DramFaults,
	::testing::Values(
		// A dead word past TEST3's blocks: the all-ones and inverse-address stages see it in
		// both passes, since every sweep outgrows the cache.
		Scenario{"dead_word", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").kill_word(0x780000); }, false, {},
			 {{{}, {fill_error(1, 1, 0x780000, 0xFFFFFFFF, 0)}, {}, {}, {inverse_error(1, 0x780000, 0)}}},
			 {{{}, {fill_error(1, 1, 0x780000, 0xFFFFFFFF, 0)}, {}, {}, {inverse_error(1, 0x780000, 0)}}}},
		// A bit stuck at 1 in an odd word of a TEST3 block: TEST3 finds it only uncached, as
		// its bursts are read back from the cache in pass A.
		Scenario{"stuck_bit_in_one_word", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").stick_bits(0x200004, 0x1, true); }, false, {},
			 {{{fill_error(0, 1, 0x200004, 0, 1)}, {}, {}, {}, {}}},
			 {{{fill_error(0, 1, 0x200004, 0, 1)}, {}, {}, {noise_error(2, 1, 0x200004, 0, 1)}, {}}}},
		// Bit 31 stuck at 0 in the last four words of every sweep, 0x7FFFF0 to 0x7FFFFC.
		Scenario{"stuck_bit_over_a_range", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").stick_bits(0x7FFFF0, 0x7FFFFC, 0x80000000, false); },
			 false, {},
			 {{{},
			   {fill_error(1, 1, 0x7FFFF0, 0xFFFFFFFF, 0x7FFFFFFF), fill_error(1, 2, 0x7FFFF4, 0xFFFFFFFF, 0x7FFFFFFF),
			    fill_error(1, 3, 0x7FFFF8, 0xFFFFFFFF, 0x7FFFFFFF), fill_error(1, 4, 0x7FFFFC, 0xFFFFFFFF, 0x7FFFFFFF)},
			   {},
			   {},
			   {inverse_error(1, 0x7FFFF0, 0x7F80000F), inverse_error(2, 0x7FFFF4, 0x7F80000B),
			    inverse_error(3, 0x7FFFF8, 0x7F800007), inverse_error(4, 0x7FFFFC, 0x7F800003)}}},
			 {{{},
			   {fill_error(1, 1, 0x7FFFF0, 0xFFFFFFFF, 0x7FFFFFFF), fill_error(1, 2, 0x7FFFF4, 0xFFFFFFFF, 0x7FFFFFFF),
			    fill_error(1, 3, 0x7FFFF8, 0xFFFFFFFF, 0x7FFFFFFF), fill_error(1, 4, 0x7FFFFC, 0xFFFFFFFF, 0x7FFFFFFF)},
			   {},
			   {},
			   {inverse_error(1, 0x7FFFF0, 0x7F80000F), inverse_error(2, 0x7FFFF4, 0x7F80000B),
			    inverse_error(3, 0x7FFFF8, 0x7F800007), inverse_error(4, 0x7FFFFC, 0x7F800003)}}}},
		// Walk address 0xF4000 selects the cells of walk address 0xF8000. Uncached, TEST2 sees
		// each of the two set while the other should be 0; cached, its writes stay in the
		// cache. TEST4 sees 0xF4000 holding its partner's pattern in both passes.
		Scenario{"aliased_word", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").alias_word(0xF4000, 0xF8000); }, false, {},
			 {{{}, {}, {}, {}, {inverse_error(1, 0xF4000, 0xFFF07FFF)}}},
			 {{{}, {}, {walk_error(1, 0xF8000, 0xFFFFFFFF), walk_error(2, 0xF4000, 0xFFFFFFFF)}, {}, {inverse_error(1, 0xF4000, 0xFFF07FFF)}}}},
		// Every write to 0x300000 inverts bit 0 of 0x200000, after the sweeps wrote it.
		Scenario{"coupling", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").couple(0x300000, 0x200000, 0x1); }, false, {},
			 {{{fill_error(0, 1, 0x200000, 0, 1)}, {fill_error(1, 1, 0x200000, 0xFFFFFFFF, 0xFFFFFFFE)}, {}, {},
			   {inverse_error(1, 0x200000, 0xFFDFFFFE)}}},
			 {{{fill_error(0, 1, 0x200000, 0, 1)}, {fill_error(1, 1, 0x200000, 0xFFFFFFFF, 0xFFFFFFFE)}, {}, {},
			   {inverse_error(1, 0x200000, 0xFFDFFFFE)}}}},
		// Faults only the quick check sees (it runs uncached): the passes are clean, the verdict
		// still fails.
		Scenario{"first_4k_of_ddr0", [](vb::Board &B) { B.model<vb::Dram>("DDR_0").stick_bits(0x100, 0x1, false); }, true, {kAll, {}}, {}, {}},
		Scenario{"shorted_address_lines_in_ddr1", [](vb::Board &B) { B.model<vb::Dram>("DDR_1").short_address_lines(2, 3); }, true, {{}, kAll},
			 {}, {}}),
	[](const auto &Info) { return std::string(Info.param.name); });

// The same power cycle twice, with DDR_1 dead. Right after start-up the caches are on; each
// run switches them off before its quick check, so that the check reaches memory: both runs
// fail the same way. Each pass A invalidates both caches before switching them on.
TEST(DramTest, EveryRunChecksMemoryUncached)
{
	vb::HostBoard B;
	B.model<vb::Dram>("DDR_1").stick_bits(0x800000000, 0x97FFFFFFC, 0xFFFFFFFF, false);
	B.core().record_ops(true);
	for (int Run = 0; Run < 2; ++Run) {
		const DramRun R = run_dram(B);
		EXPECT_EQ(R.verdict, TEST_FAILED) << "run " << Run + 1;
		EXPECT_EQ(R.console, dram_text({{}, kAll}, {}, {})) << "run " << Run + 1;
	}

	std::vector<u64> Control;
	int Invalidations = 0;
	for (const auto &Op : B.core().ops()) {
		if (Op.kind == vb::Core::Op::Write && Op.what == static_cast<u32>(SysReg::SCTLR_EL3)) {
			Control.push_back(Op.value);
		}
		Invalidations += Op.kind == vb::Core::Op::Cache && Op.what == static_cast<u32>(CacheOp::DC_ISW);
	}
	EXPECT_EQ(Control, (std::vector<u64>{0x000D, 0x0009, 0x1009, 0x100D, 0x000D, 0x0009, // from start-up's state
					     0x0009, 0x0009, 0x1009, 0x100D, 0x000D, 0x0009}));
	EXPECT_EQ(Invalidations, 2 * (512 + 16384));
}

} // namespace
