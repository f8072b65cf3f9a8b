#include "engines/image/loop_interpreter.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <optional>

#include "core/timebase.h"
#include "engines/image/emulator.h"
#include "engines/image/instruction_fields.h"

namespace vb {

namespace a64 {

namespace {

constexpr u32 kZr = 31; // XZR/WZR, or SP where the form takes the stack pointer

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
using a64::StepFn;

constexpr unsigned kSink = 32; // where writes of the zero register go
constexpr s64 kGiveBack = std::numeric_limits<s64>::min(); // a step not run here

constexpr unsigned dest(unsigned N) { return N == 31 ? kSink : N; }

// The NZCV of A + B + Carry = Result on the operation's width (A, B and Result within it).
constexpr u64 flags_of(bool Wide, u64 A, u64 B, u64 Carry, u64 Result)
{
	const unsigned Top = Wide ? 63 : 31;
	const bool C = Wide ? (Result < A || (Carry != 0 && Result == A)) : ((A + B + Carry) >> 32) != 0;
	const bool V = (((A ^ Result) & (B ^ Result)) >> Top & 1U) != 0;
	const bool N = (Result >> Top & 1U) != 0;
	return (u64{N} << 31) | (u64{Result == 0} << 30) | (u64{C} << 29) | (u64{V} << 28);
}

// Whether Cond holds after A - B on the width (A and B within it), without the NZCV.
constexpr bool holds_after_sub(u32 Cond, bool Wide, u64 A, u64 B)
{
	const unsigned Top = Wide ? 63 : 31;
	const u64 Result = (A - B) & (Wide ? ~0ULL : 0xFFFFFFFFULL);
	const s64 SignedA = Wide ? static_cast<s64>(A) : static_cast<s32>(static_cast<u32>(A));
	const s64 SignedB = Wide ? static_cast<s64>(B) : static_cast<s32>(static_cast<u32>(B));
	bool Holds = true;
	switch (Cond >> 1) {
	case 0: Holds = A == B; break;                                   // EQ, NE
	case 1: Holds = A >= B; break;                                   // CS, CC
	case 2: Holds = (Result >> Top & 1U) != 0; break;                // MI, PL
	case 3: Holds = (((A ^ B) & (A ^ Result)) >> Top & 1U) != 0; break; // VS, VC
	case 4: Holds = A > B; break;                                    // HI, LS
	case 5: Holds = SignedA >= SignedB; break;                       // GE, LT
	case 6: Holds = SignedA > SignedB; break;                        // GT, LE
	default: return true;                                            // AL, NV
	}
	return (Cond & 1) != 0 ? !Holds : Holds;
}

// The condition flags as the last instruction that set them left them: known, or a
// subtraction (a comparison) whose NZCV is worked out only when something needs all four.
struct Flags {
	enum Kind : u8 { Known, Sub32, Sub64 } kind = Known;
	u64 nzcv = 0;
	u64 a = 0, b = 0;

	u64 value() const
	{
		if (kind == Known) {
			return nzcv;
		}
		const bool Wide = kind == Sub64;
		const u64 Mask = Wide ? ~0ULL : 0xFFFFFFFFULL;
		return flags_of(Wide, a, ~b & Mask, 1, (a - b) & Mask);
	}
};

// The flags of A + B or A - B = Result on the width.
template <bool Wide, bool Sub> inline void set_flags(Flags &F, u64 A, u64 B, u64 Result)
{
	if constexpr (Sub) {
		F.kind = Wide ? Flags::Sub64 : Flags::Sub32;
		F.a = A;
		F.b = B;
	} else {
		F.kind = Flags::Known;
		F.nzcv = flags_of(Wide, A, B, 0, Result);
	}
}

} // namespace

// The loop's machine while it runs: x0 to x30, the zero register (31, always 0) and the sink
// for writes of it; the flags; the memory. Only the registers the loop reads or writes are
// loaded (the others are never touched), so the rest is left as it comes.
struct LoopState {
	explicit LoopState(LoopMemory &M) : memory(M) { x[31] = 0; }
	std::array<u64, 33> x;
	Flags flags;
	LoopMemory &memory;
	bool reached = false; // an access made inline to the board's plain memory
	u64 ran = 0;          // instructions, a comparison run with its B.cond counting two
	s64 end = 0;          // a step runs on into the next one below this index
	s64 at = 0;           // the index of the step given back
};

namespace {

// An aligned word of memory: inline where the memory has opened a range, else its call.
[[gnu::always_inline]] inline bool load(LoopState &S, u64 Addr, u32 &Value)
{
	LoopMemory &M = S.memory;
	if (M.plain.holds(Addr) && (Timebase::stream_read(Addr, Value) || Timebase::window_read(Addr, Value))) {
		S.reached = true;
		return true;
	}
	if (M.own.holds(Addr)) {
		std::memcpy(&Value, M.own.host + (Addr - M.own.base), sizeof Value);
		return true;
	}
	return M.load32(Addr, Value);
}

[[gnu::always_inline]] inline bool store(LoopState &S, u64 Addr, u32 Value)
{
	LoopMemory &M = S.memory;
	if (M.plain.holds(Addr) && (Timebase::stream_write(Addr, Value) || Timebase::window_write(Addr, Value))) {
		S.reached = true;
		return true;
	}
	if (M.own.holds(Addr)) {
		std::memcpy(M.own.host + (Addr - M.own.base), &Value, sizeof Value);
		return true;
	}
	return M.store32(Addr, Value);
}

// The steps: each instruction form, specialised at decoding, takes the index of its
// instruction, counts it as run and goes on itself to the next step of the round (threaded
// code: a jump, not a return to a dispatch loop); at a branch back, or at the end, it gives the
// index of the next instruction to its caller. kGiveBack: not run here, nothing done, the
// step's index in S.at.

// Step O at index I has run: Count instructions, and the next at Next.
[[gnu::always_inline]] inline s64 go_on(const Op &O, LoopState &S, s64 I, s64 Next, u64 Count = 1)
{
	S.ran += Count;
	if (Next <= I || Next >= S.end) {
		return Next;
	}
	const Op &N = (&O)[Next - I];
	return N.run(N, S, Next);
}

inline s64 given_back(LoopState &S, s64 I)
{
	S.at = I;
	return kGiveBack;
}

enum class Addressing : u8 { Offset, Post, Indexed };

// A 32-bit load or store; false when given back, nothing done.
template <bool IsLoad, Addressing Mode> [[gnu::always_inline]] inline bool transfer(const Op &O, LoopState &S)
{
	const u64 Base = S.x[O.rn];
	const u64 Addr = Mode == Addressing::Indexed ? Base + (S.x[O.rm] << O.shift)
			 : Mode == Addressing::Post  ? Base
						     : Base + static_cast<u64>(O.imm);
	if ((Addr & 3) != 0) {
		return false;
	}
	if constexpr (IsLoad) {
		u32 Value = 0;
		if (!load(S, Addr, Value)) {
			return false;
		}
		S.x[dest(O.rd)] = Value;
	} else if (!store(S, Addr, static_cast<u32>(S.x[O.rd]))) {
		return false;
	}
	if constexpr (Mode == Addressing::Post) {
		S.x[O.rn] = Base + static_cast<u64>(O.imm);
	}
	return true;
}

template <bool IsLoad, Addressing Mode> s64 access(const Op &O, LoopState &S, s64 I)
{
	return transfer<IsLoad, Mode>(O, S) ? go_on(O, S, I, I + 1) : given_back(S, I);
}

// ADD, ADDS, SUB, SUBS (CMP, CMN) with an immediate or a shifted register; with Cond, the
// B.cond after it in the same step (Cond 16: none).
template <bool Wide, bool Sub, bool SetFlags, bool Imm, u32 Cond> s64 arithmetic(const Op &O, LoopState &S, s64 I)
{
	constexpr u64 Mask = Wide ? ~0ULL : 0xFFFFFFFFULL;
	const u64 A = S.x[O.rn] & Mask;
	const u64 B = (Imm ? static_cast<u64>(O.imm) : S.x[O.rm] << O.shift) & Mask;
	const u64 Result = (Sub ? A - B : A + B) & Mask;
	S.x[dest(O.rd)] = Result;
	if constexpr (SetFlags) {
		set_flags<Wide, Sub>(S.flags, A, B, Result);
	}
	if constexpr (Cond < 16) {
		const bool Taken = Sub ? holds_after_sub(Cond, Wide, A, B) : a64::condition_holds(Cond, S.flags.nzcv);
		return go_on(O, S, I, I + 1 + (Taken ? O.branch : 1), 2);
	}
	return go_on(O, S, I, I + 1);
}

template <bool Wide, bool Imm> s64 orr(const Op &O, LoopState &S, s64 I)
{
	constexpr u64 Mask = Wide ? ~0ULL : 0xFFFFFFFFULL;
	const u64 B = Imm ? static_cast<u64>(O.imm) : S.x[O.rm] << O.shift;
	S.x[dest(O.rd)] = (S.x[O.rn] | B) & Mask;
	return go_on(O, S, I, I + 1);
}

template <u32 Cond> bool holds(const Flags &F)
{
	return F.kind == Flags::Known ? a64::condition_holds(Cond, F.nzcv) : holds_after_sub(Cond, F.kind == Flags::Sub64, F.a, F.b);
}

template <bool Wide, bool Sub, bool Imm, u32 Cond> s64 conditional_compare(const Op &O, LoopState &S, s64 I)
{
	if (holds<Cond>(S.flags)) {
		constexpr u64 Mask = Wide ? ~0ULL : 0xFFFFFFFFULL;
		const u64 A = S.x[O.rn] & Mask;
		const u64 B = (Imm ? static_cast<u64>(O.imm) : S.x[O.rm]) & Mask;
		set_flags<Wide, Sub>(S.flags, A, B, (Sub ? A - B : A + B) & Mask);
	} else {
		S.flags.kind = Flags::Known;
		S.flags.nzcv = u64{O.nzcv} << 28;
	}
	return go_on(O, S, I, I + 1);
}

s64 branch(const Op &O, LoopState &S, s64 I) { return go_on(O, S, I, I + O.imm / 4); }
template <u32 Cond> s64 branch_cond(const Op &O, LoopState &S, s64 I)
{
	return go_on(O, S, I, I + (holds<Cond>(S.flags) ? O.imm / 4 : 1));
}
s64 give_back(const Op &, LoopState &S, s64 I) { return given_back(S, I); }

// The step of each variant of a form, by its bits.
template <size_t... C> constexpr auto fused_table(std::index_sequence<C...>)
{
	// [wide][sub][flags][imm] x condition (16: no branch with it)
	return std::array<StepFn, sizeof...(C)>{arithmetic<((C / 17) & 8) != 0, ((C / 17) & 4) != 0, ((C / 17) & 2) != 0,
							   ((C / 17) & 1) != 0, static_cast<u32>(C % 17)>...};
}
constexpr auto kArithmetic = fused_table(std::make_index_sequence<16 * 17>());

template <size_t... C> constexpr auto compare_table(std::index_sequence<C...>)
{
	// [wide][sub][imm] x condition
	return std::array<StepFn, sizeof...(C)>{
		conditional_compare<((C / 16) & 4) != 0, ((C / 16) & 2) != 0, ((C / 16) & 1) != 0, static_cast<u32>(C % 16)>...};
}
constexpr auto kConditionalCompare = compare_table(std::make_index_sequence<8 * 16>());

template <size_t... C> constexpr auto branch_table(std::index_sequence<C...>)
{
	return std::array<StepFn, sizeof...(C)>{branch_cond<static_cast<u32>(C)>...};
}
constexpr auto kBranchCond = branch_table(std::make_index_sequence<16>());

StepFn step_of(const Op &O)
{
	switch (O.kind) {
	case Op::Load:
	case Op::Store: {
		const bool IsLoad = O.kind == Op::Load;
		if (O.indexed) {
			return IsLoad ? access<true, Addressing::Indexed> : access<false, Addressing::Indexed>;
		}
		if (O.post) {
			return IsLoad ? access<true, Addressing::Post> : access<false, Addressing::Post>;
		}
		return IsLoad ? access<true, Addressing::Offset> : access<false, Addressing::Offset>;
	}
	case Op::AddImm:
	case Op::AddReg: {
		const size_t Variant = (O.wide ? 8 : 0) | (O.sub ? 4 : 0) | (O.flags ? 2 : 0) | (O.kind == Op::AddImm ? 1 : 0);
		return kArithmetic[Variant * 17 + (O.then_branch ? O.cond : 16)];
	}
	case Op::OrrImm: return O.wide ? orr<true, true> : orr<false, true>;
	case Op::OrrReg: return O.wide ? orr<true, false> : orr<false, false>;
	case Op::CondCompare:
		return kConditionalCompare[((O.wide ? 4 : 0) | (O.sub ? 2 : 0) | (O.immediate ? 1 : 0)) * 16 + O.cond];
	case Op::Branch: return branch;
	case Op::BranchCond: return kBranchCond[O.cond];
	case Op::None: break;
	}
	return give_back;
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

// The second operand of an addition, subtraction or comparison: the immediate, or Xm
// shifted.
inline u64 operand(const Op &O, const LoopState &S) { return O.kind == Op::AddImm ? static_cast<u64>(O.imm) : S.x[O.rm] << O.shift; }

// A sweep's rounds: the access, then the comparison and the branch back in one, until the
// comparison leaves the loop (the index past the branch), the access is given back or the loop
// gives way (0).
template <bool IsLoad, Addressing Mode> s64 sweep_rounds(const MemoryLoop &Loop, LoopState &S)
{
	const Op &Access = Loop.body[0];
	const Op &Compare = Loop.body[1];
	for (;;) {
		if (gives_way(S.memory) || !transfer<IsLoad, Mode>(Access, S)) {
			return 0;
		}
		const u64 Left = S.x[Compare.rn];
		const u64 Right = operand(Compare, S);
		S.flags.kind = Flags::Sub64;
		S.flags.a = Left;
		S.flags.b = Right;
		S.ran += 3;
		if (Left >= Right) {
			return 3;
		}
	}
}

s64 sweep(const MemoryLoop &Loop, LoopState &S)
{
	const Op &A = Loop.body[0];
	const bool IsLoad = A.kind == Op::Load;
	if (A.indexed) {
		return IsLoad ? sweep_rounds<true, Addressing::Indexed>(Loop, S) : sweep_rounds<false, Addressing::Indexed>(Loop, S);
	}
	if (A.post) {
		return IsLoad ? sweep_rounds<true, Addressing::Post>(Loop, S) : sweep_rounds<false, Addressing::Post>(Loop, S);
	}
	return IsLoad ? sweep_rounds<true, Addressing::Offset>(Loop, S) : sweep_rounds<false, Addressing::Offset>(Loop, S);
}

// A checking sweep's rounds, each as its six instructions would run it: the load; the check
// and its B.cond, taken over the error path while the word passes; the addition; the
// comparison and the branch back. A round leaves at the error path's first instruction (the
// check's flags set), past the branch back when the comparison ends the loop, or at the load
// when it is given back or the loop gives way (0).
s64 checking_sweep(const MemoryLoop &Loop, LoopState &S)
{
	const size_t Size = Loop.body.size();
	const Op &Load = Loop.body[0];
	const Op &Check = Loop.body[1];
	const Op &Step = Loop.body[Size - 3];
	const Op &Compare = Loop.body[Size - 2];
	const bool BackWhileNe = Compare.cond == a64::kCondNe;
	for (;;) {
		if (gives_way(S.memory) || !transfer<true, Addressing::Offset>(Load, S)) {
			return 0;
		}
		const u64 Word = S.x[Check.rn] & 0xFFFFFFFFULL;
		const u64 Against = operand(Check, S) & 0xFFFFFFFFULL;
		if (!holds_after_sub(Check.cond, false, Word, Against)) {
			S.flags.kind = Flags::Sub32;
			S.flags.a = Word;
			S.flags.b = Against;
			S.ran += 3;
			return 3;
		}
		const u64 Base = S.x[Step.rn];
		S.x[Step.rd] = Step.sub ? Base - static_cast<u64>(Step.imm) : Base + static_cast<u64>(Step.imm);
		const u64 Left = S.x[Compare.rn];
		const u64 Right = operand(Compare, S);
		S.flags.kind = Flags::Sub64;
		S.flags.a = Left;
		S.flags.b = Right;
		S.ran += 6;
		if (BackWhileNe ? Left == Right : Left >= Right) {
			return static_cast<s64>(Size);
		}
	}
}

// LDR Wt, [Xn{, #imm}]; CMP Wn, Wm (or #imm) and a B.cond that skips the error path; the error
// path; ADD or SUB Xd, Xd, #imm; CMP Xd, Xm (or #imm) and B.LO or B.NE back to the load.
bool checking_sweep_shape(const std::vector<Op> &B)
{
	const s64 Size = static_cast<s64>(B.size());
	if (Size < 6 || B[0].kind != Op::Load || B[0].post || B[0].indexed) {
		return false;
	}
	const Op &Check = B[1];
	const Op &Step = B[Size - 3];
	const Op &Compare = B[Size - 2];
	const bool Checks = (Check.kind == Op::AddReg || Check.kind == Op::AddImm) && !Check.wide && Check.sub && Check.flags &&
			    Check.rd == 31 && Check.then_branch && 2 + Check.branch == Size - 3;
	const bool Steps = Step.kind == Op::AddImm && Step.wide && !Step.flags && Step.rd != 31 && !Step.then_branch;
	const bool Back = compares(Compare) && Compare.then_branch && Compare.branch == 1 - Size &&
			  (Compare.cond == a64::kCondLo || Compare.cond == a64::kCondNe);
	return Checks && Steps && Back;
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

// A sweep that gave At after running Ran instructions (rounds of the access, the comparison
// and the branch back; for a checking sweep the load, the check and its B.cond, and on a
// passing word the step, the comparison and the branch back): what it ran, and which sides
// of its branches it took.
void record_sweep(const MemoryLoop &Loop, s64 At, u64 Ran, ExecutedCode &Code)
{
	if (Ran == 0) {
		return;
	}
	const u64 Size = Loop.body.size();
	const u64 Back = Loop.head + (Size - 1) * 4; // the branch back
	const bool Left = At == static_cast<s64>(Size); // the last round's branch back not taken
	Code.ran(Loop.head, Loop.head + 8);
	if (Size == 3) {
		if (!Left || Ran > 3) {
			Code.branched(Back, true);
		}
		if (Left) {
			Code.branched(Back, false);
		}
		return;
	}
	const bool Failed = At == 3; // the last round's word failed its check
	const u64 Passed = (Failed ? Ran - 3 : Ran) / 6;
	if (Failed) {
		Code.branched(Loop.head + 8, false);
	}
	if (Passed == 0) {
		return;
	}
	Code.branched(Loop.head + 8, true);
	Code.ran(Loop.head + (Size - 3) * 4, Back);
	if (!Left || Passed > 1) {
		Code.branched(Back, true);
	}
	if (Left) {
		Code.branched(Back, false);
	}
}

} // namespace

MemoryLoop decode_loop(u64 Head, u64 Back, const std::function<u32(u64)> &Fetch)
{
	MemoryLoop Loop;
	Loop.head = Head;
	for (u64 Pc = Head; Pc <= Back; Pc += 4) {
		Op O = a64::decode(Fetch(Pc));
		if ((O.kind == Op::Branch || O.kind == Op::BranchCond) && O.imm == 0) {
			O = Op{}; // a branch to itself, where the engine parks the core: never run here
		}
		Loop.body.push_back(O);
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
	for (Op &O : Loop.body) {
		O.run = step_of(O);
	}
	const auto &B = Loop.body;
	Loop.sweep = (B.size() == 3 && (B[0].kind == Op::Load || B[0].kind == Op::Store) && compares(B[1]) &&
		      B[2].kind == Op::BranchCond && B[2].cond == a64::kCondLo) ||
		     checking_sweep_shape(B);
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
	LoopState S(Memory);
	for (unsigned N = 0; N < 31; ++N) {
		if (((Loop.reads | Loop.writes) >> N & 1U) != 0) {
			S.x[N] = Emu.x(N);
		}
	}
	S.flags.nzcv = Emu.nzcv();
	const Op *const Body = Loop.body.data();
	const u64 Size = Loop.body.size();
	s64 I = !Loop.sweep ? 0 : Size == 3 ? sweep(Loop, S) : checking_sweep(Loop, S);
	if (Code == nullptr) {
		// A round at a time: each runs from its first step to a branch back, the end or a step
		// given back; at the head the loop gives way when asked.
		S.end = static_cast<s64>(Size);
		while (static_cast<u64>(I) < Size && !(I == 0 && gives_way(Memory))) {
			I = Body[I].run(Body[I], S, I);
		}
	} else {
		// Recorded: each step returns here (S.end 0), so that its branch's side is seen.
		record_sweep(Loop, I, S.ran, *Code);
		while (static_cast<u64>(I) < Size && !(I == 0 && gives_way(Memory))) {
			const s64 Was = I;
			I = Body[I].run(Body[I], S, I);
			if (I != kGiveBack) {
				record_step(Loop, Was, I, *Code);
			}
		}
	}
	if (I == kGiveBack) {
		I = S.at;
	}
	const u64 Ran = S.ran;
	if (Ran == 0) {
		return std::nullopt;
	}
	for (unsigned N = 0; N < 31; ++N) {
		if ((Loop.writes >> N & 1U) != 0) {
			Emu.set_x(N, S.x[N]);
		}
	}
	Emu.set_nzcv(S.flags.value());
	return LoopExit{Loop.head + static_cast<u64>(I) * 4, Ran, S.reached};
}

} // namespace vb
