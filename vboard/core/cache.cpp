#include "core/cache.h"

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
		order |= static_cast<u64>(w) << (4 * w);
	}
}

template <u32 Ways> u32 DataCache::Set<Ways>::find(u32 Tag) const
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

template <u32 Ways> u32 DataCache::Set<Ways>::victim() const
{
	constexpr u32 Full = (1U << Ways) - 1;
	return valid != Full ? static_cast<u32>(__builtin_ctz(~valid)) : (order >> (4 * (Ways - 1))) & 0xF;
}

// Moves Way to the front of the recency order.
template <u32 Ways> void DataCache::Set<Ways>::touch(u32 Way)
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
	  mem_(static_cast<size_t>(kL2Sets) * kL2Ways), below_(static_cast<size_t>(kL1Sets) * kL1Ways), shadow_(static_cast<size_t>(kL1Sets) * kL1Ways * kLineBytes)
{
}

// A level 1 line leaves. Cleaning hands its dirty bytes to level 2 (they are in the slot
// already); invalidating a dirty line gives the slot back its older bytes.
inline void DataCache::drop_l1(u32 Line, bool Clean)
{
	auto &S = l1_.sets[Line / kL1Ways];
	const u32 Bit = 1U << (Line % kL1Ways);
	const u32 Below = below_[Line];
	auto &Lower = l2_.sets[Below / kL2Ways];
	if ((S.dirty & Bit) != 0) {
		if (Clean) {
			Lower.dirty |= 1U << (Below % kL2Ways);
		} else {
			std::memcpy(slot(Below), shadow_.data() + static_cast<size_t>(Line) * kLineBytes, kLineBytes);
		}
	}
	Lower.above &= ~(1U << (Below % kL2Ways));
	S.tag[Line % kL1Ways] = kNone;
	S.valid &= ~Bit;
	S.dirty &= ~Bit;
}

// A level 2 line leaves with its level 1 copy; cleaning writes the newest bytes to memory.
void DataCache::drop_l2(u32 Line, bool Clean)
{
	auto &S = l2_.sets[Line / kL2Ways];
	const u32 Way = Line % kL2Ways;
	const u32 Bit = 1U << Way;
	const u64 LineAddr = l2_.address(Line);
	if ((S.above & Bit) != 0) {
		drop_l1(l1_.find(LineAddr), Clean);
	}
	if (Clean && (S.dirty & Bit) != 0) {
		mem_[Line]->store_line(LineAddr, slot(Line));
	}
	S.tag[Way] = kNone;
	S.valid &= ~Bit;
	S.dirty &= ~Bit;
}

// The line of the set holding LineAddr, fetched into the victim's way.
[[gnu::noinline]] u32 DataCache::fill_l2(LineMemory &M, u64 LineAddr, u32 SetNo)
{
	auto &S = l2_.sets[SetNo];
	const u32 Way = S.victim();
	const u32 Line = l2_.line(SetNo, Way);
	if ((S.valid >> Way) & 1) {
		drop_l2(Line, true);
	}
	M.fetch_line(LineAddr, slot(Line));
	// A sweep fills the same way of the next sets: have their bytes at hand.
	__builtin_prefetch(slot(l2_.line((SetNo + 8) & (kL2Sets - 1), Way)), 1);
	S.tag[Way] = l2_.tag_of(LineAddr);
	S.valid |= 1U << Way;
	mem_[Line] = &M;
	return Way;
}

inline u32 DataCache::l2_line(LineMemory &M, u64 LineAddr)
{
	const u32 SetNo = l2_.set_of(LineAddr);
	auto &S = l2_.sets[SetNo];
	u32 Way = S.find(l2_.tag_of(LineAddr));
	if (Way == kNone) {
		Way = fill_l2(M, LineAddr, SetNo);
	}
	S.touch(Way);
	return l2_.line(SetNo, Way);
}

[[gnu::noinline]] u32 DataCache::fill_l1(LineMemory &M, u64 LineAddr, u32 SetNo)
{
	board_.close_window(); // the window may show the victim
	auto &S = l1_.sets[SetNo];
	const u32 Way = S.victim();
	const u32 Line = l1_.line(SetNo, Way);
	if ((S.valid >> Way) & 1) {
		drop_l1(Line, true);
	}
	const u32 Below = l2_line(M, LineAddr);
	below_[Line] = Below;
	l2_.sets[Below / kL2Ways].above |= 1U << (Below % kL2Ways);
	S.tag[Way] = l1_.tag_of(LineAddr);
	S.valid |= 1U << Way;
	return Way;
}

DataCache::LineRef DataCache::line(LineMemory &M, u64 LineAddr, bool ForWrite)
{
	const u32 SetNo = l1_.set_of(LineAddr);
	auto &S = l1_.sets[SetNo];
	u32 Way = S.find(l1_.tag_of(LineAddr));
	if (Way == kNone) {
		Way = fill_l1(M, LineAddr, SetNo);
	}
	S.touch(Way);
	const u32 Line = l1_.line(SetNo, Way);
	const u32 Bit = 1U << Way;
	u8 *Bytes = slot(below_[Line]);
	if (ForWrite && (S.dirty & Bit) == 0) {
		std::memcpy(shadow_.data() + static_cast<size_t>(Line) * kLineBytes, Bytes, kLineBytes);
		S.dirty |= Bit;
	}
	return LineRef{Bytes, (S.dirty & Bit) != 0};
}

u64 DataCache::read(LineMemory &M, u64 Addr, unsigned Width, Window *Line)
{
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
	const LineRef L = line(M, Addr - Offset, false);
	copy_access(&Value, L.bytes + Offset, Width);
	if (Line != nullptr) {
		*Line = Window{Addr - Offset, kLineBytes, L.bytes, L.dirty};
	}
	return Value;
}

void DataCache::write(LineMemory &M, u64 Addr, unsigned Width, u64 Value, Window *Line)
{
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
	const LineRef L = line(M, Addr - Offset, true);
	copy_access(L.bytes + Offset, &Value, Width);
	if (Line != nullptr) {
		*Line = Window{Addr - Offset, kLineBytes, L.bytes, L.dirty};
	}
}

void DataCache::by_set_way(u64 Operand, bool Clean)
{
	board_.close_window();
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
	board_.close_window();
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

void DataCache::hold(u64 Addr, u8 Byte)
{
	Held &H = held_[Addr & ~(kLineBytes - 1)];
	const u64 Offset = Addr & (kLineBytes - 1);
	H.bytes[Offset] = Byte;
	H.mask |= 1ULL << Offset;
	H.ways_done = 0; // the core may have fetched the line again meanwhile
}

void DataCache::release(u64 LineAddr, const Held &H)
{
	for (u64 i = 0; i < kLineBytes; ++i) {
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

bool DataCache::cached(u64 Addr) const { return l2_.find(Addr & ~(kLineBytes - 1)) != kNone; }

bool DataCache::dirty(u64 Addr) const
{
	const u64 LineAddr = Addr & ~(kLineBytes - 1);
	const u32 Above = l1_.find(LineAddr);
	const u32 Below = l2_.find(LineAddr);
	return (Above != kNone && l1_.is_dirty(Above)) || (Below != kNone && l2_.is_dirty(Below));
}

} // namespace vb
