// The faults of one DRAM region: of its cells, of the address decoder and address lines that
// select them, and of the data path to them. A plain record of lists, at region offsets of
// words (multiples of 4), filled through add functions that take bus addresses and refuse,
// with std::invalid_argument, what does not fit the region or contradicts a fault already
// there. docs/scenarios.md ("[[dram_fault]]") states how the faults act; dram_array.cpp
// makes the accesses that reach the array through them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hal_types.h"

namespace vb {

// What two shorted lines carry, or the cells one address selects give together.
enum class Wired : u8 { And, Or };

// Bit fault kinds that act when a cell is written, read or left.
struct StuckBits {
	u64 first, last; // words
	u32 bits;
	bool one;
};
struct TransitionFault {
	u64 first, last;
	u32 bits;
	bool rise; // the bits cannot go from 0 to 1; else from 1 to 0
};
struct Retention {
	u64 word;
	u32 bits;
	bool one; // what the bits decay to
	u64 ticks;
	u64 written = 0; // when the word was last written (power-up: 0)
};
struct ReadDisturb {
	u64 word, victim;
	u32 bits;
	bool deceptive; // the read gives the bits before they flip
};
struct Intermittent {
	u64 word;
	u32 bits;
	bool one;
	u64 threshold; // a read is hit when its draw is below it
	bool always;   // every read is hit
	u64 state;     // the generator's state: the seed, then one step per read
};
enum class CouplingKind : u8 {
	Write,      // every write to the aggressor word inverts the victim's bits
	Inversion,  // a transition of the aggressor bit inverts them
	Idempotent, // a transition of the aggressor bit sets them to `one`
	State,      // they read as `one` while the aggressor bit holds `level`
};
struct Coupling {
	CouplingKind kind;
	u64 aggressor;
	u32 aggressor_bit; // not for Write
	bool level;        // Inversion, Idempotent: the transition that acts (true: rising); State: the state
	u64 victim;
	u32 bits;
	bool one; // Idempotent, State
};
// Bit `bit` of the word `victim` inverts when a write leaves its four neighbours (north, east,
// south, west) holding `pattern` (bits 3 to 0 in that order) after they did not.
struct Neighbourhood {
	u64 victim;
	u32 bit;
	u32 pattern;
};
// An address the decoder sends elsewhere: to other cells, to several, or to none.
inline constexpr size_t kMaxFurtherCells = 8; // cells an address reaches besides its own
struct DecoderFault {
	u64 word;
	std::vector<u64> cells; // empty: no cell
	Wired wired;            // how several cells read together
};
// A fault of two address or data lines, or of one stuck.
struct LineFault {
	enum class Kind : u8 { And, Or, Low, High } kind;
	u64 lines; // the mask of the two shorted lines, or of the one stuck
	u64 apply(u64 Value) const
	{
		switch (kind) {
		case Kind::And: return (Value & lines) == lines ? Value : Value & ~lines;
		case Kind::Or: return (Value & lines) != 0 ? Value | lines : Value;
		case Kind::Low: return Value & ~lines;
		case Kind::High: return Value | lines;
		}
		return Value;
	}
};

// The region's neighbours of a word in the array, as the DRAM test's address fields lay it
// out: columns of 64-bit bus words at address bits 3 to 12, rows from bit 13 up.
inline constexpr u64 kColumnStep = 8;
inline constexpr u64 kRowStep = 0x2000;

struct DramFaultSet {
	DramFaultSet(u64 Base, u64 Size) : base(Base), size(Size) {}

	u64 base, size;
	std::vector<StuckBits> stuck;
	std::vector<TransitionFault> transitions;
	std::vector<Retention> retention;
	std::vector<ReadDisturb> read_disturbs;
	std::vector<Intermittent> intermittents;
	std::vector<Coupling> couplings;
	std::vector<Neighbourhood> neighbourhoods;
	std::vector<DecoderFault> decoder;
	std::vector<LineFault> address_lines; // in the order given
	std::vector<LineFault> data_lines;
	u32 dead_lanes = 0;  // byte lanes whose write strobe never enables, bit n for lane n
	u32 stuck_lanes = 0; // byte lanes whose write strobe always enables

	bool empty() const;
	// Whether a fault acts on every access, wherever it lands (lines and lanes).
	bool region_wide() const { return !address_lines.empty() || !data_lines.empty() || dead_lanes != 0 || stuck_lanes != 0; }

	// Each takes bus addresses of words of the region.
	void add_stuck(u64 First, u64 Last, u32 Bits, bool One);
	void add_transition(u64 First, u64 Last, u32 Bits, bool Rise);
	void add_retention(u64 Addr, u32 Bits, bool One, u64 Ticks);
	void add_read_disturb(u64 Addr, u64 Victim, u32 Bits, bool Deceptive);
	void add_intermittent(u64 Addr, u32 Bits, bool One, double Probability, u64 Seed);
	void add_coupling(u64 Aggressor, u64 Victim, u32 Bits); // CouplingKind::Write
	void add_bit_coupling(CouplingKind Kind, u64 Aggressor, u32 AggressorBit, bool Level, u64 Victim, u32 Bits, bool One);
	void add_neighbourhood(u64 Victim, u32 Bit, u32 Pattern);
	void add_alias(const std::vector<u64> &Addrs, u64 Target);
	void add_no_cell(u64 Addr);
	void add_multi_cell(u64 Addr, const std::vector<u64> &Also, Wired W);
	void add_address_short(u32 LineA, u32 LineB, Wired W);
	void add_address_stuck(u32 Line, bool One);
	void add_data_short(u32 LineA, u32 LineB, Wired W);
	void add_strobe(u32 Lane, bool Stuck);

	// The offset of the word at bus address Addr; What names it in the refusal.
	u64 offset_of(u64 Addr, const std::string &What) const;
	// The offsets of the words First to Last, a range of the region, for a fault of Bits.
	std::pair<u64, u64> range_of(u64 First, u64 Last, u32 Bits, const std::string &What) const;
	// The four neighbours of the word at Offset, north, east, south, west; false at the array's edges.
	bool neighbours(u64 Offset, u64 (&Out)[4]) const;
};

} // namespace vb
