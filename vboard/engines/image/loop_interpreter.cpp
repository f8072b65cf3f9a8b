#include "engines/image/loop_interpreter.h"

#include <array>
#include <optional>

#include "engines/image/emulator.h"

namespace vb {

namespace a64 {

namespace {

constexpr u32 kZr = 31; // XZR/WZR, or SP where the form takes the stack pointer

constexpr u32 bits(u32 Insn, unsigned Low, unsigned Count) { return (Insn >> Low) & ((1U << Count) - 1U); }

constexpr s64 sign_extend(u64 Value, unsigned Bits)
{
	const u64 Sign = 1ULL << (Bits - 1);
	return static_cast<s64>((Value ^ Sign) - Sign);
}

// The mask of a logical immediate (N:immr:imms) on Width bits; nothing for a reserved one.
std::optional<u64> bit_mask(u32 N, u32 Immr, u32 Imms, unsigned Width)
{
	const u32 Pattern = (N << 6) | (~Imms & 0x3FU);
	if (Pattern == 0) {
		return std::nullopt;
	}
	const unsigned Len = 31U - static_cast<unsigned>(__builtin_clz(Pattern));
	const u32 Levels = (1U << Len) - 1U;
	if (Len < 1 || (Imms & Levels) == Levels || (1U << Len) > Width) {
		return std::nullopt;
	}
	const unsigned Size = 1U << Len;
	const unsigned Ones = (Imms & Levels) + 1U;
	const unsigned Rotate = Immr & Levels;
	const u64 SizeMask = Size == 64 ? ~0ULL : (1ULL << Size) - 1;
	const u64 Element = Ones == 64 ? ~0ULL : (1ULL << Ones) - 1;
	const u64 Rotated = Rotate == 0 ? Element : ((Element >> Rotate) | (Element << (Size - Rotate))) & SizeMask;
	u64 Mask = 0;
	for (unsigned At = 0; At < Width; At += Size) {
		Mask |= Rotated << At;
	}
	return Mask;
}

constexpr u32 kCondNe = 0x1; // B.NE
constexpr u32 kCondLo = 0x3; // B.LO (unsigned lower: carry clear)

} // namespace

Op decode(u32 Insn)
{
	Op O;
	O.rd = static_cast<u8>(bits(Insn, 0, 5));
	O.rn = static_cast<u8>(bits(Insn, 5, 5));
	O.rm = static_cast<u8>(bits(Insn, 16, 5));
	const u32 Top = Insn & 0xFFC00000U;
	if (Top == 0xB9000000U || Top == 0xB9400000U) { // STR/LDR Wt, [Xn, #imm]
		O.kind = Top == 0xB9000000U ? Op::Store : Op::Load;
		O.imm = static_cast<s64>(bits(Insn, 10, 12)) * 4;
	} else if ((Insn & 0xFFE00C00U) == 0xB8000400U || (Insn & 0xFFE00C00U) == 0xB8400400U) { // STR/LDR Wt, [Xn], #imm
		O.kind = (Insn & 0x00400000U) == 0 ? Op::Store : Op::Load;
		O.post = true;
		O.imm = sign_extend(bits(Insn, 12, 9), 9);
		if (O.rd == O.rn) {
			return Op{}; // the write-back of the base is unpredictable then
		}
	} else if ((Insn & 0xFFE0FC00U) == 0xB8206800U || (Insn & 0xFFE0FC00U) == 0xB8606800U ||
		   (Insn & 0xFFE0FC00U) == 0xB8207800U || (Insn & 0xFFE0FC00U) == 0xB8607800U) { // STR/LDR Wt, [Xn, Xm{, LSL #2}]
		O.kind = (Insn & 0x00400000U) == 0 ? Op::Store : Op::Load;
		O.indexed = true;
		O.shift = static_cast<u8>(bits(Insn, 12, 1) * 2);
	} else if ((Insn & 0x1F800000U) == 0x11000000U) { // ADD/ADDS/SUB/SUBS (immediate)
		O.kind = Op::AddImm;
		O.imm = static_cast<s64>(bits(Insn, 10, 12)) << (bits(Insn, 22, 1) * 12);
	} else if ((Insn & 0x1F200000U) == 0x0B000000U) { // ADD/ADDS/SUB/SUBS (shifted register)
		O.kind = Op::AddReg;
		O.shift = static_cast<u8>(bits(Insn, 10, 6));
		if (bits(Insn, 22, 2) != 0 || (bits(Insn, 31, 1) == 0 && O.shift >= 32)) {
			return Op{}; // only LSL, within the register
		}
	} else if ((Insn & 0x7F200000U) == 0x2A000000U) { // ORR (shifted register), MOV (register)
		O.kind = Op::OrrReg;
		O.shift = static_cast<u8>(bits(Insn, 10, 6));
		O.wide = bits(Insn, 31, 1) != 0;
		if (bits(Insn, 22, 2) != 0 || (!O.wide && O.shift >= 32)) {
			return Op{}; // only LSL, within the register
		}
		return O;
	} else if ((Insn & 0x7F800000U) == 0x32000000U) { // ORR (immediate)
		O.kind = Op::OrrImm;
		O.wide = bits(Insn, 31, 1) != 0;
		const auto Mask = bit_mask(bits(Insn, 22, 1), bits(Insn, 16, 6), bits(Insn, 10, 6), O.wide ? 64 : 32);
		if (!Mask || O.rd == kZr || (!O.wide && bits(Insn, 22, 1) != 0)) {
			return Op{}; // reserved, or to the stack pointer
		}
		O.imm = static_cast<s64>(*Mask);
		return O;
	} else if ((Insn & 0x3FE00410U) == 0x3A400000U) { // CCMP/CCMN (register or immediate)
		O.kind = Op::CondCompare;
		O.wide = bits(Insn, 31, 1) != 0;
		O.sub = bits(Insn, 30, 1) != 0;
		O.immediate = bits(Insn, 11, 1) != 0;
		O.imm = O.rm; // imm5 of the immediate form
		O.cond = static_cast<u8>(bits(Insn, 12, 4));
		O.nzcv = static_cast<u8>(bits(Insn, 0, 4));
		return O;
	} else if ((Insn & 0xFF000010U) == 0x54000000U) { // B.cond
		O.kind = Op::BranchCond;
		O.cond = static_cast<u8>(bits(Insn, 0, 4));
		O.imm = sign_extend(bits(Insn, 5, 19), 19) * 4;
		return O;
	} else if ((Insn & 0xFC000000U) == 0x14000000U) { // B
		O.kind = Op::Branch;
		O.imm = sign_extend(bits(Insn, 0, 26), 26) * 4;
		return O;
	} else {
		return Op{};
	}
	if (O.kind == Op::Load || O.kind == Op::Store) {
		if (O.rn == kZr) {
			return Op{}; // based on the stack pointer: the image's own memory, not the board's
		}
		return O;
	}
	O.wide = bits(Insn, 31, 1) != 0;
	O.sub = bits(Insn, 30, 1) != 0;
	O.flags = bits(Insn, 29, 1) != 0;
	if (O.kind == Op::AddImm && (O.rn == kZr || (O.rd == kZr && !O.flags))) {
		return Op{}; // the stack pointer
	}
	return O;
}

} // namespace a64

namespace {

using a64::Op;

constexpr unsigned kSink = 32; // where writes of the zero register go

// The registers of the loop while it runs: x0 to x30, the zero register (31, always 0) and
// the sink for writes of it.
using Registers = std::array<u64, 33>;

constexpr unsigned dest(unsigned N) { return N == 31 ? kSink : N; }

// The NZCV of A + B + Carry = Result on the operation's width (A, B and Result within it).
inline u64 flags_of(bool Wide, u64 A, u64 B, u64 Carry, u64 Result)
{
	const unsigned Top = Wide ? 63 : 31;
	const bool C = Wide ? (Result < A || (Carry != 0 && Result == A)) : ((A + B + Carry) >> 32) != 0;
	const bool V = (((A ^ Result) & (B ^ Result)) >> Top & 1U) != 0;
	const bool N = (Result >> Top & 1U) != 0;
	return (u64{N} << 31) | (u64{Result == 0} << 30) | (u64{C} << 29) | (u64{V} << 28);
}

// A + B, or A - B, on the operation's width; its NZCV into Nzcv when SetFlags.
inline u64 add_or_sub(const Op &O, u64 A, u64 B, bool SetFlags, u64 &Nzcv)
{
	const u64 Mask = O.wide ? ~0ULL : 0xFFFFFFFFULL;
	A &= Mask;
	B = (O.sub ? ~B : B) & Mask;
	const u64 Carry = O.sub ? 1 : 0;
	const u64 Result = (A + B + Carry) & Mask;
	if (SetFlags) {
		Nzcv = flags_of(O.wide, A, B, Carry, Result);
	}
	return Result;
}

// Runs the instruction at index I; false when it is not run here (I then stays).
[[gnu::always_inline]] inline bool step(const Op &O, Registers &X, u64 &Nzcv, LoopMemory &Memory, s64 &I)
{
	switch (O.kind) {
	case Op::Load:
	case Op::Store: {
		const u64 Base = X[O.rn];
		const u64 Addr = O.indexed ? Base + (X[O.rm] << O.shift) : O.post ? Base : Base + static_cast<u64>(O.imm);
		if ((Addr & 3) != 0) {
			return false;
		}
		if (O.kind == Op::Load) {
			u32 Value = 0;
			if (!Memory.load32(Addr, Value)) {
				return false;
			}
			X[dest(O.rd)] = Value;
		} else if (!Memory.store32(Addr, static_cast<u32>(X[O.rd]))) {
			return false;
		}
		if (O.post) {
			X[O.rn] = Base + static_cast<u64>(O.imm);
		}
		break;
	}
	case Op::AddImm:
	case Op::AddReg: {
		const u64 B = O.kind == Op::AddImm ? static_cast<u64>(O.imm) : X[O.rm] << O.shift;
		X[dest(O.rd)] = add_or_sub(O, X[O.rn], B, O.flags, Nzcv);
		if (O.then_branch) {
			I += 1 + (a64::condition_holds(O.cond, Nzcv) ? O.branch : 1);
			return true;
		}
		break;
	}
	case Op::OrrReg:
	case Op::OrrImm: {
		const u64 Mask = O.wide ? ~0ULL : 0xFFFFFFFFULL;
		const u64 B = O.kind == Op::OrrImm ? static_cast<u64>(O.imm) : X[O.rm] << O.shift;
		X[dest(O.rd)] = (X[O.rn] | B) & Mask;
		break;
	}
	case Op::CondCompare:
		if (a64::condition_holds(O.cond, Nzcv)) {
			(void)add_or_sub(O, X[O.rn], O.immediate ? static_cast<u64>(O.imm) : X[O.rm], true, Nzcv);
		} else {
			Nzcv = u64{O.nzcv} << 28;
		}
		break;
	case Op::Branch: I += O.imm / 4; return true;
	case Op::BranchCond: I += a64::condition_holds(O.cond, Nzcv) ? O.imm / 4 : 1; return true;
	case Op::None: return false;
	}
	++I;
	return true;
}

// The registers Op reads and writes, by bit.
void registers_of(const Op &O, u32 &Reads, u32 &Writes)
{
	const auto Bit = [](unsigned N) { return N < 31 ? 1U << N : 0U; };
	switch (O.kind) {
	case Op::Load: Reads |= Bit(O.rn) | (O.indexed ? Bit(O.rm) : 0); Writes |= Bit(O.rd) | (O.post ? Bit(O.rn) : 0); break;
	case Op::Store: Reads |= Bit(O.rn) | Bit(O.rd) | (O.indexed ? Bit(O.rm) : 0); Writes |= O.post ? Bit(O.rn) : 0; break;
	case Op::AddImm: Reads |= Bit(O.rn); Writes |= Bit(O.rd); break;
	case Op::AddReg:
	case Op::OrrReg: Reads |= Bit(O.rn) | Bit(O.rm); Writes |= Bit(O.rd); break;
	case Op::OrrImm: Reads |= Bit(O.rn); Writes |= Bit(O.rd); break;
	case Op::CondCompare: Reads |= Bit(O.rn) | (O.immediate ? 0 : Bit(O.rm)); break;
	default: break;
	}
}

// CMP Xn, Xm or CMP Xn, #imm.
bool compares(const Op &O)
{
	return (O.kind == Op::AddReg || O.kind == Op::AddImm) && O.wide && O.sub && O.flags && O.rd == 31 && O.shift == 0;
}

bool gives_way(const LoopMemory &Memory) { return Memory.give_way != nullptr && Memory.give_way->load(std::memory_order_relaxed); }

// A sweep's rounds but the last: the access, then the comparison and the branch back without
// the flags, which only the round that leaves (run by step) or an access given back needs.
// Gives the index to go on at; counts the instructions it ran into Ran. Inline in each of its
// callers (with and without recording): out of line, its rounds keep the registers in memory.
[[gnu::always_inline]] inline s64 sweep(const MemoryLoop &Loop, Registers &X, u64 &Nzcv, LoopMemory &Memory, u64 &Ran)
{
	const Op &Access = Loop.body[0];
	const Op &Compare = Loop.body[1];
	s64 I = 0;
	u64 Left = 0, Right = 0;
	bool Unflagged = false; // a comparison made without setting its flags
	while (!gives_way(Memory) && step(Access, X, Nzcv, Memory, I)) {
		++Ran;
		Unflagged = false;
		Left = X[Compare.rn];
		Right = Compare.kind == Op::AddImm ? static_cast<u64>(Compare.imm) : X[Compare.rm];
		if (Left >= Right) {
			return 1; // the last round: its comparison and branch one at a time
		}
		Unflagged = true;
		Ran += 2;
		I = 0;
	}
	if (Unflagged) {
		(void)add_or_sub(Compare, Left, Right, true, Nzcv);
	}
	return I;
}

// The instruction at index I ran and the core went on at index Next: for a conditional
// branch (or a comparison run with the one after it), which side that was.
void record_step(const MemoryLoop &Loop, s64 I, s64 Next, ExecutedCode &Code)
{
	const Op &O = Loop.body[static_cast<size_t>(I)];
	const u64 Pc = Loop.head + static_cast<u64>(I) * 4;
	Code.ran(Pc);
	if (O.kind == Op::BranchCond) {
		Code.branched(Pc, Next != I + 1);
	} else if (O.then_branch) {
		Code.ran(Pc + 4);
		Code.branched(Pc + 4, Next != I + 2);
	}
}

// The loop's instructions from its head on, their count into Ran; with Record, each recorded
// in Code. Gives the index where the loop left off.
template <bool Record> s64 run_body(const MemoryLoop &Loop, Registers &X, u64 &Nzcv, LoopMemory &Memory, u64 &Ran, ExecutedCode *Code)
{
	const s64 Size = static_cast<s64>(Loop.body.size());
	s64 I = Loop.sweep ? sweep(Loop, X, Nzcv, Memory, Ran) : 0;
	if constexpr (Record) {
		// The sweep's access ran, and in each round that went back its comparison and branch.
		if (Ran != 0) {
			Code->ran(Loop.head, Ran > 1 ? Loop.head + 8 : Loop.head);
		}
		if (Ran > 1) {
			Code->branched(Loop.head + 8, true);
		}
	}
	while (I >= 0 && I < Size && !(I == 0 && gives_way(Memory))) {
		const Op &O = Loop.body[static_cast<size_t>(I)];
		const s64 Was = I;
		if (!step(O, X, Nzcv, Memory, I)) {
			break;
		}
		Ran += O.then_branch ? 2 : 1;
		if constexpr (Record) {
			record_step(Loop, Was, I, *Code);
		}
	}
	return I;
}

} // namespace

MemoryLoop decode_loop(u64 Head, u64 Back, const std::function<u32(u64)> &Fetch)
{
	MemoryLoop Loop;
	Loop.head = Head;
	for (u64 Pc = Head; Pc <= Back; Pc += 4) {
		Loop.body.push_back(a64::decode(Fetch(Pc)));
		registers_of(Loop.body.back(), Loop.reads, Loop.writes);
	}
	// A comparison and the B.cond after it run in one step: half the dispatches of a check.
	for (size_t i = 0; i + 1 < Loop.body.size(); ++i) {
		Op &Compare = Loop.body[i];
		const Op &Branch = Loop.body[i + 1];
		if ((Compare.kind == Op::AddImm || Compare.kind == Op::AddReg) && Compare.flags && Branch.kind == Op::BranchCond) {
			Compare.then_branch = true;
			Compare.cond = Branch.cond;
			Compare.branch = Branch.imm / 4;
		}
	}
	const auto &B = Loop.body;
	Loop.sweep = B.size() == 3 && (B[0].kind == Op::Load || B[0].kind == Op::Store) && compares(B[1]) &&
		     B[2].kind == Op::BranchCond && B[2].cond == a64::kCondLo;
	return Loop;
}

std::optional<MemoryLoop> memory_loop(u64 Back, const std::function<u32(u64)> &Fetch)
{
	constexpr s64 kLongest = 64 * 4; // a sweep is a handful of instructions
	const Op Branch = a64::decode(Fetch(Back));
	if (Branch.kind != Op::BranchCond || (Branch.cond != a64::kCondLo && Branch.cond != a64::kCondNe) || Branch.imm >= 0 ||
	    Branch.imm < -kLongest) {
		return std::nullopt;
	}
	if (!compares(a64::decode(Fetch(Back - 4)))) {
		return std::nullopt;
	}
	MemoryLoop Loop = decode_loop(Back + static_cast<u64>(Branch.imm), Back, Fetch);
	if (Loop.body.front().kind != Op::Load && Loop.body.front().kind != Op::Store) {
		return std::nullopt;
	}
	// The way round the loop when every forward branch is taken must be the interpreter's.
	for (size_t i = 0; i < Loop.body.size();) {
		const Op &O = Loop.body[i];
		if (O.kind == Op::None) {
			return std::nullopt;
		}
		const bool Skips = O.kind == Op::BranchCond && O.imm > 0 && i + static_cast<size_t>(O.imm / 4) < Loop.body.size();
		i += Skips ? static_cast<size_t>(O.imm / 4) : 1;
	}
	return Loop;
}

std::optional<LoopExit> run_loop(const MemoryLoop &Loop, Emulator &Emu, LoopMemory &Memory, ExecutedCode *Code)
{
	// Every register the loop reads, and those it writes (a write-back of one it did not
	// change would put back what it held).
	Registers X{};
	for (unsigned N = 0; N < 31; ++N) {
		if (((Loop.reads | Loop.writes) >> N & 1U) != 0) {
			X[N] = Emu.x(N);
		}
	}
	u64 Nzcv = Emu.nzcv();
	u64 Ran = 0; // instructions, a comparison run with its B.cond counting two
	const s64 I = Code != nullptr ? run_body<true>(Loop, X, Nzcv, Memory, Ran, Code) : run_body<false>(Loop, X, Nzcv, Memory, Ran, Code);
	if (Ran == 0) {
		return std::nullopt;
	}
	for (unsigned N = 0; N < 31; ++N) {
		if ((Loop.writes >> N & 1U) != 0) {
			Emu.set_x(N, X[N]);
		}
	}
	Emu.set_nzcv(Nzcv);
	return LoopExit{Loop.head + static_cast<u64>(I) * 4, Ran};
}

} // namespace vb
