// The image's memory loops run by the engine itself instead of the library. The library
// serves every access of a device window (DRAM among them) through a callback: 18 ns of its
// own for a load, 23 to 28 ns for a store, before the engine's hook that hands the board the
// access whole; the DRAM test makes about 36 million. A sweep over memory (a word written or
// read and checked at a time) is a loop of a few plain instructions; the engine runs those
// few instruction forms itself (32-bit loads and stores, additions, subtractions, ORs and
// comparisons, branches) and makes each access through the very path the library's callback
// takes, in the same order, the board's plain memory inline. Virtual time, the data cache
// model and the trace are therefore those of the library's run. At any other instruction, or
// an access the engine does not serve, the loop goes back to the library, which carries on
// from there.
//
// What it costs (the DRAM test, --request 0x8): entering a loop is a code hook of the
// library, the registers read and written back one call each and a jump, which leaves the
// library's translated code: about 0.2 us, paid 400,000 times by the 64-byte blocks of the
// noise test. Inside, a step is an indirect jump (threaded code, 1 to 2 ns); the sweeps and
// the checking sweeps run their rounds in one function with the access inline. The test takes
// about 6 times the host build's time, of which about a third is the library (the hooks, the
// jumps, its own loads of the on-chip memory on its slow path).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "engines/image/aarch64.h"
#include "engines/image/executed_code.h"
#include "hal_types.h"

namespace vb {

class Emulator;

struct LoopState;

namespace a64 {

struct Op;
// How the interpreter runs one instruction form: from the index of its instruction to the
// index of the next.
using StepFn = s64 (*)(const Op &O, LoopState &S, s64 I);

// An instruction of the forms the interpreter runs.
struct Op {
	enum Kind : u8 { None, Load, Store, AddImm, AddReg, OrrImm, OrrReg, CondCompare, Branch, BranchCond };
	Kind kind = None;
	bool wide = false;  // on X registers (64 bits), else on W registers
	bool sub = false;   // a subtraction
	bool flags = false; // sets NZCV
	bool post = false;  // a post-indexed access: the base moves on by imm afterwards
	bool indexed = false; // an access at Xn + (Xm << shift)
	bool immediate = false; // a conditional comparison with imm, not Xm
	bool then_branch = false; // a comparison the B.cond after it follows in the same step
	u8 rd = 0;          // destination, or the register a load or store transfers
	u8 rn = 0;
	u8 rm = 0;
	u8 shift = 0; // LSL amount of the register operand or index
	u8 cond = 0;  // of B.cond, CCMP, or the B.cond a comparison is run with
	u8 nzcv = 0;  // the flags a conditional comparison sets when its condition fails
	s64 imm = 0;  // the immediate operand, the access's offset, or the branch's
	s64 branch = 0; // the offset, in instructions, of the B.cond a comparison is run with
	StepFn run = nullptr; // chosen for its form and variant when its loop is decoded
};

// The instruction as the interpreter runs it; kind None for any other.
Op decode(u32 Insn);

} // namespace a64

// The 32-bit loads and stores of a loop, made on the board; false when the engine does not
// serve the address itself (the library then makes the access).
//
// Two ranges the interpreter reaches without a call, which the memory opens as it serves
// accesses there: plain memory of the board, through the timebase's live stream and direct
// window (what load32 and store32 would do there, but for reached_board, which the loop's end
// does once; an access neither takes goes to load32 or store32); and bytes of the
// core's own memory, read and written in place. Each holds the aligned words that start at
// [base, base + starts).
class LoopMemory {
public:
	virtual bool load32(u64 Addr, u32 &Value) = 0;
	virtual bool store32(u64 Addr, u32 Value) = 0;

	struct Inline {
		u64 base = 0;
		u64 starts = 0; // 0: closed
		u8 *host = nullptr; // own memory's bytes at base
		bool holds(u64 Addr) const { return Addr - base < starts; }
	};
	Inline plain; // the board's plain memory
	Inline own;   // the core's own memory

	// Once this flag is set (from any thread: a debugger's interrupt), a loop gives way to the
	// library at its head, whatever rounds it has left.
	const std::atomic<bool> *give_way = nullptr;

protected:
	~LoopMemory() = default;
};

// A loop of the image, from its first instruction to its branch back.
struct MemoryLoop {
	u64 head = 0;
	std::vector<a64::Op> body;
	u32 reads = 0;  // the X registers its instructions read, by bit
	u32 writes = 0; // and those they write
	// An access, a 64-bit comparison and B.LO back, or a checking sweep (a load, a 32-bit
	// comparison of the word whose B.cond skips the error path, an addition to the address,
	// a 64-bit comparison and B.LO or B.NE back): run as one, an instruction at a time only
	// from where a round leaves that way (the last one, a word that fails the check).
	bool sweep = false;
};

// The instructions from Head to Back, as the interpreter runs them (a branch to itself, which
// the engine parks on, as one it does not run).
MemoryLoop decode_loop(u64 Head, u64 Back, const std::function<u32(u64)> &Fetch);

// The loop closed by the branch at Back, when it is a sweep the interpreter runs whole: a
// branch back while lower or not equal (B.LO, B.NE) after a comparison of an X register, a
// load or store first, and nothing but the interpreter's forms on the way, except where a
// forward branch skips instructions (a check's error path, run by the library when it is
// taken).
std::optional<MemoryLoop> memory_loop(u64 Back, const std::function<u32(u64)> &Fetch);

// Where a loop the interpreter ran left off: the PC where the core goes on, how many
// instructions it ran, and whether it reached the board's plain memory inline.
struct LoopExit {
	u64 next;
	u64 instructions;
	bool reached = false;
};

// Runs Loop on the core's registers and flags until it leaves the loop or meets an
// instruction or access it does not make; writes the registers back and says where the core
// goes on, or nothing when not even the first instruction ran here. With Code, the
// instructions it ran and the sides its conditional branches took are recorded there.
std::optional<LoopExit> run_loop(const MemoryLoop &Loop, Emulator &Emu, LoopMemory &Memory, ExecutedCode *Code = nullptr);

} // namespace vb
