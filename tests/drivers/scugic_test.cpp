// The interrupt-controller driver's access sequences: look-up, finding the redistributor,
// and initialisation with the distributor stopped, in use by this core alone, or in use with
// routing to another core; an instance already ready; a core without a frame.
#include <gtest/gtest.h>

#include <string>

#include "qscugic.h"
#include "support/expect_seams.h"

namespace {

constexpr u64 DIST = 0xF9000000;
constexpr u64 CTLR = DIST;
constexpr u64 FRAME0 = 0xF9080000;
constexpr u64 FRAME1 = 0xF90A0000;
constexpr u64 MPIDR_CORE0 = 0x80000000;
constexpr u64 MPIDR_CORE1 = 0x80000001;

u64 typer(u32 Affinity) { return static_cast<u64>(Affinity) << 32; }
u64 router(u32 Id) { return DIST + 0x6000 + 8 * Id; }

QScuGic_Config fresh_config() { return QScuGic_Config{0, 0xF9040000, 0xF9000000, {}}; }

// The accesses before the distributor: the core number, the frame search up to Frame,
// the wake and the switch to the system-register interface.
void expect_start(qt::ExpectSeams &Bus, u64 Mpidr, u64 Frame)
{
	Bus.sysread(SysReg::MPIDR_EL1, Mpidr).sysread(SysReg::MPIDR_EL1, Mpidr);
	Bus.read(FRAME0 + 0x08, typer(0), 8);
	if (Frame == FRAME1) {
		Bus.read(FRAME1 + 0x08, typer(1), 8);
	}
	Bus.read(Frame + 0x14, 0x6).write(Frame + 0x14, 0x0);
	Bus.syswrite(SysReg::ICC_SRE_EL3, 0xF).syswrite(SysReg::ICC_SRE_EL1, 0xF).fence(Barrier::ISB);
}

// The set-up of a stopped distributor; its last write is the control value read back | 0x3.
void expect_distributor_setup(qt::ExpectSeams &Bus, u64 Frame)
{
	Bus.read(CTLR, 0x0).write(CTLR, 0x30);
	for (u64 Id = 32; Id < 192; Id += 16) {
		Bus.write(DIST + 0xC00 + 4 * (Id / 16), 0);
	}
	for (u64 Id = 32; Id <= 188; Id += 4) {
		Bus.write(DIST + 0x400 + Id, 0xA0A0A0A0);
	}
	for (u64 Reg = 0; Reg < 8; ++Reg) {
		Bus.write(Frame + 0x10400 + 4 * Reg, 0xA0A0A0A0);
	}
	for (u64 Id = 0; Id <= 160; Id += 32) {
		Bus.write(DIST + 0x80 + 4 * (Id / 32), 0);
	}
	Bus.write(Frame + 0x10080, 0);
	for (u64 Id = 32; Id <= 160; Id += 32) {
		Bus.write(DIST + 0x180 + 4 * (Id / 32), 0xFFFFFFFF);
	}
	Bus.read(CTLR, 0x30).write(CTLR, 0x33);
}

// The stop of an enabled distributor whose routing registers all read CpuId.
void expect_full_stop(qt::ExpectSeams &Bus, u64 CpuId)
{
	Bus.read(CTLR, 0x33);
	for (u32 Id = 32; Id < 192; ++Id) {
		Bus.read(router(Id), CpuId).write(router(Id), 0);
	}
	for (u64 Reg = 0; Reg < 6; ++Reg) {
		Bus.write(DIST + 0x180 + 4 * Reg, 0xFFFFFFFF);
	}
	Bus.write(CTLR, 0);
}

void expect_cpu_interface(qt::ExpectSeams &Bus)
{
	Bus.sysread(SysReg::ICC_IGRPEN1_EL3, 0x2).syswrite(SysReg::ICC_IGRPEN1_EL3, 0x3);
	Bus.syswrite(SysReg::ICC_IGRPEN0_EL1, 0x1).syswrite(SysReg::ICC_PMR_EL1, 0xFF);
}

s32 initialise(qt::ExpectSeams &Bus, QScuGic &Gic, QScuGic_Config &Config, u32 EffectiveAddr = 0xF9040000)
{
	s32 Status = -1;
	EXPECT_TRUE(Bus.run([&] { Status = QScuGic_CfgInitialize(&Gic, &Config, EffectiveAddr); }));
	Bus.verify();
	return Status;
}

TEST(ScuGicLookup, FindsTheOneController)
{
	const QScuGic_Config *Config = QScuGic_LookupConfig(0);
	ASSERT_NE(Config, nullptr);
	EXPECT_EQ(Config->DistBaseAddress, 0xF9000000U);
	EXPECT_EQ(Config->CpuBaseAddress, 0xF9040000U);
	EXPECT_EQ(QScuGic_LookupConfig(1), nullptr);
}

struct RedistCase {
	const char *name;
	u64 mpidr;
	u64 frame; // expected result
	int reads; // GICR_TYPER reads
};

void PrintTo(const RedistCase &C, std::ostream *Os) { *Os << C.name; }

class ScuGicRedist : public ::testing::TestWithParam<RedistCase> {};

TEST_P(ScuGicRedist, MatchesTheCoreAffinityAgainstEachFrame)
{
	const RedistCase &C = GetParam();
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::MPIDR_EL1, C.mpidr);
	Bus.read(FRAME0 + 0x08, typer(0) | 0x000, 8);
	if (C.reads > 1) {
		Bus.read(FRAME1 + 0x08, typer(1) | 0x110, 8);
	}
	UINTPTR Frame = 1;
	EXPECT_TRUE(Bus.run([&] { Frame = QScuGic_GetRedistBaseAddr(); }));
	EXPECT_EQ(Frame, C.frame);
}

INSTANTIATE_TEST_SUITE_P(
	Cores, ScuGicRedist,
	::testing::Values(RedistCase{"core_0_0_0", MPIDR_CORE0, FRAME0, 1}, RedistCase{"core_0_0_1", MPIDR_CORE1, FRAME1, 2},
			  // Bits above affinity level 2 do not take part.
			  RedistCase{"aff3_ignored", 0xFF80000001ULL, FRAME1, 2},
			  RedistCase{"core_0_1_0", 0x80000100, 0, 2}, RedistCase{"core_0_0_2", 0x80000002, 0, 2}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(ScuGicInit, StoppedDistributorIsSetUpInFull)
{
	// EffectiveAddr plays no part: any value gives the same accesses.
	for (const u32 EffectiveAddr : {0xF9040000U, 0x0U, 0xDEADBEEFU}) {
		QScuGic_Config Config = fresh_config();
		QScuGic Gic = {};
		qt::ExpectSeams Bus;
		expect_start(Bus, MPIDR_CORE0, FRAME0);
		Bus.read(CTLR, 0x0); // the stop finds the distributor stopped
		Bus.read(CTLR, 0x0);
		expect_distributor_setup(Bus, FRAME0);
		expect_cpu_interface(Bus);
		EXPECT_EQ(initialise(Bus, Gic, Config, EffectiveAddr), QST_SUCCESS);
		EXPECT_EQ(Gic.IsReady, HAL_COMPONENT_IS_READY);
		EXPECT_EQ(Gic.Config, &Config);
		EXPECT_EQ(Gic.RedistBaseAddr, FRAME0);
	}
}

TEST(ScuGicInit, DistributorRoutedToThisCoreAloneIsStoppedThenSetUp)
{
	// On core 1 every routing register reads 1 and is written back as 1 & ~1.
	QScuGic_Config Config = fresh_config();
	QScuGic Gic = {};
	qt::ExpectSeams Bus;
	expect_start(Bus, MPIDR_CORE1, FRAME1);
	expect_full_stop(Bus, 1);
	Bus.read(CTLR, 0x0);
	expect_distributor_setup(Bus, FRAME1);
	expect_cpu_interface(Bus);
	EXPECT_EQ(initialise(Bus, Gic, Config), QST_SUCCESS);
	EXPECT_EQ(Gic.RedistBaseAddr, FRAME1);
}

// An enabled distributor with one shared interrupt routed elsewhere: every routing value is
// written back without this core's bits (unchanged on core 0), nothing else in the
// distributor is written, and the wake and the CPU interface still happen.
struct ElsewhereCase {
	const char *name;
	u64 mpidr;
	u64 frame;
	u32 ctlr;
	u32 odd_id;     // the interrupt routed elsewhere
	u64 odd_target; // its routing value; every other one reads this core's number
};

void PrintTo(const ElsewhereCase &C, std::ostream *Os) { *Os << C.name; }

class ScuGicElsewhere : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(ScuGicElsewhere, DistributorKeepsItsConfiguration)
{
	const ElsewhereCase &C = GetParam();
	const u64 CpuId = C.mpidr & 0xFF;
	QScuGic_Config Config = fresh_config();
	QScuGic Gic = {};
	qt::ExpectSeams Bus;
	expect_start(Bus, C.mpidr, C.frame);
	Bus.read(CTLR, C.ctlr);
	for (u32 Id = 32; Id < 192; ++Id) {
		const u64 Target = Id == C.odd_id ? C.odd_target : CpuId;
		Bus.read(router(Id), Target).write(router(Id), Target & ~CpuId);
	}
	Bus.read(CTLR, C.ctlr);
	expect_cpu_interface(Bus);
	EXPECT_EQ(initialise(Bus, Gic, Config), QST_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
	Routing, ScuGicElsewhere,
	::testing::Values(ElsewhereCase{"core0_id100_to_core1", MPIDR_CORE0, FRAME0, 0x13, 100, 1},
			  ElsewhereCase{"core1_id32_to_cores_0_and_1", MPIDR_CORE1, FRAME1, 0x1, 32, 3},
			  ElsewhereCase{"core1_id191_to_core0", MPIDR_CORE1, FRAME1, 0x32, 191, 0}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(ScuGicInit, ReadyInstanceOnlyRecordsTheCore)
{
	QScuGic_Config Config = fresh_config();
	QScuGic Gic = {};
	Gic.IsReady = HAL_COMPONENT_IS_READY;
	Gic.Config = &Config;
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::MPIDR_EL1, MPIDR_CORE1);
	EXPECT_EQ(initialise(Bus, Gic, Config), QST_SUCCESS);
	EXPECT_EQ(Config.HandlerTable[0].Handler, nullptr) << "no handler entry is touched";

	// The core number was taken all the same: the stop now works for core 1.
	expect_full_stop(Bus, 1);
	EXPECT_TRUE(Bus.run([&] { QScuGic_Stop(&Gic); }));
}

TEST(ScuGicInit, CoreWithoutARedistributorFailsBeforeAnyWrite)
{
	QScuGic_Config Config = fresh_config();
	QScuGic Gic = {};
	qt::ExpectSeams Bus;
	Bus.sysread(SysReg::MPIDR_EL1, 0x80000002).sysread(SysReg::MPIDR_EL1, 0x80000002);
	Bus.read(FRAME0 + 0x08, typer(0), 8).read(FRAME1 + 0x08, typer(1), 8);
	EXPECT_EQ(initialise(Bus, Gic, Config), QST_FAILURE);
	EXPECT_NE(Gic.IsReady, HAL_COMPONENT_IS_READY);
	EXPECT_EQ(Gic.RedistBaseAddr, 0U);
}

TEST(ScuGicInit, HandlerEntriesGetTheStubOrKeepTheirsAndPointAtTheInstance)
{
	static int Calls = 0;
	const Hal_InterruptHandler Own = [](void *) { ++Calls; };
	QScuGic_Config Config = fresh_config();
	Config.HandlerTable[61].Handler = Own;
	Config.HandlerTable[61].CallBackRef = &Calls;
	QScuGic Gic = {};
	qt::ExpectSeams Bus;
	expect_start(Bus, MPIDR_CORE0, FRAME0);
	Bus.read(CTLR, 0x0).read(CTLR, 0x0);
	expect_distributor_setup(Bus, FRAME0);
	expect_cpu_interface(Bus);
	ASSERT_EQ(initialise(Bus, Gic, Config), QST_SUCCESS);
	for (u32 Id = 0; Id < 192; ++Id) {
		EXPECT_EQ(Config.HandlerTable[Id].Handler, Id == 61 ? Own : &QScuGic_StubHandler) << Id;
		EXPECT_EQ(Config.HandlerTable[Id].CallBackRef, &Gic) << Id;
	}
	// The stub counts what reaches it on its instance.
	Config.HandlerTable[40].Handler(Config.HandlerTable[40].CallBackRef);
	Config.HandlerTable[41].Handler(Config.HandlerTable[41].CallBackRef);
	EXPECT_EQ(Gic.UnhandledInterrupts, 2U);
}

TEST(ScuGicChecks, NullArgumentsStopTheCore)
{
	QScuGic_Config Config = fresh_config();
	QScuGic Gic = {};
	for (auto Call : {+[](QScuGic *, QScuGic_Config *C) { (void)QScuGic_CfgInitialize(nullptr, C, 0); },
			  +[](QScuGic *G, QScuGic_Config *) { (void)QScuGic_CfgInitialize(G, nullptr, 0); },
			  +[](QScuGic *, QScuGic_Config *) { QScuGic_Stop(nullptr); },
			  +[](QScuGic *, QScuGic_Config *) { QScuGic_StubHandler(nullptr); }}) {
		qt::ExpectSeams Bus;
		EXPECT_FALSE(Bus.run([&] { Call(&Gic, &Config); }));
		ASSERT_TRUE(Bus.parked().has_value());
		EXPECT_NE(Bus.parked()->file.find("libsrc/scugic/qscugic.cpp"), std::string::npos);
	}
}

} // namespace
