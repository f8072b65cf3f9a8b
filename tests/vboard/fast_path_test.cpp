// The bus's fast path against its slow path. A run of accesses to plain memory goes through
// the direct window without the board counting time access by access, and the data cache
// brings in the lines a run crossed afterwards; a tracer closes every window, so the same
// program on a traced board takes the slow path for every access. And the cache holds the
// lines of plain memory in place, but those of memory with faults in its slots: a stuck-at
// fault that sticks no bit puts every line of the memory in its slot without changing what
// the memory holds. All three must read the same values at the same virtual times and leave
// memory, the caches and the events exactly alike, also when a line is evicted, a fault or
// an event comes mid-run, another master writes behind the cache or the cache goes off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "hal_cache.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "support/console_capture.h"

namespace {

using Board = vb::HostBoard;

struct Outcome {
	std::vector<u64> reads; // value and virtual time of every read, in turn
	std::vector<u64> events; // when each event of the program ran
	std::vector<u8> memory;  // the region's bytes, behind the cache
	std::vector<int> lines;  // per line: 0 not cached, 1 cached, 2 dirty
	u64 end = 0;
	size_t fast = 0; // recorded reads that took the fast path
};

constexpr u64 kBase = 0x100000;
constexpr u64 kBytes = 0x140000; // more than the level 2 cache holds

// What a program may use: a board, the reads it records, the events it schedules.
struct Run {
	Board &board;
	Outcome &out;
	template <class T> T read(u64 Addr, T (*In)(UINTPTR))
	{
		out.fast += vb::Timebase::on_stream(Addr, sizeof(T), false) ? 1 : 0;
		const T Value = In(Addr);
		out.reads.push_back(Value);
		out.reads.push_back(board.now());
		return Value;
	}
	u32 in32(u64 Addr) { return read<u32>(Addr, Hal_In32); }
	// An event After ticks from now, recorded when it runs.
	void at(u64 After, std::function<void()> Action)
	{
		board.scheduler().at(board.now() + After, [this, Action](u64 When) {
			out.events.push_back(When);
			Action();
		});
	}
	void write_sweep(u64 From, u64 To, u32 Salt)
	{
		for (u64 A = From; A < To; A += 4) {
			Hal_Out32(A, static_cast<u32>(A) ^ Salt);
		}
	}
	void read_sweep(u64 From, u64 To)
	{
		for (u64 A = From; A < To; A += 4) {
			(void)in32(A);
		}
	}
};

struct Case {
	const char *name;
	bool cache_on;
	std::function<void(Run &)> program;
};

void PrintTo(const Case &C, std::ostream *Os) { *Os << C.name; }

enum class Path { Fast, Traced, Slotted };

Outcome run(const Case &C, Path P)
{
	Outcome Out;
	Board B;
	if (P != Path::Fast) {
		B.tracer = [](const vb::AccessRecord &) {};
	}
	if (P == Path::Slotted) {
		B.model<vb::Dram>("DDR_0").change_faults(
			[](vb::DramFaultSet &F) { F.stuck.push_back(vb::StuckBits{kBase, kBase + kBytes - 4, 0, false}); });
	}
	if (!C.cache_on) {
		Hal_DCacheDisable();
	}
	Run R{B, Out};
	C.program(R);
	Out.end = B.now();
	vb::Dram &D = B.model<vb::Dram>("DDR_0");
	for (u64 A = kBase; A < kBase + kBytes; A += vb::DataCache::kLineBytes) {
		const std::vector<u8> Bytes = D.memory(A, vb::DataCache::kLineBytes);
		Out.memory.insert(Out.memory.end(), Bytes.begin(), Bytes.end());
		Out.lines.push_back(B.core().dcache().dirty(A) ? 2 : B.core().dcache().cached(A) ? 1 : 0);
	}
	return Out;
}

class FastPath : public ::testing::TestWithParam<Case> {};

TEST_P(FastPath, MatchesTheSlowPath)
{
	const Outcome Fast = run(GetParam(), Path::Fast);
	EXPECT_GT(Fast.fast, 0U);
	for (const Path P : {Path::Traced, Path::Slotted}) {
		const Outcome Slow = run(GetParam(), P);
		const int Which = static_cast<int>(P);
		EXPECT_EQ(Fast.end, Slow.end) << Which;
		EXPECT_EQ(Fast.events, Slow.events) << Which;
		EXPECT_EQ(Fast.reads, Slow.reads) << Which;
		EXPECT_EQ(Fast.memory, Slow.memory) << Which;
		EXPECT_EQ(Fast.lines, Slow.lines) << Which;
		EXPECT_EQ(Slow.fast, 0U) << Which;
	}
}

INSTANTIATE_TEST_SUITE_P(
	Programs, FastPath,
	::testing::Values(
		// Lines evicted from both levels while the sweeps run, dirty ones written back.
		Case{"sweeps_through_the_cache", true,
		     [](Run &R) {
			     R.write_sweep(kBase, kBase + kBytes, 0x5A5A0000);
			     R.read_sweep(kBase, kBase + kBytes);
			     R.read_sweep(kBase + 0x40, kBase + 0x4000);
		     }},
		// Windows of whole chunks; events land inside runs, one of them writing a word the
		// read sweep has not reached yet, another sticking a bit further on.
		Case{"events_mid_run_without_the_cache", false,
		     [](Run &R) {
			     R.write_sweep(kBase, kBase + 0x30000, 0);
			     R.at(777, [&R] {
				     const u32 Word = 0xCAFEF00D;
				     (void)R.board.master_write(kBase + 0x2000, reinterpret_cast<const u8 *>(&Word), 4);
			     });
			     R.at(0x9001, [&R] { R.board.model<vb::Dram>("DDR_0").stick_bits(kBase + 0x20010, 0x10, true); });
			     R.read_sweep(kBase, kBase + 0x30000);
		     }},
		Case{"events_mid_run_through_the_cache", true,
		     [](Run &R) {
			     R.write_sweep(kBase, kBase + 0x8000, 7);
			     R.at(100, [] { Hal_DCacheInvalidateRange(static_cast<INTPTR>(kBase + 0x4000), 0x100); });
			     R.at(3000, [] {});
			     R.read_sweep(kBase, kBase + 0x8000);
			     R.write_sweep(kBase + 0x4000, kBase + 0x4100, 9);
			     R.read_sweep(kBase + 0x3F00, kBase + 0x4200);
		     }},
		// A faulty word inside a run: its chunk has no window, the chunks around it do.
		Case{"fault_inside_a_sweep", false,
		     [](Run &R) {
			     R.board.model<vb::Dram>("DDR_0").kill_word(kBase + 0x18004);
			     R.board.model<vb::Dram>("DDR_0").alias_word(kBase + 0x28000, kBase + 0x8000);
			     R.write_sweep(kBase, kBase + 0x40000, 0x11);
			     R.read_sweep(kBase, kBase + 0x40000);
		     }},
		Case{"fault_behind_the_cache", true,
		     [](Run &R) {
			     R.board.model<vb::Dram>("DDR_0").stick_bits(kBase + 0x100, kBase + 0x1FC, 0x8000, false);
			     R.write_sweep(kBase, kBase + kBytes, 0x22);
			     R.read_sweep(kBase, kBase + 0x1000);
		     }},
		// Accesses that leave their line for another line of the same memory, not in sequence:
		// downwards, by strides of more than a line, and 8 bytes wide across two lines.
		Case{"other_lines_of_the_same_memory", true,
		     [](Run &R) {
			     for (u64 A = kBase + 0x48000; A > kBase; A -= 4) {
				     Hal_Out32(A - 4, static_cast<u32>(A) * 5);
			     }
			     for (u64 A = kBase; A < kBase + kBytes; A += 0x1044) {
				     (void)R.in32(A);
				     Hal_Out16(A + 2, 0x1234);
			     }
			     for (u64 A = kBase + 0x3C; A < kBase + 0x2000; A += 0x40) {
				     (void)R.read<u64>(A, Hal_In64);
				     Hal_Out64(A + 0x40, A);
			     }
			     R.read_sweep(kBase, kBase + 0x48000);
		     }},
		// Widths, directions and alignments mixed on the same words, and maintenance between
		// the accesses of a line.
		Case{"mixed_accesses", true,
		     [](Run &R) {
			     for (u64 A = kBase; A < kBase + 0x400; A += 8) {
				     Hal_Out64(A, A * 3);
				     (void)R.read<u8>(A + 3, Hal_In8);
				     Hal_Out16(A + 6, 0xBEEF);
				     (void)R.read<u16>(A + 2, Hal_In16);
				     (void)R.read<u64>(A, Hal_In64);
			     }
			     (void)R.in32(kBase + 0x3E); // across two lines
			     Hal_Out32(kBase + 0x7E, 0x12345678);
			     Cpu_CacheOp(CacheOp::DC_CIVAC, kBase + 0x80);
			     Cpu_CacheOp(CacheOp::DC_ISW, ((kBase >> 6) & 0xFF) << 6);
			     R.read_sweep(kBase, kBase + 0x400);
			     Hal_DCacheDisable();
			     R.read_sweep(kBase, kBase + 0x400);
			     Hal_DCacheEnable();
			     R.write_sweep(kBase + 0x200, kBase + 0x600, 3);
			     R.read_sweep(kBase, kBase + 0x600);
			     (void)R.in32(kBase + 0x800); // a clean line, then written
			     Hal_Out32(kBase + 0x804, 0x600D);
			     R.read_sweep(kBase + 0x800, kBase + 0x840);
		     }},
		// Another master writes lines the cache holds, clean and dirty, also while a run of
		// writes goes on; the line's levels part (cleaned at level 1 and written again) and
		// each is invalidated on its own, and the cache goes off with dirty lines and comes
		// back by a bare register write, without its invalidation.
		Case{"behind_the_cache", true,
		     [](Run &R) {
			     const auto dma = [&R](u64 At, u32 Word) {
				     (void)R.board.master_write(At, reinterpret_cast<const u8 *>(&Word), 4);
			     };
			     R.read_sweep(kBase, kBase + 0x1000);
			     dma(kBase + 0x100, 0xD1D1D1D1); // clean
			     R.write_sweep(kBase + 0x2000, kBase + 0x3000, 9);
			     Hal_DCacheInvalidateRange(static_cast<INTPTR>(kBase + 0x2000), 0x1000); // to memory
			     R.write_sweep(kBase + 0x2000, kBase + 0x3000, 1);
			     dma(kBase + 0x2104, 0xD2D2D2D2); // dirty at level 1: level 1 alone invalidated, then
			     for (const u32 Way : {0U, 1U}) {   // level 2's bytes are the memory's before it
				     Cpu_CacheOp(CacheOp::DC_ISW, (Way << 31) | (((kBase + 0x2100) >> 6) & 0xFF) << 6);
			     }
			     R.read_sweep(kBase + 0x2100, kBase + 0x2140);
			     R.at(500, [&R, dma] { dma(kBase + 0x4FF8, 0xD3D3D3D3); });
			     R.at(900, [&R, dma] { dma(kBase + 0x4FFC, 0xD4D4D4D4); });
			     R.write_sweep(kBase + 0x4000, kBase + 0x6000, 2);
			     constexpr u64 A = kBase + 0x7040; // level 1 set 0xC1, level 2 set 0x1C1
			     Hal_Out32(A, 0xAAAA);
			     Cpu_CacheOp(CacheOp::DC_CISW, 0xC1 << 6); // level 1 cleaned into level 2
			     Hal_Out32(A + 4, 0xBBBB);
			     dma(A + 8, 0xD5D5D5D5);
			     Cpu_CacheOp(CacheOp::DC_ISW, 0xC1 << 6); // level 1 invalidated: level 2's bytes
			     R.read_sweep(A, A + 0x40);
			     Hal_Out32(A + 12, 0xCCCC);
			     Cpu_CacheOp(CacheOp::DC_ISW, 0xC1 << 6);
			     Cpu_CacheOp(CacheOp::DC_ISW, (0x1C1 << 6) | 2); // both: the memory's bytes
			     R.read_sweep(A, A + 0x40);
			     R.read_sweep(kBase, kBase + 0x6000);
			     dma(kBase + 0x3000, 0xD6D6D6D6); // clean, then evicted: the memory keeps the transfer
			     R.write_sweep(kBase + 0x10000, kBase + 0x140000, 4);
			     R.read_sweep(kBase, kBase + 0x6000);
			     Hal_Out32(kBase + 0x140, 7);
			     Cpu_WriteSysReg(SysReg::SCTLR_EL3, 0x1009); // off, bare: the lines stay, unseen
			     R.read_sweep(kBase, kBase + 0x200);
			     Hal_Out32(kBase + 0x144, 8);
			     Cpu_WriteSysReg(SysReg::SCTLR_EL3, 0x100D);
			     Cpu_CacheOp(CacheOp::DC_CIVAC, kBase + 0x100); // a line in place before those in their slots
			     R.read_sweep(kBase + 0x100, kBase + 0x6000);
			     R.write_sweep(kBase + 0x80, kBase + 0x200, 3);
			     Hal_DCacheDisable();
			     R.read_sweep(kBase, kBase + 0x6000);
		     }},
		// Faults that come while the cache holds the lines of their chunks, one of them in the
		// middle of a run of writes: the chunk's lines leave their place, its cells go on
		// through the faults. The faulty path also reads and changes cells of chunks with no
		// fault of their own: a victim, an aggressor whose state a victim shows, an aliased
		// word's target; the cache holds none of their lines in place either.
		Case{"faults_under_the_cache", true,
		     [](Run &R) {
			     R.write_sweep(kBase, kBase + 0x30000, 4);
			     R.read_sweep(kBase + 0x60000, kBase + 0x70000);
			     R.board.model<vb::Dram>("DDR_0").change_faults([](vb::DramFaultSet &F) {
				     F.add_read_disturb(kBase + 0x80000, kBase + 0x60040, 0x10, false); // cached
				     F.add_read_disturb(kBase + 0x80100, kBase + 0x70040, 0x20, false); // not yet
				     F.add_bit_coupling(vb::CouplingKind::State, kBase + 0x98000, 3, true, kBase + 0x90044, 0x1, true);
				     F.add_alias({kBase + 0x88000}, kBase + 0x60080);
			     });
			     R.read_sweep(kBase + 0x70000, kBase + 0x70100);
			     R.write_sweep(kBase + 0x98000, kBase + 0x98040, 0xFF); // the aggressor's state, to memory
			     Hal_DCacheInvalidateRange(static_cast<INTPTR>(kBase + 0x98000), 0x40);
			     R.read_sweep(kBase + 0x80000, kBase + 0x80200);
			     R.write_sweep(kBase + 0x88000, kBase + 0x88040, 7);
			     Hal_DCacheInvalidateRange(static_cast<INTPTR>(kBase + 0x88000), 0x40);
			     R.read_sweep(kBase + 0x60000, kBase + 0x60100);
			     R.read_sweep(kBase + 0x70000, kBase + 0x70100);
			     R.read_sweep(kBase + 0x90000, kBase + 0x90100);
			     R.read_sweep(kBase, kBase + 0x30000);
			     R.at(3000, [&R] { R.board.model<vb::Dram>("DDR_0").couple(kBase + 0x20000, kBase + 0x40, 0xF0); });
			     R.write_sweep(kBase + 0x20000, kBase + 0x24000, 5);
			     R.board.model<vb::Dram>("DDR_0").stick_bits(kBase + 0x10000, kBase + 0x100FC, 0x3, true);
			     R.read_sweep(kBase, kBase + 0x30000);
			     R.write_sweep(kBase + 0x100000, kBase + 0x140000, 6); // evicts them all
			     R.read_sweep(kBase, kBase + 0x30000);
		     }}),
	[](const auto &Info) { return std::string(Info.param.name); });

// The console's bytes take a short way to the PS UART while no tracer wants its accesses: the
// same bytes at the same times as the traced board's generic path, with the FIFO full, the
// transmitter stalled and released by events mid-line, and the run's end where it waits.
struct ConsoleOutcome {
	std::vector<u64> bytes; // each byte and its time, as a listener hears them
	std::string dcc;
	u64 end = 0;
	std::string what;
};

ConsoleOutcome console_run(bool Traced, bool StallForGood)
{
	ConsoleOutcome Out;
	Board B(vb::BoardConfig{.max_ticks = vb::kTicksPerSecond});
	if (Traced) {
		B.tracer = [](const vb::AccessRecord &) {};
	}
	B.model<vb::PsUart>().listen([&Out](u8 Byte, u64 At) {
		Out.bytes.push_back(Byte);
		Out.bytes.push_back(At);
	});
	const qt::ConsoleCapture Console(B);
	B.scheduler().at(100000, [&B](u64) { B.model<vb::PsUart>().set_stalled(true); });
	if (!StallForGood) {
		B.scheduler().at(250003, [&B](u64) { B.model<vb::PsUart>().set_stalled(false); });
	}
	const vb::RunReport R = B.run([] {
		for (int Line = 0; Line < 3; ++Line) {
			hal_printf("line %d: %s\r\n", Line, std::string(40, 'a' + Line).c_str());
		}
	});
	Out.dcc = Console.dcc();
	Out.end = R.end;
	Out.what = R.what;
	return Out;
}

TEST(ConsoleRoute, MatchesTheTracedPath)
{
	for (const bool StallForGood : {false, true}) {
		const ConsoleOutcome Fast = console_run(false, StallForGood);
		const ConsoleOutcome Slow = console_run(true, StallForGood);
		EXPECT_EQ(Fast.bytes, Slow.bytes) << StallForGood;
		EXPECT_EQ(Fast.dcc, Slow.dcc) << StallForGood;
		EXPECT_EQ(Fast.end, Slow.end) << StallForGood;
		EXPECT_EQ(Fast.what, Slow.what) << StallForGood;
		EXPECT_EQ(Fast.bytes.size() / 2, StallForGood ? 32U + 100000U / 8680U : 3U * 50U) << StallForGood;
	}
}

} // namespace
