// The virtual board core: virtual time, exact jumps over waits, the PS UART's pace, the
// memory map's faults and the reports of how a run ended.
#include <gtest/gtest.h>

#include "host_board.h"
#include "core/board.h"
#include "core/machine.h"
#include "devices/dram.h"
#include "devices/pmc_global.h"
#include "devices/ps_uart.h"
#include "devices/sparse_memory.h"
#include "devices/system_counter.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "hal_util.h"
#include "sleep.h"
#include "support/console_capture.h"

namespace {

using Board = vb::HostBoard;
using vb::BoardConfig;
using vb::StopKind;

// What a run looks like from outside: every register access and the time it ended.
struct Observed {
	std::vector<vb::AccessRecord> accesses;
	u64 end = 0;
	std::string console;
	bool operator==(const Observed &O) const
	{
		if (accesses.size() != O.accesses.size() || end != O.end || console != O.console) {
			return false;
		}
		for (size_t i = 0; i < accesses.size(); ++i) {
			const auto &A = accesses[i];
			const auto &Bx = O.accesses[i];
			if (A.at != Bx.at || A.addr != Bx.addr || A.write != Bx.write || A.value != Bx.value) {
				return false;
			}
		}
		return true;
	}
};

// Runs Code stepping through every wait (Skip false) or jumping over them (Skip true).
Observed observe(bool Skip, const std::function<void(Board &)> &Code)
{
	Board B(BoardConfig{.skip_waits = Skip});
	const qt::ConsoleCapture Console(B);
	Observed O;
	B.tracer = [&](const vb::AccessRecord &R) {
		for (u64 i = 0; i < R.repeat; ++i) {
			vb::AccessRecord One = R;
			One.at = R.at + i * R.period;
			O.accesses.push_back(One);
		}
	};
	Code(B);
	O.end = B.now();
	O.console = Console.uart();
	return O;
}

TEST(VirtualTime, UsleepEndsOnTheExactTick)
{
	Board B(BoardConfig{.counter_running = true});
	const u64 Start = B.now();
	usleep(1000000UL);
	// The CNTCR read, then the read that takes the start; the wait ends with the read that
	// lands exactly on start + 1e8, which costs its own tick.
	EXPECT_EQ(B.now() - Start, vb::kDeviceAccessTicks + 100000000 + vb::kCounterReadTicks);
}

TEST(VirtualTime, JumpsGiveTheSameResultAsStepping)
{
	auto Code = [](Board &) {
		hal_printf("0123456789012345678901234567890123456789"); // overflows the 32-byte FIFO
		usleep(250UL);
		(void)Hal_WaitForEvent(0xF1110054, 1, 1, 40); // never matches
		hal_printf("end\r\n");
	};
	EXPECT_TRUE(observe(false, Code) == observe(true, Code));
}

TEST(VirtualTime, BoundedPollJumpMatchesStepping)
{
	auto Code = [](Board &B) {
		B.scheduler().at(5000, [&B](u64) { B.model<vb::PmcGlobal>().set_request(0x4); });
		QTime_StartTimer();
		u32 Last = 0;
		const QTime Deadline = QTime_GetTime() + 20000;
		EXPECT_EQ(Hal_PollIn32(0xF1110054, 0x4, 0, HAL_POLL_NOT_EQUAL, Deadline, &Last), QST_SUCCESS);
		EXPECT_EQ(Last, 0x4U);
		EXPECT_EQ(Hal_PollIn32(0xF1110054, 0x8, 0, HAL_POLL_NOT_EQUAL, QTime_GetTime() + 3000, &Last), QST_FAILURE);
	};
	const Observed Stepped = observe(false, Code);
	EXPECT_TRUE(Stepped == observe(true, Code));
	EXPECT_GT(Stepped.end, 5000U + 3000U);
}

TEST(PsUart, DrainsOneFramePerCharacterAtTheConfiguredRate)
{
	Board B;
	const qt::ConsoleCapture Console(B);
	EXPECT_EQ(B.model<vb::PsUart>().frame_ticks(), 8680U); // 10 bits of 16 x 54.25 reference clocks
	hal_printf("%s", std::string(40, 'x').c_str());
	// The FIFO takes 32 characters at once; each further one waits for a frame to leave.
	EXPECT_GE(B.now(), 8U * 8680U);
	EXPECT_LT(B.now(), 9U * 8680U);
	EXPECT_EQ(Console.uart(), std::string(40, 'x'));
}

TEST(PsUart, StalledTransmitterHoldsTheCoreUntilTheTimeLimit)
{
	Board B(BoardConfig{.max_ticks = vb::kTicksPerSecond});
	B.model<vb::PsUart>().set_stalled(true);
	const qt::ConsoleCapture Console(B);
	const vb::RunReport R = B.run([] { hal_printf("%s", std::string(40, 'x').c_str()); });
	EXPECT_EQ(R.kind, StopKind::TimeLimit);
	EXPECT_EQ(R.end, vb::kTicksPerSecond);
	EXPECT_EQ(Console.uart(), std::string(32, 'x'));
}

struct FaultCase {
	const char *name;
	u64 addr;
	unsigned width;
	StopKind kind;
	const char *says;
};

void PrintTo(const FaultCase &C, std::ostream *Os) { *Os << C.name; }

class AccessFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AccessFault, StopsTheCoreAndNamesTheAddress)
{
	Board B;
	const FaultCase &C = GetParam();
	const vb::RunReport R = B.run([&] {
		if (C.width == 4) {
			(void)Hal_In32(C.addr);
		} else {
			(void)Hal_In16(C.addr);
		}
	});
	EXPECT_EQ(R.kind, C.kind);
	EXPECT_NE(R.what.find(C.says), std::string::npos) << R.what;
}

INSTANTIATE_TEST_SUITE_P(
	Faults, AccessFault,
	::testing::Values(FaultCase{"unmapped", 0xA0000000, 4, StopKind::Exception, "translation fault: 4-byte access to 0xA0000000"},
			  FaultCase{"above_ddr1", 0x980000000, 4, StopKind::Exception, "0x980000000"},
			  FaultCase{"unaligned_device", 0xFF000002, 4, StopKind::Exception, "alignment fault"},
			  FaultCase{"no_device", 0xF1230000, 4, StopKind::BusError, "bus error: nothing answers the 4-byte access to 0xF1230000"},
			  FaultCase{"undeclared_register", 0xF1110058, 4, StopKind::Finding, "undeclared register at 0xF1110058"},
			  FaultCase{"wrong_width", 0xFF000018, 2, StopKind::Finding, "2-byte access"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Memory, DramReadsBackAndIsOnlyHeldWhereTouched)
{
	Board B;
	for (u64 A = 0x100000; A < 0x100000 + 0x40000; A += 4) {
		Hal_Out32(A, static_cast<u32>(~A));
	}
	Hal_Out8(0x50000000003ULL, 0x5A);
	u32 Bad = 0;
	for (u64 A = 0x100000; A < 0x100000 + 0x40000; A += 4) {
		Bad += Hal_In32(A) != static_cast<u32>(~A);
	}
	EXPECT_EQ(Bad, 0U);
	EXPECT_EQ(Hal_In32(0x50000000000ULL), 0x5A000000U);
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").resident_bytes(), 0x40000U);
	// Every word access cost its tick, whether it went through the window or not.
	EXPECT_EQ(B.now(), (2 * 0x10000 + 2) * vb::kMemoryAccessTicks);
}

// Each row of the machine is a model of its class at its place, found by class and by name;
// the board answers for no class it does not hold.
TEST(Machine, EveryRowIsAModelAtItsPlace)
{
	Board B;
	for (const vb::MachineRow &Row : vb::machine()) {
		const vb::Device *D = B.bus().find(Row.place.base + Row.place.size - 1);
		ASSERT_NE(D, nullptr) << Row.place.name;
		EXPECT_EQ(typeid(*D), *Row.type) << Row.place.name;
		EXPECT_EQ(D->name(), Row.place.name);
		EXPECT_EQ(D->base(), Row.place.base) << Row.place.name;
		EXPECT_EQ(D->size(), Row.place.size) << Row.place.name;
	}
	EXPECT_EQ(B.bus().devices().size(), vb::machine().size());
	EXPECT_EQ(B.model<vb::Dram>(2).name(), "DDR_CH_1");
	EXPECT_EQ(B.model<vb::Dram>("DDR_1").base(), 0x800000000U);
	EXPECT_EQ(B.model<vb::SparseMemory>().name(), "on-chip memory"); // exactly the class, not a Dram
	EXPECT_THROW((void)B.model<vb::Dram>(3), std::out_of_range);
	EXPECT_THROW((void)B.model<vb::Dram>("DDR_2"), std::out_of_range);
	EXPECT_THROW((void)B.model<vb::PsUart>("DDR_0"), std::out_of_range);
}

TEST(Run, AssertReportsFileAndLine)
{
	Board B;
	const vb::RunReport R = B.run([] { Cpu_LoopForever("assert", "/x/libsrc/gpio/qgpio.cpp", 42); });
	EXPECT_EQ(R.kind, StopKind::EndlessLoop);
	EXPECT_NE(R.what.find("assert at libsrc/gpio/qgpio.cpp:42"), std::string::npos) << R.what;
}

TEST(Run, AStoppedCounterNeverEndsADelay)
{
	Board B(BoardConfig{.max_ticks = 1000});
	const vb::RunReport R = B.run([] { (void)QTime_WaitUntil(1); });
	EXPECT_EQ(R.kind, StopKind::TimeLimit);
	EXPECT_EQ(R.end, 1000U);
}

} // namespace
