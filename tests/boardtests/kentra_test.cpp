// The device self-test on the virtual board: the interrupt controller as each run leaves it,
// two runs in a row, a distributor in use elsewhere, a core without a redistributor and a
// configuration table without the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_board.h"
#include "qparameters.h"
#include "core/board.h"
#include "common.h"
#include "devices/gic.h"
#include "devices/ps_uart.h"
#include "kentra.h"
#include "qscugic.h"
#include "support/console_capture.h"

namespace {

const std::string kStart = "\r\nStarting Kentra device Self Test\r\n";

// Every interrupt disabled, level-sensitive, in group 0 at priority 0xA0; both groups on.
void expect_configured(vb::Board &B, u32 Frame)
{
	const vb::GicDistributor &D = B.model<vb::GicDistributor>();
	EXPECT_EQ(D.ctlr(), 0x33U);
	for (u32 Id = 32; Id < 192; ++Id) {
		ASSERT_FALSE(D.enabled(Id)) << Id;
		ASSERT_EQ(D.config(Id), 0U) << Id;
		ASSERT_EQ(D.group(Id), 0U) << Id;
		ASSERT_EQ(D.priority(Id), 0xA0U) << Id;
	}
	const vb::GicRedistributor &R = B.model<vb::GicRedistributor>(Frame);
	EXPECT_EQ(R.waker() & 0x7, 0U) << "awake";
	for (u32 Id = 0; Id < 32; ++Id) {
		ASSERT_EQ(R.group(Id), 0U) << Id;
		ASSERT_EQ(R.priority(Id), 0xA0U) << Id;
	}
	vb::Core &C = B.core();
	EXPECT_EQ(C.sysreg(SysReg::ICC_SRE_EL3), 0xFU);
	EXPECT_EQ(C.sysreg(SysReg::ICC_SRE_EL1), 0xFU);
	EXPECT_EQ(C.sysreg(SysReg::ICC_IGRPEN1_EL3) & 1, 1U);
	EXPECT_EQ(C.sysreg(SysReg::ICC_IGRPEN0_EL1), 1U);
	EXPECT_EQ(C.sysreg(SysReg::ICC_PMR_EL1), 0xFFU);
}

class KentraTestHealthy : public ::testing::TestWithParam<u32> {};

TEST_P(KentraTestHealthy, PassesAndLeavesEveryInterruptDisabled)
{
	const u32 Core = GetParam();
	vb::HostBoard B(vb::BoardConfig{.affinity = Core});
	const qt::ConsoleCapture Console(B);
	for (u32 Id = 32; Id < 192; Id += 7) {
		B.model<vb::GicDistributor>().set_enabled(Id, true);
	}
	int Verdict = -1;
	B.run([&] { Verdict = kentra_test(); });
	EXPECT_EQ(Verdict, TEST_PASSED);
	EXPECT_EQ(Console.uart(), kStart);
	expect_configured(B, Core);
	EXPECT_EQ(B.model<vb::GicRedistributor>(1 - Core).waker(), 0x6U) << "the other core's frame is left asleep";
}

INSTANTIATE_TEST_SUITE_P(Cores, KentraTestHealthy, ::testing::Values(0U, 1U));

TEST(KentraTest, SecondRunGoesThroughTheStop)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	std::vector<u64> ControlWrites;
	B.tracer = [&](const vb::AccessRecord &R) {
		if (R.write && R.addr == QPAR_SCUGIC_0_DIST_BASEADDR) {
			ControlWrites.push_back(R.value);
		}
	};
	int First = -1;
	int Second = -1;
	B.run([&] {
		First = kentra_test();
		Second = kentra_test();
	});
	EXPECT_EQ(First, TEST_PASSED);
	EXPECT_EQ(Second, TEST_PASSED);
	EXPECT_EQ(Console.uart(), kStart + kStart);
	EXPECT_EQ(ControlWrites, (std::vector<u64>{0x30, 0x33, 0x0, 0x30, 0x33}));
	expect_configured(B, 0);
}

TEST(KentraTest, DistributorRoutedToAnotherCoreKeepsItsConfiguration)
{
	vb::HostBoard B;
	B.model<vb::GicDistributor>().set_ctlr(0x31);
	B.model<vb::GicDistributor>().set_routing(77, 0x1);
	B.model<vb::GicDistributor>().set_enabled(77, true);
	int Verdict = -1;
	B.run([&] { Verdict = kentra_test(); });
	EXPECT_EQ(Verdict, TEST_PASSED);
	EXPECT_EQ(B.model<vb::GicDistributor>().ctlr(), 0x31U);
	EXPECT_EQ(B.model<vb::GicDistributor>().routing(77), 0x1U);
	EXPECT_TRUE(B.model<vb::GicDistributor>().enabled(77));
	EXPECT_EQ(B.model<vb::GicDistributor>().priority(77), 0U);
	EXPECT_EQ(B.model<vb::GicRedistributor>(0).waker(), 0x0U);
	EXPECT_EQ(B.core().sysreg(SysReg::ICC_PMR_EL1), 0xFFU);
}

TEST(KentraTest, CoreWithoutARedistributorFailsToInitialise)
{
	vb::HostBoard B(vb::BoardConfig{.affinity = 0x000100}); // core 0.1.0
	const qt::ConsoleCapture Console(B);
	int Verdict = -1;
	B.run([&] { Verdict = kentra_test(); });
	EXPECT_EQ(Verdict, TEST_FAILED);
	EXPECT_EQ(Console.uart(), kStart + "Kentra Self Test Initialize failed\r\n!");
	EXPECT_EQ(B.model<vb::GicDistributor>().ctlr(), 0U);
	EXPECT_EQ(B.model<vb::GicRedistributor>(0).waker(), 0x6U);
	EXPECT_EQ(B.model<vb::GicRedistributor>(1).waker(), 0x6U);
	EXPECT_EQ(B.core().sysreg(SysReg::ICC_SRE_EL3), 0U);
}

TEST(KentraTest, MissingConfigurationFailsTheLookup)
{
	vb::HostBoard B;
	const qt::ConsoleCapture Console(B);
	std::vector<u64> Touched;
	B.tracer = [&](const vb::AccessRecord &R) {
		if (R.addr >= QPAR_SCUGIC_0_DIST_BASEADDR && R.addr < 0xF90C0000) {
			Touched.push_back(R.addr);
		}
	};
	QScuGic_ConfigTable[0].DeviceId = 9;
	int Verdict = -1;
	B.run([&] { Verdict = kentra_test(); });
	QScuGic_ConfigTable[0].DeviceId = 0;
	EXPECT_EQ(Verdict, TEST_FAILED);
	EXPECT_EQ(Console.uart(), kStart + "Kentra Self Test Lookup config failed\r\n!");
	EXPECT_TRUE(Touched.empty());
}

} // namespace
