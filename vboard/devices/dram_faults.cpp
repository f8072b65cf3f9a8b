#include "dram_faults.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace vb {

namespace {

[[noreturn]] void refuse(const std::string &What) { throw std::invalid_argument(What); }

void need_bits(u32 Bits, const char *What)
{
	if (Bits == 0) {
		refuse(std::string(What) + ": no bits given");
	}
}

u32 lowest_bit(u64 Mask) { return static_cast<u32>(__builtin_ctzll(Mask)); }

std::string line_name(u32 Line) { return "line " + std::to_string(Line); }

} // namespace

bool DramFaultSet::empty() const
{
	return stuck.empty() && transitions.empty() && retention.empty() && read_disturbs.empty() && intermittents.empty() &&
	       couplings.empty() && neighbourhoods.empty() && decoder.empty() && !region_wide();
}

u64 DramFaultSet::offset_of(u64 Addr, const std::string &What) const
{
	if (Addr < base || Addr - base >= size || (Addr & 3) != 0) {
		refuse(What + " " + hex(Addr) + " is no word of the region " + hex(base) + " to " + hex(base + size - 1));
	}
	return Addr - base;
}

bool DramFaultSet::neighbours(u64 Offset, u64 (&Out)[4]) const
{
	const u64 Column = (Offset / kColumnStep) % (kRowStep / kColumnStep);
	if (Offset < kRowStep || size - Offset <= kRowStep || Column == 0 || Column + 1 == kRowStep / kColumnStep) {
		return false;
	}
	Out[0] = Offset - kRowStep;
	Out[1] = Offset + kColumnStep;
	Out[2] = Offset + kRowStep;
	Out[3] = Offset - kColumnStep;
	return true;
}

std::pair<u64, u64> DramFaultSet::range_of(u64 First, u64 Last, u32 Bits, const std::string &What) const
{
	const u64 From = offset_of(First, What + " at");
	const u64 To = offset_of(Last, What + " up to");
	if (To < From) {
		refuse(What + ": " + hex(Last) + " lies below " + hex(First));
	}
	need_bits(Bits, What.c_str());
	return {From, To};
}

void DramFaultSet::add_stuck(u64 First, u64 Last, u32 Bits, bool One)
{
	const auto [From, To] = range_of(First, Last, Bits, "stuck bits");
	for (const StuckBits &S : stuck) {
		const u32 Common = S.bits & Bits;
		if (S.one != One && Common != 0 && S.first <= To && From <= S.last) {
			refuse("bit " + std::to_string(lowest_bit(Common)) + " of the word at " + hex(base + std::max(From, S.first)) +
			       " is stuck at " + (S.one ? "1" : "0") + " already");
		}
	}
	stuck.push_back(StuckBits{From, To, Bits, One});
}

void DramFaultSet::add_transition(u64 First, u64 Last, u32 Bits, bool Rise)
{
	const auto [From, To] = range_of(First, Last, Bits, "transition fault");
	transitions.push_back(TransitionFault{From, To, Bits, Rise});
}

void DramFaultSet::add_retention(u64 Addr, u32 Bits, bool One, u64 Ticks)
{
	const u64 Word = offset_of(Addr, "retention fault at");
	need_bits(Bits, "retention fault");
	if (Ticks == 0) {
		refuse("retention fault: the time must be more than 0");
	}
	retention.push_back(Retention{Word, Bits, One, Ticks});
}

void DramFaultSet::add_read_disturb(u64 Addr, u64 Victim, u32 Bits, bool Deceptive)
{
	const u64 Word = offset_of(Addr, "read disturb at");
	need_bits(Bits, "read disturb");
	read_disturbs.push_back(ReadDisturb{Word, offset_of(Victim, "read disturb victim"), Bits, Deceptive});
}

void DramFaultSet::add_intermittent(u64 Addr, u32 Bits, bool One, double Probability, u64 Seed)
{
	const u64 Word = offset_of(Addr, "intermittent fault at");
	need_bits(Bits, "intermittent fault");
	if (!(Probability > 0 && Probability <= 1)) {
		refuse("intermittent fault: the probability must be more than 0 and at most 1");
	}
	const bool Always = Probability == 1;
	const u64 Threshold = Always ? 0 : static_cast<u64>(std::ceil(std::ldexp(Probability, 64)));
	intermittents.push_back(Intermittent{Word, Bits, One, Threshold, Always, Seed});
}

void DramFaultSet::add_coupling(u64 Aggressor, u64 Victim, u32 Bits)
{
	const u64 From = offset_of(Aggressor, "coupling aggressor");
	const u64 To = offset_of(Victim, "coupling victim");
	need_bits(Bits, "coupling");
	if (From == To) {
		refuse("coupling: the victim " + hex(Victim) + " is the aggressor itself");
	}
	couplings.push_back(Coupling{CouplingKind::Write, From, 0, false, To, Bits, false});
}

void DramFaultSet::add_bit_coupling(CouplingKind Kind, u64 Aggressor, u32 AggressorBit, bool Level, u64 Victim, u32 Bits, bool One)
{
	const u64 From = offset_of(Aggressor, "coupling aggressor");
	const u64 To = offset_of(Victim, "coupling victim");
	need_bits(Bits, "coupling");
	if (AggressorBit > 31) {
		refuse("coupling: aggressor bit " + std::to_string(AggressorBit) + " is no bit of a word (0 to 31)");
	}
	if (From == To && ((Bits >> AggressorBit) & 1) != 0) {
		refuse("coupling: bit " + std::to_string(AggressorBit) + " of " + hex(Victim) + " would be its own victim");
	}
	couplings.push_back(Coupling{Kind, From, AggressorBit, Level, To, Bits, One});
}

void DramFaultSet::add_neighbourhood(u64 Victim, u32 Bit, u32 Pattern)
{
	const u64 Word = offset_of(Victim, "neighbourhood victim");
	u64 Around[4];
	if (!neighbours(Word, Around)) {
		refuse("neighbourhood victim " + hex(Victim) + " lies at an edge of the array: it needs a word 0x2000 below and above, and 8 below and above in its row");
	}
	if (Bit > 31 || Pattern > 15) {
		refuse("neighbourhood: a bit from 0 to 31 and a pattern of four bits");
	}
	neighbourhoods.push_back(Neighbourhood{Word, Bit, Pattern});
}

namespace {

void unique_decoder(const DramFaultSet &S, u64 Word)
{
	for (const DecoderFault &D : S.decoder) {
		if (D.word == Word) {
			refuse("the address " + hex(S.base + Word) + " has a decoder fault already");
		}
	}
}

} // namespace

void DramFaultSet::add_alias(const std::vector<u64> &Addrs, u64 Target)
{
	const u64 Cell = offset_of(Target, "alias target");
	std::vector<u64> Words;
	for (const u64 Addr : Addrs) {
		const u64 Word = offset_of(Addr, "aliased word");
		if (Word == Cell || std::find(Words.begin(), Words.end(), Word) != Words.end()) {
			refuse("aliased word " + hex(Addr) + " is named twice, or is its own target");
		}
		unique_decoder(*this, Word);
		Words.push_back(Word);
	}
	for (const u64 Word : Words) {
		decoder.push_back(DecoderFault{Word, {Cell}, Wired::And});
	}
}

void DramFaultSet::add_no_cell(u64 Addr)
{
	const u64 Word = offset_of(Addr, "address without a cell");
	unique_decoder(*this, Word);
	decoder.push_back(DecoderFault{Word, {}, Wired::And});
}

void DramFaultSet::add_multi_cell(u64 Addr, const std::vector<u64> &Also, Wired W)
{
	const u64 Word = offset_of(Addr, "address of several cells");
	std::vector<u64> Cells{Word};
	for (const u64 A : Also) {
		const u64 Cell = offset_of(A, "further cell");
		if (std::find(Cells.begin(), Cells.end(), Cell) != Cells.end()) {
			refuse("further cell " + hex(A) + " is named twice, or is the address's own");
		}
		Cells.push_back(Cell);
	}
	if (Cells.size() < 2 || Cells.size() > kMaxFurtherCells + 1) {
		refuse("address of several cells: 1 to " + std::to_string(kMaxFurtherCells) + " further cells");
	}
	unique_decoder(*this, Word);
	decoder.push_back(DecoderFault{Word, std::move(Cells), W});
}

namespace {

void check_pair(u32 A, u32 B, u32 Min, u32 Max, const char *What)
{
	if (A == B || A < Min || B < Min || A > Max || B > Max) {
		refuse(std::string(What) + " " + std::to_string(A) + " and " + std::to_string(B) + ": two different lines from " +
		       std::to_string(Min) + " to " + std::to_string(Max));
	}
}

LineFault::Kind wired_kind(Wired W) { return W == Wired::And ? LineFault::Kind::And : LineFault::Kind::Or; }

} // namespace

void DramFaultSet::add_address_short(u32 LineA, u32 LineB, Wired W)
{
	check_pair(LineA, LineB, 2, 63, "shorted address lines");
	address_lines.push_back(LineFault{wired_kind(W), (1ULL << LineA) | (1ULL << LineB)});
}

void DramFaultSet::add_address_stuck(u32 Line, bool One)
{
	if (Line < 2 || Line > 63) {
		refuse("stuck address " + line_name(Line) + ": a line from 2 to 63");
	}
	const LineFault Other{One ? LineFault::Kind::Low : LineFault::Kind::High, 1ULL << Line};
	for (const LineFault &L : address_lines) {
		if (L.kind == Other.kind && L.lines == Other.lines) {
			refuse("address " + line_name(Line) + " is stuck at " + (One ? "0" : "1") + " already");
		}
	}
	address_lines.push_back(LineFault{One ? LineFault::Kind::High : LineFault::Kind::Low, 1ULL << Line});
}

void DramFaultSet::add_data_short(u32 LineA, u32 LineB, Wired W)
{
	check_pair(LineA, LineB, 0, 31, "shorted data lines");
	data_lines.push_back(LineFault{wired_kind(W), (1ULL << LineA) | (1ULL << LineB)});
}

void DramFaultSet::add_strobe(u32 Lane, bool Stuck)
{
	if (Lane > 3) {
		refuse("byte lane " + std::to_string(Lane) + ": a lane from 0 to 3");
	}
	if ((((Stuck ? dead_lanes : stuck_lanes) >> Lane) & 1) != 0) {
		refuse("byte lane " + std::to_string(Lane) + "'s write strobe is " + (Stuck ? "dead" : "stuck") + " already");
	}
	(Stuck ? stuck_lanes : dead_lanes) |= 1U << Lane;
}

} // namespace vb
