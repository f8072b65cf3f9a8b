// The interrupt-controller model: each redistributor frame names its core in GICR_TYPER,
// the enable registers share one state, and written values read back.
#include <gtest/gtest.h>

#include "host_board.h"
#include "qparameters.h"
#include "core/board.h"
#include "devices/gic.h"
#include "hal_io.h"

namespace {

using vb::GicDistributor;

TEST(GicModel, EachFrameCarriesItsCoreAffinity)
{
	vb::HostBoard B;
	// The affinity sits in the upper half of the 64-bit register, and the second core's frame lies
	// 0x20000 above the first.
	EXPECT_EQ(Hal_In64(0xF9080008) >> 32, 0x0U);
	EXPECT_EQ(Hal_In64(0xF90A0008) >> 32, 0x1U);
	B.model<vb::GicRedistributor>(1).set_affinity(0x000100);
	EXPECT_EQ(Hal_In64(0xF90A0008) >> 32, 0x100U);
	EXPECT_EQ(Hal_In32(0xF9080014), 0x6U) << "a frame starts asleep";
	Hal_Out32(0xF9080014, 0x0);
	EXPECT_EQ(B.model<vb::GicRedistributor>(0).waker(), 0x0U);
}

TEST(GicModel, DistributorRegistersReadBack)
{
	vb::HostBoard B;
	constexpr u64 D = QPAR_SCUGIC_0_DIST_BASEADDR;
	Hal_Out32(D + GicDistributor::GICD_ISENABLER + 4, 0x00000011); // IDs 32 and 36
	// Writing a one clears that enable and zeros leave theirs alone: 0x11 without bit 0 is 0x10,
	// which both registers then read.
	Hal_Out32(D + GicDistributor::GICD_ICENABLER + 4, 0x00000001);
	EXPECT_EQ(Hal_In32(D + GicDistributor::GICD_ISENABLER + 4), 0x10U);
	EXPECT_EQ(Hal_In32(D + GicDistributor::GICD_ICENABLER + 4), 0x10U);
	EXPECT_TRUE(B.model<vb::GicDistributor>().enabled(36));
	EXPECT_FALSE(B.model<vb::GicDistributor>().enabled(32));

	// Routing registers are 8 bytes each and indexed by interrupt ID, so ID 191 is at 0x65F8.
	Hal_Out32(D + 0x6000 + 8 * 191, 0x00000101);
	EXPECT_EQ(B.model<vb::GicDistributor>().routing(191), 0x101U);
	// Priorities take one byte per ID: this word covers 188 to 191, lowest byte first, so 191 gets
	// the top byte, 0xA0.
	Hal_Out32(D + 0x400 + 188, 0xA0B0C0D0);
	EXPECT_EQ(B.model<vb::GicDistributor>().priority(191), 0xA0U);
	Hal_Out32(D, 0x33);
	EXPECT_EQ(Hal_In32(D), 0x33U);

	// ID 31 is the last private interrupt; routing starts at 32.
	const vb::RunReport R = B.run([] { (void)Hal_In32(0xF9000000 + 0x6000 + 8 * 31); });
	EXPECT_EQ(R.kind, vb::StopKind::Finding) << "the core's own interrupts have no routing register";
}

} // namespace
