// The faulty path of a DRAM region: one word access at a time, through the address lines and
// the decoder to the cells, with the data path's faults on the way. The order of the steps is
// the one docs/scenarios.md states, so that a reference can be written from that page.
#include <algorithm>

#include "core/board.h"
#include "dram.h"

namespace vb {

namespace {

constexpr u32 kFloating = 0xFFFFFFFFU; // what the data lines read when no cell drives them

u32 forced(u32 Value, u32 Bits, bool One) { return One ? Value | Bits : Value & ~Bits; }

bool bit(u32 Value, u32 N) { return ((Value >> N) & 1) != 0; }

// The bits of the bytes in Lanes (bit n for byte n).
u32 lane_bits(u32 Lanes)
{
	u32 Bits = 0;
	for (u32 n = 0; n < 4; ++n) {
		Bits |= ((Lanes >> n) & 1) != 0 ? 0xFFU << (8 * n) : 0;
	}
	return Bits;
}

// One step of the intermittent faults' generator (SplitMix64): the next draw.
u64 draw(u64 &State)
{
	State += 0x9E3779B97F4A7C15ULL;
	u64 Z = State;
	Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
	Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
	return Z ^ (Z >> 31);
}

} // namespace

void Dram::force(u64 Cell, u32 Bits, bool One) { store(Cell, 4, forced(static_cast<u32>(load(Cell, 4)), Bits, One)); }

// The address lines carry the word's offset to the decoder, each fault in the order given; an
// offset carried past the region's end reaches no cell. Then the decoder's own faults.
void Dram::route(u64 Word, Cells &Out) const
{
	for (const LineFault &L : faults_.address_lines) {
		Word = L.apply(Word);
	}
	Out.count = 0;
	Out.wired = Wired::And;
	if (Word >= size()) {
		return;
	}
	for (const DecoderFault &D : faults_.decoder) {
		if (D.word == Word) {
			std::copy(D.cells.begin(), D.cells.end(), Out.at);
			Out.count = D.cells.size();
			Out.wired = D.wired;
			return;
		}
	}
	Out.at[0] = Word;
	Out.count = 1;
}

u32 Dram::hold(u64 Cell, bool WithState)
{
	u32 Value = static_cast<u32>(load(Cell, 4));
	if (!marked(Cell)) {
		return Value;
	}
	if (!faults_.retention.empty()) {
		const u64 Now = board_.now();
		for (const Retention &R : faults_.retention) {
			if (R.word == Cell && Now - R.written >= R.ticks) {
				Value = forced(Value, R.bits, R.one);
			}
		}
	}
	for (const StuckBits &S : faults_.stuck) {
		if (Cell >= S.first && Cell <= S.last) {
			Value = forced(Value, S.bits, S.one);
		}
	}
	if (WithState) {
		for (const Coupling &C : faults_.couplings) {
			if (C.kind == CouplingKind::State && C.victim == Cell && bit(hold(C.aggressor, false), C.aggressor_bit) == C.level) {
				Value = forced(Value, C.bits, C.one);
			}
		}
	}
	return Value;
}

u32 Dram::read_cell(u64 Cell)
{
	if (!marked(Cell)) {
		return static_cast<u32>(load(Cell, 4));
	}
	for (const ReadDisturb &D : faults_.read_disturbs) {
		if (D.word == Cell && D.victim == Cell && !D.deceptive) {
			flip(Cell, D.bits); // the read sees the cells flip
		}
	}
	u32 Value = hold(Cell);
	for (Intermittent &I : faults_.intermittents) {
		if (I.word == Cell && (draw(I.state) < I.threshold || I.always)) {
			Value = forced(Value, I.bits, I.one);
		}
	}
	for (const ReadDisturb &D : faults_.read_disturbs) {
		if (D.word == Cell && (D.victim != Cell || D.deceptive)) {
			flip(D.victim, D.bits); // after the read
		}
	}
	return Value;
}

u32 Dram::read_word(u64 Word, bool Peek)
{
	Cells C;
	route(Word, C);
	u32 Value = kFloating;
	for (size_t i = 0; i < C.count; ++i) {
		const u32 Cell = Peek ? hold(C.at[i]) : read_cell(C.at[i]);
		Value = i == 0 ? Cell : C.wired == Wired::And ? Value & Cell : Value | Cell;
	}
	for (const LineFault &L : faults_.data_lines) {
		Value = static_cast<u32>(L.apply(Value));
	}
	return Value;
}

void Dram::write_word(u64 Word, u32 Data, u32 Lanes)
{
	for (const LineFault &L : faults_.data_lines) {
		Data = static_cast<u32>(L.apply(Data));
	}
	const u32 Strobes = (Lanes & ~faults_.dead_lanes) | faults_.stuck_lanes;
	if (Strobes == 0) {
		return;
	}
	Cells C;
	route(Word, C);
	for (size_t i = 0; i < C.count; ++i) {
		write_cell(C.at[i], Data, lane_bits(Strobes));
	}
}

// The written bits land, but for a bit a transition fault holds; then the faults that a write
// to this cell sets off act on their victims: the couplings, then the neighbourhood patterns,
// each in the order given. What they change sets off nothing further.
void Dram::write_cell(u64 Cell, u32 Data, u32 Mask)
{
	if (!marked(Cell)) {
		store(Cell, 4, (load(Cell, 4) & ~Mask) | (Data & Mask));
		return;
	}
	const u32 Old = hold(Cell);
	u32 Stored = static_cast<u32>(load(Cell, 4));
	for (Retention &R : faults_.retention) {
		if (R.word == Cell) {
			const u64 Now = board_.now();
			Stored = Now - R.written >= R.ticks ? forced(Stored, R.bits, R.one) : Stored; // what has decayed stays so
			R.written = Now;
		}
	}
	u32 New = (Stored & ~Mask) | (Data & Mask);
	for (const TransitionFault &T : faults_.transitions) {
		if (Cell >= T.first && Cell <= T.last) {
			const u32 Held = T.bits & Mask & (T.rise ? ~Old & New : Old & ~New);
			New = (New & ~Held) | (Stored & Held);
		}
	}
	store(Cell, 4, New);
	const u32 After = hold(Cell);
	for (const Coupling &C : faults_.couplings) {
		if (C.aggressor != Cell || C.kind == CouplingKind::State) {
			continue;
		}
		const bool Rose = !bit(Old, C.aggressor_bit) && bit(After, C.aggressor_bit);
		const bool Fell = bit(Old, C.aggressor_bit) && !bit(After, C.aggressor_bit);
		if (C.kind == CouplingKind::Write || (C.kind == CouplingKind::Inversion && (C.level ? Rose : Fell))) {
			flip(C.victim, C.bits);
		} else if (C.kind == CouplingKind::Idempotent && (C.level ? Rose : Fell)) {
			force(C.victim, C.bits, C.one);
		}
	}
	for (const Neighbourhood &N : faults_.neighbourhoods) {
		u64 Around[4];
		faults_.neighbours(N.victim, Around);
		if (std::find(std::begin(Around), std::end(Around), Cell) == std::end(Around)) {
			continue;
		}
		u32 Before = 0, Later = 0;
		for (const u64 W : Around) {
			const u32 Held = W == Cell ? Old : hold(W);
			Before = (Before << 1) | (bit(Held, N.bit) ? 1 : 0);
			Later = (Later << 1) | (bit(W == Cell ? After : Held, N.bit) ? 1 : 0);
		}
		if (Later == N.pattern && Before != N.pattern) {
			flip(N.victim, 1U << N.bit);
		}
	}
}

} // namespace vb
