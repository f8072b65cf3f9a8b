// The PHY read tuning against the controller model, with scripted windows of passing
// receive taps for reads without and with the extra dummy cycle.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

#include "devices/pmc_tap.h"
#include "ospi_board.h"

namespace {

using namespace ospit;

constexpr u32 FLASH_ID_WORD = 0x1020BB20; // the first four identification bytes, little-endian
struct Window {
	u32 first;
	u32 last;
};
constexpr Window NONE{1, 0}; // no tap passes

struct TuningRun {
	u32 status = QST_SUCCESS;
	QOspiPsk inst{};
	std::map<std::pair<unsigned, u32>, int> reads; // (dummy, tap) -> identification reads
	u32 phy = 0;                                    // PHY configuration register at the end
	u32 tap = 0;                                    // the receive tap in effect at the end
};

// Switches a controller brought up as the flash test does into the SDR PHY mode, which tunes.
TuningRun tune(vb::Board &B, Window Plain, Window Extra, std::optional<u32> ClockHz = std::nullopt,
	       u32 IdWord = FLASH_ID_WORD)
{
	TuningRun Run;
	B.model<vb::OspiController>().set_rx_window(0, Plain.first, Plain.last);
	B.model<vb::OspiController>().set_rx_window(1, Extra.first, Extra.last);
	run_to_end(B, [&] {
		ASSERT_EQ(bring_up(Run.inst), static_cast<u32>(QST_SUCCESS));
		Run.inst.DeviceIdData = IdWord;
		if (ClockHz) {
			Run.inst.Config.InputClockHz = *ClockHz;
		}
		B.model<vb::OspiController>().record_commands(true);
		Run.status = QOspiPsk_SetSdrDdrMode(&Run.inst, QOSPIPSK_EDGE_MODE_SDR_PHY);
	});
	for (const auto &Cmd : B.model<vb::OspiController>().commands()) {
		EXPECT_EQ(Cmd.opcode, 0x9F);
		EXPECT_TRUE(Cmd.phy);
		++Run.reads[{Cmd.dummy, Cmd.rx_tap}];
	}
	Run.phy = static_cast<u32>(B.model<vb::OspiController>().reg(vb::OspiController::PHY_CONFIGURATION));
	Run.tap = B.model<vb::OspiController>().rx_tap();
	return Run;
}

struct SweepCase {
	const char *name;
	Window plain, extra;
	u32 status;
	u32 tap;   // programmed at the end (the result, or the last tap tried)
	u8 extra_dummy;
	std::map<std::pair<unsigned, u32>, int> reads; // some taps and their read counts (0: never set)
};

class OspiSweep : public testing::TestWithParam<SweepCase> {};

// With the delay line bypassed (chip version 0x10) this board's clock gives taps 0 to 31.
TEST_P(OspiSweep, ProgramsTheMiddleOfTheWidestRun)
{
	const SweepCase &C = GetParam();
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	const TuningRun Run = tune(B, C.plain, C.extra);
	EXPECT_EQ(Run.status, C.status);
	EXPECT_EQ(Run.tap, C.tap);
	EXPECT_EQ(Run.phy, 0xC0000000U | 0x50000U | C.tap) << "transmit tap 5, reset and resync";
	EXPECT_EQ(Run.inst.Extra_DummyCycle, C.extra_dummy);
	for (const auto &[Key, Count] : C.reads) {
		const auto Found = Run.reads.find(Key);
		EXPECT_EQ(Found == Run.reads.end() ? 0 : Found->second, Count)
			<< "dummy " << Key.first << " tap " << Key.second;
	}
}

INSTANTIATE_TEST_SUITE_P(
	Windows, OspiSweep,
	testing::Values(
		// A tap passes after 11 matching reads; the first sweep stops after its run of 5, the
		// second finds 5 again, which is not wider.
		SweepCase{"EqualWidthsTheFirstSweepWins", {10, 14}, {9, 13}, QST_SUCCESS, 12, 0,
			  {{{0, 9}, 1}, {{0, 10}, 11}, {{0, 14}, 11}, {{0, 15}, 1}, {{0, 16}, 0},
			   {{1, 8}, 1}, {{1, 13}, 11}, {{1, 14}, 1}, {{1, 15}, 0}}},
		SweepCase{"RunClosedAtTheEndOfTheRange", {29, 31}, NONE, QST_SUCCESS, 30, 0,
			  {{{0, 31}, 11}, {{0, 32}, 0}, {{1, 31}, 1}}},
		SweepCase{"NarrowRunRecordedAndAWiderOneWins", {3, 4}, {20, 26}, QST_SUCCESS, 23, 1,
			  {{{0, 4}, 11}, {{0, 5}, 1}, {{0, 31}, 1}, {{1, 27}, 1}, {{1, 28}, 0}}},
		SweepCase{"NoRunKeepsTheLastTapTried", NONE, NONE, QST_FAILURE, 31, 0,
			  {{{0, 31}, 1}, {{1, 31}, 1}}},
		SweepCase{"TwoTapsAreTooFewButSetTheDummyCycle", NONE, {5, 6}, QST_FAILURE, 31, 1,
			  {{{1, 6}, 11}, {{1, 7}, 1}}}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(OspiTuning, ReadsThatNeverMatchTheStoredIdentificationFail)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	const TuningRun Run = tune(B, {0, 31}, {0, 31}, std::nullopt, 0);
	EXPECT_EQ(Run.status, static_cast<u32>(QST_FAILURE));
	EXPECT_EQ(Run.reads.size(), 64U) << "one read per tap in each sweep";
}

TEST(OspiTuning, SweepEndsWhenTheClockMakesTheLastTap255)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .max_ticks = 10 * vb::kTicksPerSecond});
	// 10^12 / 24509803 Hz = 40800 ps, / 160 = 255.
	const TuningRun Run = tune(B, NONE, NONE, 24509803U);
	EXPECT_EQ(Run.status, static_cast<u32>(QST_FAILURE));
	int Reads = 0;
	for (const auto &[Key, Count] : Run.reads) {
		Reads += Count;
	}
	EXPECT_EQ(Reads, 2 * 256);
}

// On other chip versions the master delay line runs: it must lock before and after each tap.
TEST(OspiMasterDelayLine, TunesOverTapsZeroTo127)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	B.model<vb::PmcTap>().set_ps_version(0x20);
	const TuningRun Run = tune(B, {40, 50}, NONE);
	EXPECT_EQ(Run.status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Run.inst.DllMode, QOSPIPSK_DLL_MASTER_MODE);
	EXPECT_EQ(Run.phy, 0xC0000000U | 0x3C0000U | 45U);
	EXPECT_EQ(B.model<vb::OspiController>().reg(vb::OspiController::PHY_MASTER_CONTROL), 4U);
	EXPECT_EQ(Run.reads.at({1, 127}), 1);
}

struct LockCase {
	const char *name;
	std::function<void(vb::Board &)> fault;
	bool reads_made;
	u32 phy; // 0: not checked
};

class OspiLockTimeout : public testing::TestWithParam<LockCase> {};

TEST_P(OspiLockTimeout, FailsTheTuning)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true});
	B.model<vb::PmcTap>().set_ps_version(0x20);
	GetParam().fault(B);
	const TuningRun Run = tune(B, {40, 50}, NONE);
	EXPECT_EQ(Run.status, static_cast<u32>(QST_FAILURE));
	EXPECT_EQ(!Run.reads.empty(), GetParam().reads_made);
	if (GetParam().phy != 0) {
		EXPECT_EQ(Run.phy, GetParam().phy);
	}
}

INSTANTIATE_TEST_SUITE_P(
	Locks, OspiLockTimeout,
	testing::Values(LockCase{"LoopbackNeverLocks", [](vb::Board &B) { B.model<vb::OspiController>().set_loopback_lock(false); }, false, 0},
			LockCase{"TapNeverLocks", [](vb::Board &B) { B.model<vb::OspiController>().set_dll_lock(false); }, false, 0},
			// The lock goes after the last tuning read: the result is programmed but fails.
			LockCase{"ResultNeverLocks",
				 [](vb::Board &B) {
					 B.model<vb::OspiController>().on_command = [&B](const vb::OspiController::Command &Cmd) {
						 if (Cmd.dummy == 1 && Cmd.rx_tap == 127) {
							 B.model<vb::OspiController>().set_dll_lock(false);
						 }
					 };
				 },
				 true, 0xC0000000U | 0x3C0000U | 45U}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
