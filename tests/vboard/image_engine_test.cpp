// The board image on the image engine: the adapter's own behaviour, shown on the real image
// (build/target/qmb512-boardtest.elf) with a few instructions or descriptors patched where a
// fault has to be provoked. The scenario campaign (image.scenario.NAME) compares whole runs
// with the host build's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "cli/host_firmware.h"
#include "host_board.h"
#include "core/board.h"
#include "core/text.h"
#include "devices/apu.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "devices/sparse_memory.h"
#include "engines/image/aarch64.h"
#include "engines/image/image_engine.h"
#include "engines/image/translation.h"
#include "memory_map.h"
#include "qboard_console.h"
#include "runner.h"
#include "support/board_image.h"
#include "support/files.h"
#include "translation_table.h"
#include "support/console_capture.h"

namespace {

using Board = vb::HostBoard;
using vb::BoardConfig;
using vb::ImageEngine;
using vb::StopKind;

constexpr u32 kMovX0A0000000 = 0xD2B40000;   // mov x0, #0xA0000000
constexpr u32 kMovX0A4200000 = 0xD2B48400;   // mov x0, #0xA4200000
constexpr u32 kLdrW1X0 = 0xB9400001;         // ldr w1, [x0]
constexpr u64 kSyncVector = 0xFFFC0000 + 0x200;

using qt::image_symbol;
using qt::peek;
using qt::poke;

const vb::ElfImage *image() { return qt::board_image(); }

// Puts Code at the start of clocks_test, the test of request bit 0; returns its address.
u64 patch_clocks_test(Board &B, const std::vector<u32> &Code)
{
	const u64 Entry = image_symbol("clocks_test");
	qt::patch(B, Entry, Code);
	return Entry;
}

struct ImageRun {
	vb::RunReport report;
	std::vector<ImageEngine::Taken> taken;
	std::string console;
	u64 cptr = 0;
	u64 esr = 0;
	u8 fpu_status = 0;
	u64 fpu_context_base = 0;
};

// Runs the image on a board of Config; Patch changes the loaded image before it starts.
ImageRun run_image(BoardConfig Config, const std::function<void(Board &)> &Patch = {},
		   const std::function<void(const vb::AccessRecord &)> &Tracer = {})
{
	Board B(std::move(Config));
	ImageEngine Engine(B, *image());
	if (Patch) {
		Patch(B);
	}
	if (Tracer) {
		B.tracer = Tracer;
	}
	ImageRun Run;
	const qt::ConsoleCapture Console(B);
	Run.report = B.run([&] { Engine.run(); });
	Run.taken = Engine.exceptions();
	Run.console = Console.uart();
	Run.cptr = Engine.shadow(vb::Shadow::CPTR_EL3);
	Run.esr = Engine.shadow(vb::Shadow::ESR_EL3);
	Run.fpu_status = peek<u8>(B, image_symbol("FPUStatus"));
	Run.fpu_context_base = peek<u64>(B, image_symbol("FPUContextBase"));
	return Run;
}

BoardConfig request(u32 Mask) { return BoardConfig{.requests = {vb::PlannedRequest{Mask}}}; }

using ImageEngineTest = qt::BoardImageTest;

// The first access to the console UART, host build and image: start-up costs the image no
// virtual time, and the four system operations of its floating-point trap at the first print
// are the host build's at main's entry.
u64 first_console_access(const std::function<void(Board &)> &Run)
{
	Board B;
	u64 First = vb::kNever;
	B.tracer = [&](const vb::AccessRecord &R) {
		if (First == vb::kNever && R.addr >= STDOUT_BASEADDRESS && R.addr < STDOUT_BASEADDRESS + 0x1000) {
			First = R.at;
		}
	};
	Run(B);
	return First;
}

TEST_F(ImageEngineTest, StartUpTakesNoTimeAndLeavesTheCoreAsTheHostBuildFindsIt)
{
	const u64 Host = first_console_access([](Board &B) { (void)B.run([&] { vb::host_firmware().entry(B); }); });
	std::optional<ImageEngine> Engine;
	const u64 Image = first_console_access([&](Board &B) {
		Engine.emplace(B, *image());
		const vb::RunReport R = B.run([&] { Engine->run(); });
		EXPECT_EQ(R.kind, StopKind::Finished) << R.what;
		EXPECT_EQ(B.model<vb::Apu>().rvbar(0), 0xFFFC0000U) << "a reset of core 0 enters the image again";
		EXPECT_EQ(B.core().sysreg(SysReg::SCTLR_EL3), 0x100DU);
		EXPECT_EQ(B.core().sysreg(SysReg::DAIF), 0x2C0U) << "as the host build's core model starts";
	});
	EXPECT_EQ(Image, Host);
	EXPECT_EQ(Engine->shadow(vb::Shadow::VBAR_EL3), 0xFFFC0000U);
	EXPECT_EQ(Engine->shadow(vb::Shadow::SCR_EL3), 0xC0EU);
	EXPECT_EQ(Engine->shadow(vb::Shadow::CNTFRQ_EL0), 99999908U);
	EXPECT_EQ(Engine->shadow(vb::Shadow::TTBR0_EL3), 0xFFFD0000U);
}

TEST_F(ImageEngineTest, FloatingPointTrapsOnceAndEnablesItForGood)
{
	const ImageRun Run = run_image(request(0x5));
	ASSERT_EQ(Run.report.kind, StopKind::Finished) << Run.report.what;
	ASSERT_EQ(Run.taken.size(), 1U) << "only the first floating-point instruction traps";
	const ImageEngine::Taken &T = Run.taken[0];
	EXPECT_EQ(T.esr, 0x1FE00000U) << "class 0x07, a 32-bit instruction, condition always";
	EXPECT_EQ(T.vector, kSyncVector);
	u32 Insn = 0;
	ASSERT_TRUE(image()->read(T.elr, &Insn, sizeof Insn));
	EXPECT_TRUE(vb::a64::uses_fp(Insn)) << "the trap returns to the instruction that trapped";
	EXPECT_EQ(Run.cptr & vb::kCptrTfp, 0U);
	EXPECT_EQ(Run.fpu_status, 1U);
	EXPECT_EQ(Run.fpu_context_base, image_symbol("FPUContext")) << "the first use saves nothing";
}

// A branch to itself is named by its function, one of an anonymous namespace too (the DRAM
// test's FillAndCheck, parked at its entry).
TEST_F(ImageEngineTest, ABranchToItselfElsewhereIsNamedByItsSymbol)
{
	const auto Fill = image()->find("(anonymous namespace)::FillAndCheck");
	ASSERT_TRUE(Fill.has_value());
	const ImageRun Run = run_image(request(0x8), [&](Board &B) { qt::patch(B, Fill->addr, {qt::a64::kSelf}); });
	const std::string Where = "(anonymous namespace)::FillAndCheck (" + vb::hex(Fill->addr) + ")";
	EXPECT_EQ(Run.report.kind, StopKind::EndlessLoop);
	EXPECT_EQ(Run.report.what, "core parked in an endless loop at " + Where);
	EXPECT_EQ(Run.report.source, Where);
	const auto Walk = image()->find("(anonymous namespace)::WalkLevel<(CacheOp)0>");
	ASSERT_TRUE(Walk.has_value()) << "a function template, its return type left out";
	EXPECT_EQ(image()->describe(Walk->addr + 4), "(anonymous namespace)::WalkLevel<(CacheOp)0>+0x4 (" + vb::hex(Walk->addr + 4) + ")");
}

struct FaultCase {
	const char *name;
	std::vector<u32> code;
	u64 descriptor; // a translation table entry set to invalid first, or 0
	StopKind kind;
	u64 address;
	const char *what;
};

class MemoryFault : public ImageEngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MemoryFault, StopsTheCoreWithTheAddress)
{
	const FaultCase &C = GetParam();
	const ImageRun Run = run_image(request(0x1), [&](Board &B) {
		patch_clocks_test(B, C.code);
		if (C.descriptor != 0) {
			poke<u64>(B, C.descriptor, 0);
		}
	});
	EXPECT_EQ(Run.report.kind, C.kind);
	EXPECT_EQ(Run.report.address, C.address);
	EXPECT_EQ(Run.report.what, C.what);
}

// The level-2 entry of the 2 MB block holding the PS UART (0xFF000000): table 3 of the five,
// entry (0xFF000000 - 3 GB) / 2 MB.
constexpr u64 kUartBlockDescriptor = QMMU_TABLE_L2_ADDR + 3 * QMMU_TABLE_BYTES + (0x3F000000 / QMMU_L2_SPAN) * 8;

INSTANTIATE_TEST_SUITE_P(
	Cases, MemoryFault,
	::testing::Values(
		FaultCase{"Unmapped", {kMovX0A0000000, kLdrW1X0}, 0, StopKind::Exception, 0xA0000000,
			  "translation fault: 4-byte access to 0xA0000000, which the memory map leaves unmapped"},
		FaultCase{"NobodyAnswers", {kMovX0A4200000, kLdrW1X0}, 0, StopKind::BusError, 0xA4200000,
			  "bus error: nothing answers the 4-byte access to 0xA4200000"},
		// The image's own tables decide: with the console UART's block taken out of them, the
		// first character the runner prints faults.
		FaultCase{"ImagesOwnTables", {}, kUartBlockDescriptor, StopKind::Exception, 0xFF000018,
			  "translation fault: 4-byte access to 0xFF000018, which the memory map leaves unmapped"}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Tables that set what the engine does not model stop the run as the image turns the MMU on,
// with what they set: the on-chip memory, which the core reaches directly, other than normal
// memory or its code execute-never; DRAM, which runs through the data cache model, uncached;
// a block read-only (itself or by its table) or with its access flag clear.
TEST_F(ImageEngineTest, TablesTheEngineDoesNotModelStopTheRun)
{
	constexpr u64 kOcmBlock = QMMU_TABLE_L2_ADDR + 3 * QMMU_TABLE_BYTES + 511 * 8; // 0xFFE00000
	constexpr u64 kDramBlock = QMMU_TABLE_L2_ADDR;                                  // 0x0
	constexpr u64 kThirdGigabyte = QMMU_TABLE_L1_ADDR + 3 * 8;                      // to its level-2 table
	constexpr u64 kXn = 1ULL << 54, kReadOnly = 1 << 7, kAf = 1 << 10, kReadOnlyTable = 1ULL << 62;
	const auto Stop = [](const std::string &Reason) { return "the translation tables " + Reason + ", which the engine does not model"; };
	const std::string Uncached = Stop("map DDR_0 as device or uncached memory") + " (it runs DRAM write-back cached)";
	const struct {
		u64 descriptor, value;
		std::string what;
	} Cases[] = {
		{kOcmBlock, 0xFFE00000 | QMMU_DEVICE, Stop("map the on-chip memory other than as normal memory throughout")},
		{kOcmBlock, 0xFFE00000 | QMMU_MEMORY | kXn, Stop("make the image's code at 0xFFFC0000 execute-never")},
		{kOcmBlock, 0xFFE00000 | QMMU_MEMORY | kReadOnly, Stop("make 0xFFE00000 to 0xFFFFFFFF read-only")},
		{kDramBlock, QMMU_MEMORY & ~0x1CULL, Uncached}, // attribute 0: normal, not cacheable
		{kDramBlock, QMMU_DEVICE, Uncached},
		{kUartBlockDescriptor, 0xFF000000 | (QMMU_DEVICE & ~kAf),
		 Stop("make 0xFF000000 to 0xFF1FFFFF fault at their first access (the access flag clear)")},
		{kThirdGigabyte, (QMMU_TABLE_L2_ADDR + 3 * QMMU_TABLE_BYTES) | QMMU_TABLE_DESCRIPTOR | kReadOnlyTable,
		 Stop("make 0xC0000000 to 0xC01FFFFF read-only")},
	};
	for (const auto &C : Cases) {
		const ImageRun Run = run_image(request(0x1), [&](Board &B) { poke<u64>(B, C.descriptor, C.value); });
		EXPECT_EQ(Run.report.kind, StopKind::Exception) << C.what;
		EXPECT_EQ(Run.report.what, C.what);
	}
}

TEST_F(ImageEngineTest, ImagesTablesWalkToTheMemoryMap)
{
	const auto Read64 = [](u64 Addr) {
		u64 Value = 0;
		EXPECT_TRUE(image()->read(Addr, &Value, sizeof Value)) << std::hex << Addr;
		return Value;
	};
	const vb::TableWalk Walk = vb::walk_tables(Read64, 0xFFFD0000, 0x80843514, 0xBB0400FF44);
	ASSERT_EQ(Walk.problem, "");
	ASSERT_EQ(Walk.ranges.size(), std::size(QMemoryMap) + 1) << "and the addresses past 44 bits";
	for (size_t i = 0; i < std::size(QMemoryMap); ++i) {
		EXPECT_EQ(Walk.ranges[i].First, QMemoryMap[i].First) << i;
		EXPECT_EQ(Walk.ranges[i].Last, QMemoryMap[i].Last) << i;
		EXPECT_EQ(Walk.ranges[i].Type, QMemoryMap[i].Type) << i;
	}
	EXPECT_EQ(Walk.ranges.back().Type, MemType::Invalid);
}

// Tables whose every entry points at the same next table are walked in a few thousand reads
// (a core walks only what it touches; 512^4 entries would never end): all invalid, they map
// nothing; with a page in the last one, it cannot be an identity map everywhere it appears.
TEST(ImageTableWalk, ATableMetAgainIsNotWalkedAgain)
{
	for (const u64 Page : {u64{0}, u64{0x403}}) {
		u64 Reads = 0;
		const auto Read64 = [&](u64 Addr) -> u64 {
			++Reads;
			const u64 Table = Addr & ~0xFFFULL;
			return Table == 0x4000 ? (Addr == 0x4000 ? Page : 0) : (Table + 0x1000) | 3;
		};
		const vb::TableWalk Walk = vb::walk_tables(Read64, 0x1000, 0x3510 /* 48 bits */, 0xFF);
		EXPECT_LE(Reads, 4U * 512) << vb::hex(Page);
		if (Page == 0) {
			EXPECT_EQ(Walk.problem, "");
			ASSERT_EQ(Walk.ranges.size(), 1U);
			EXPECT_EQ(Walk.ranges[0].Type, MemType::Invalid);
			EXPECT_EQ(Walk.ranges[0].Last, ~0ULL);
		} else {
			EXPECT_EQ(Walk.problem, "the translation tables map 0x200000 to 0x0, and only identity maps can be followed");
		}
	}
}

TEST_F(ImageEngineTest, ImageFileIsReadWithItsSymbols)
{
	const u64 Park = image_symbol("Cpu_LoopForever");
	EXPECT_EQ(image()->describe(Park), "Cpu_LoopForever (" + vb::hex(Park) + ")");
	EXPECT_EQ(image()->describe(image_symbol("main") + 8), "main+0x8 (" + vb::hex(image_symbol("main") + 8) + ")");
	EXPECT_EQ(image()->entry(), 0xFFFC0000U);
	// A file cut short is refused, never read past its end.
	const std::string Whole = qt::read_file(QMB_TARGET_IMAGE);
	const std::string Cut = ::testing::TempDir() + "cut.elf";
	qt::write_file(Cut, Whole.substr(0, Whole.size() / 2));
	const auto refused = [](const std::string &Path) -> std::string {
		try {
			(void)vb::ElfImage::load(Path);
		} catch (const vb::ImageError &E) {
			return E.what();
		}
		return "loaded";
	};
	EXPECT_EQ(refused(Cut), Cut + ": not a complete ELF file (data past its end)");
	EXPECT_EQ(refused(::testing::TempDir()), "cannot read image '" + ::testing::TempDir() + "': it is a directory");
	EXPECT_EQ(refused("/dev/zero"), "/dev/zero: larger than 64 MiB, not a board image");
}

// Program or section headers that name the same bytes of the file over and over are refused
// once what they name passes what a file may hold, never copied out (gigabytes of them).
TEST_F(ImageEngineTest, HeadersThatRepeatTheFilesBytesAreRefused)
{
	const std::string Whole = qt::read_file(QMB_TARGET_IMAGE);
	const u16 Copies = static_cast<u16>((64U << 20) / Whole.size() + 2);
	Elf64_Phdr Ph{};
	Ph.p_type = PT_LOAD;
	Ph.p_filesz = Ph.p_memsz = Whole.size();
	Elf64_Shdr Sh{};
	Sh.sh_type = SHT_SYMTAB;
	Sh.sh_size = Whole.size() / sizeof(Elf64_Sym) * sizeof(Elf64_Sym);
	// The whole file, then Copies of Header as the table at Offset, of Count entries.
	const auto repeated = [&](const std::string &Header, size_t Offset, size_t Count) {
		std::string File = Whole;
		File.replace(Offset, sizeof(u64), qt::bytes_of(u64{Whole.size()}));
		File.replace(Count, sizeof Copies, qt::bytes_of(Copies));
		for (u16 i = 0; i < Copies; ++i) {
			File += Header;
		}
		return File;
	};
	for (const auto &[Name, File] :
	     {std::pair{"segments.elf", repeated(qt::bytes_of(Ph), offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf64_Ehdr, e_phnum))},
	      std::pair{"symbols.elf", repeated(qt::bytes_of(Sh), offsetof(Elf64_Ehdr, e_shoff), offsetof(Elf64_Ehdr, e_shnum))}}) {
		const std::string Path = ::testing::TempDir() + Name;
		qt::write_file(Path, File);
		try {
			(void)vb::ElfImage::load(Path);
			ADD_FAILURE() << Name << " loaded";
		} catch (const vb::ImageError &E) {
			EXPECT_EQ(std::string(E.what()), Path + ": its segments and symbols hold more than 64 MiB together, not a board image");
		}
	}
}

// A test table whose size the file states past what the image loads is refused, never read
// as names (2^40 bytes would be 2^36 of them).
TEST_F(ImageEngineTest, ATestTableLargerThanTheImageIsRefused)
{
	const u64 Size = qt::symbol_entry_offset("Tests") + offsetof(Elf64_Sym, st_size);
	const std::string Path = qt::patched_image_file(::testing::TempDir(), "huge-table.elf", 0, {}, {{Size, qt::bytes_of(u64{1} << 40)}});
	const vb::ElfImage Huge = vb::ElfImage::load(Path);
	try {
		(void)ImageEngine::test_names(Huge);
		ADD_FAILURE() << "the names were read";
	} catch (const vb::ImageError &E) {
		EXPECT_EQ(std::string(E.what()), Path + ": the test table (Tests, 1099511627776 bytes at " + vb::hex(image_symbol("Tests")) +
							 ") lies outside the loaded image");
	}
}

TEST_F(ImageEngineTest, TestNamesComeFromTheImagesTable)
{
	std::vector<std::string> Host;
	for (const TestEntry &T : Tests) {
		Host.emplace_back(T.name);
	}
	EXPECT_EQ(ImageEngine::test_names(*image()), Host);
}

// The waits jumped (the seams' functions answered from their arguments) give what the
// image's own loops give, access for access: the start banner and the runner's first poll and
// 10 ms pause.
TEST_F(ImageEngineTest, JumpedWaitsMatchTheImagesOwnLoops)
{
	const auto observe = [](bool Skip) {
		std::vector<vb::AccessRecord> Accesses;
		const ImageRun Run = run_image(BoardConfig{.skip_waits = Skip}, {}, [&](const vb::AccessRecord &R) {
			for (u64 i = 0; i < R.repeat; ++i) {
				vb::AccessRecord One = R;
				One.at = R.at + i * R.period;
				One.repeat = 1;
				One.period = 0;
				Accesses.push_back(One);
			}
		});
		return std::make_tuple(Run.report.kind, Run.report.end, Run.console, Accesses);
	};
	const auto Stepped = observe(false);
	const auto Jumped = observe(true);
	EXPECT_EQ(std::get<0>(Stepped), StopKind::Finished);
	EXPECT_EQ(std::get<1>(Jumped), std::get<1>(Stepped));
	EXPECT_EQ(std::get<2>(Jumped), std::get<2>(Stepped));
	const auto &A = std::get<3>(Jumped);
	const auto &S = std::get<3>(Stepped);
	ASSERT_EQ(A.size(), S.size());
	for (size_t i = 0; i < A.size(); ++i) {
		ASSERT_TRUE(A[i].at == S[i].at && A[i].addr == S[i].addr && A[i].write == S[i].write && A[i].value == S[i].value)
			<< "access " << i << " at " << A[i].at << " vs " << S[i].at;
	}
}

// The DRAM test with a stuck bit, its loops run by the engine's interpreter and all by the
// library: every access (its time, address, width, direction and value), the console and the
// end must be the same. The stuck bit sends the checking sweeps through their error paths,
// where the interpreter gives the loop back to the library and takes it again.
TEST_F(ImageEngineTest, SweepsRunByTheEngineMakeTheLibrarysAccesses)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	struct Observed {
		u64 accesses = 0;
		u64 digest = 14695981039346656037ULL;
		std::string console;
		vb::RunReport report;
	};
	const auto observe = [](bool Interpret) {
		Observed Out;
		Board B(request(0x8));
		B.model<vb::Dram>("DDR_0").stick_bits(0x100000, 0x100, true);
		ImageEngine Engine(B, *image());
		Engine.interpret_loops(Interpret);
		const auto Mix = [&Out](u64 V) {
			for (int i = 0; i < 8; ++i, V >>= 8) {
				Out.digest = (Out.digest ^ (V & 0xFF)) * 1099511628211ULL;
			}
		};
		B.tracer = [&](const vb::AccessRecord &R) {
			for (u64 i = 0; i < R.repeat; ++i) {
				Mix(R.at + i * R.period);
				Mix(R.addr);
				Mix(R.width | (u64{R.write} << 8));
				Mix(R.value);
				++Out.accesses;
			}
		};
		const qt::ConsoleCapture Console(B);
		Out.report = B.run([&] { Engine.run(); });
		Out.console = Console.uart();
		return Out;
	};
	const Observed Library = observe(false);
	const Observed Engine = observe(true);
	EXPECT_EQ(Library.report.kind, StopKind::Finished) << Library.report.what;
	EXPECT_NE(Library.console.find("TEST0 - ERROR #1: Address = 0x00100000"), std::string::npos) << "the stuck bit is seen";
	EXPECT_GT(Library.accesses, 36000000U);
	EXPECT_EQ(Engine.accesses, Library.accesses);
	EXPECT_EQ(Engine.digest, Library.digest);
	EXPECT_EQ(Engine.console, Library.console);
	EXPECT_EQ(Engine.report.end, Library.report.end);
}

} // namespace
