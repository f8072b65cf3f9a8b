#include "engines/image/translation.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/text.h"

namespace vb {

namespace {

constexpr u64 kOutputMask = 0x0000FFFFFFFFF000ULL; // next table or output address, bits 47..12
constexpr u64 kReadOnly = 1ULL << 7;                // a block or page: AP[2], no writes
constexpr u64 kAccessFlag = 1ULL << 10;             // a block or page: accessed (clear: it faults)
constexpr u64 kReadOnlyTable = 1ULL << 62;          // a table: APTable[1], no writes below it
constexpr u32 kGranuleShift = 12;
constexpr u32 kIndexBits = 9;

struct Walker {
	const std::function<u64(u64)> &read64;
	u64 mair;
	TableWalk out;
	// The tables walked whole, by level and address, and whether they map nothing. A table
	// met again covers other addresses: one that maps nothing maps nothing there either, and
	// one that maps something cannot map both places to themselves, so its second walk ends
	// at its first block. Every table is thus read once, however often the entries of a
	// hostile set of tables point at it (512^4 entries otherwise).
	std::map<std::pair<u32, u64>, bool> walked;
	u64 blocks = 0; // mapped so far

	void add(u64 First, u64 Size, MemType Type)
	{
		const u64 Last = First + (Size - 1);
		if (!out.ranges.empty() && out.ranges.back().Type == Type && out.ranges.back().Last + 1 == First) {
			out.ranges.back().Last = Last;
			return;
		}
		out.ranges.push_back(MemRange{First, Last, Type});
	}

	// Level L's table at Table covers Count entries from Base.
	void table(u32 Level, u64 Table, u64 Base, u64 Count, bool ReadOnly = false)
	{
		const u32 Shift = kGranuleShift + kIndexBits * (3 - Level);
		const u64 Span = 1ULL << Shift;
		for (u64 i = 0; i < Count && out.problem.empty(); ++i) {
			const u64 In = Base + i * Span;
			const u64 Desc = read64(Table + 8 * i);
			const bool Valid = (Desc & 1) != 0;
			const bool Next = (Desc & 2) != 0;
			if (!Valid || (Level == 0 && !Next)) { // level 0 of a 4 KB granule has no blocks
				add(In, Span, MemType::Invalid);
			} else if (Level < 3 && Next) {
				next_table(Level + 1, Desc & kOutputMask, In, ReadOnly || (Desc & kReadOnlyTable) != 0);
			} else if (Level == 3 && !Next) {
				add(In, Span, MemType::Invalid); // reserved at level 3
			} else {
				block(In, Span, ReadOnly ? Desc | kReadOnly : Desc);
			}
		}
	}

	void next_table(u32 Level, u64 Table, u64 Base, bool ReadOnly)
	{
		const auto Key = std::pair{Level, Table};
		if (const auto It = walked.find(Key); It != walked.end() && It->second) {
			add(Base, 1ULL << (kGranuleShift + kIndexBits * (4 - Level)), MemType::Invalid);
			return;
		}
		const u64 Before = blocks;
		table(Level, Table, Base, 1ULL << kIndexBits, ReadOnly);
		walked.emplace(Key, blocks == Before);
	}

	void block(u64 In, u64 Span, u64 Desc)
	{
		const u64 Out = Desc & kOutputMask & ~(Span - 1);
		if (Out != In) {
			out.problem = "the translation tables map " + hex(In) + " to " + hex(Out) + ", and only identity maps can be followed";
			return;
		}
		const auto Unmodelled = [&](const char *What) {
			out.problem = "the translation tables make " + hex(In) + " to " + hex(In + (Span - 1)) + " " + What +
				      ", which the engine does not model";
		};
		if ((Desc & kAccessFlag) == 0) {
			return Unmodelled("fault at their first access (the access flag clear)");
		}
		if ((Desc & kReadOnly) != 0) {
			return Unmodelled("read-only");
		}
		++blocks;
		const u64 Attr = (mair >> (8 * ((Desc >> 2) & 7))) & 0xFF;
		const bool Device = (Attr & 0xF0) == 0;
		add(In, Span, Device ? MemType::Device : MemType::Memory);
		if (!Device && !(write_back(Attr >> 4) && write_back(Attr & 0xF))) {
			if (!out.uncached.empty() && out.uncached.back().Last + 1 == In) {
				out.uncached.back().Last = In + (Span - 1);
			} else {
				out.uncached.push_back(MemRange{In, In + (Span - 1), MemType::Memory});
			}
		}
	}

	// A MAIR attribute's inner or outer half: write-back cacheable (transient or not).
	static bool write_back(u64 Half) { return (Half & 0xC) == 0xC || ((Half & 0xC) == 0x4 && (Half & 3) != 0); }
};

// The walk starts at the level whose entries split the top of an input address of Bits bits.
u32 start_level(u32 Bits)
{
	u32 Level = 0;
	while (kGranuleShift + kIndexBits * (4 - Level) - kIndexBits >= Bits) {
		++Level;
	}
	return Level;
}

} // namespace

TableWalk walk_tables(const std::function<u64(u64)> &Read64, u64 Ttbr0, u64 Tcr, u64 Mair)
{
	const u32 T0sz = static_cast<u32>(Tcr & 0x3F);
	const u32 Granule = static_cast<u32>((Tcr >> 14) & 3);
	Walker W{Read64, Mair, {}, {}, 0};
	if (Granule != 0 || T0sz < 16 || T0sz > 39) {
		W.out.problem = "TCR_EL3 " + hex(Tcr) + " asks for a walk other than a 4 KB granule over 25 to 48 address bits";
		return W.out;
	}
	const u32 Bits = 64 - T0sz;
	const u32 Level = start_level(Bits);
	const u32 Shift = kGranuleShift + kIndexBits * (3 - Level);
	W.table(Level, Ttbr0 & kOutputMask, 0, 1ULL << (Bits - Shift));
	if (W.out.problem.empty()) {
		W.add(1ULL << Bits, 0 - (1ULL << Bits), MemType::Invalid); // past the input range
	}
	return W.out;
}

TableEntry table_entry(const std::function<u64(u64)> &Read64, u64 Ttbr0, u64 Tcr, u64 Addr)
{
	constexpr u64 kXn = 1ULL << 54;      // a block or page: execute-never (EL3's stage 1)
	constexpr u64 kXnTable = 1ULL << 60; // a table: execute-never for all it covers
	const u32 Bits = 64 - static_cast<u32>(Tcr & 0x3F);
	if (Bits < 25 || Bits > 48 || (Addr >> Bits) != 0) {
		return {};
	}
	u64 Table = Ttbr0 & kOutputMask;
	bool NeverExecute = false;
	for (u32 Level = start_level(Bits);; ++Level) {
		const u32 Shift = kGranuleShift + kIndexBits * (3 - Level);
		const u64 Desc = Read64(Table + 8 * ((Addr >> Shift) & ((1ULL << kIndexBits) - 1)));
		const bool Valid = (Desc & 1) != 0;
		const bool Next = (Desc & 2) != 0;
		if (!Valid || (Level == 0 && !Next) || (Level == 3 && !Next)) {
			return {Level, false, false};
		}
		if (Level == 3 || !Next) {
			return {Level, true, !NeverExecute && (Desc & kXn) == 0};
		}
		NeverExecute = NeverExecute || (Desc & kXnTable) != 0;
		Table = Desc & kOutputMask;
	}
}

MemType AddressMap::type_of(u64 Addr) const
{
	const MemRange &Last = ranges_[last_];
	if (Addr >= Last.First && Addr <= Last.Last) {
		return Last.Type;
	}
	size_t Lo = 0;
	size_t Hi = ranges_.size();
	// Range Lo starts at or below Addr throughout, given a first range at 0; there is no result
	// for an address not found.
	while (Hi - Lo > 1) {
		const size_t Mid = (Lo + Hi) / 2;
		(ranges_[Mid].First <= Addr ? Lo : Hi) = Mid;
	}
	last_ = Lo;
	return ranges_[Lo].Type;
}

bool AddressMap::holds(u64 First, u64 Last, MemType Type) const
{
	return std::any_of(ranges_.begin(), ranges_.end(),
			   [&](const MemRange &R) { return R.Type == Type && R.First <= Last && R.Last >= First; });
}

bool AddressMap::uniform(u64 First, u64 Last, MemType &Type) const
{
	Type = type_of(First);
	// type_of has just left last_ at the range holding First; as the walk merges neighbours of one
	// type, that range's end alone decides.
	const MemRange &R = ranges_[last_];
	return Last <= R.Last;
}

} // namespace vb
