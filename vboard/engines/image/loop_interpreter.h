// The image's memory loops run by the engine itself instead of the library. The library
// serves every access of a device window (DRAM among them) through a callback that costs it
// about 80 ns of its own, which makes the DRAM test's tens of millions of accesses the bulk
// of a batch. A sweep over memory (a word written or read and checked at a time) is a loop
// of a few plain instructions; the engine runs those few instruction forms itself (32-bit
// loads and stores, additions, subtractions, ORs and comparisons, branches) and makes each access
// through the very path the library's callback takes, in the same order. Virtual time, the
// data cache model and the trace are therefore those of the library's run. At any other
// instruction, or an access the engine does not serve, the loop goes back to the library,
// which carries on from there.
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

namespace a64 {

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
};

// The instruction as the interpreter runs it; kind None for any other.
Op decode(u32 Insn);

} // namespace a64

// The 32-bit loads and stores of a loop, made on the board; false when the engine does not
// serve the address itself (the library then makes the access).
class LoopMemory {
public:
	virtual bool load32(u64 Addr, u32 &Value) = 0;
	virtual bool store32(u64 Addr, u32 Value) = 0;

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
	// An access, a 64-bit comparison and B.LO back: run as one, an instruction at a time only
	// for the last round.
	bool sweep = false;
};

// The instructions from Head to Back, as the interpreter runs them.
MemoryLoop decode_loop(u64 Head, u64 Back, const std::function<u32(u64)> &Fetch);

// The loop closed by the branch at Back, when it is a sweep the interpreter runs whole: a
// branch back while lower or not equal (B.LO, B.NE) after a comparison of an X register, a
// load or store first, and nothing but the interpreter's forms on the way, except where a
// forward branch skips instructions (a check's error path, run by the library when it is
// taken).
std::optional<MemoryLoop> memory_loop(u64 Back, const std::function<u32(u64)> &Fetch);

// Where a loop the interpreter ran left off: the PC where the core goes on, and how many
// instructions it ran.
struct LoopExit {
	u64 next;
	u64 instructions;
};

// Runs Loop on the core's registers and flags until it leaves the loop or meets an
// instruction or access it does not make; writes the registers back and says where the core
// goes on, or nothing when not even the first instruction ran here. With Code, the
// instructions it ran and the sides its conditional branches took are recorded there.
std::optional<LoopExit> run_loop(const MemoryLoop &Loop, Emulator &Emu, LoopMemory &Memory, ExecutedCode *Code = nullptr);

} // namespace vb
