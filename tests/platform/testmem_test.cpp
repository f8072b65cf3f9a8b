// The memory test primitives: the exact write-then-read sequence at each width, the first
// mismatch ending the read phase, subtests that run nothing, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host_board.h"
#include "core/board.h"
#include "devices/dram.h"
#include "hal_cache.h"
#include "hal_testmem.h"
#include "support/expect_seams.h"

namespace {

constexpr u64 kBase = 0x40000;

// Runs the routine of the given width over Words elements at Addr.
s32 test_mem(unsigned Width, u64 Addr, u32 Words, u32 Pattern, u8 Subtest)
{
	switch (Width) {
	case 4: return Hal_TestMem32(reinterpret_cast<u32 *>(Addr), Words, Pattern, Subtest);
	case 2: return Hal_TestMem16(reinterpret_cast<u16 *>(Addr), Words, static_cast<u16>(Pattern), Subtest);
	default: return Hal_TestMem8(reinterpret_cast<u8 *>(Addr), Words, static_cast<u8>(Pattern), Subtest);
	}
}

struct SequenceCase {
	const char *name;
	unsigned width;
	u32 words;
	u32 pattern;
	u8 subtest;
	std::vector<u64> read_back; // what each read returns; fewer than words: the reads stop there
	s32 result;
};

void PrintTo(const SequenceCase &C, std::ostream *Os) { *Os << C.name; }

class TestMemSequence : public ::testing::TestWithParam<SequenceCase> {};

// Every element is written with i + 1 first, in ascending order; then read in the same
// order until the first wrong value.
TEST_P(TestMemSequence, WritesAllThenReadsUpToTheFirstMismatch)
{
	const SequenceCase &C = GetParam();
	qt::ExpectSeams Bus;
	for (u32 i = 0; i < C.words; ++i) {
		Bus.write(kBase + i * C.width, i + 1, C.width);
	}
	for (size_t i = 0; i < C.read_back.size(); ++i) {
		Bus.read(kBase + i * C.width, C.read_back[i], C.width);
	}
	s32 Result = 99;
	EXPECT_TRUE(Bus.run([&] { Result = test_mem(C.width, kBase, C.words, C.pattern, C.subtest); }));
	EXPECT_EQ(Result, C.result);
}

INSTANTIATE_TEST_SUITE_P(
	Widths, TestMemSequence,
	::testing::Values(SequenceCase{"one_word", 4, 1, 0xAAAA5555, 0, {1}, 0},
			  SequenceCase{"one_half_word", 2, 1, 0xAA55, 1, {1}, 0},
			  SequenceCase{"one_byte", 1, 1, 0xA5, 0, {1}, 0},
			  SequenceCase{"words_any_pattern", 4, 3, 0x0, 1, {1, 2, 3}, 0},
			  SequenceCase{"last_word_wrong", 4, 3, 0xAAAA5555, 0, {1, 2, 0x7}, -1},
			  SequenceCase{"first_half_word_wrong_stops", 2, 3, 0xAA55, 0, {0x8001}, -1},
			  SequenceCase{"middle_byte_wrong_stops", 1, 4, 0xFF, 1, {1, 0}, -1}),
	[](const auto &Info) { return std::string(Info.param.name); });

// Subtests 2 to 5 exist only as codes: no access, result 0, whatever memory holds.
TEST(TestMem, SubtestsWithoutATestTouchNothing)
{
	for (u8 Subtest = HAL_TESTMEM_WALKONES; Subtest <= HAL_TESTMEM_FIXEDPATTERN; ++Subtest) {
		for (unsigned Width : {4U, 2U, 1U}) {
			qt::ExpectSeams Bus;
			s32 Result = 99;
			EXPECT_TRUE(Bus.run([&] { Result = test_mem(Width, kBase, 16, 0xA5, Subtest); }));
			EXPECT_EQ(Result, 0) << "subtest " << int(Subtest) << " width " << Width;
		}
	}
}

// Words = 0 is checked before the subtest; both checks stop the core in the routine's file.
TEST(TestMem, BadArgumentsStopTheCore)
{
	auto parked_line = [](unsigned Width, u32 Words, u8 Subtest) {
		qt::ExpectSeams Bus;
		EXPECT_FALSE(Bus.run([&] { (void)test_mem(Width, kBase, Words, 0, Subtest); }));
		EXPECT_TRUE(Bus.parked().has_value());
		if (!Bus.parked().has_value()) {
			return -1;
		}
		EXPECT_EQ(Bus.parked()->why, "assert");
		EXPECT_NE(Bus.parked()->file.find("libsrc/platform/hal_testmem.cpp"), std::string::npos);
		return Bus.parked()->line;
	};
	for (unsigned Width : {4U, 2U, 1U}) {
		const s32 WordsLine = parked_line(Width, 0, HAL_TESTMEM_ALLMEMTESTS);
		const s32 SubtestLine = parked_line(Width, 1, HAL_TESTMEM_MAXTEST + 1);
		EXPECT_NE(WordsLine, SubtestLine);
		EXPECT_EQ(parked_line(Width, 0, HAL_TESTMEM_MAXTEST + 1), WordsLine);
	}
}

// The quick check's three calls over the first 4 KiB of DRAM at 0x0, with the values left
// in memory as the widths truncate them.
TEST(TestMem, QuickCheckOfDramAtZeroLeavesTruncatedCounts)
{
	vb::HostBoard B;
	Hal_DCacheDisable(); // memory itself, not the cache, holds what was written
	u8 *Bytes = B.model<vb::Dram>("DDR_0").bytes(0);

	EXPECT_EQ(Hal_TestMem32(reinterpret_cast<u32 *>(0), 1024, 0xAAAA5555, HAL_TESTMEM_ALLMEMTESTS), 0);
	u32 Word = 0;
	std::memcpy(&Word, Bytes + 4 * 1023, 4);
	EXPECT_EQ(Word, 1024U);

	EXPECT_EQ(Hal_TestMem16(reinterpret_cast<u16 *>(0), 2048, 0xAA55, HAL_TESTMEM_ALLMEMTESTS), 0);
	for (u32 i = 0; i < 2048; ++i) {
		u16 Half = 0;
		std::memcpy(&Half, Bytes + 2 * i, 2);
		ASSERT_EQ(Half, i + 1) << "half-word " << i;
	}

	EXPECT_EQ(Hal_TestMem8(reinterpret_cast<u8 *>(0), 4096, 0xA5, HAL_TESTMEM_ALLMEMTESTS), 0);
	EXPECT_EQ(Bytes[0], 1);
	EXPECT_EQ(Bytes[254], 255);
	EXPECT_EQ(Bytes[255], 0);
	EXPECT_EQ(Bytes[256], 1);
	EXPECT_EQ(Bytes[4095], 0);
}

// A faulty last element: every element written, every earlier one read, result -1.
TEST(TestMem, FaultAtTheLastElementIsFoundAfterAllWrites)
{
	vb::HostBoard B;
	Hal_DCacheDisable();
	B.model<vb::Dram>("DDR_0").stick_bits(0xFFC, 0x1, false); // element 1023 holds 1024, whose bit 0 is 0 anyway
	EXPECT_EQ(Hal_TestMem32(reinterpret_cast<u32 *>(0), 1024, 0, 0), 0);
	B.model<vb::Dram>("DDR_0").stick_bits(0xFFC, 0x400, false); // now it reads 0
	EXPECT_EQ(Hal_TestMem32(reinterpret_cast<u32 *>(0), 1024, 0, 0), -1);
	u32 First = 0;
	std::memcpy(&First, B.model<vb::Dram>("DDR_0").bytes(0), 4);
	EXPECT_EQ(First, 1U); // the stretch keeps what was written
}

} // namespace
