// The controller set-up's exact register sequences: initialisation, the flash's pin reset,
// options, prescaler, chip select, edge mode, and the refusals and argument checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ospipsk_script.h"
#include "qospipsk.h"

namespace {

using namespace ospit;

// The first three constants are bits of CFG. POLL_COUNT is a field of WRITE_COMPLETION,
// CAPTURE_DELAY of CAPTURE and MUX_DAC of MUX_SEL.
constexpr u64 ENABLE = 0x1;
constexpr u64 PHY_MODE = 1ULL << 3;
constexpr u64 DTR = 1ULL << 24;
constexpr u64 POLL_COUNT = 0xFFULL << 16;
constexpr u64 CAPTURE_DELAY = 0xFULL << 1;
constexpr u64 MUX_DAC = 0x2;

// The edge-mode switch up to the delay-line step.
void expect_mode_registers(Script &S, u64 Phy, u64 Dtr, u64 Poll, u64 Delay)
{
	// The controller is disabled before its mode bits change and enabled again by the last step,
	// so the writes in between go to a stopped controller.
	S.rmw(CFG, ENABLE, 0);
	// Both registers are read before either is written, which is why this pair is spelled out as
	// rd and wr: two rmw calls would expect read, write, read, write.
	S.rd(CFG).rd(WRITE_COMPLETION);
	S.wr(CFG, (S.regs[CFG] & ~(PHY_MODE | DTR)) | Phy | Dtr);
	// Poll arrives unshifted and replaces the whole field: 0x00FF0005 with Poll 1 becomes
	// 0x00010005, the low half being kept.
	S.wr(WRITE_COMPLETION, (S.regs[WRITE_COMPLETION] & ~POLL_COUNT) | (Poll << 16));
	S.rmw(CAPTURE, CAPTURE_DELAY, Delay << 1);
	S.rmw(CFG, ENABLE, ENABLE);
}

// The delay-line step of the SDR non-PHY mode: idle, then the PHY resynchronised alone.
void expect_non_phy_dll(Script &S) { S.idle().wr(PHY, 0).wr(PHY, 0x80000000); }

// Queues the full initialisation. Seed S.regs before calling it, because each expected write is
// computed from the held values at the moment it is queued.
void expect_init(Script &S, u8 Version, bool Eco)
{
	// The version sits above the low byte, so version 0x10 is read as 0x1093.
	S.rd(PS_VERSION, static_cast<u64>(Version) << 8 | 0x93);
	if (Eco) {
		S.wr(ECO, 1);
	}
	// CFG is written whole, without a read: 0x3C00 is CS_FIELD with all four lines high, and every
	// other bit is zero.
	S.wr(CFG, 0x3C00).wr(DELAY, 0x101);
	expect_mode_registers(S, 0, 0, 1, 1);
	expect_non_phy_dll(S);
	// The mode switch has already set ENABLE, so this last read-modify-write leaves CFG unchanged,
	// but it is still an access the driver makes and has to be listed.
	S.wr(IRQ_MASK, 0x74078).wr(DMA_EN, 2).rmw(CFG, ENABLE, ENABLE);
}

// The version and input clock fed to initialisation, with the two outcomes that depend on them:
// whether ECO is written and which DllMode the record ends with.
struct InitCase {
	const char *name;
	u8 version;
	u32 clock;
	bool eco;
	u8 dll;
};

class OspiInit : public testing::TestWithParam<InitCase> {};

TEST_P(OspiInit, ResetStepModeSwitchMaskAndDmaEnable)
{
	const InitCase &C = GetParam();
	// A copy, so that a row can change the clock without altering the shared table.
	QOspiPsk_Config Config = QOspiPsk_ConfigTable[0];
	Config.InputClockHz = C.clock;
	qt::ExpectSeams Bus;
	Script S(Bus);
	// Both seeds have bits set inside and outside the field being changed, which shows that the
	// old field is cleared and its neighbours survive. For CAPTURE, 0x11F loses 0x1E and gains 1
	// << 1, giving 0x103.
	S.regs[WRITE_COMPLETION] = 0x00FF0005;
	S.regs[CAPTURE] = 0x11F;
	expect_init(S, C.version, C.eco);

	QOspiPsk Inst{};
	// Non-zero starting values make it visible that initialisation clears the extra dummy cycle
	// but keeps the chip select.
	Inst.ChipSelect = 1;
	Inst.Extra_DummyCycle = 1;
	// Status starts as the opposite of the expected result, so the check cannot pass unless the
	// call has assigned it.
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_CfgInitialize(&Inst, &Config); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.IsReady, HAL_COMPONENT_IS_READY);
	EXPECT_EQ(Inst.DllMode, C.dll);
	EXPECT_EQ(Inst.SdrDdrMode, QOSPIPSK_EDGE_MODE_SDR_NON_PHY);
	EXPECT_EQ(Inst.OpMode, QOSPIPSK_IDAC_MODE);
	EXPECT_EQ(Inst.Extra_DummyCycle, 0U);
	EXPECT_EQ(Inst.ChipSelect, 1U) << "initialisation leaves the chip select alone";
	EXPECT_EQ(Inst.Config.BaseAddress, 0xF1010000U);
	EXPECT_EQ(Inst.Config.InputClockHz, C.clock);
	// These three read the script's own copy of the registers, and so pin down the values that the
	// queued writes were computed from.
	EXPECT_EQ(S.regs[WRITE_COMPLETION], 0x00010005U);
	EXPECT_EQ(S.regs[CAPTURE], 0x103U);
	EXPECT_EQ(S.regs[CFG] & ~IDLE, 0x3C01U) << "enabled, prescaler 0, no chip select";

	// Nothing raises controller events: the installed callback stops the core if called.
	qt::ExpectSeams Quiet;
	EXPECT_FALSE(Quiet.run([&] { Inst.StatusHandler(nullptr, 0); }));
	ASSERT_TRUE(Quiet.parked().has_value());
	EXPECT_TRUE(Quiet.parked()->file.ends_with("libsrc/ospipsk/qospipsk.cpp"));
}

// The first two rows share a clock and differ in version, the last two share a version and differ
// in clock. Together they show that ECO needs both another version than 0x10 and a clock above the
// limit, while DllMode follows the version alone.
INSTANTIATE_TEST_SUITE_P(Versions, OspiInit,
			 testing::Values(InitCase{"Version10BypassesTheDelayLine", 0x10, 199999817, false, 0},
					 InitCase{"OtherVersionWritesEcoAboveTheLimit", 0x20, 199999817, true, 1},
					 InitCase{"OtherVersionAtTheLimitLeavesEco", 0x20, 119999999, false, 1}),
			 [](const auto &Info) { return std::string(Info.param.name); });

// No expectations are queued, and IsReady stays zero because the busy check comes before anything
// is stored in the record.
TEST(OspiInitRefusal, BusyRecordTouchesNothing)
{
	qt::ExpectSeams Bus;
	QOspiPsk Inst{};
	Inst.IsBusy = 1;
	u32 Status = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_CfgInitialize(&Inst, &QOspiPsk_ConfigTable[0]); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_DEVICE_IS_STARTED));
	EXPECT_NE(Inst.IsReady, HAL_COMPONENT_IS_READY);
}

TEST(OspiInitRefusal, ControllerNeverIdleSkipsOnlyTheDelayLineStep)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.rd(PS_VERSION, 0x1000).wr(CFG, 0x3C00).wr(DELAY, 0x101);
	expect_mode_registers(S, 0, 0, 1, 1);
	// The wait gives up after 10000 reads with 1 us after each, about 10 ms. The value is what the
	// mode switch left, 0x3C01, without bit 31. No PHY write follows, yet initialisation goes on
	// and reports success.
	S.wait(CFG, 0x3C01, 10000, std::nullopt);
	// Script::wait does not change the held registers, so this read of CFG is expected with the
	// idle bit set again.
	S.wr(IRQ_MASK, 0x74078).wr(DMA_EN, 2).rmw(CFG, ENABLE, ENABLE);
	QOspiPsk Inst{};
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_CfgInitialize(&Inst, &QOspiPsk_ConfigTable[0]); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.Extra_DummyCycle, 0U);
}

// The lookup returns the table entry itself and not a copy, and an unknown device number gives
// null.
TEST(OspiLookupConfig, FindsOnlyDeviceZero)
{
	EXPECT_EQ(QOspiPsk_LookupConfig(0), &QOspiPsk_ConfigTable[0]);
	EXPECT_EQ(QOspiPsk_LookupConfig(1), nullptr);
}

// Pin 12 is bit 0x1000 in each of these registers.
TEST(OspiDeviceReset, PinTwelveGoesHighLowHighAsAGpioOutput)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[SCHMITT] = 0x5;
	S.regs[GPIO_DIRM] = 0x3;
	S.regs[GPIO_OUTEN] = 0x0;
	// Starting from all ones shows that just one bit is cleared, leaving 0xFFFFEFFF.
	S.regs[TRI0] = 0xFFFFFFFF;
	S.rmw(SCHMITT, 0x1000, 0x1000).rmw(GPIO_DIRM, 0x1000, 0x1000).rmw(GPIO_OUTEN, 0x1000, 0x1000);
	// The high level is written before the TRI0 bit is cleared, so the pin does not start out low.
	// The upper half, 0xEFFF, is the 16-bit complement of the pin's bit and stays the same in all
	// three writes.
	S.wr(GPIO_DATA, 0xEFFF1000).rmw(TRI0, 0x1000, 0).sleep(5);
	// The low level is held for 150 us, which Script::sleep turns into 15000 counter ticks, and
	// the flash then gets 1200 us after the pin goes high.
	S.wr(GPIO_DATA, 0xEFFF0000).sleep(150);
	S.wr(GPIO_DATA, 0xEFFF1000).sleep(1200);
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_DeviceReset(QOSPIPSK_HWPIN_RESET); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(S.regs[TRI0], 0xFFFFEFFFU);
}

// Operations that refuse and touch no register.
struct Refusal {
	const char *name;
	std::function<u32(QOspiPsk &)> call;
	u32 status;
	// Optional look at the record after the call; rows without one leave it empty.
	std::function<void(const QOspiPsk &)> check;
};

class OspiRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(OspiRefuses, WithoutAnyAccess)
{
	qt::ExpectSeams Bus;
	QOspiPsk Inst = ready_instance();
	Inst.ChipSelect = 0;
	u32 Status = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] { Status = GetParam().call(Inst); }));
	EXPECT_EQ(Status, GetParam().status);
	// An empty std::function converts to false, and calling it would throw.
	if (GetParam().check) {
		GetParam().check(Inst);
	}
}

// ChipSelectOneOnlyChangesTheRecord succeeds, but belongs here because it makes no access either:
// the lines are driven later, by the transfer.
INSTANTIATE_TEST_SUITE_P(
	SetUp, OspiRefuses,
	testing::Values(
		Refusal{"ResetOtherThanPin", [](QOspiPsk &) { return QOspiPsk_DeviceReset(QOSPIPSK_INBAND_RESET); }, QST_FAILURE},
		Refusal{"OptionsWhileBusy",
			[](QOspiPsk &I) {
				// Set on an instance that is otherwise ready, so that the busy check is what
				// refuses and not the readiness assertion.
				I.IsBusy = 1;
				return QOspiPsk_SetOptions(&I, QOSPIPSK_IDAC_EN_OPTION);
			},
			QST_DEVICE_BUSY},
		Refusal{"PrescalerWhileBusy",
			[](QOspiPsk &I) {
				I.IsBusy = 1;
				return QOspiPsk_SetClkPrescaler(&I, QOSPIPSK_CLK_PRESCALE_12);
			},
			QST_DEVICE_BUSY},
		Refusal{"DivideByTwoInSdrNonPhy",
			[](QOspiPsk &I) { return QOspiPsk_SetClkPrescaler(&I, QOSPIPSK_CLK_PRESCALE_2); }, QST_FAILURE},
		Refusal{"ChipSelectTwo", [](QOspiPsk &I) { return QOspiPsk_SelectFlash(&I, 2); }, QST_FAILURE,
			[](const QOspiPsk &I) { EXPECT_EQ(I.ChipSelect, 0U); }},
		Refusal{"ChipSelectOneOnlyChangesTheRecord", [](QOspiPsk &I) { return QOspiPsk_SelectFlash(&I, 1); },
			QST_SUCCESS, [](const QOspiPsk &I) { EXPECT_EQ(I.ChipSelect, 1U); }},
		Refusal{"EdgeModeThree", [](QOspiPsk &I) { return QOspiPsk_SetSdrDdrMode(&I, 3); }, QST_FAILURE,
			[](const QOspiPsk &I) { EXPECT_EQ(I.SdrDdrMode, QOSPIPSK_EDGE_MODE_SDR_NON_PHY); }}),
	[](const auto &Info) { return std::string(Info.param.name); });

// One call of QOspiPsk_SetOptions with the state before and after it. The configuration values
// leave out the idle bit, which the test adds.
struct OptionsCase {
	const char *name;
	u32 options;
	u64 config_before;
	u32 opmode_before;
	// The accesses between the working value's read and its write.
	std::function<void(Script &)> rows;
	u64 config_after;
	u32 opmode_after;
};

class OspiOptions : public testing::TestWithParam<OptionsCase> {};

// The options passed replace the earlier ones: an option that is not named is switched off, not
// left as it was.
TEST_P(OspiOptions, AreTheCompleteSet)
{
	const OptionsCase &C = GetParam();
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[CFG] = C.config_before | IDLE;
	// The multiplexer is seeded to agree with the direct-access bit 0x80 of the configuration. Bit
	// 0 is set in both seeds and has to survive.
	S.regs[MUX_SEL] = (C.config_before & 0x80) != 0 ? 0x3 : 0x1;
	// The value read here, after the disable, is the working value; the rows change it in memory
	// while they write other registers.
	S.rmw(CFG, ENABLE, 0).rd(CFG);
	C.rows(S);
	// All option bits reach CFG in one write with the controller still disabled, and enabling is a
	// separate step.
	S.wr(CFG, C.config_after | IDLE).rmw(CFG, ENABLE, ENABLE);

	QOspiPsk Inst = ready_instance();
	Inst.OpMode = C.opmode_before;
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_SetOptions(&Inst, C.options); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.OpMode, C.opmode_after);
}

// In the first row 0x60018087 loses every bit but 0x8000, while the chip-select field 0x3C00 is no
// option and stays. OpMode changes just in rows that name an access mode, so passing 0 keeps the
// old one even though both access bits are cleared.
INSTANTIATE_TEST_SUITE_P(
	Rows, OspiOptions,
	testing::Values(
		// The flash test's choice, from a controller with everything on.
		OptionsCase{"IndirectAccessAlone", QOSPIPSK_IDAC_EN_OPTION, 0x60018087 | 0x3C00, QOSPIPSK_DAC_MODE,
			    [](Script &S) {
				    S.rmw(MUX_SEL, MUX_DAC, 0);                    // direct access was on
				    // The multiplexer bit is already clear by now, but the indirect row writes it
				    // regardless of the earlier step.
				    S.wr(REMAP, 0).rmw(MUX_SEL, MUX_DAC, 0);       // the indirect row
			    },
			    0x8000 | 0x3C00, QOSPIPSK_IDAC_MODE},
		OptionsCase{"NoneClearsAllSixGroups", 0, 0x60018087 | 0x3C00, QOSPIPSK_DAC_MODE,
			    [](Script &S) { S.rmw(MUX_SEL, MUX_DAC, 0); }, 0x3C00, QOSPIPSK_DAC_MODE},
		OptionsCase{"NoneWithDirectAccessOffLeavesTheMultiplexer", 0, 0x8000, QOSPIPSK_IDAC_MODE,
			    [](Script &) {}, 0x0, QOSPIPSK_IDAC_MODE},
		OptionsCase{"DirectAccessRemapsAndSwitchesTheMultiplexer", QOSPIPSK_DAC_EN_OPTION, 0x8000, QOSPIPSK_IDAC_MODE,
			    [](Script &S) { S.wr(REMAP, 0x40000000).rmw(MUX_SEL, MUX_DAC, MUX_DAC); }, 0x10080,
			    QOSPIPSK_DAC_MODE},
		OptionsCase{"BothAccessModesTheIndirectRowWins", QOSPIPSK_DAC_EN_OPTION | QOSPIPSK_IDAC_EN_OPTION, 0x0,
			    QOSPIPSK_IDAC_MODE,
			    [](Script &S) {
				    // The direct row runs first and the indirect row then overwrites both
				    // registers. CFG still collects the bits of both, 0x10080 and 0x8000, giving
				    // 0x18080.
				    S.wr(REMAP, 0x40000000).rmw(MUX_SEL, MUX_DAC, MUX_DAC);
				    S.wr(REMAP, 0).rmw(MUX_SEL, MUX_DAC, 0);
			    },
			    0x18080, QOSPIPSK_IDAC_MODE},
		// Every named row but direct access writes the remap register; options without a row
		// are ignored.
		OptionsCase{"ClockAndCrcRowsWithUnlistedOptions",
			    QOSPIPSK_CLK_POL_OPTION | QOSPIPSK_CRC_EN_OPTION | QOSPIPSK_STIG_EN_OPTION | QOSPIPSK_PHY_EN_OPTION |
				    QOSPIPSK_LEGIP_EN_OPTION | QOSPIPSK_DTR_EN_OPTION,
			    0x0, QOSPIPSK_IDAC_MODE, [](Script &S) { S.wr(REMAP, 0).wr(REMAP, 0); }, 0x20000002,
			    QOSPIPSK_IDAC_MODE}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(OspiPrescaler, WritesOnlyTheDividerThenResynchronises)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[CFG] = IDLE | 0x8000 | 0x3C00 | 0x1;
	// The divider is 2 * (field + 1), so a divider of 12 is field value 5, and 5 << 19 is the
	// 0x280000 checked below. It changes while the controller is disabled.
	S.rmw(CFG, ENABLE, 0).rmw(CFG, 0xFULL << 19, 5ULL << 19).rmw(CFG, ENABLE, ENABLE);
	expect_non_phy_dll(S);
	QOspiPsk Inst = ready_instance();
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_SetClkPrescaler(&Inst, QOSPIPSK_CLK_PRESCALE_12); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(S.regs[CFG], IDLE | 0x280000 | 0x8000 | 0x3C00 | 0x1);
}

TEST(OspiPrescaler, DivideByTwoIsTakenInAPhyModeAndFailsOnlyOnTheIdleWait)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[CFG] = IDLE | (5ULL << 19) | 0x3C00 | PHY_MODE | ENABLE;
	S.rmw(CFG, ENABLE, 0).rmw(CFG, 0xFULL << 19, 0).rmw(CFG, ENABLE, ENABLE);
	// 0x3C09 is the chip-select field, PHY_MODE and ENABLE with the idle bit clear and divider
	// field 0.
	S.wait(CFG, 0x3C09, 10000, std::nullopt);
	QOspiPsk Inst = ready_instance();
	// The record's mode decides whether a divider of 2 is accepted: the refusal row for SDR
	// non-PHY makes no register access at all.
	Inst.SdrDdrMode = QOSPIPSK_EDGE_MODE_SDR_PHY;
	u32 Status = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_SetClkPrescaler(&Inst, QOSPIPSK_CLK_PRESCALE_2); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_FAILURE)) << "the new divider is in, the PHY left as it was";
}

// The phy and dtr values are CFG bits already in position, whereas poll and delay are plain
// numbers that expect_mode_registers shifts.
struct ModeCase {
	u32 mode;
	u64 phy, dtr, poll, delay;
};

class OspiEdgeMode : public testing::TestWithParam<ModeCase> {};

// Each mode's register values; with the controller busy afterwards the switch reports failure
// with the mode already in and the PHY register untouched.
TEST_P(OspiEdgeMode, WritesTheModeRegistersBeforeTheIdleWait)
{
	const ModeCase &C = GetParam();
	qt::ExpectSeams Bus;
	Script S(Bus);
	// PHY_MODE and DTR both start set, so a mode without one of them has to clear it.
	S.regs[CFG] = IDLE | PHY_MODE | DTR | 0x8000 | ENABLE;
	S.regs[WRITE_COMPLETION] = 0x00AA0005;
	S.regs[CAPTURE] = 0x107;
	expect_mode_registers(S, C.phy, C.dtr, C.poll, C.delay);
	S.wait(CFG, 0, 10000, std::nullopt);
	QOspiPsk Inst = ready_instance();
	Inst.Extra_DummyCycle = 1;
	u32 Status = QST_SUCCESS;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_SetSdrDdrMode(&Inst, C.mode); }));
	Bus.verify();
	EXPECT_EQ(Status, static_cast<u32>(QST_FAILURE));
	// The mode is recorded although the call failed, so a caller cannot take a failure to mean
	// that the old mode is still in force.
	EXPECT_EQ(Inst.SdrDdrMode, C.mode);
	EXPECT_EQ(S.regs[CAPTURE], 0x101U | (C.delay << 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, OspiEdgeMode,
			 testing::Values(ModeCase{QOSPIPSK_EDGE_MODE_SDR_PHY, PHY_MODE, 0, 3, 0},
					 ModeCase{QOSPIPSK_EDGE_MODE_SDR_NON_PHY, 0, 0, 1, 1},
					 ModeCase{QOSPIPSK_EDGE_MODE_DDR_PHY, PHY_MODE, DTR, 3, 0}));

// The successful counterpart of the mode switch above: the idle wait passes, the PHY is
// resynchronised and the call returns success.
TEST(OspiEdgeModeSdrNonPhy, ClearsTheExtraDummyCycle)
{
	qt::ExpectSeams Bus;
	Script S(Bus);
	S.regs[WRITE_COMPLETION] = 0x00030005;
	expect_mode_registers(S, 0, 0, 1, 1);
	expect_non_phy_dll(S);
	QOspiPsk Inst = ready_instance();
	Inst.SdrDdrMode = QOSPIPSK_EDGE_MODE_SDR_PHY;
	Inst.Extra_DummyCycle = 1;
	u32 Status = QST_FAILURE;
	ASSERT_TRUE(Bus.run([&] { Status = QOspiPsk_SetSdrDdrMode(&Inst, QOSPIPSK_EDGE_MODE_SDR_NON_PHY); }));
	EXPECT_EQ(Status, static_cast<u32>(QST_SUCCESS));
	EXPECT_EQ(Inst.Extra_DummyCycle, 0U);
}

// A failed argument check stops the core, naming the source file of the operation.
struct ArgCheck {
	const char *name;
	std::function<void(QOspiPsk &)> call;
	const char *file;
};

class OspiArgumentCheck : public testing::TestWithParam<ArgCheck> {};

TEST_P(OspiArgumentCheck, StopsInTheOperationsSourceFile)
{
	qt::ExpectSeams Bus;
	QOspiPsk Inst = ready_instance();
	// A failed assertion parks the core, so run returns false and the call has no status to check.
	EXPECT_FALSE(Bus.run([&] { GetParam().call(Inst); }));
	ASSERT_TRUE(Bus.parked().has_value());
	EXPECT_EQ(Bus.parked()->why, "assert");
	EXPECT_TRUE(Bus.parked()->file.ends_with(std::string("libsrc/ospipsk/") + GetParam().file)) << Bus.parked()->file;
}

// At namespace scope so that the captureless lambdas below can use it. The rows need a non-null
// message; its contents stay zero.
QOspiPsk_Msg g_msg{};

// Each row breaks a single precondition and keeps the other arguments valid: PrescalerNotReady
// passes 5, which is in range, and PrescalerAboveFifteen passes 16, the first value too large for
// the four-bit divider field, on a ready instance.
INSTANTIATE_TEST_SUITE_P(
	Operations, OspiArgumentCheck,
	testing::Values(
		ArgCheck{"InitNullInstance", [](QOspiPsk &) { (void)QOspiPsk_CfgInitialize(nullptr, &QOspiPsk_ConfigTable[0]); },
			 "qospipsk.cpp"},
		ArgCheck{"InitNullConfig", [](QOspiPsk &I) { (void)QOspiPsk_CfgInitialize(&I, nullptr); }, "qospipsk.cpp"},
		ArgCheck{"DelayLineNullInstance", [](QOspiPsk &) { (void)QOspiPsk_SetDllDelay(nullptr); }, "qospipsk.cpp"},
		ArgCheck{"TransferNullInstance", [](QOspiPsk &) { (void)QOspiPsk_PollTransfer(nullptr, &g_msg); },
			 "qospipsk.cpp"},
		ArgCheck{"TransferNullMessage", [](QOspiPsk &I) { (void)QOspiPsk_PollTransfer(&I, nullptr); }, "qospipsk.cpp"},
		ArgCheck{"TransferNotReady",
			 [](QOspiPsk &I) {
				 I.IsReady = 0;
				 (void)QOspiPsk_PollTransfer(&I, &g_msg);
			 },
			 "qospipsk.cpp"},
		ArgCheck{"OptionsNullInstance", [](QOspiPsk &) { (void)QOspiPsk_SetOptions(nullptr, 0); }, "qospipsk_options.cpp"},
		ArgCheck{"OptionsNotReady",
			 [](QOspiPsk &I) {
				 I.IsReady = 0;
				 (void)QOspiPsk_SetOptions(&I, 0);
			 },
			 "qospipsk_options.cpp"},
		ArgCheck{"PrescalerNotReady",
			 [](QOspiPsk &I) {
				 I.IsReady = 0;
				 (void)QOspiPsk_SetClkPrescaler(&I, 5);
			 },
			 "qospipsk_options.cpp"},
		ArgCheck{"PrescalerAboveFifteen", [](QOspiPsk &I) { (void)QOspiPsk_SetClkPrescaler(&I, 16); },
			 "qospipsk_options.cpp"},
		ArgCheck{"ChipSelectNullInstance", [](QOspiPsk &) { (void)QOspiPsk_SelectFlash(nullptr, 0); },
			 "qospipsk_options.cpp"},
		ArgCheck{"EdgeModeNullInstance", [](QOspiPsk &) { (void)QOspiPsk_SetSdrDdrMode(nullptr, 1); },
			 "qospipsk_options.cpp"}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
