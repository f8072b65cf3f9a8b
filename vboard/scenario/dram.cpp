// [[dram_fault]]: faults of the DRAM array, each entry one fault.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "section.h"

#include "core/machine.h"
#include "devices/dram.h"
#include "core/text.h"

namespace vb::scenario {

namespace {

// Each kind of fault and the keys it takes.
const std::vector<FaultKind> kKinds = {
	{"stuck-bits", {"address", "bits", "stuck_at", "last"}, 3},
	{"dead-word", {"address"}, 1},
	{"aliased-word", {"address", "target"}, 2},
	{"shorted-address-lines", {"lines", "region"}, 1},
	{"coupling", {"aggressor", "victim", "bits"}, 3},
};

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

} // namespace

void read_dram_faults(const std::vector<Table> &Entries, Scenario &S)
{
	for (const Table &T : Entries) {
		const std::string Kind = kKinds[read_kind(T, kKinds)].name;
		if (Kind == "stuck-bits" || Kind == "dead-word") {
			const Value AddrValue = T.need("address");
			const u64 First = AddrValue.integer(0, ~0ULL >> 1);
			const size_t Region = region_of(AddrValue, First);
			u64 Last = First;
			if (auto V = T.get("last")) {
				Last = V->integer(0, ~0ULL >> 1);
				if (region_of(*V, Last) != Region || Last < First) {
					V->fail("must be a word of the same region at or above address " + hex(First));
				}
			}
			u32 Mask = 0xFFFFFFFFU;
			bool One = false;
			if (Kind == "stuck-bits") {
				Mask = static_cast<u32>(T.need("bits").integer(1, 0xFFFFFFFFU));
				One = T.need("stuck_at").integer(0, 1) == 1;
			}
			S.add_setup([Region, First, Last, Mask, One](Board &B) { dram(B, Region).stick_bits(First, Last, Mask, One); });
		} else if (Kind == "aliased-word") {
			const Value AddrValue = T.need("address");
			const Value TargetValue = T.need("target");
			const u64 Addr = AddrValue.integer(0, ~0ULL >> 1);
			const u64 Target = TargetValue.integer(0, ~0ULL >> 1);
			const size_t Region = region_of(AddrValue, Addr);
			if (region_of(TargetValue, Target) != Region || Target == Addr) {
				TargetValue.fail("must be another word of the region that holds address " + hex(Addr));
			}
			S.add_setup([Region, Addr, Target](Board &B) { dram(B, Region).alias_word(Addr, Target); });
		} else if (Kind == "shorted-address-lines") {
			const Value Lines = T.need("lines");
			const std::vector<u64> Bits = Lines.integers(2, 2, 2, 63);
			if (Bits[0] == Bits[1]) {
				Lines.fail("must name two different address lines");
			}
			size_t Region = 0;
			if (auto V = T.get("region")) {
				std::vector<const char *> Regions;
				for (const Place &R : regions()) {
					Regions.push_back(R.name);
				}
				Region = V->choice(Regions);
			}
			const u32 A = static_cast<u32>(Bits[0]);
			const u32 Bb = static_cast<u32>(Bits[1]);
			S.add_setup([Region, A, Bb](Board &B) { dram(B, Region).short_address_lines(A, Bb); });
		} else {
			const Value AggressorValue = T.need("aggressor");
			const Value VictimValue = T.need("victim");
			const u64 Aggressor = AggressorValue.integer(0, ~0ULL >> 1);
			const u64 Victim = VictimValue.integer(0, ~0ULL >> 1);
			const size_t Region = region_of(AggressorValue, Aggressor);
			if (region_of(VictimValue, Victim) != Region) {
				VictimValue.fail("must be a word of the region that holds the aggressor " + hex(Aggressor));
			}
			const u32 Mask = static_cast<u32>(T.need("bits").integer(1, 0xFFFFFFFFU));
			S.add_setup([Region, Aggressor, Victim, Mask](Board &B) { dram(B, Region).couple(Aggressor, Victim, Mask); });
		}
	}
}

} // namespace vb::scenario
