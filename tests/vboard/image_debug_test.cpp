// The image engine under a debugger, without the protocol: a scripted debugger sets
// breakpoints and watchpoints, steps, interrupts and writes memory, and the run must stay
// the run it is without one (console, result words, virtual end) wherever the core halts,
// except for what the debugger writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "core/board.h"
#include "host_board.h"
#include "engines/image/image_engine.h"
#include "engines/image/memory_access.h"
#include "gdb/registers.h"
#include "support/board_image.h"
#include "support/console_capture.h"

namespace {

using vb::gdb::PointKind;
using vb::gdb::Resume;
using vb::gdb::StopReason;

struct Script final : vb::gdb::Debugger {
	std::function<Resume(const StopReason &, vb::gdb::Target &)> on_halt;
	std::vector<StopReason> halts;
	std::atomic<bool> wanted{false};
	vb::Board *board = nullptr; // the board of the run

	Resume halted(const StopReason &Why, vb::gdb::Target &T) override
	{
		halts.push_back(Why);
		wanted = false;
		return Why.kind == StopReason::Ended ? Resume{} : on_halt(Why, T);
	}
	const std::atomic<bool> &halt_wanted() const override { return wanted; }
	bool hold_at_start() const override { return true; }

	size_t count(StopReason::Kind K) const
	{
		return static_cast<size_t>(std::count_if(halts.begin(), halts.end(), [K](const StopReason &R) { return R.kind == K; }));
	}
};

struct Outcome {
	std::string console;
	vb::RunReport report;
};

// A run of the image for Request (0: none, the start banner only).
Outcome run(u32 Request, Script *Debugger, u64 MaxTicks = vb::BoardConfig{}.max_ticks)
{
	vb::BoardConfig Config;
	Config.max_ticks = MaxTicks;
	if (Request != 0) {
		Config.requests = {vb::PlannedRequest{Request}};
	}
	vb::HostBoard B(Config);
	vb::ImageEngine Engine(B, *qt::board_image());
	if (Debugger != nullptr) {
		Debugger->board = &B;
		Engine.debug_with(*Debugger);
	}
	const qt::ConsoleCapture Console(B);
	Outcome O;
	O.report = B.run([&] { Engine.run(); });
	O.console = Console.uart();
	return O;
}

void expect_same_run(const Outcome &A, const Outcome &B)
{
	EXPECT_EQ(A.console, B.console);
	EXPECT_EQ(A.report.kind, B.report.kind) << B.report.what;
	EXPECT_EQ(A.report.end, B.report.end);
	ASSERT_EQ(A.report.batches.size(), B.report.batches.size());
	for (size_t i = 0; i < A.report.batches.size(); ++i) {
		EXPECT_EQ(A.report.batches[i].result, B.report.batches[i].result);
		EXPECT_EQ(A.report.batches[i].done_at, B.report.batches[i].done_at);
	}
}

u64 symbol(const char *Name) { return qt::board_image()->find(Name)->addr; }

u64 reg(vb::gdb::Target &T, unsigned N)
{
	u64 Value = 0;
	T.read_register(N, reinterpret_cast<u8 *>(&Value));
	return Value;
}

constexpr unsigned kPc = 32, kX30 = 30;

class ImageDebugTest : public qt::BoardImageTest {};

// Breakpoints on the waits the engine jumps and on main, a dozen of them stepped from: each
// halt lands before the hook's work, a step from a wait's entry does the whole wait at once,
// and time stands still meanwhile.
TEST_F(ImageDebugTest, BreakpointsAndStepsAtTheEnginesOwnHooksLeaveTheRunAsItIs)
{
	const Outcome Plain = run(0x5, nullptr);
	const u64 Wait = symbol("QTime_WaitUntil");
	const u64 Poll = symbol("Hal_PollIn32");
	Script S;
	unsigned Hits = 0, Steps = 0;
	u64 ReturnTo = 0;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		if (Why.kind == StopReason::Attached) {
			for (const u64 At : {Wait, Poll, symbol("main"), symbol("Cpu_PollSysRegClear")}) {
				T.insert(PointKind::Software, At, 4);
			}
			return Resume{Resume::Continue};
		}
		if (Why.kind == StopReason::Step && ReturnTo != 0) {
			EXPECT_EQ(Why.pc, ReturnTo) << "a step from a jumped wait's entry ends where it returns";
			ReturnTo = 0;
			return Resume{Resume::Continue};
		}
		EXPECT_EQ(Why.kind, StopReason::Breakpoint);
		EXPECT_EQ(reg(T, kPc), Why.pc);
		if (++Hits % 4 == 0 && Why.pc == Wait && Steps++ < 12) {
			ReturnTo = reg(T, kX30);
			return Resume{Resume::Step};
		}
		return Resume{Resume::Continue};
	};
	const Outcome Debugged = run(0x5, &S);
	expect_same_run(Plain, Debugged);
	EXPECT_GT(Hits, 100U);
	EXPECT_EQ(S.count(StopReason::Step), 12U);
	ASSERT_EQ(S.halts.back().kind, StopReason::Ended);
	EXPECT_EQ(S.halts.back().signal, 0);
	EXPECT_NE(S.halts.back().text.find("(finished): every request served"), std::string::npos) << S.halts.back().text;
}

// A watchpoint on a DRAM word the DRAM test writes: the core halts at the store, before it
// stores (a value the debugger puts there is overwritten by the step that follows), the
// interpreter's loops go back to the library while it is set and come back after.
TEST_F(ImageDebugTest, AWatchpointHaltsAtTheStoreBeforeItStores)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "the image engine runs ten times slower under the sanitizers: the plain host build runs this";
#endif
	constexpr u64 kWord = 0xF0100;
	const Outcome Plain = run(0x8, nullptr);
	Script S;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		switch (Why.kind) {
		case StopReason::Attached: T.insert(PointKind::WriteWatch, kWord, 4); return Resume{Resume::Continue};
		case StopReason::Watch: {
			EXPECT_EQ(Why.data, kWord);
			u32 Insn = 0;
			EXPECT_EQ(T.read_memory(Why.pc, reinterpret_cast<u8 *>(&Insn), 4), 4U);
			const auto A = vb::a64::memory_access(Insn, Why.pc, [&](unsigned N) { return reg(T, N == 31 ? 31 : N); });
			EXPECT_TRUE(A && A->write && A->addr == kWord) << std::hex << Insn;
			const u32 Planted = 0xDEADBEEF;
			EXPECT_TRUE(T.write_memory(kWord, reinterpret_cast<const u8 *>(&Planted), 4));
			return Resume{Resume::Step};
		}
		default: {
			u32 Now = 0;
			T.read_memory(kWord, reinterpret_cast<u8 *>(&Now), 4);
			EXPECT_EQ(Now, 0U) << "the store, made after the halt, wrote over the planted value";
			T.remove_all();
			return Resume{Resume::Continue};
		}
		}
	};
	const Outcome Debugged = run(0x8, &S);
	expect_same_run(Plain, Debugged);
	EXPECT_EQ(S.count(StopReason::Watch), 1U);
	EXPECT_EQ(S.count(StopReason::Step), 1U);
}

// Read and access watchpoints on the mailbox: the runner's poll of the request register (a
// wait the engine jumps) and its write of the result word halt the core before they happen.
TEST_F(ImageDebugTest, ReadAndAccessWatchpointsOnDeviceRegisters)
{
	constexpr u64 kRequest = 0xF1110054, kResult = 0xF111005C;
	const Outcome Plain = run(0x4, nullptr);
	Script S;
	std::vector<StopReason> Watched;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		if (Why.kind == StopReason::Attached) {
			T.insert(PointKind::ReadWatch, kRequest, 4);
			T.insert(PointKind::AccessWatch, kResult, 4);
			return Resume{Resume::Continue};
		}
		if (Why.kind == StopReason::Watch) {
			Watched.push_back(Why);
			T.remove(Why.point, Why.data, 4); // each once
		}
		return Resume{Resume::Continue};
	};
	const Outcome Debugged = run(0x4, &S);
	expect_same_run(Plain, Debugged);
	ASSERT_EQ(Watched.size(), 2U);
	EXPECT_EQ(Watched[0].point, PointKind::ReadWatch);
	EXPECT_EQ(Watched[0].data, kRequest);
	EXPECT_EQ(Watched[1].point, PointKind::AccessWatch);
	EXPECT_EQ(Watched[1].data, kResult);
}

// A client's interrupt (or its connection) halts the core at the next block of code, with a
// client attached or not. A kill ends the run where it is.
TEST_F(ImageDebugTest, AnInterruptHaltsTheCoreAndAKillEndsTheRun)
{
	Script S;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &) {
		S.wanted = true; // as the server's watcher sets it
		switch (S.halts.size()) {
		case 1: EXPECT_EQ(Why.kind, StopReason::Attached); return Resume{Resume::Detach};
		case 2: EXPECT_EQ(Why.kind, StopReason::Interrupt); return Resume{Resume::Continue};
		default: EXPECT_EQ(Why.kind, StopReason::Interrupt); return Resume{Resume::Kill};
		}
	};
	const Outcome Killed = run(0x5, &S);
	EXPECT_EQ(Killed.report.kind, vb::StopKind::Interrupted);
	EXPECT_EQ(Killed.report.what, "ended by the debugger (kill)");
	EXPECT_EQ(S.count(StopReason::Interrupt), 2U);
	// Asked before the core went on, each halt comes before its first instruction.
	EXPECT_EQ(S.halts[1].pc, S.halts[0].pc);
	EXPECT_EQ(S.halts[2].pc, S.halts[0].pc);
}

// A client that connects (the flag the server's watcher sets) while no client is attached
// halts the core promptly wherever it spins: in code that reaches none of the engine's
// hooks, in a loop of the interpreter that never ends (a sweep, and a loop of its general
// form), in a loop of WFE the engine answers. Each loop is written at a test's entry; the
// flag is set from the board's events, which run during the loop at its next access to the
// board or at a charge for idle instructions (every 4096 of them, each event at the first
// charge past its time), and the core must halt within that loop before the next charge.
TEST_F(ImageDebugTest, AClientThatConnectsHaltsTheCoreWhereverItSpins)
{
	constexpr u32 kMovzX1 = 0xD2800001;     // movz x1, #0
	constexpr u32 kMovzX0Dram = 0xD2A00200; // movz x0, #0x10, lsl #16: 0x100000, in DRAM
	constexpr u32 kMovnX2 = 0x92800002;     // movn x2, #0: all ones
	constexpr u32 kLdrW1 = 0xB9400001;      // ldr w1, [x0]
	constexpr u32 kCmpX1X2 = 0xEB02003F;    // cmp x1, x2
	struct Case {
		const char *name;
		std::vector<u32> code;
		size_t loop; // the loop's first instruction, by index: past the breakpoint's hook
	};
	const Case Cases[] = {
		{"a count in the library's code", {kMovzX1, 0x91000421 /* add x1, x1, #1 */, 0x17FFFFFF /* b .-4 */}, 1},
		{"a sweep of the interpreter", {kMovzX0Dram, kMovnX2, kLdrW1, kCmpX1X2, 0x54FFFFC3 /* b.lo .-8 */}, 2},
		{"a loop of the interpreter", {kMovzX0Dram, kMovnX2, kLdrW1, kCmpX1X2, 0x54FFFFC1 /* b.ne .-8 */}, 2},
		{"a loop of WFE", {kMovzX1, 0xD50320BF /* sevl */, 0xD503205F /* wfe */, 0x17FFFFFE /* b .-8 */}, 1},
	};
	const u64 Kentra = symbol("kentra_test");
	for (const Case &C : Cases) {
		Script S;
		u64 Wanted = 0; // when the flag was set
		S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
			if (Why.kind == StopReason::Attached) {
				EXPECT_TRUE(T.write_memory(Kentra, reinterpret_cast<const u8 *>(C.code.data()), 4 * C.code.size()));
				T.insert(PointKind::Hardware, Kentra, 4);
				return Resume{Resume::Continue};
			}
			if (Why.kind == StopReason::Breakpoint) {
				// The core enters the loop with no client attached; one connects a tick later.
				T.remove_all();
				S.board->scheduler().at(S.board->now() + 1, [&](u64) {
					S.wanted = true;
					Wanted = S.board->now();
				});
				return Resume{Resume::Detach};
			}
			EXPECT_EQ(Why.kind, StopReason::Interrupt) << C.name;
			EXPECT_GE(Why.pc, Kentra + 4 * C.loop) << C.name;
			EXPECT_LT(Why.pc, Kentra + 4 * C.code.size()) << C.name;
			EXPECT_LE(S.board->now() - Wanted, 2 * 4096U + 16) << C.name;
			return Resume{Resume::Kill};
		};
		const Outcome O = run(0x4, &S, vb::kTicksPerSecond / 20);
		EXPECT_EQ(O.report.what, "ended by the debugger (kill)") << C.name << ": " << O.report.what;
		EXPECT_EQ(S.count(StopReason::Interrupt), 1U) << C.name;
	}
}

// A reset of the core from the monitor: the image starts again from its reset vector, and
// the breakpoint set before it stops the core again once the test is asked for anew.
TEST_F(ImageDebugTest, BreakpointsSurviveAResetOfTheCore)
{
	const u64 Kentra = symbol("kentra_test");
	Script S;
	unsigned Hits = 0;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		bool Ok = false;
		if (Why.kind == StopReason::Attached) {
			T.insert(PointKind::Hardware, Kentra, 4);
			return Resume{Resume::Continue};
		}
		EXPECT_EQ(Why.kind, StopReason::Breakpoint);
		EXPECT_EQ(Why.pc, Kentra);
		if (++Hits == 2) {
			return Resume{Resume::Kill};
		}
		const std::string Said = T.monitor("reset", Ok);
		EXPECT_TRUE(Ok);
		EXPECT_EQ(reg(T, kPc), qt::board_image()->entry()) << Said; // the start-up's reset vector base
		EXPECT_EQ(reg(T, 68) & 1, 0U) << "SCTLR_EL3: the MMU off";
		EXPECT_EQ(reg(T, 70), 0U) << "CPTR_EL3 at its reset value: the floating-point trap off";
		EXPECT_EQ(reg(T, 71), 0U) << "VBAR_EL3 at its reset value";
		EXPECT_EQ(reg(T, 33) & 0x3CF, 0x3CDU) << "cpsr: EL3 on SP_EL3, every mask on";
		T.monitor("request 0x4", Ok);
		EXPECT_TRUE(Ok);
		return Resume{Resume::Continue};
	};
	const Outcome O = run(0x4, &S);
	EXPECT_EQ(Hits, 2U);
	EXPECT_EQ(O.report.what, "ended by the debugger (kill)");
	// The start banner (all a run without requests prints), once for each start.
	const std::string Banner = run(0x0, nullptr).console;
	ASSERT_FALSE(Banner.empty());
	const size_t First = O.console.find(Banner);
	EXPECT_NE(First, std::string::npos);
	EXPECT_NE(O.console.find(Banner, First + 1), std::string::npos) << O.console;
}

// Code the client writes is what runs, with the engine's hooks placed for it as for code the
// image writes: a branch to itself written at a test's entry parks the core there.
TEST_F(ImageDebugTest, CodeTheClientWritesRunsWithTheEnginesHooks)
{
	const u64 Kentra = symbol("kentra_test");
	Script S;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		EXPECT_EQ(Why.kind, StopReason::Attached);
		const u32 BranchToSelf = 0x14000000;
		EXPECT_TRUE(T.write_memory(Kentra, reinterpret_cast<const u8 *>(&BranchToSelf), 4));
		return Resume{Resume::Detach};
	};
	const Outcome O = run(0x4, &S, vb::kTicksPerSecond / 10); // the branch left to the library spins to the limit
	EXPECT_EQ(O.report.kind, vb::StopKind::EndlessLoop) << O.report.what;
	EXPECT_EQ(O.report.what, "core parked in an endless loop at " + qt::board_image()->describe(Kentra));
}

// Registers as the client reads and writes them, through the target description's numbers.
TEST_F(ImageDebugTest, RegistersReadAndWriteByTheirNumbers)
{
	Script S;
	S.on_halt = [&](const StopReason &Why, vb::gdb::Target &T) {
		EXPECT_EQ(Why.pc, qt::board_image()->entry());
		const auto Regs = vb::gdb::registers();
		u8 Bytes[16];
		for (unsigned N = 0; N < Regs.size(); ++N) {
			EXPECT_TRUE(T.read_register(N, Bytes)) << Regs[N].name;
		}
		EXPECT_EQ(reg(T, kPc), Why.pc);
		EXPECT_EQ(reg(T, 33) & 0xF, 0xDU) << "cpsr: EL3 on its own stack pointer";
		const u64 Value = 0x1122334455667788ULL;
		EXPECT_TRUE(T.write_register(7, reinterpret_cast<const u8 *>(&Value)));
		EXPECT_EQ(reg(T, 7), Value);
		const u8 Vector[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		EXPECT_TRUE(T.write_register(34 + 5, Vector)); // v5
		T.read_register(34 + 5, Bytes);
		EXPECT_EQ(std::memcmp(Bytes, Vector, 16), 0);
		EXPECT_FALSE(T.write_register(68, Bytes)) << "SCTLR_EL3 is read only";
		u8 Device = 0;
		EXPECT_EQ(T.read_memory(0xFF000000, &Device, 1), 0U) << "a device register is refused";
		EXPECT_EQ(T.read_memory(0xFFFC0000, Bytes, 4), 4U);
		return Resume{Resume::Kill};
	};
	run(0x0, &S);
}

} // namespace
