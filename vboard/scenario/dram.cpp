// [[dram_fault]]: faults of the DRAM, each entry one fault. The faults of each region are
// gathered and checked against one another as the file is read, then given to the region.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "section.h"

#include "core/machine.h"
#include "core/text.h"
#include "devices/dram.h"

namespace vb::scenario {

namespace {

// Each kind of fault and the keys it takes, the required ones first.
const std::vector<FaultKind> kKinds = {
	{"stuck-bits", {"address", "bits", "stuck_at", "last"}, 3},
	{"dead-word", {"address"}, 1},
	{"transition", {"address", "bits", "fails", "last"}, 3},
	{"retention", {"address", "bits", "time", "decays_to"}, 4},
	{"read-disturb", {"address", "bits", "victim", "deceptive"}, 2},
	{"intermittent", {"address", "bits", "stuck_at", "probability", "seed"}, 5},
	{"coupling", {"aggressor", "victim", "bits"}, 3},
	{"inversion-coupling", {"aggressor", "aggressor_bit", "transition", "victim", "bits"}, 5},
	{"idempotent-coupling", {"aggressor", "aggressor_bit", "transition", "victim", "bits", "forces"}, 6},
	{"state-coupling", {"aggressor", "aggressor_bit", "state", "victim", "bits", "forces"}, 6},
	{"neighbourhood-pattern", {"victim", "bit", "pattern"}, 3},
	{"aliased-word", {"address", "target"}, 2},
	{"no-cell", {"address"}, 1},
	{"multi-cell", {"address", "also", "wired"}, 2},
	{"shorted-address-lines", {"lines", "region", "wired"}, 1},
	{"stuck-address-line", {"line", "stuck_at", "region"}, 2},
	{"shorted-data-lines", {"lines", "region", "wired"}, 1},
	{"byte-lane", {"lane", "strobe", "region"}, 2},
};

constexpr u64 kMaxAddress = ~0ULL >> 1;

// The board's DRAM regions, in the machine's order.
const std::vector<Place> &regions()
{
	static const std::vector<Place> Regions = places_of<Dram>();
	return Regions;
}

// The region that holds the word at the address a value gives.
size_t region_of(const Value &V, u64 Addr)
{
	for (size_t i = 0; i < regions().size(); ++i) {
		const Place &R = regions()[i];
		if (Addr >= R.base && Addr - R.base < R.size) {
			if ((Addr & 3) != 0) {
				V.fail("must be the address of a word (a multiple of 4)");
			}
			return i;
		}
	}
	std::string Regions;
	for (const Place &R : regions()) {
		Regions += (Regions.empty() ? "" : ", ") + hex(R.base) + " to " + hex(R.base + R.size - 1);
	}
	V.fail("must be an address in DRAM (" + Regions + ")");
}

Dram &dram(Board &B, size_t Region) { return B.model<Dram>(Region); }

// One entry's view of the file: its words, bits and choices, each checked as it is read.
struct Entry {
	const Table &t;
	size_t region = 0; // of the first word read

	u64 word(const char *Key)
	{
		const Value V = t.need(Key);
		const u64 Addr = V.integer(0, kMaxAddress);
		region = region_of(V, Addr);
		return Addr;
	}
	// A further word, in the region of the first and none of Others; Refusal says so.
	u64 word_of_region(const char *Key, const std::string &Refusal, const std::vector<u64> &Others = {})
	{
		const Value V = t.need(Key);
		const u64 Addr = V.integer(0, kMaxAddress);
		if (region_of(V, Addr) != region || std::find(Others.begin(), Others.end(), Addr) != Others.end()) {
			V.fail(Refusal);
		}
		return Addr;
	}
	// One word or an array of 1 to Max words: with OwnRegion the first of them gives the entry
	// its region, else they lie in the region of the word read before.
	std::vector<u64> words(const char *Key, size_t Max, bool OwnRegion)
	{
		const Value V = t.need(Key);
		const std::vector<u64> Addrs = V.is_array() ? V.integers(1, Max, 0, kMaxAddress) : std::vector<u64>{V.integer(0, kMaxAddress)};
		for (const u64 A : Addrs) {
			const size_t R = region_of(V, A);
			if (OwnRegion && A == Addrs.front()) {
				region = R;
			} else if (R != region) {
				V.fail(OwnRegion ? "must be words of one region" : "must be words of the region that holds address " + hex(Addrs.front()));
			}
		}
		return Addrs;
	}
	u32 bits(const char *Key = "bits") { return static_cast<u32>(t.need(Key).integer(1, 0xFFFFFFFFU)); }
	bool level(const char *Key) { return t.need(Key).integer(0, 1) == 1; }
	u32 small(const char *Key, u32 Max) { return static_cast<u32>(t.need(Key).integer(0, Max)); }
	size_t choice(const char *Key, std::initializer_list<const char *> Words) { return t.need(Key).choice(Words); }
	Wired wired()
	{
		const auto V = t.get("wired");
		return V && V->choice({"and", "or"}) == 1 ? Wired::Or : Wired::And;
	}
	// The region a line fault names (DDR_0 without the key).
	void named_region()
	{
		if (auto V = t.get("region")) {
			std::vector<const char *> Names;
			for (const Place &R : regions()) {
				Names.push_back(R.name);
			}
			region = V->choice(Names);
		}
	}
	std::pair<u32, u32> pair_of_lines(u64 Min, u64 Max, const char *Noun)
	{
		const Value V = t.need("lines");
		const std::vector<u64> Lines = V.integers(2, 2, Min, Max);
		if (Lines[0] == Lines[1]) {
			V.fail(std::string("must name two different ") + Noun);
		}
		return {static_cast<u32>(Lines[0]), static_cast<u32>(Lines[1])};
	}
	u64 last_or(u64 First)
	{
		const auto V = t.get("last");
		if (!V) {
			return First;
		}
		const u64 Last = V->integer(0, kMaxAddress);
		if (region_of(*V, Last) != region || Last < First) {
			V->fail("must be a word of the same region at or above address " + hex(First));
		}
		return Last;
	}
};

// Reads one entry into the faults of its region.
void read_entry(const std::string &Kind, Entry &E, std::map<size_t, DramFaultSet> &Regions)
{
	const auto faults = [&]() -> DramFaultSet & {
		const Place &R = regions()[E.region];
		return Regions.try_emplace(E.region, R.base, R.size).first->second;
	};
	if (Kind == "stuck-bits" || Kind == "dead-word") {
		const u64 First = E.word("address");
		const bool Dead = Kind == "dead-word";
		const u64 Last = Dead ? First : E.last_or(First);
		const u32 Bits = Dead ? 0xFFFFFFFFU : E.bits();
		faults().add_stuck(First, Last, Bits, !Dead && E.level("stuck_at"));
	} else if (Kind == "transition") {
		const u64 First = E.word("address");
		const u64 Last = E.last_or(First);
		const u32 Bits = E.bits();
		faults().add_transition(First, Last, Bits, E.choice("fails", {"rise", "fall"}) == 0);
	} else if (Kind == "retention") {
		const u64 Addr = E.word("address");
		const u32 Bits = E.bits();
		const u64 Ticks = E.t.need("time").positive_time();
		faults().add_retention(Addr, Bits, E.level("decays_to"), Ticks);
	} else if (Kind == "read-disturb") {
		const u64 Addr = E.word("address");
		const u32 Bits = E.bits();
		const u64 Victim = E.t.get("victim") ? E.word_of_region("victim", "must be a word of the region that holds address " + hex(Addr)) : Addr;
		const auto Deceptive = E.t.get("deceptive");
		faults().add_read_disturb(Addr, Victim, Bits, Deceptive && Deceptive->boolean());
	} else if (Kind == "intermittent") {
		const u64 Addr = E.word("address");
		const u32 Bits = E.bits();
		const bool One = E.level("stuck_at");
		const Value P = E.t.need("probability");
		const double Probability = P.number(0, 1);
		if (!(Probability > 0)) {
			P.fail("must be more than 0 and at most 1");
		}
		faults().add_intermittent(Addr, Bits, One, Probability, E.t.need("seed").integer(0, kMaxAddress));
	} else if (Kind == "coupling") {
		const u64 Aggressor = E.word("aggressor");
		const u64 Victim = E.word_of_region("victim", "must be a word of the region that holds the aggressor " + hex(Aggressor));
		faults().add_coupling(Aggressor, Victim, E.bits());
	} else if (Kind == "inversion-coupling" || Kind == "idempotent-coupling" || Kind == "state-coupling") {
		const u64 Aggressor = E.word("aggressor");
		const u32 Bit = E.small("aggressor_bit", 31);
		const bool State = Kind == "state-coupling";
		const bool Level = State ? E.level("state") : E.choice("transition", {"rise", "fall"}) == 0;
		const u64 Victim = E.word_of_region("victim", "must be a word of the region that holds the aggressor " + hex(Aggressor));
		const u32 Bits = E.bits();
		const CouplingKind K = State ? CouplingKind::State : Kind == "inversion-coupling" ? CouplingKind::Inversion : CouplingKind::Idempotent;
		faults().add_bit_coupling(K, Aggressor, Bit, Level, Victim, Bits, K != CouplingKind::Inversion && E.level("forces"));
	} else if (Kind == "neighbourhood-pattern") {
		const u64 Victim = E.word("victim");
		const u32 Bit = E.small("bit", 31);
		const std::vector<u64> Pattern = E.t.need("pattern").integers(4, 4, 0, 1);
		faults().add_neighbourhood(Victim, Bit, static_cast<u32>((Pattern[0] << 3) | (Pattern[1] << 2) | (Pattern[2] << 1) | Pattern[3]));
	} else if (Kind == "aliased-word") {
		const std::vector<u64> Addrs = E.words("address", kMaxFurtherCells, true);
		const u64 Target = E.word_of_region("target", "must be another word of the region that holds address " + hex(Addrs.front()), Addrs);
		faults().add_alias(Addrs, Target);
	} else if (Kind == "no-cell") {
		const u64 Addr = E.word("address");
		faults().add_no_cell(Addr);
	} else if (Kind == "multi-cell") {
		const u64 Addr = E.word("address");
		const std::vector<u64> Also = E.words("also", kMaxFurtherCells, false);
		faults().add_multi_cell(Addr, Also, E.wired());
	} else if (Kind == "shorted-address-lines" || Kind == "shorted-data-lines") {
		const bool Address = Kind == "shorted-address-lines";
		const auto [A, B] = Address ? E.pair_of_lines(2, 63, "address lines") : E.pair_of_lines(0, 31, "data lines");
		const Wired W = E.wired();
		E.named_region();
		if (Address) {
			faults().add_address_short(A, B, W);
		} else {
			faults().add_data_short(A, B, W);
		}
	} else if (Kind == "stuck-address-line") {
		const u32 Line = static_cast<u32>(E.t.need("line").integer(2, 63));
		const bool One = E.level("stuck_at");
		E.named_region();
		faults().add_address_stuck(Line, One);
	} else {
		const u32 Lane = E.small("lane", 3);
		const bool Stuck = E.choice("strobe", {"dead", "stuck"}) == 1;
		E.named_region();
		faults().add_strobe(Lane, Stuck);
	}
}

} // namespace

void read_dram_faults(const std::vector<Table> &Entries, Scenario &S)
{
	std::map<size_t, DramFaultSet> Regions;
	for (const Table &T : Entries) {
		const std::string Kind = kKinds[read_kind(T, kKinds)].name;
		Entry E{T};
		try {
			read_entry(Kind, E, Regions);
		} catch (const std::invalid_argument &Refused) {
			T.fail(Refused.what()); // a contradiction with an entry before
		}
	}
	for (const auto &Pair : Regions) {
		S.add_setup([Region = Pair.first, Faults = Pair.second](Board &B) { dram(B, Region).set_faults(Faults); });
	}
}

} // namespace vb::scenario
