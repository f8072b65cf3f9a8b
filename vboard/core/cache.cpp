#include "core/cache.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/board.h"

namespace vb {

template <u32 Ways> DataCache::Set<Ways>::Set()
{
	static_assert(Ways <= 16, "the recency order keeps four bits per way");
	static_assert(sizeof(tag) <= 64, "a lookup reads one host cache line");
	order = 0;
	for (u32 w = 0; w < Ways; ++w) {
		tag[w] = kNone;
		// Way w starts at position w, which gives 0xFEDCBA9876543210 for 16 ways. Each way must
		// appear exactly once, because touch() searches for its nibble.
		order |= static_cast<u64>(w) << (4 * w);
	}
}

template <u32 Ways> inline u32 DataCache::Set<Ways>::find(u32 Tag) const
{
	u32 Match = 0;
#if defined(__SSE2__)
	if constexpr (Ways == 16) { // four compares of four tags, packed into one mask
		const __m128i Want = _mm_set1_epi32(static_cast<int>(Tag));
		const auto *Tags = reinterpret_cast<const __m128i *>(tag);
		const __m128i Low = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(Tags), Want),
						    _mm_cmpeq_epi32(_mm_load_si128(Tags + 1), Want));
		const __m128i High = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(Tags + 2), Want),
						     _mm_cmpeq_epi32(_mm_load_si128(Tags + 3), Want));
		Match = static_cast<u32>(_mm_movemask_epi8(_mm_packs_epi16(Low, High)));
		return Match != 0 ? static_cast<u32>(__builtin_ctz(Match)) : kNone;
	}
#endif
	for (u32 w = 0; w < Ways; ++w) {
		Match |= static_cast<u32>(tag[w] == Tag) << w;
	}
	return Match != 0 ? static_cast<u32>(__builtin_ctz(Match)) : kNone;
}

template <u32 Ways> inline u32 DataCache::Set<Ways>::victim() const
{
	constexpr u32 Full = (1U << Ways) - 1;
	return valid != Full ? static_cast<u32>(__builtin_ctz(~valid)) : (order >> (4 * (Ways - 1))) & 0xF;
}

// Moves Way to the front of the recency order.
template <u32 Ways> inline void DataCache::Set<Ways>::touch(u32 Way)
{
	if constexpr (Ways == 2) {
		order = Way | ((Way ^ 1U) << 4);
		return;
	}
	constexpr u64 Ones = 0x1111111111111111ULL;
	const u64 Diff = order ^ (Ones * Way); // a zero nibble where Way sits
	const u64 Zero = (Diff - Ones) & ~Diff & (Ones << 3);
	const u32 Pos = static_cast<u32>(__builtin_ctzll(Zero)) / 4;
	const u64 Before = (1ULL << (4 * Pos)) - 1; // the ways used more recently
	const u64 Upto = Pos == 15 ? ~0ULL : (1ULL << (4 * (Pos + 1))) - 1;
	order = (order & ~Upto) | ((order & Before) << 4) | Way;
}

DataCache::DataCache(Board &Owner)
	: board_(Owner), data_(std::make_unique_for_overwrite<u8[]>(static_cast<size_t>(kL2Sets) * kL2Ways * kLineBytes)),
	  mem_(static_cast<size_t>(kL2Sets) * kL2Ways), below_(static_cast<size_t>(kL1Sets) * kL1Ways),
	  shadow_(static_cast<size_t>(kL1Sets) * kL1Ways * kLineBytes), older_(static_cast<size_t>(kPlanLines) * kLineBytes)
{
}

u8 *DataCache::place_of(u32 L2Line)
{
	const u64 LineAddr = l2_.address(L2Line);
	u64 Run = 0;
	return board_.bus().find(LineAddr)->cacheable()->place(LineAddr, Run);
}

// A level 1 line leaves. Cleaning hands its dirty bytes to level 2 (they are where level 2
// has them already); invalidating a dirty line gives level 2 its older bytes back.
void DataCache::drop_l1(u32 Line, bool Clean)
{
	auto &S = l1_.sets[Line / kL1Ways];
	const u32 Way = Line % kL1Ways;
	const u32 Below = below_[Line];
	auto &Lower = l2_.sets[Below / kL2Ways];
	const u32 LowerWay = Below % kL2Ways;
	if (!Clean && has(S.dirty, Way)) {
		if (!has(Lower.placed, LowerWay)) {
			std::memcpy(slot(Below), shadow(Line), kLineBytes);
		} else if (has(S.shadowed, Way)) {
			std::memcpy(place_of(Below), shadow(Line), kLineBytes);
		} else { // level 2 was clean: its bytes are the memory's, kept in the slot
			std::memcpy(place_of(Below), slot(Below), kLineBytes);
			Lower.aside &= ~(1U << LowerWay);
		}
		S.dirty &= ~(1U << Way);
	}
	evict_l1(Line);
	S.tag[Way] = kNone;
}

[[gnu::always_inline]] inline void DataCache::evict_l1(u32 Line)
{
	auto &S = l1_.sets[Line / kL1Ways];
	const u32 Bit = 1U << (Line % kL1Ways);
	const u32 Below = below_[Line];
	auto &Lower = l2_.sets[Below / kL2Ways];
	const u32 LowerBit = 1U << (Below % kL2Ways);
	if ((S.dirty & Bit) != 0) {
		Lower.dirty |= LowerBit;
	}
	Lower.above &= ~LowerBit;
	S.valid &= ~Bit;
	S.dirty &= ~Bit;
	S.shadowed &= ~Bit;
}

// A level 2 line leaves with its level 1 copy; cleaning writes the newest bytes to memory.
// In place, the newest bytes are the memory's already; a line not written back gives the
// memory its own bytes back.
void DataCache::drop_l2(u32 Line, bool Clean)
{
	auto &S = l2_.sets[Line / kL2Ways];
	const u32 Way = Line % kL2Ways;
	const u64 LineAddr = l2_.address(Line);
	if (has(S.above, Way)) {
		drop_l1(l1_.find(LineAddr), Clean);
	}
	const bool WriteBack = Clean && has(S.dirty, Way);
	if (has(S.placed, Way)) {
		if (!WriteBack && has(S.aside, Way)) {
			std::memcpy(place_of(Line), slot(Line), kLineBytes);
		}
	} else {
		if (WriteBack) {
			mem_[Line]->store_line(LineAddr, slot(Line));
		}
		--slotted_;
	}
	const u32 Keep = ~(1U << Way);
	S.tag[Way] = kNone;
	S.valid &= Keep;
	S.dirty &= Keep;
	S.aside &= Keep;
	S.placed &= Keep;
}

// Most victims in place need nothing but their bits cleared: no level 1 copy, and either
// written back (their bytes in place are the newest) or with nothing kept aside.
[[gnu::always_inline]] inline void DataCache::evict_l2(u32 Line)
{
	auto &S = l2_.sets[Line / kL2Ways];
	const u32 Way = Line % kL2Ways;
	if (has(S.above, Way) || !has(S.placed, Way) || (has(S.aside, Way) && !has(S.dirty, Way))) {
		drop_l2(Line, true);
		return;
	}
	const u32 Keep = ~(1U << Way);
	S.valid &= Keep;
	S.dirty &= Keep;
	S.aside &= Keep;
	S.placed &= Keep;
}

// The line of the set holding LineAddr, as its most recently used: in place when its
// memory has a place for it, else fetched into the victim's slot.
[[gnu::always_inline]] inline u32 DataCache::fill_l2(const Source &From, u64 LineAddr, u32 SetNo)
{
	auto &S = l2_.sets[SetNo];
	const u32 Way = S.victim();
	const u32 Line = l2_.line(SetNo, Way);
	if (has(S.valid, Way)) {
		evict_l2(Line);
		S.order = (S.order << 4) | Way; // the victim was the least recently used
	} else {
		S.touch(Way);
	}
	if (From.place != nullptr) {
		S.placed |= 1U << Way;
	} else {
		From.memory->fetch_line(LineAddr, slot(Line));
		mem_[Line] = From.memory;
		++slotted_;
	}
	S.tag[Way] = l2_.tag_of(LineAddr);
	S.valid |= 1U << Way;
	return Way;
}

[[gnu::always_inline]] inline u32 DataCache::l2_line(const Source &From, u64 LineAddr)
{
	const u32 SetNo = l2_.set_of(LineAddr);
	auto &S = l2_.sets[SetNo];
	u32 Way = S.find(l2_.tag_of(LineAddr));
	if (Way == kNone) {
		Way = fill_l2(From, LineAddr, SetNo);
	} else {
		S.touch(Way);
	}
	return l2_.line(SetNo, Way);
}

[[gnu::always_inline]] inline u32 DataCache::fill_l1(const Source &From, u64 LineAddr, u32 SetNo)
{
	auto &S = l1_.sets[SetNo];
	const u32 Way = S.victim();
	const u32 Line = l1_.line(SetNo, Way);
	if (has(S.valid, Way)) {
		evict_l1(Line);
	}
	const u32 Below = l2_line(From, LineAddr);
	below_[Line] = Below;
	l2_.sets[Below / kL2Ways].above |= 1U << (Below % kL2Ways);
	S.tag[Way] = l1_.tag_of(LineAddr);
	S.valid |= 1U << Way;
	return Way;
}

// The older bytes a level 1 line's first write must leave behind: in a slot, the level 2
// bytes go to shadow_; in place, the memory's bytes go to the slot (they are the level 2
// bytes too), or, when the slot holds the memory's bytes already, the level 2 bytes go to
// shadow_.
void DataCache::make_dirty(u32 L1Line, u32 L2Line, const u8 *Place, const u8 *Older)
{
	auto &S = l1_.sets[L1Line / kL1Ways];
	auto &Lower = l2_.sets[L2Line / kL2Ways];
	const u32 LowerWay = L2Line % kL2Ways;
	const u8 *Before = Older != nullptr ? Older : Place;
	if (Place == nullptr) {
		std::memcpy(shadow(L1Line), slot(L2Line), kLineBytes);
	} else if (!has(Lower.aside, LowerWay)) {
		std::memcpy(slot(L2Line), Before, kLineBytes);
		Lower.aside |= 1U << LowerWay;
	} else {
		std::memcpy(shadow(L1Line), Before, kLineBytes);
		S.shadowed |= 1U << (L1Line % kL1Ways);
	}
	S.dirty |= 1U << (L1Line % kL1Ways);
}

[[gnu::always_inline]] inline DataCache::LineRef DataCache::line(const Source &From, u64 LineAddr, bool ForWrite, const u8 *Older)
{
	const u32 SetNo = l1_.set_of(LineAddr);
	auto &S = l1_.sets[SetNo];
	u32 Way = S.find(l1_.tag_of(LineAddr));
	if (Way == kNone) {
		Way = fill_l1(From, LineAddr, SetNo);
	}
	S.touch(Way);
	const u32 Line = l1_.line(SetNo, Way);
	const u32 Below = below_[Line];
	u8 *Place = has(l2_.sets[Below / kL2Ways].placed, Below % kL2Ways) ? From.place : nullptr;
	if (ForWrite && !has(S.dirty, Way)) {
		make_dirty(Line, Below, Place, Older);
	}
	return LineRef{Place != nullptr ? Place : slot(Below), has(S.dirty, Way)};
}

// line()'s steps for a line a run crossed in the window, the common cases written out: a
// level 1 hit, or a miss whose victims need only their bits (see evict_l1, evict_l2), a
// level 2 line in place, and a first write that puts the memory's bytes aside.
[[gnu::always_inline]] inline void DataCache::bring_in(const Source &From, u64 LineAddr, bool Write, const u8 *Older)
{
	const u32 SetNo = l1_.set_of(LineAddr);
	auto &S = l1_.sets[SetNo];
	const u32 Tag = l1_.tag_of(LineAddr);
	u32 Way = S.tag[0] == Tag ? 0 : S.tag[1] == Tag ? 1 : kNone;
	if (Way == kNone) {
		Way = fill_l1(From, LineAddr, SetNo);
	}
	S.order = Way | ((Way ^ 1U) << 4);
	if (!Write || has(S.dirty, Way)) {
		return;
	}
	const u32 Line = l1_.line(SetNo, Way);
	const u32 Below = below_[Line];
	auto &Lower = l2_.sets[Below / kL2Ways];
	const u32 LowerWay = Below % kL2Ways;
	if (has(Lower.placed, LowerWay) && !has(Lower.aside, LowerWay)) {
		std::memcpy(slot(Below), Older != nullptr ? Older : From.place, kLineBytes);
		Lower.aside |= 1U << LowerWay;
		S.dirty |= 1U << Way;
		return;
	}
	make_dirty(Line, Below, has(Lower.placed, LowerWay) ? From.place : nullptr, Older);
}

void DataCache::end_window()
{
	if (window_open_) {
		board_.close_window(); // the window's runs come in first (settled), then closed()
	}
}

void DataCache::closed() { window_open_ = false; }

// Each line comes in at the time of the run's first access to it. That time matters only to
// a memory with faults, told of its lines' write-backs (store_line): with no line held in its
// slot, nothing the lines' coming in does depends on it.
template <bool Timed> void DataCache::bring_in_run(const StreamRun &Run)
{
	Timebase &Time = board_.timebase();
	const u64 End = Time.settled();
	const u32 Shift = static_cast<u32>(__builtin_ctz(Run.width));
	const u64 First = Run.from & ~(kLineBytes - 1);
	const u64 Last = (Run.to - 1) & ~(kLineBytes - 1);
	const u64 Step = (kLineBytes >> Shift) * Run.cost;
	u64 At = Run.at + ((First + kLineBytes - Run.from) >> Shift) * Run.cost - Step;
	u8 *const Place = window_from_.place;
	const u8 *const Older = window_writes_ ? older_.data() : nullptr;
	for (u64 LineAddr = First; LineAddr <= Last; LineAddr += kLineBytes, At += Step) {
		if constexpr (Timed) {
			Time.set(LineAddr == First ? Run.at : At);
		}
		const u64 Offset = LineAddr - window_base_;
		bring_in(Source{window_from_.memory, Place != nullptr ? Place + Offset : nullptr}, LineAddr, Run.write,
			 Older != nullptr ? Older + Offset : nullptr);
	}
	if constexpr (Timed) {
		Time.set(End);
	}
}

void DataCache::settled(const StreamRun &Run)
{
	if (window_from_.place == nullptr) {
		return; // the window is the one line in its slot that the access before it brought in
	}
	if (slotted_ == 0) {
		bring_in_run<false>(Run);
	} else {
		bring_in_run<true>(Run);
	}
}

// The window after an access to the line at LineAddr. A line in its slot: that line,
// writable once it is dirty. A line in place: the memory in place from the line to the end
// of its plain run, unless some line is in its slot (then the line alone): whatever the
// lines hold, their bytes in place are the newest ones. For writes, each line's bytes are
// put aside first (older_), so that its first write can leave them behind; as many lines
// as the last write window had again when the writes go on where it ended, else the line
// (and the next one after a write to the line's second half).
// (Up to kPlanLines: a line's first write in the window is then its first since the window
// opened, as no other line of the window shares its level 1 set.)
Window DataCache::window_after(const Source &From, u64 LineAddr, u64 Offset, const LineRef &L, bool Write)
{
	const bool InPlace = From.place != nullptr && L.bytes == From.place;
	window_open_ = true;
	window_from_ = Source{From.memory, InPlace ? From.place : nullptr};
	window_base_ = LineAddr;
	window_writes_ = false;
	if (!InPlace) {
		return Window{LineAddr, kLineBytes, L.bytes, L.dirty};
	}
	const u64 Room = slotted_ == 0 ? From.run >> kLineLog2 : 1;
	if (!Write) {
		return Window{LineAddr, Room * kLineBytes, L.bytes, false};
	}
	window_writes_ = true;
	const u64 Lines = std::min<u64>({LineAddr == write_run_end_ ? 2 * write_run_lines_ : Offset < kLineBytes / 2 ? 1 : 2,
					 kPlanLines, Room});
	if (Lines > 1) {
		std::memcpy(older_.data() + kLineBytes, L.bytes + kLineBytes, (Lines - 1) * kLineBytes);
	}
	write_run_end_ = LineAddr + Lines * kLineBytes;
	write_run_lines_ = Lines;
	return Window{LineAddr, Lines * kLineBytes, L.bytes, true};
}

u64 DataCache::read(LineMemory &M, u64 Addr, unsigned Width, Window *Line)
{
	end_window();
	const u64 Offset = Addr & (kLineBytes - 1);
	u64 Value = 0;
	if (Offset + Width > kLineBytes) { // an unaligned access across two lines
		for (unsigned i = 0; i < Width; ++i) {
			Value |= read(M, Addr + i, 1, nullptr) << (8 * i);
		}
		if (Line != nullptr) {
			*Line = Window{};
		}
		return Value;
	}
	const Source From = source(M, Addr - Offset);
	const LineRef L = line(From, Addr - Offset, false);
	copy_access(&Value, L.bytes + Offset, Width);
	if (Line != nullptr) {
		*Line = window_after(From, Addr - Offset, Offset, L, false);
	}
	return Value;
}

void DataCache::write(LineMemory &M, u64 Addr, unsigned Width, u64 Value, Window *Line)
{
	end_window();
	const u64 Offset = Addr & (kLineBytes - 1);
	if (Offset + Width > kLineBytes) {
		for (unsigned i = 0; i < Width; ++i) {
			write(M, Addr + i, 1, (Value >> (8 * i)) & 0xFF, nullptr);
		}
		if (Line != nullptr) {
			*Line = Window{};
		}
		return;
	}
	const Source From = source(M, Addr - Offset);
	const LineRef L = line(From, Addr - Offset, true);
	copy_access(L.bytes + Offset, &Value, Width);
	if (Line != nullptr) {
		*Line = window_after(From, Addr - Offset, Offset, L, true);
	}
}

void DataCache::by_set_way(u64 Operand, bool Clean)
{
	end_window();
	const u32 Op = static_cast<u32>(Operand);
	const u32 CacheLevel = (Op >> 1) & 7;
	if (CacheLevel == 0) {
		const u32 SetNo = (Op >> kLineLog2) & (kL1Sets - 1);
		const u32 Way = Op >> decltype(l1_)::kWayShift;
		if (((l1_.sets[SetNo].valid >> Way) & 1) != 0) {
			drop_l1(l1_.line(SetNo, Way), Clean);
		}
		return;
	}
	if (CacheLevel != 1) {
		return; // no cache at that level
	}
	const u32 SetNo = (Op >> kLineLog2) & (kL2Sets - 1);
	const u32 Way = Op >> decltype(l2_)::kWayShift;
	if (((l2_.sets[SetNo].valid >> Way) & 1) != 0) {
		drop_l2(l2_.line(SetNo, Way), Clean);
	}
	for (auto It = held_.begin(); It != held_.end();) {
		if (l2_.set_of(It->first) == SetNo) {
			It->second.ways_done |= 1U << Way;
			if (It->second.ways_done == (1U << kL2Ways) - 1) {
				release(It->first, It->second);
				It = held_.erase(It);
				continue;
			}
		}
		++It;
	}
}

void DataCache::clean_invalidate(u64 Addr)
{
	end_window();
	const u64 LineAddr = Addr & ~(kLineBytes - 1);
	const u32 Below = l2_.find(LineAddr);
	if (Below != kNone) {
		drop_l2(Below, true); // takes the level 1 copy along
	}
	const auto It = held_.find(LineAddr);
	if (It != held_.end()) {
		release(It->first, It->second);
		held_.erase(It);
	}
}

// The newest bytes go to the slot; the memory's bytes, kept in the slot, go back in place.
// A dirty level 1 line whose level 2 bytes were the memory's keeps them in shadow_, as a
// line in its slot does. (At must be the line's place: the memory may say it has none by now.)
void DataCache::unplace(u32 L2Line, u8 *At)
{
	auto &S = l2_.sets[L2Line / kL2Ways];
	const u32 Way = L2Line % kL2Ways;
	if (has(S.above, Way)) {
		const u32 Above = l1_.find(l2_.address(L2Line));
		auto &Upper = l1_.sets[Above / kL1Ways];
		const u32 UpperWay = Above % kL1Ways;
		if (has(Upper.dirty, UpperWay) && !has(Upper.shadowed, UpperWay)) {
			std::memcpy(shadow(Above), slot(L2Line), kLineBytes);
		}
		Upper.shadowed &= ~(1U << UpperWay);
	}
	if (has(S.aside, Way)) {
		std::swap_ranges(At, At + kLineBytes, slot(L2Line));
	} else {
		std::memcpy(slot(L2Line), At, kLineBytes);
	}
	mem_[L2Line] = board_.bus().find(l2_.address(L2Line))->cacheable();
	S.placed &= ~(1U << Way);
	S.aside &= ~(1U << Way);
	++slotted_;
}

void DataCache::turned_off()
{
	end_window();
	for (u32 Line = 0; Line < kL2Sets * kL2Ways; ++Line) {
		if (has(l2_.sets[Line / kL2Ways].placed, Line % kL2Ways)) {
			unplace(Line, place_of(Line));
		}
	}
}

void DataCache::leave_place(LineMemory &M, const std::function<bool(u64 LineAddr)> &Leaves)
{
	end_window();
	for (u32 Line = 0; Line < kL2Sets * kL2Ways; ++Line) {
		if (!has(l2_.sets[Line / kL2Ways].placed, Line % kL2Ways)) {
			continue;
		}
		const u64 LineAddr = l2_.address(Line);
		if (board_.bus().find(LineAddr)->cacheable() == &M && Leaves(LineAddr)) {
			u64 Run = 0;
			unplace(Line, M.place(LineAddr, Run));
		}
	}
}

bool DataCache::write_behind(LineMemory &M, u64 Addr, u8 Byte)
{
	end_window();
	const u64 LineAddr = Addr & ~(kLineBytes - 1);
	const u32 Below = l2_.find(LineAddr);
	if (Below == kNone || !has(l2_.sets[Below / kL2Ways].placed, Below % kL2Ways)) {
		return false;
	}
	auto &S = l2_.sets[Below / kL2Ways];
	const u32 Way = Below % kL2Ways;
	if (!has(S.aside, Way)) {
		u64 Run = 0;
		std::memcpy(slot(Below), M.place(LineAddr, Run), kLineBytes); // clean, so the bytes in place are the memory's
		S.aside |= 1U << Way;
	} else if (has(S.above, Way)) {
		// A dirty level 1 line whose level 2 bytes are the memory's keeps them apart first.
		const u32 Above = l1_.find(LineAddr);
		auto &Upper = l1_.sets[Above / kL1Ways];
		const u32 UpperWay = Above % kL1Ways;
		if (has(Upper.dirty, UpperWay) && !has(Upper.shadowed, UpperWay)) {
			std::memcpy(shadow(Above), slot(Below), kLineBytes);
			Upper.shadowed |= 1U << UpperWay;
		}
	}
	slot(Below)[Addr - LineAddr] = Byte;
	return true;
}

const u8 *DataCache::memory_aside(u64 LineAddr)
{
	end_window();
	const u32 Below = l2_.find(LineAddr);
	if (Below == kNone || !has(l2_.sets[Below / kL2Ways].aside, Below % kL2Ways)) {
		return nullptr;
	}
	return slot(Below);
}

void DataCache::hold(u64 Addr, u8 Byte)
{
	// The first byte for a line creates an empty entry; a later byte at the same offset replaces
	// the earlier one.
	Held &H = held_[Addr & ~(kLineBytes - 1)];
	const u64 Offset = Addr & (kLineBytes - 1);
	H.bytes[Offset] = Byte;
	H.mask |= 1ULL << Offset;
	H.ways_done = 0; // the core may have fetched the line again meanwhile
}

void DataCache::release(u64 LineAddr, const Held &H)
{
	for (u64 i = 0; i < kLineBytes; ++i) {
		// Bytes outside the mask keep what the core has stored there.
		if ((H.mask >> i) & 1) {
			*reinterpret_cast<u8 *>(LineAddr + i) = H.bytes[i];
		}
	}
}

void DataCache::release_all()
{
	for (const auto &[LineAddr, H] : held_) {
		release(LineAddr, H);
	}
	held_.clear();
}

bool DataCache::cached(u64 Addr)
{
	end_window();
	return l2_.find(Addr & ~(kLineBytes - 1)) != kNone;
}

bool DataCache::peek(u64 Addr, u8 &Byte)
{
	end_window();
	const u32 Line = l2_.find(Addr & ~(kLineBytes - 1));
	if (Line == kNone) {
		return false;
	}
	const u8 *Bytes = has(l2_.sets[Line / kL2Ways].placed, Line % kL2Ways) ? place_of(Line) : slot(Line);
	Byte = Bytes[Addr & (kLineBytes - 1)];
	return true;
}

bool DataCache::dirty(u64 Addr)
{
	end_window();
	const u64 LineAddr = Addr & ~(kLineBytes - 1);
	const u32 Above = l1_.find(LineAddr);
	const u32 Below = l2_.find(LineAddr);
	return (Above != kNone && l1_.is_dirty(Above)) || (Below != kNone && l2_.is_dirty(Below));
}

} // namespace vb
