// The DRAM model and the core's data caches in front of it: what stays in the cache, what
// reaches memory and when, other bus masters writing behind the cache, the faults of the
// memory array, and the direct window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>
#include <cstring>
#include <stdexcept>

#include "host_board.h"
#include "core/board.h"
#include "devices/dram.h"
#include "hal_cache.h"
#include "hal_io.h"

namespace {

using Board = vb::HostBoard;

u32 memory_word(vb::Dram &D, u64 Addr)
{
	u32 Word = 0;
	std::memcpy(&Word, D.memory(Addr, 4).data(), 4);
	return Word;
}

void set_sctlr(u64 Value) { Cpu_WriteSysReg(SysReg::SCTLR_EL3, Value); }

// The board starts as start-up leaves it: data cache on.
TEST(DataCache, WritesStayInTheCacheUntilCleaned)
{
	Board B;
	Hal_Out32(0x1000, 0x11111111);
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x1000), 0U);
	EXPECT_TRUE(B.core().dcache().dirty(0x1000));
	EXPECT_EQ(Hal_In32(0x1000), 0x11111111U);

	Hal_DCacheInvalidateRange(0x1000, 4);
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x1000), 0x11111111U);
	EXPECT_FALSE(B.core().dcache().cached(0x1000));

	// The next read fetches the line from memory again.
	const u32 Dma = 0x22222222;
	ASSERT_TRUE(B.master_write(0x1000, reinterpret_cast<const u8 *>(&Dma), 4));
	EXPECT_EQ(Hal_In32(0x1000), 0x22222222U);
}

TEST(DataCache, ABusMastersWriteIsStaleUntilTheLineIsInvalidated)
{
	Board B;
	EXPECT_EQ(Hal_In32(0x2040), 0U); // the line is now cached, clean
	const u32 Dma = 0x5A5A5A5A;
	ASSERT_TRUE(B.master_write(0x2040, reinterpret_cast<const u8 *>(&Dma), 4));
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x2040), 0x5A5A5A5AU);
	EXPECT_EQ(Hal_In32(0x2040), 0U);
	Hal_DCacheInvalidateRange(0x2040, 4);
	EXPECT_EQ(Hal_In32(0x2040), 0x5A5A5A5AU);
}

// A dirty line cleaned later overwrites what another master wrote meanwhile, as on the board.
TEST(DataCache, ADirtyLineCleanedAfterATransferWins)
{
	Board B;
	Hal_Out32(0x3000, 0x1);
	const u32 Dma = 0x2;
	ASSERT_TRUE(B.master_write(0x3000, reinterpret_cast<const u8 *>(&Dma), 4));
	Hal_DCacheDisable();
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x3000), 0x1U);
}

TEST(DataCache, WithTheCacheOffEveryAccessReachesMemory)
{
	Board B;
	Hal_DCacheDisable();
	Hal_Out32(0x4000, 0x33);
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x4000), 0x33U);
	const u32 Dma = 0x44;
	ASSERT_TRUE(B.master_write(0x4000, reinterpret_cast<const u8 *>(&Dma), 4));
	EXPECT_EQ(Hal_In32(0x4000), 0x44U);
	EXPECT_FALSE(B.core().dcache().cached(0x4000));
}

// Lines 64 KiB apart share a level 2 set of 16 ways: the 17th evicts the least recently used
// one to memory. Lines 16 KiB apart share a level 1 set of 2 ways, whose victims stay in level 2.
TEST(DataCache, EvictionWritesTheOldestLineOfASetBack)
{
	Board B;
	for (u32 i = 0; i < 17; ++i) {
		Hal_Out32(0x100000 + i * 0x10000ULL, i + 1);
	}
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x100000), 1U);
	EXPECT_FALSE(B.core().dcache().cached(0x100000));
	for (u32 i = 1; i < 17; ++i) {
		EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x100000 + i * 0x10000ULL), 0U) << i;
	}
	for (u32 i = 0; i < 3; ++i) {
		Hal_Out32(0x200040 + i * 0x4000ULL, 7);
	}
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), 0x200040), 0U);
	EXPECT_TRUE(B.core().dcache().dirty(0x200040));
	EXPECT_EQ(Hal_In32(0x200040), 7U);
}

// The two levels as a list per set, most recently used first, with each line's newest bytes
// (a word here) at each level and in memory: what the replacement must give.
struct LruModel {
	struct Held {
		u64 addr;
		u32 value;
		bool dirty;
	};
	std::vector<Held> l1, l2; // one set of each
	std::map<u64, u32> memory;

	static auto find(std::vector<Held> &Set, u64 Addr)
	{
		return std::find_if(Set.begin(), Set.end(), [Addr](const Held &H) { return H.addr == Addr; });
	}
	// Level 1's victim goes to its level 2 copy; level 2's takes its level 1 copy with it.
	void evict_l2()
	{
		Held Victim = l2.back();
		l2.pop_back();
		if (const auto It = find(l1, Victim.addr); It != l1.end()) {
			Victim = Held{Victim.addr, It->dirty ? It->value : Victim.value, Victim.dirty || It->dirty};
			l1.erase(It);
		}
		if (Victim.dirty) {
			memory[Victim.addr] = Victim.value;
		}
	}
	u32 access(u64 Addr, bool Write, u32 Value)
	{
		auto Above = find(l1, Addr);
		if (Above == l1.end()) {
			if (l1.size() == vb::DataCache::kL1Ways) {
				const Held Victim = l1.back();
				l1.pop_back();
				if (Victim.dirty) {
					*find(l2, Victim.addr) = Held{Victim.addr, Victim.value, true};
				}
			}
			auto Below = find(l2, Addr);
			Held Line{Addr, memory[Addr], false};
			if (Below != l2.end()) {
				Line.value = Below->value;
				const Held Keep = *Below;
				l2.erase(Below);
				l2.insert(l2.begin(), Keep);
			} else {
				if (l2.size() == vb::DataCache::kL2Ways) {
					evict_l2();
				}
				l2.insert(l2.begin(), Line);
			}
			l1.insert(l1.begin(), Line);
		} else {
			const Held Keep = *Above;
			l1.erase(Above);
			l1.insert(l1.begin(), Keep);
		}
		if (Write) {
			l1.front().value = Value;
			l1.front().dirty = true;
		}
		return l1.front().value;
	}
	bool cached(u64 Addr) { return find(l2, Addr) != l2.end(); }
	bool dirty(u64 Addr)
	{
		const auto Above = find(l1, Addr);
		const auto Below = find(l2, Addr);
		return (Above != l1.end() && Above->dirty) || (Below != l2.end() && Below->dirty);
	}
};

// Lines 64 KiB apart share one set of each level. A run of reads and writes among 40 of
// them, in random order, against the model: after every step the same lines are cached and
// dirty, every read gives the model's word, and memory holds the model's words.
TEST(DataCache, ReplacesTheLeastRecentlyUsedLineOfEachLevel)
{
	Board B;
	LruModel Model;
	std::mt19937 Random(26);
	const auto line = [](u64 i) { return 0x100000 + i * 0x10000; };
	for (u32 Step = 1; Step <= 600; ++Step) {
		const u64 Addr = line(Random() % 40);
		const bool Write = Random() % 3 == 0;
		const u32 Expected = Model.access(Addr, Write, Step);
		if (Write) {
			Hal_Out32(Addr, Step);
		} else {
			ASSERT_EQ(Hal_In32(Addr), Expected) << "step " << Step;
		}
		for (u64 i = 0; i < 40; ++i) {
			ASSERT_EQ(B.core().dcache().cached(line(i)), Model.cached(line(i))) << "step " << Step << ", line " << i;
			ASSERT_EQ(B.core().dcache().dirty(line(i)), Model.dirty(line(i))) << "step " << Step << ", line " << i;
		}
	}
	for (u64 i = 0; i < 40; ++i) {
		EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), line(i)), Model.memory[line(i)]) << "line " << i;
	}
}

// Invalidating without cleaning loses the dirty bytes: at level 1 alone the level 2 copy
// keeps what it had; a walk of both levels drops everything.
TEST(DataCache, InvalidationWithoutCleaningLosesDirtyBytes)
{
	Board B;
	constexpr u64 A = 0x5040; // level 1 set 0x41, level 2 set 0x141, way 0 of each
	Hal_Out32(A, 0xAAAA);
	Cpu_CacheOp(CacheOp::DC_CISW, 0x41 << 6); // level 1 cleaned into level 2
	Hal_Out32(A, 0xBBBB);
	Cpu_CacheOp(CacheOp::DC_ISW, 0x41 << 6);
	EXPECT_EQ(Hal_In32(A), 0xAAAAU);
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), A), 0U);

	Hal_DCacheInvalidate();
	EXPECT_EQ(Hal_In32(A), 0U);
}

TEST(DataCache, ALevel2SetWayCleanTakesTheLevel1CopyAlong)
{
	Board B;
	constexpr u64 A = 0x5040;
	Hal_Out32(A, 0xCCCC);
	Cpu_CacheOp(CacheOp::DC_CISW, (0x141 << 6) | 2);
	EXPECT_EQ(memory_word(B.model<vb::Dram>("DDR_0"), A), 0xCCCCU);
	EXPECT_FALSE(B.core().dcache().cached(A));
}

// The cache switched off by a bare register write keeps its lines, unseen; enabling it again
// needs the invalidation of Hal_DCacheEnable to see what memory got meanwhile.
TEST(DataCache, EnableInvalidatesLinesLeftFromBefore)
{
	for (const bool ByRoutine : {false, true}) {
		Board B;
		Hal_Out32(0x6000, 0x1);
		set_sctlr(0x1009);
		EXPECT_EQ(Hal_In32(0x6000), 0U);
		Hal_Out32(0x6000, 0x2);
		if (ByRoutine) {
			Hal_DCacheEnable();
		} else {
			set_sctlr(0x100D);
		}
		EXPECT_EQ(Hal_In32(0x6000), ByRoutine ? 0x2U : 0x1U);
	}
}

// The core's own memory (host memory the firmware reads with plain loads): a transfer into it
// while the cache is on shows only once the core can no longer hold the lines.
TEST(DataCache, TransferIntoCoreMemoryShowsAfterInvalidation)
{
	alignas(64) static std::array<u8, 192> Buffer;
	const u64 At = reinterpret_cast<u64>(Buffer.data());
	std::array<u8, 192> Data;
	for (size_t i = 0; i < Data.size(); ++i) {
		Data[i] = static_cast<u8>(i + 1);
	}
	auto shown = [&](size_t First, size_t Last) {
		for (size_t i = First; i < Last; ++i) {
			if (Buffer[i] != Data[i]) {
				return false;
			}
		}
		return true;
	};

	{ // by address, line by line
		Buffer.fill(0);
		Board B;
		ASSERT_TRUE(B.master_write(At, Data.data(), Data.size()));
		EXPECT_EQ(Buffer[0], 0);
		EXPECT_EQ(B.core().dcache().held_lines(), 3U);
		Hal_DCacheInvalidateRange(static_cast<INTPTR>(At + 1), 100); // lines 0 and 1
		EXPECT_TRUE(shown(0, 128));
		EXPECT_EQ(Buffer[128], 0);
		Hal_DCacheInvalidate(); // every way of every set: the rest
		EXPECT_TRUE(shown(128, 192));
	}
	{ // the cache turned off
		Buffer.fill(0);
		Board B;
		ASSERT_TRUE(B.master_write(At, Data.data(), Data.size()));
		Hal_DCacheDisable();
		EXPECT_TRUE(shown(0, 192));
		Buffer.fill(0);
		ASSERT_TRUE(B.master_write(At, Data.data(), Data.size())); // and while it is off
		EXPECT_TRUE(shown(0, 192));
	}
	{ // a set/way walk that misses one way of the set keeps the line held
		Buffer.fill(0);
		Board B;
		ASSERT_TRUE(B.master_write(At, Data.data(), 1));
		const u32 Set = static_cast<u32>(At >> 6) & 1023;
		for (u32 Way = 0; Way < 15; ++Way) {
			Cpu_CacheOp(CacheOp::DC_CISW, (Way << 28) | (Set << 6) | 2);
		}
		EXPECT_EQ(Buffer[0], 0);
		Cpu_CacheOp(CacheOp::DC_ISW, (15U << 28) | (Set << 6) | 2);
		EXPECT_EQ(Buffer[0], 1);
	}
}

// Accesses narrower or wider than a word: each word they touch selects its cells and gets
// its stuck bits; a write disturbs a coupled word once its word has landed.
TEST(DramArray, FaultsActOnEveryWidthOfAccess)
{
	Board B;
	Hal_DCacheDisable();
	vb::Dram &D = B.model<vb::Dram>("DDR_0");
	D.stick_bits(0x1000, 0x00FF0000, true);
	D.alias_word(0x2004, 0x2000);
	D.couple(0x4000, 0x4004, 0x1);

	Hal_Out8(0x1002, 0x12);
	EXPECT_EQ(Hal_In8(0x1002), 0xFFU);
	EXPECT_EQ(Hal_In16(0x1002), 0x00FFU);
	EXPECT_EQ(Hal_In32(0x1000), 0x00FF0000U);

	Hal_Out64(0x2000, 0x1111111122222222ULL); // both words land in the cells of 0x2000
	EXPECT_EQ(Hal_In32(0x2000), 0x11111111U);
	EXPECT_EQ(Hal_In64(0x2000), 0x1111111111111111ULL);

	Hal_Out64(0x4000, 0); // the victim flips, then its own bytes are written
	EXPECT_EQ(Hal_In32(0x4004), 0U);
	Hal_Out16(0x4002, 0xFFFF);
	EXPECT_EQ(Hal_In32(0x4004), 1U);
	EXPECT_EQ(Hal_In32(0x4000), 0xFFFF0000U);
}

// The array's faults act behind the cache: a word the core wrote is read back from the
// cache, and the fault shows once the line has been to memory and back.
TEST(DramArray, ShowsThroughTheCacheOnlyAfterTheLineWentToMemory)
{
	Board B;
	B.model<vb::Dram>("DDR_0").kill_word(0x8000);
	Hal_Out32(0x8000, 0x1234);
	EXPECT_EQ(Hal_In32(0x8000), 0x1234U);
	Hal_DCacheInvalidateRange(0x8000, 4);
	EXPECT_EQ(Hal_In32(0x8000), 0U);
}

TEST(DramArray, BackDoorRejectsAddressesOutsideTheRegion)
{
	Board B;
	EXPECT_THROW(B.model<vb::Dram>("DDR_0").kill_word(0x80000000), std::invalid_argument);
	EXPECT_THROW(B.model<vb::Dram>("DDR_0").stick_bits(0x1002, 1, true), std::invalid_argument);
	EXPECT_THROW(B.model<vb::Dram>("DDR_1").alias_word(0x800000000, 0x0), std::invalid_argument);
	EXPECT_THROW(B.model<vb::Dram>("DDR_0").stick_bits(0x2000, 0x1000, 1, true), std::invalid_argument);
	EXPECT_THROW(B.model<vb::Dram>("DDR_0").short_address_lines(3, 3), std::invalid_argument);
	EXPECT_THROW(B.model<vb::Dram>("DDR_0").short_address_lines(1, 5), std::invalid_argument);
	EXPECT_FALSE(B.model<vb::Dram>("DDR_0").has_faults());
}

// Plain memory speed. With the cache on, a read's window is the memory in place from its line
// to the end of the chunk; a write's is its line, then twice as many lines each time the
// writes go on where the window ended; a line of a chunk with faults is its slot alone. With
// the cache off, a chunk without faults is the window. A fault drops the window and keeps it
// off its chunk, and clearing the faults brings it back.
TEST(DramWindow, OpensOnCleanMemoryOnly)
{
	Board B;
	vb::Dram &Ddr = B.model<vb::Dram>("DDR_0");
	const auto window = [&B] {
		const vb::Window W = B.timebase().window();
		return std::array<u64, 3>{W.base, W.size, W.writable ? 1U : 0U};
	};
	(void)Hal_In32(0x10040);
	EXPECT_EQ(window(), (std::array<u64, 3>{0x10040, 0xFFC0, 0}));
	for (u64 A = 0x30000; A < 0x30000 + 7 * 64; A += 4) {
		Hal_Out32(A, 1);
	}
	EXPECT_EQ(window(), (std::array<u64, 3>{0x300C0, 4 * 64, 1}));
	Hal_Out32(0x38000, 2);
	EXPECT_EQ(window(), (std::array<u64, 3>{0x38000, 64, 1}));
	Ddr.stick_bits(0x40004, 1, true);
	(void)Hal_In32(0x40000);
	EXPECT_EQ(window(), (std::array<u64, 3>{0x40000, 64, 0}));
	Ddr.clear_faults();

	Hal_DCacheDisable();
	(void)Hal_In32(0x10000);
	EXPECT_EQ(window(), (std::array<u64, 3>{0x10000, 0x10000, 1}));
	Ddr.stick_bits(0x10004, 1, true);
	EXPECT_EQ(window()[1], 0U);
	(void)Hal_In32(0x10000);
	EXPECT_EQ(window()[1], 0U);
	(void)Hal_In32(0x20000);
	EXPECT_EQ(window()[0], 0x20000U);
	Ddr.clear_faults();
	(void)Hal_In32(0x10000);
	EXPECT_EQ(window()[0], 0x10000U);
	EXPECT_EQ(Hal_In32(0x10004), 0U);
}

// Only what is touched is held; every region answers.
TEST(DramRegions, HoldOnlyTheChunksTouched)
{
	Board B;
	Hal_DCacheDisable();
	for (const u64 Addr : {0x7FFFFFFCULL, 0x800000000ULL, 0x97FFFFFFCULL, 0x50000000000ULL, 0x500FFFFFFFCULL}) {
		Hal_Out32(Addr, static_cast<u32>(Addr >> 4));
		EXPECT_EQ(Hal_In32(Addr), static_cast<u32>(Addr >> 4));
	}
	EXPECT_EQ(B.model<vb::Dram>("DDR_0").resident_bytes(), vb::SparseMemory::kChunkBytes);
	EXPECT_EQ(B.model<vb::Dram>("DDR_1").resident_bytes(), 2 * vb::SparseMemory::kChunkBytes);
	EXPECT_EQ(B.model<vb::Dram>("DDR_CH_1").resident_bytes(), 2 * vb::SparseMemory::kChunkBytes);
	EXPECT_FALSE(B.model<vb::Dram>("DDR_0").resident(0x0));
}

} // namespace
