// The image engine as a Cortex-A72 at EL3 under images that do what images under development
// do. Each case patches the project's own image on the board it runs on, at the start of the
// Clocks test (request bit 0) unless it says otherwise, and states what a real core does with
// it: the registers it leaves, the exceptions it takes into the image's vectors (the image's
// handler then parks), the time it takes; or the clear stop where the engine cannot follow.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>

#include "core/board.h"
#include "core/text.h"
#include "devices/dram.h"
#include "engines/image/aarch64.h"
#include "engines/image/image_engine.h"
#include "engines/image/loop_interpreter.h"
#include "support/board_image.h"
#include "support/console_capture.h"

namespace {

using vb::Board;
using vb::BoardConfig;
using vb::ImageEngine;
using vb::StopKind;
namespace op = qt::a64;

constexpr u64 kSyncVector = qt::kOcm + 0x200;
constexpr u64 kSp0Vector = qt::kOcm + 0x000;

struct Outcome {
	vb::RunReport report;
	std::vector<ImageEngine::Taken> taken; // after the floating-point trap of the first print
	std::array<u64, 32> x{};
	u64 instructions = 0;
	std::string console;
};

BoardConfig request(u32 Mask, double Seconds = 3600)
{
	return BoardConfig{.max_ticks = vb::ticks_from_seconds(Seconds), .requests = {vb::PlannedRequest{Mask}}};
}

Outcome run(const std::function<void(Board &)> &Patch, BoardConfig Config = request(0x1))
{
	Board B(std::move(Config));
	ImageEngine Engine(B, *qt::board_image());
	Patch(B);
	const qt::ConsoleCapture Console(B);
	Outcome O;
	O.report = B.run([&] { Engine.run(); });
	O.taken = Engine.exceptions();
	if (!O.taken.empty() && vb::a64::class_of(O.taken[0].esr) == vb::a64::kClassFpTrapped) {
		O.taken.erase(O.taken.begin());
	}
	for (unsigned N = 0; N < 32; ++N) {
		O.x[N] = Engine.x(N);
	}
	O.instructions = Engine.instructions();
	O.console = Console.uart();
	return O;
}

// Where the Clocks test starts, and a run with Code put there.
u64 entry() { return qt::image_symbol("clocks_test"); }
Outcome run_code(std::vector<u32> Code, BoardConfig Config = request(0x1))
{
	return run([&](Board &B) { qt::patch(B, entry(), Code); }, std::move(Config));
}

std::string where(u64 Addr) { return qt::board_image()->describe(Addr); }

std::vector<u32> operator+(std::vector<u32> A, const std::vector<u32> &B)
{
	A.insert(A.end(), B.begin(), B.end());
	return A;
}

class ImageCore : public qt::BoardImageTest {};

// The registers a Cortex-A72 r0p3 reads at EL3, and the EL0, EL1 and EL3 registers as plain
// storage: nothing the image reads or writes there is an exception.
TEST_F(ImageCore, SystemRegistersHoldTheCoresValues)
{
	const std::vector<u32> Code = std::vector<u32>{
		op::mrs(0, op::kMidr), op::mrs(1, op::kDczid), op::mrs(2, op::kCtr), op::mrs(3, op::kPfr0),
		op::mrs(4, op::kMmfr0), op::mrs(5, op::kReservedId), op::mrs(6, op::kCurrentEl), op::mrs(7, op::kSpsel),
		op::mrs(8, op::kRvbarEl3)}
		+ op::mov(9, 0x1234) + std::vector<u32>{op::msr(op::kTpidrEl0, 9), op::mrs(10, op::kTpidrEl0)}
		+ op::mov(9, 0x5678) + std::vector<u32>{op::msr(op::kTpidrEl3, 9), op::mrs(11, op::kTpidrEl3),
		op::mrs(12, op::kSctlrEl1), op::msr(op::kVbarEl1, 9), op::mrs(13, op::kVbarEl1), op::msr(op::kCpacrEl1, 9),
		op::mrs(14, op::kCpacrEl1)}
		+ op::mov(9, 0xFFFF8000) + std::vector<u32>{op::msr(op::kSpEl0, 9), op::mrs(15, op::kSpEl0), op::kSelf};
	const Outcome O = run_code(Code);
	ASSERT_EQ(O.report.kind, StopKind::EndlessLoop) << O.report.what;
	EXPECT_EQ(O.report.what, "core parked in an endless loop at " + where(entry() + 4 * (Code.size() - 1)));
	EXPECT_TRUE(O.taken.empty()) << "no exception: ESR_EL3 " << vb::hex(O.taken.empty() ? 0 : O.taken[0].esr);
	const std::pair<unsigned, u64> Expected[] = {
		{0, 0x410FD083},  // MIDR_EL1: Arm Cortex-A72 r0p3
		{1, 0x4},         // DCZID_EL0: DC ZVA on 64 bytes
		{2, 0x8444C004},  // CTR_EL0
		{3, 0x01002222},  // ID_AA64PFR0_EL1: EL0 to EL3 in both states, GIC system registers
		{4, 0x00001124},  // ID_AA64MMFR0_EL1: 44-bit addresses, 4 KB and 64 KB granules
		{5, 0},           // a reserved identification register reads as zero
		{6, 0xC},         // CurrentEL: EL3
		{7, 1},           // SPSel: SP_EL3
		{8, 0xFFFC0000},  // RVBAR_EL3: what start-up wrote to the APU block
		{10, 0x1234},     // TPIDR_EL0
		{11, 0x5678},     // TPIDR_EL3
		{12, 0x00C50838}, // SCTLR_EL1 at reset
		{13, 0x5678},     // VBAR_EL1
		{14, 0x5678},     // CPACR_EL1
		{15, 0xFFFF8000}, // SP_EL0
	};
	for (const auto &[N, Value] : Expected) {
		EXPECT_EQ(O.x[N], Value) << "x" << N;
	}
}

// VMPIDR_EL2 resets to the MPIDR_EL1 of the core the board runs, whichever of the cluster.
TEST_F(ImageCore, VmpidrResetsToTheCoresOwnAffinity)
{
	BoardConfig Config = request(0x1);
	Config.affinity = 1;
	const Outcome O = run_code({op::mrs(0, op::kVmpidrEl2), op::mrs(1, op::kMpidrEl1), op::kSelf}, Config);
	EXPECT_EQ(O.x[0], 0x80000001U);
	EXPECT_EQ(O.x[1], 0x80000001U);
}

// The same reads on the way into the Clocks test leave it to pass, as on a real core.
TEST_F(ImageCore, TheClocksTestPassesWithSystemRegistersReadOnTheWay)
{
	const Outcome O = run([](Board &B) {
		qt::detour(B, "clocks_test",
			   {op::mrs(9, op::kMidr), op::mrs(9, op::kDczid), op::mrs(9, op::kTpidrEl0), op::msr(op::kTpidrEl0, 9),
			    op::mrs(9, op::kSpsel), op::mrs(9, op::kSctlrEl1), op::mrs(9, op::kCpacrEl1), op::msr(op::kVbarEl1, 9)});
	});
	EXPECT_EQ(O.report.kind, StopKind::Finished) << O.report.what;
	ASSERT_EQ(O.report.batches.size(), 1U);
	EXPECT_EQ(O.report.batches[0].result, 0x80000000U);
	EXPECT_TRUE(O.taken.empty());
}

struct ExceptionCase {
	const char *name;
	std::function<std::vector<u32>(u64 Entry)> code;
	u64 esr;
	std::function<u64(u64 Entry)> elr;
	u64 far; // 0: the fault address is not set (stays as it was)
	std::function<u64(u64 Entry)> far_at = nullptr;
};

void PrintTo(const ExceptionCase &C, std::ostream *Os) { *Os << C.name; }

class TakenException : public ImageCore, public ::testing::WithParamInterface<ExceptionCase> {};

// Each exception enters the image's vector with its syndrome, return and fault addresses; the
// image's handler parks, and the report says what it was taking.
TEST_P(TakenException, EntersTheVectorWithItsSyndrome)
{
	const ExceptionCase &C = GetParam();
	const Outcome O = run_code(C.code(entry()));
	ASSERT_EQ(O.taken.size(), 1U) << O.report.what;
	const ImageEngine::Taken &T = O.taken[0];
	EXPECT_EQ(T.esr, C.esr) << vb::hex(T.esr);
	EXPECT_EQ(T.elr, C.elr(entry())) << vb::hex(T.elr);
	EXPECT_EQ(T.far, C.far_at ? C.far_at(entry()) : C.far) << vb::hex(T.far);
	EXPECT_EQ(T.vector, kSyncVector);
	EXPECT_EQ(T.spsr & 0x3FF, 0x2CDU) << "from EL3 on SP_EL3, SError unmasked: " << vb::hex(T.spsr);
	EXPECT_EQ(O.report.kind, StopKind::EndlessLoop);
	EXPECT_EQ(O.report.what.rfind("core parked in an endless loop: synchronous exception at libsrc/platform/hal_exception.cpp:", 0), 0U)
		<< O.report.what;
	EXPECT_NE(O.report.what.find("(after "), std::string::npos) << O.report.what;
	ASSERT_EQ(O.report.batches.size(), 1U);
	EXPECT_FALSE(O.report.batches[0].complete);
}

const auto At = [](u64 Offset) { return [Offset](u64 Entry) { return Entry + Offset; }; };
const auto Fixed = [](u64 Addr) { return [Addr](u64) { return Addr; }; };
std::vector<u32> branch_to(u64 Target) { return op::mov(0, Target) + std::vector<u32>{op::br(0)}; }
// SCTLR_EL3.A set (3 instructions), then Access on x0 = Addr.
std::vector<u32> with_alignment_check(u64 Addr, u32 Access)
{
	return std::vector<u32>{op::mrs(9, op::kSctlrEl3), 0xB27F0129 /* orr x9, x9, #2 */, op::msr(op::kSctlrEl3, 9)} + op::mov(0, Addr) +
	       std::vector<u32>{Access};
}
// Access on x0 = Addr.
std::vector<u32> access_at(u64 Addr, u32 Access) { return op::mov(0, Addr) + std::vector<u32>{Access}; }
constexpr u64 kData = 0xFFFCE100; // the image's data

INSTANTIATE_TEST_SUITE_P(
	Cases, TakenException,
	::testing::Values(
		ExceptionCase{"Undefined", [](u64) { return std::vector<u32>{op::kUdf}; }, 0x02000000, At(0), 0},
		ExceptionCase{"Breakpoint", [](u64) { return std::vector<u32>{0xD42000A0}; }, 0xF2000005, At(0), 0},
		ExceptionCase{"UnknownSystemRegister", [](u64) { return std::vector<u32>{0xD53FFFE0}; }, 0x02000000, At(0), 0},
		// An encoding the library itself carries out at EL1, which a Cortex-A72 does not have.
		ExceptionCase{"RegisterTheCoreLacks", [](u64) { return std::vector<u32>{op::mrs(0, op::sysreg(3, 0, 0, 0, 1))}; }, 0x02000000, At(0), 0},
		ExceptionCase{"WriteOfAReadOnlyRegister", [](u64) { return std::vector<u32>{op::msr(op::kMidr, 0)}; }, 0x02000000, At(0), 0},
		ExceptionCase{"Svc", [](u64) { return std::vector<u32>{op::svc(7)}; }, 0x56000007, At(4), 0},
		ExceptionCase{"Smc", [](u64) { return std::vector<u32>{op::smc(3)}; }, 0x5E000003, At(4), 0},
		// SCR_EL3.HCE is clear: HVC is undefined.
		ExceptionCase{"HvcDisabled", [](u64) { return std::vector<u32>{op::hvc(2)}; }, 0x02000000, At(0), 0},
		ExceptionCase{"HvcEnabled",
			      [](u64) {
				      return op::mov(0, 0xC0E | 0x100) + std::vector<u32>{op::msr(op::kScrEl3, 0), op::hvc(2)};
			      },
			      0x5A000002, At(12), 0},
		ExceptionCase{"PcAlignment", [](u64 E) { return branch_to(E + 0x102); }, 0x8A000000, At(0x102), 0, At(0x102)},
		// The console UART's block is Device, execute-never: a permission fault at level 2.
		ExceptionCase{"FetchFromDevice", [](u64) { return branch_to(0xFF000000); }, 0x8600000E, Fixed(0xFF000000), 0xFF000000},
		// The 64 MB hole at 0xA0000000: a translation fault at level 2.
		ExceptionCase{"FetchFromNowhere", [](u64) { return branch_to(0xA0000000); }, 0x86000006, Fixed(0xA0000000), 0xA0000000},
		// Normal memory nothing answers (below the on-chip memory): a synchronous external abort.
		ExceptionCase{"FetchNobodyAnswers", [](u64) { return branch_to(0xFFE00000); }, 0x86000010, Fixed(0xFFE00000), 0xFFE00000},
		// Load-acquire, store-release and exclusive accesses fault unaligned to their size, in
		// DRAM as in the on-chip memory (a data abort's alignment fault; WnR for a store).
		ExceptionCase{"UnalignedLoadAcquire", [](u64) { return access_at(0x100004, 0xC8DFFC0A /* ldar x10, [x0] */); }, 0x96000021, At(8), 0x100004},
		ExceptionCase{"UnalignedStoreRelease", [](u64) { return access_at(kData + 2, 0x889FFC0A /* stlr w10, [x0] */); }, 0x96000061, At(8), kData + 2},
		ExceptionCase{"UnalignedLoadExclusive", [](u64) { return access_at(kData + 4, 0xC85F7C0A /* ldxr x10, [x0] */); }, 0x96000021, At(8), kData + 4},
		ExceptionCase{"UnalignedStoreExclusive", [](u64) { return access_at(0x100002, 0x88017C0A /* stxr w1, w10, [x0] */); }, 0x96000061, At(8), 0x100002},
		ExceptionCase{"ExclusivePairOffItsWholeSize", [](u64) { return access_at(kData + 8, 0xC87F2C0A /* ldxp x10, x11, [x0] */); }, 0x96000021, At(8), kData + 8},
		// With SCTLR_EL3.A set every unaligned access faults, by each element's size.
		ExceptionCase{"AlignmentCheckedLoad", [](u64) { return with_alignment_check(kData + 1, 0xF940000A /* ldr x10, [x0] */); }, 0x96000021, At(20), kData + 1},
		ExceptionCase{"AlignmentCheckedStoreToDram", [](u64) { return with_alignment_check(0x100006, 0xB900000A /* str w10, [x0] */); }, 0x96000061, At(20), 0x100006},
		ExceptionCase{"AlignmentCheckedPair", [](u64) { return with_alignment_check(kData + 4, 0xA9402C0A /* ldp x10, x11, [x0] */); }, 0x96000021, At(20), kData + 4},
		// An ERET with SPSR_EL3.IL set returns and takes an illegal execution state exception at
		// the instruction it returns to.
		ExceptionCase{"EretWithIllegalState",
			      [](u64 E) {
				      return op::mov(0, 0x1002CD) + std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E + 0x40) +
					     std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret};
			      },
			      0x3A000000, At(0x40), 0},
		// A return to a reserved mode is an illegal return: EL3, its stack pointer, PSTATE.IL.
		ExceptionCase{"EretToAReservedMode",
			      [](u64 E) {
				      return op::mov(0, 0x2C2) + std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E + 0x40) +
					     std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret};
			      },
			      0x3A000000, At(0x40), 0}),
	[](const auto &Info) { return std::string(Info.param.name); });

// With SCTLR_EL3.SA set (as start-up leaves it) an access based on a stack pointer off 16
// bytes is an SP alignment fault, however the stack pointer got there; the image's handler
// then faults at its own first push, for good. Back on 16 bytes, or with SA clear, nothing
// faults.
TEST_F(ImageCore, AStackPointerOff16BytesFaultsWhereItIsUsed)
{
	constexpr u32 kMovX9Sp = 0x910003E9, kSubX9 = 0xD1001129 /* sub x9, x9, #4 */, kMovSpX9 = 0x9100013F,
		      kLdrSp = 0xF94003EA /* ldr x10, [sp] */, kAddSp4 = 0x910013FF /* add sp, sp, #4 */,
		      kPushOff = 0xF81F8FEA /* str x10, [sp, #-8]! */, kLdrSp8 = 0xF94007EB /* ldr x11, [sp, #8] */;
	const std::vector<u32> ClearSa = {op::mrs(9, op::kSctlrEl3), op::movz(8, 8), 0x8A280129 /* bic x9, x9, x8 */, op::msr(op::kSctlrEl3, 9)};
	struct Case {
		const char *name;
		std::vector<u32> code;
		u64 fault_at; // 0: none, the run parks at the end
	};
	const Case Cases[] = {
		{"moved off", {kMovX9Sp, kSubX9, kMovSpX9, kLdrSp}, 12},
		{"pushed off", {kPushOff, kLdrSp8}, 4},
		{"moved back", {kMovX9Sp, kSubX9, kMovSpX9, kAddSp4, kLdrSp}, 0},
		{"unchecked", ClearSa + std::vector<u32>{kMovX9Sp, kSubX9, kMovSpX9, kLdrSp}, 0},
	};
	for (const Case &C : Cases) {
		const Outcome O = run_code(C.code + std::vector<u32>{op::kSelf});
		if (C.fault_at == 0) {
			EXPECT_TRUE(O.taken.empty()) << C.name;
			EXPECT_EQ(O.report.what, "core parked in an endless loop at " + where(entry() + 4 * C.code.size())) << C.name;
			continue;
		}
		ASSERT_EQ(O.taken.size(), 2U) << C.name << ": " << O.report.what;
		EXPECT_EQ(O.taken[0].esr, 0x9A000000U) << C.name;
		EXPECT_EQ(O.taken[0].elr, entry() + C.fault_at) << C.name;
		EXPECT_EQ(O.taken[1].esr, 0x9A000000U) << C.name;
		EXPECT_EQ(O.report.kind, StopKind::EndlessLoop) << C.name;
		EXPECT_EQ(O.report.what, "core parked in an endless loop of exceptions: an SP alignment fault at " + where(O.taken[1].elr) + ", in its own handler")
			<< C.name;
	}

	// An exception return onto a stack pointer off 16 bytes (EL3t on SP_EL0): its first use
	// faults, into the SP_EL0 vector (the reset entry of this image).
	const u64 E = entry();
	const Outcome O = run(
		[&](Board &B) {
			qt::patch(B, E, op::mov(1, 0xFFFF4004) + std::vector<u32>{op::msr(op::kSpEl0, 1)} + op::mov(0, 0x2CC) +
						std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E + 0x60) +
						std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret});
			qt::patch(B, E + 0x60, {op::movz(9, 1), kLdrSp});
		},
		request(0x1, 0.1));
	ASSERT_GE(O.taken.size(), 1U) << O.report.what;
	EXPECT_EQ(O.taken[0].esr, 0x9A000000U);
	EXPECT_EQ(O.taken[0].elr, E + 0x64);
	EXPECT_EQ(O.taken[0].vector, kSp0Vector);
}

// An ERET with IL set saves PSTATE.IL with the next exception, and the handler's own return
// clears it; the illegal return keeps EL3 and its stack pointer.
TEST_F(ImageCore, AnIllegalReturnLeavesIlInTheSavedState)
{
	for (const u64 Spsr : {0x1002CDULL, 0x2C2ULL}) {
		const Outcome O = run_code(op::mov(0, Spsr) + std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, entry() + 0x40) +
					   std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret});
		ASSERT_EQ(O.taken.size(), 1U);
		EXPECT_EQ(O.taken[0].spsr, 0x1002CDU) << "SPSR_EL3 " << vb::hex(Spsr) << ": IL, the masks it gave, EL3 on SP_EL3";
	}
}

// ERET to EL3t runs on SP_EL0; an exception from there enters the SP_EL0 vector (in this image
// the reset entry) on SP_EL3 again.
TEST_F(ImageCore, ExceptionReturnToEl3tSwitchesToSpEl0)
{
	const u64 E = entry();
	const std::vector<u32> Code = op::mov(1, 0xFFFF4000) + std::vector<u32>{op::msr(op::kSpEl0, 1)} + op::mov(0, 0x2CC) +
				      std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E + 0x60) +
				      std::vector<u32>{op::msr(op::kElrEl3, 0), 0x910003E9 /* mov x9, sp */, op::kEret};
	Outcome O = run([&](Board &B) {
		qt::patch(B, E, Code);
		qt::patch(B, E + 0x60, {0x910003EA /* mov x10, sp */, op::mrs(11, op::kSpsel), op::mrs(12, op::kNzcv), op::kSelf});
	});
	ASSERT_EQ(O.report.kind, StopKind::EndlessLoop) << O.report.what;
	EXPECT_EQ(O.report.what, "core parked in an endless loop at " + where(E + 0x6C));
	EXPECT_EQ(O.x[10], 0xFFFF4000U) << "SP_EL0";
	EXPECT_EQ(O.x[11], 0U) << "SPSel";
	EXPECT_NE(O.x[9], 0xFFFF4000U) << "SP_EL3 before";
	EXPECT_EQ(O.x[31], 0xFFFF4000U);

	O = run(
		[&](Board &B) {
			qt::patch(B, E, Code);
			qt::patch(B, E + 0x60, {op::kUdf});
		},
		request(0x1, 0.1)); // the SP_EL0 vector is the reset entry: the image starts afresh
	ASSERT_GE(O.taken.size(), 1U);
	EXPECT_EQ(O.taken[0].vector, kSp0Vector);
	EXPECT_EQ(O.taken[0].spsr & 0xF, 0xCU) << "from EL3t";
}

// A second floating-point trap (the trap armed again) saves the state the first one returned
// to: no IL, the masks the runner had.
TEST_F(ImageCore, ASecondFloatingPointTrapSavesAPlainState)
{
	const Outcome O = run([](Board &B) {
		qt::detour(B, "clocks_test",
			   std::vector<u32>{op::mrs(9, op::kCptrEl3), 0xB2760129 /* orr x9, x9, #0x400 */, op::msr(op::kCptrEl3, 9),
					    op::kFmovD0X1});
	});
	ASSERT_EQ(O.taken.size(), 1U) << O.report.what;
	EXPECT_EQ(vb::a64::class_of(O.taken[0].esr), vb::a64::kClassFpTrapped);
	EXPECT_EQ(O.taken[0].spsr & 0x1003FF, 0x2CDU) << vb::hex(O.taken[0].spsr);
	EXPECT_EQ(O.report.kind, StopKind::Finished) << "the trap saves the state, returns and the test goes on: " << O.report.what;
}

// The trap armed again traps in code that ran before it was (a loop's second turn): the
// floating-point instruction at its head takes the trap, the handler returns to it, and the
// loop ends.
TEST_F(ImageCore, AFloatingPointTrapArmedAgainTrapsCodeThatRanBefore)
{
	const Outcome O = run_code({op::movz(2, 0), 0x14000001 /* b .+4 */, op::kFmovD0X1, 0xB50000E2 /* cbnz x2, .+28 */,
				    op::mrs(9, op::kCptrEl3), 0xB2760129 /* orr x9, x9, #0x400 */, op::msr(op::kCptrEl3, 9), op::movz(2, 1),
				    0x17FFFFFA /* b .-24 */, op::kSelf, op::kSelf});
	ASSERT_EQ(O.taken.size(), 1U) << O.report.what;
	EXPECT_EQ(O.taken[0].esr, 0x1FE00000U);
	EXPECT_EQ(O.taken[0].elr, entry() + 8);
	EXPECT_EQ(O.report.what, "core parked in an endless loop at " + where(entry() + 40));
}

// Code written while the trap is armed is watched as it is now: a floating-point instruction
// stored over a branch to itself traps where it was stored.
TEST_F(ImageCore, AFloatingPointInstructionWrittenWhileTheTrapIsArmedTraps)
{
	const u64 E = entry();
	const u64 Target = E + 0x60;
	std::vector<u32> Code = {op::mrs(9, op::kCptrEl3), 0xB2760129 /* orr x9, x9, #0x400 */, op::msr(op::kCptrEl3, 9)};
	for (const auto &Part : {op::mov(0, Target), op::mov(1, op::kFmovD0X1), std::vector<u32>{0xB9000001 /* str w1, [x0] */}}) {
		Code.insert(Code.end(), Part.begin(), Part.end());
	}
	Code.push_back(op::b(E + 4 * Code.size(), Target));
	Code.resize((Target - E) / 4, op::kSelf);
	Code.insert(Code.end(), {op::kSelf, op::kSelf});
	const Outcome O = run_code(Code);
	ASSERT_EQ(O.taken.size(), 1U) << O.report.what;
	EXPECT_EQ(O.taken[0].esr, 0x1FE00000U);
	EXPECT_EQ(O.taken[0].elr, Target);
	EXPECT_EQ(O.report.what, "core parked in an endless loop at " + where(Target + 4));
}

struct StopCase {
	const char *name;
	std::function<std::vector<u32>(u64 Entry)> code;
	StopKind kind;
	std::function<std::string(u64 Entry)> what;
};

void PrintTo(const StopCase &C, std::ostream *Os) { *Os << C.name; }

class Parked : public ImageCore, public ::testing::WithParamInterface<StopCase> {};

// A core that can never go on again is a park; where the engine cannot follow the core, the
// run stops and says why. Either way the reports are written.
TEST_P(Parked, EndsTheRunWithItsReason)
{
	const StopCase &C = GetParam();
	const Outcome O = run_code(C.code(entry()));
	EXPECT_EQ(O.report.kind, C.kind);
	EXPECT_EQ(O.report.what, C.what(entry()));
	ASSERT_EQ(O.report.batches.size(), 1U);
	EXPECT_FALSE(O.report.batches[0].complete);
}

std::string park_at(u64 Addr, const std::string &How = "in an endless loop", const std::string &Why = "")
{
	return "core parked " + How + " at " + where(Addr) + Why;
}

INSTANTIATE_TEST_SUITE_P(
	Cases, Parked,
	::testing::Values(
		StopCase{"BranchToItself", [](u64) { return std::vector<u32>{op::kSelf}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E); }},
		StopCase{"CbzOfTheZeroRegister", [](u64) { return std::vector<u32>{0xB400001F /* cbz xzr, . */}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E); }},
		// Not taken, it goes on: the branch to itself after it parks.
		StopCase{"CbnzOfTheZeroRegisterFallsThrough", [](u64) { return std::vector<u32>{0xB500001F, op::kSelf}; },
			 StopKind::EndlessLoop, [](u64 E) { return park_at(E + 4); }},
		StopCase{"TbzOfAClearBit", [](u64) { return std::vector<u32>{op::movz(3, 0), 0x3628001F | 3 /* tbz w3, #5, . */}; },
			 StopKind::EndlessLoop, [](u64 E) { return park_at(E + 4); }},
		StopCase{"BranchAlways", [](u64) { return std::vector<u32>{0x5400000E /* b.al . */}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E); }},
		StopCase{"Wfi", [](u64) { return std::vector<u32>{op::kWfi}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E, "in WFI", ": no interrupt can wake it"); }},
		// The floating-point trap's return has set the event register: the first WFE clears
		// it and goes on, the second waits for good.
		StopCase{"Wfe", [](u64) { return std::vector<u32>{op::kWfe, op::kWfe}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E + 4, "in WFE", ": no event can wake it"); }},
		StopCase{"SevThenWfe", [](u64) { return std::vector<u32>{op::kWfe, op::kSev, op::kWfe, op::kWfe}; }, StopKind::EndlessLoop,
			 [](u64 E) { return park_at(E + 12, "in WFE", ": no event can wake it"); }},
		StopCase{"WfeWithTheEventStreamOn",
			 [](u64) { return std::vector<u32>{op::movz(0, 4), op::msr(op::kCntkctlEl1, 0), op::kWfe, op::kWfe}; },
			 StopKind::Finding,
			 [](u64 E) { return "WFE with the generic timer's event stream on (CNTKCTL_EL1.EVNTEN) at " + where(E + 12) + ": the engine does not model it"; }},
		StopCase{"WfeWithThePhysicalEventStreamOn",
			 [](u64) { return std::vector<u32>{op::movz(0, 4), op::msr(op::kCnthctlEl2, 0), op::kWfe, op::kWfe}; },
			 StopKind::Finding,
			 [](u64 E) { return "WFE with the generic timer's event stream on (CNTHCTL_EL2.EVNTEN) at " + where(E + 12) + ": the engine does not model it"; }},
		StopCase{"FetchFromDram", [](u64) { return branch_to(0x100000); }, StopKind::Finding,
			 [](u64) { return std::string("instruction fetch from 0x100000 (memory of the board): the engine runs code only from the image's code in the on-chip memory"); }},
		StopCase{"FetchFromTheImagesData", [](u64) { return branch_to(0xFFFCE100); }, StopKind::Finding,
			 [](u64) { return std::string("instruction fetch from 0xFFFCE100 (the image's data): the engine runs code only from the image's code in the on-chip memory"); }},
		// VBAR_EL3 on a device: the vector itself cannot be fetched.
		StopCase{"VectorThatCannotBeFetched",
			 [](u64) { return op::mov(0, 0xFF000000) + std::vector<u32>{op::msr(op::kVbarEl3, 0), op::kUdf}; }, StopKind::EndlessLoop,
			 [](u64) { return "core parked in an endless loop of exceptions: an instruction abort at " + where(0xFF000200) + ", its own vector"; }},
		StopCase{"EretToEl1", [](u64 E) {
				 return op::mov(0, 0x3C5) + std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E) +
					std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret};
			 },
			 StopKind::Exception,
			 [](u64 E) { return "ERET at " + where(E + 20) + " returns to a lower exception level (SPSR_EL3 0x3C5), which the engine does not run"; }},
		// The image's SCR_EL3 makes EL1 AArch64: under it EL0 may run AArch32 (User mode).
		StopCase{"EretToAarch32User", [](u64 E) {
				 return op::mov(0, 0x10) + std::vector<u32>{op::msr(op::kSpsrEl3, 0)} + op::mov(0, E) +
					std::vector<u32>{op::msr(op::kElrEl3, 0), op::kEret};
			 },
			 StopKind::Exception,
			 [](u64 E) { return "ERET at " + where(E + 20) + " returns to a lower exception level (SPSR_EL3 0x10), which the engine does not run"; }},
		StopCase{"BigEndianData", [](u64) { return op::mov(0, 0x200100D) + std::vector<u32>{op::msr(op::kSctlrEl3, 0)}; },
			 StopKind::Finding,
			 [](u64 E) { return "SCTLR_EL3.EE (big-endian data accesses) at " + where(E + 8) + ": the engine does not model it"; }},
		StopCase{"WritableExecuteNever", [](u64) { return op::mov(0, 0x8100D) + std::vector<u32>{op::msr(op::kSctlrEl3, 0)}; },
			 StopKind::Finding,
			 [](u64 E) { return "SCTLR_EL3.WXN (writable memory execute-never) at " + where(E + 8) + ": the engine does not model it"; }},
		StopCase{"PerformanceMonitor", [](u64) { return std::vector<u32>{op::mrs(0, op::kPmcrEl0)}; }, StopKind::Finding,
			 [](u64 E) { return "MRS of S3_3_C9_C12_0 (a performance monitor register) at " + where(E) + ": the engine does not model it"; }},
		StopCase{"CleanWithoutInvalidate", [](u64) { return std::vector<u32>{0xD50B7A20 /* dc cvac, x0 */}; }, StopKind::Finding,
			 [](u64 E) { return "DC CVAC at " + where(E) + ": the engine does not model it"; }}),
	[](const auto &Info) { return std::string(Info.param.name); });

// An entry point off the instructions: the PC alignment fault comes before the image has set
// VBAR_EL3, whose value a real core does not know then; the run stops and says so.
TEST_F(ImageCore, AnEntryOffTheInstructionsStopsTheRun)
{
	const std::string Path = qt::patched_image_file(::testing::TempDir(), "entry.elf", 0, {},
							{{offsetof(Elf64_Ehdr, e_entry), qt::bytes_of(u64{0xFFFC0002})}});
	const vb::ElfImage Image = vb::ElfImage::load(Path);
	Board B(request(0x1));
	ImageEngine Engine(B, Image);
	const vb::RunReport R = B.run([&] { Engine.run(); });
	EXPECT_EQ(R.kind, StopKind::Exception);
	EXPECT_EQ(R.what, "a PC alignment fault at " + where(0xFFFC0002) + " before the image set VBAR_EL3: the core's vector is unknown");
	EXPECT_EQ(R.address, 0xFFFC0002U);
}

// A spin that reaches nothing ends at the time limit: past the free stretch every instruction
// costs a tick. On the stack's memory as on registers, and before main as after it.
TEST_F(ImageCore, ASpinThatReachesNothingEndsAtTheTimeLimit)
{
	constexpr double kLimit = 0.05;
	const u64 Limit = vb::ticks_from_seconds(kLimit);
	const std::vector<u32> Counting = {0x91000529 /* add x9, x9, #1 */, 0x17FFFFFF /* b .-4 */};
	const std::vector<u32> OnTheStack = {0xF94003EA /* ldr x10, [sp] */, 0xF90003EA /* str x10, [sp] */, 0x17FFFFFE};
	for (const auto &Code : {Counting, OnTheStack}) {
		const Outcome O = run_code(Code, request(0x1, kLimit));
		EXPECT_EQ(O.report.kind, StopKind::TimeLimit) << O.report.what;
		EXPECT_EQ(O.report.end, Limit);
		EXPECT_GE(O.instructions, ImageEngine::kFreeInstructions + Limit / 2) << "about one instruction a tick";
	}
	const Outcome Early = run([&](Board &B) { qt::patch(B, qt::image_symbol("_boot"), Counting); }, request(0x1, kLimit));
	EXPECT_EQ(Early.report.kind, StopKind::TimeLimit) << Early.report.what;
	EXPECT_EQ(Early.report.end, Limit) << "before main";
	EXPECT_EQ(Early.console, "");
}

// DC ZVA zeroes the 64-byte block of the address: DRAM through the data cache (read back by
// the image, and in the memory once the line is cleaned), the image's own memory; device
// memory faults.
TEST_F(ImageCore, DcZvaZeroesItsBlock)
{
	const std::vector<u32> Code = op::mov(0, 0x100024) + op::mov(1, ~0ULL) +
				      std::vector<u32>{0xF81DC001 /* stur x1, [x0, #-36]: the block's first word */, op::kDcZva,
						       0xF85DC00A /* ldur x10, [x0, #-36] */, 0xD50B7E20 /* dc civac, x0 */, op::kSelf};
	Board B(request(0x1));
	ImageEngine Engine(B, *qt::board_image());
	qt::patch(B, entry(), Code);
	for (u64 Off = 0x100000; Off < 0x100080; Off += 8) {
		B.model<vb::Dram>("DDR_0").write(Off, 8, 0xAAAAAAAAAAAAAAAAULL);
	}
	const vb::RunReport R = B.run([&] { Engine.run(); });
	EXPECT_EQ(R.kind, StopKind::EndlessLoop) << R.what;
	EXPECT_EQ(Engine.x(10), 0U);
	for (u64 Off = 0x100000; Off < 0x100080; Off += 8) {
		EXPECT_EQ(B.model<vb::Dram>("DDR_0").read(Off, 8), Off < 0x100040 ? 0 : 0xAAAAAAAAAAAAAAAAULL) << vb::hex(Off) << ": the block and nothing past it";
	}

	const Outcome Device = run_code(op::mov(0, 0xA4140000) + std::vector<u32>{op::kDcZva});
	EXPECT_EQ(Device.report.kind, StopKind::Exception);
	EXPECT_EQ(Device.report.what, "alignment fault: DC ZVA at " + where(entry() + 8) + " of 0xA4140000 in device memory");
}

struct DeviceAccess {
	const char *name;
	u32 insn; // on x0, with x1 the value of a store
	u64 addr;
	unsigned width;
	bool write;
};

void PrintTo(const DeviceAccess &C, std::ostream *Os) { *Os << C.name; }

class DeviceAccessAsTheHostBuild : public ImageCore, public ::testing::WithParamInterface<DeviceAccess> {};

// A device access reaches the board whole, at its own address and width: the board answers it
// as it answers the host build's same access (an unaligned one faults, one of another width
// than the register's is a finding of the model).
TEST_P(DeviceAccessAsTheHostBuild, StopsTheCoreWithTheSameReport)
{
	const DeviceAccess &C = GetParam();
	Board Host(request(0x1));
	const vb::RunReport Want = Host.run([&] {
		if (C.write) {
			Host.bus_write(C.addr, C.width, 0x41);
		} else {
			(void)Host.bus_read(C.addr, C.width);
		}
	});
	ASSERT_NE(Want.kind, StopKind::EndlessLoop) << "the access stops the host build's core";
	const Outcome O = run_code(op::mov(0, C.addr) + op::mov(1, 0x41) + std::vector<u32>{C.insn, op::kSelf});
	EXPECT_EQ(O.report.kind, Want.kind) << O.report.what;
	EXPECT_EQ(O.report.what, Want.what);
	EXPECT_EQ(O.report.address, Want.address);
}

INSTANTIATE_TEST_SUITE_P(
	Cases, DeviceAccessAsTheHostBuild,
	::testing::Values(DeviceAccess{"UnalignedWordOfAGpioBlock", 0xB840000A /* ldur w10, [x0] */, 0xA4140002, 4, false},
			  DeviceAccess{"UnalignedWordOfTheMailbox", 0xB940000A /* ldr w10, [x0] */, 0xF1110055, 4, false},
			  DeviceAccess{"DoubleWordAtAWord", 0xF940000A /* ldr x10, [x0] */, 0xF1110054, 8, false},
			  DeviceAccess{"DoubleWordOfWordRegisters", 0xF940000A, 0xF1110050, 8, false},
			  DeviceAccess{"HalfWordOfAWordRegister", 0x7940000A /* ldrh w10, [x0] */, 0xF1110054, 2, false},
			  DeviceAccess{"ByteIntoTheUartsDataRegister", 0x39000001 /* strb w1, [x0] */, 0xFF000001, 1, true},
			  DeviceAccess{"UnalignedWordIntoTheUart", 0xB9000001 /* str w1, [x0] */, 0xFF000001, 4, true}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Code the image writes while it runs is what runs: a branch to itself written over an
// instruction parks there, and a sweep of the DRAM test written over with an undefined
// instruction takes the exception instead of running the loop the interpreter had decoded.
TEST_F(ImageCore, CodeTheImageRewritesIsWhatRuns)
{
	const u64 E = entry();
	const Outcome Self = run_code(op::mov(0, E + 0x40) + op::mov(1, op::kSelf) + std::vector<u32>{0xB9000001 /* str w1, [x0] */, op::b(E + 0x1C, E + 0x40)});
	EXPECT_EQ(Self.report.kind, StopKind::EndlessLoop) << Self.report.what;
	EXPECT_EQ(Self.report.what, "core parked in an endless loop at " + where(E + 0x40));

	const auto Fetch = [](u64 Pc) {
		u32 Insn = 0;
		qt::board_image()->read(Pc, &Insn, sizeof Insn);
		return Insn;
	};
	const auto Test = qt::board_image()->find("DdrxMemTest");
	ASSERT_TRUE(Test.has_value());
	u64 Head = 0;
	for (u64 Pc = Test->addr; Pc < Test->addr + Test->size && Head == 0; Pc += 4) {
		const auto Loop = vb::memory_loop(Pc, Fetch);
		Head = Loop && Loop->sweep ? Loop->head : 0;
	}
	ASSERT_NE(Head, 0U) << "a sweep the interpreter runs";
	const Outcome Rewritten = run([&](Board &B) {
		qt::detour(B, "clocks_test", op::mov(9, Head) + std::vector<u32>{0xB900013F /* str wzr, [x9] */});
	}, request(0x9));
	ASSERT_EQ(Rewritten.taken.size(), 1U) << Rewritten.report.what;
	EXPECT_EQ(Rewritten.taken[0].esr, 0x02000000U);
	EXPECT_EQ(Rewritten.taken[0].elr, Head);
	EXPECT_EQ(Rewritten.report.kind, StopKind::EndlessLoop);
	EXPECT_NE(Rewritten.report.what.find("(after an undefined instruction at " + where(Head) + ", ESR_EL3 0x2000000)"), std::string::npos)
		<< Rewritten.report.what;
}

} // namespace

namespace {

struct DramAccess {
	const char *name;
	std::vector<u32> code;  // on x0, leaving what it read in x10 and x11
	u64 addr;               // x0
	u64 first;              // the first byte read
	unsigned bytes;         // 8 or 16
	std::vector<std::tuple<u64, unsigned, bool>> accesses; // what the board sees, in order (write)
};

void PrintTo(const DramAccess &C, std::ostream *Os) { *Os << C.name; }

class UnalignedDramAccess : public ImageCore, public ::testing::WithParamInterface<DramAccess> {};

// Normal memory takes unaligned loads and stores of any width: the bytes are those at the
// address, and the board sees the accesses the host build's would make, in their order.
TEST_P(UnalignedDramAccess, MovesTheBytesAtItsAddress)
{
	const DramAccess &C = GetParam();
	Board B(request(0x1));
	ImageEngine Engine(B, *qt::board_image());
	qt::patch(B, entry(), op::mov(0, C.addr) + C.code + std::vector<u32>{op::kSelf});
	constexpr u64 kFirst = 0x100000;
	const auto Byte = [](u64 Addr) { return static_cast<u8>(Addr * 7 + 1); };
	for (u64 At = kFirst; At < kFirst + 0x2000; At += 8) {
		u64 Word = 0;
		for (unsigned i = 0; i < 8; ++i) {
			Word |= u64{Byte(At + i)} << (8 * i);
		}
		B.model<vb::Dram>("DDR_0").write(At, 8, Word);
	}
	std::vector<std::tuple<u64, unsigned, bool>> Seen;
	B.tracer = [&](const vb::AccessRecord &R) {
		if (R.addr < 0x80000000) {
			Seen.emplace_back(R.addr, R.width, R.write);
		}
	};
	const vb::RunReport R = B.run([&] { Engine.run(); });
	ASSERT_EQ(R.kind, StopKind::EndlessLoop) << R.what;
	u64 Want[2] = {};
	for (unsigned i = 0; i < C.bytes; ++i) {
		Want[i / 8] |= u64{Byte(C.first + i)} << (8 * (i % 8));
	}
	EXPECT_EQ(Engine.x(10), Want[0]) << vb::hex(Engine.x(10));
	if (C.bytes == 16) {
		EXPECT_EQ(Engine.x(11), Want[1]) << vb::hex(Engine.x(11));
	}
	EXPECT_EQ(Seen, C.accesses);
}

constexpr u32 kFmovX10D0 = 0x9E66000A, kUmovX11V0D1 = 0x4E183C0B;

INSTANTIATE_TEST_SUITE_P(
	Cases, UnalignedDramAccess,
	::testing::Values(
		DramAccess{"DoubleWordAtAByte", {0xF840300A /* ldur x10, [x0, #3] */}, 0x100000, 0x100003, 8, {{0x100003, 8, false}}},
		DramAccess{"DoubleWordAtAWord", {0xF840400A /* ldur x10, [x0, #4] */}, 0x100000, 0x100004, 8, {{0x100004, 8, false}}},
		DramAccess{"DoubleWordAcrossALine", {0xF940000A /* ldr x10, [x0] */}, 0x10003D, 0x10003D, 8, {{0x10003D, 8, false}}},
		DramAccess{"DoubleWordAcrossAPage", {0xF940000A}, 0x100FFC, 0x100FFC, 8, {{0x100FFC, 8, false}}},
		DramAccess{"WordAtAByte", {0xB840100A /* ldur w10, [x0, #1] */}, 0x100000, 0x100001, 4, {{0x100001, 4, false}}},
		DramAccess{"PairAtAWord", {0xA9402C0A /* ldp x10, x11, [x0] */}, 0x100004, 0x100004, 16,
			 {{0x100004, 8, false}, {0x10000C, 8, false}}},
		DramAccess{"QuadWordAtAWord", {0x3CC04000 /* ldur q0, [x0, #4] */, kFmovX10D0, kUmovX11V0D1}, 0x100000, 0x100004, 16,
			 {{0x100004, 8, false}, {0x10000C, 8, false}}},
		// Stored whole at a byte's address and read back from there.
		DramAccess{"DoubleWordStoredAtAByte",
			 {0xF840300A /* ldur x10, [x0, #3] */, 0xF801300A /* stur x10, [x0, #19] */, op::movz(10, 0),
			  0xF841300A /* ldur x10, [x0, #19] */},
			 0x100000, 0x100003, 8, {{0x100003, 8, false}, {0x100013, 8, true}, {0x100013, 8, false}}},
		DramAccess{"PairStoredAtAWord",
			 {0xA9402C0A /* ldp x10, x11, [x0] */, 0xA9012C0A /* stp x10, x11, [x0, #16] */, op::movz(10, 0), op::movz(11, 0),
			  0xA9412C0A /* ldp x10, x11, [x0, #16] */},
			 0x100004, 0x100004, 16,
			 {{0x100004, 8, false}, {0x10000C, 8, false}, {0x100014, 8, true}, {0x10001C, 8, true}, {0x100014, 8, false}, {0x10001C, 8, false}}},
		DramAccess{"QuadWordStoredAtAWord",
			 {0x3CC04000 /* ldur q0, [x0, #4] */, 0x3C814000 /* stur q0, [x0, #20] */, 0x6F00E400 /* movi v0.2d, #0 */,
			  0x3CC14000 /* ldur q0, [x0, #20] */, kFmovX10D0, kUmovX11V0D1},
			 0x100000, 0x100004, 16,
			 {{0x100004, 8, false}, {0x10000C, 8, false}, {0x100014, 8, true}, {0x10001C, 8, true}, {0x100014, 8, false}, {0x10001C, 8, false}}}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Where an exception return goes, by the state of each level below EL3 (the core has them all
// in both execution states, and EL2 only in the non-secure state).
TEST(ExceptionReturn, GoesWhereTheLowerLevelsStatesAllow)
{
	using vb::a64::Return;
	constexpr u64 kNs = 1, kRw = 1 << 10, kHcrRw = 1ULL << 31, kTge = 1 << 27;
	struct Case {
		u64 spsr, scr, hcr;
		Return to;
	};
	const Case Cases[] = {
		{0x3CD, kRw, 0, Return::El3},                 // EL3h
		{0x3CC, 0, 0, Return::El3},                   // EL3t, whatever the lower levels are
		{0x3C5, kRw, 0, Return::Lower},               // EL1h, secure AArch64
		{0x3C5, 0, 0, Return::Illegal},               // EL1h, lower levels AArch32
		{0x3C0, kRw, 0, Return::Lower},               // EL0t
		{0x3D0, kRw, 0, Return::Lower},               // AArch32 User under AArch64 EL1
		{0x3D0, 0, 0, Return::Lower},                 // ... and under AArch32 EL1
		{0x3D3, kRw, 0, Return::Illegal},             // AArch32 Supervisor: EL1 is AArch64
		{0x3D3, 0, 0, Return::Lower},                 // ... unless the lower levels are AArch32
		{0x3D6, 0, 0, Return::Illegal},               // Monitor: EL3 is AArch64
		{0x3C9, kRw, 0, Return::Illegal},             // EL2h in the secure state: no EL2
		{0x3C9, kRw | kNs, 0, Return::Lower},         // EL2h, non-secure
		{0x3DA, kNs, 0, Return::Lower},               // Hyp, non-secure AArch32
		{0x3DA, kRw | kNs, 0, Return::Illegal},       // Hyp with EL2 AArch64
		{0x3C5, kRw | kNs, 0, Return::Illegal},       // EL1h, non-secure: HCR_EL2.RW makes EL1 AArch32
		{0x3D3, kRw | kNs, 0, Return::Lower},         // ... where Supervisor runs
		{0x3C5, kRw | kNs, kHcrRw, Return::Lower},    // EL1h, non-secure, HCR_EL2.RW set
		{0x3C0, kRw | kNs, 0, Return::Illegal},       // AArch64 EL0 under AArch32 EL1
		{0x3C5, kRw | kNs, kHcrRw | kTge, Return::Illegal}, // EL1 with HCR_EL2.TGE
		{0x3C0, kRw | kNs, kTge, Return::Lower},      // EL0 under an AArch64 EL2 with TGE
		{0x3C2, kRw, 0, Return::Illegal},             // reserved
		{0x3C1, kRw, 0, Return::Illegal},             // EL0 with SP_ELx: reserved
	};
	for (const Case &C : Cases) {
		EXPECT_EQ(vb::a64::return_target(C.spsr, C.scr, C.hcr), C.to) << vb::hex(C.spsr) << " " << vb::hex(C.scr) << " " << vb::hex(C.hcr);
	}
}

} // namespace
