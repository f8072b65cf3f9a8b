// The DRAM array's faults, kind by kind, as docs/scenarios.md ("How an access reaches the
// cells") states them: each row sets its faults, makes a sequence of accesses with the data
// cache off, and gives for each access what it reads and what the watched word stores after it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/board.h"
#include "host_board.h"
#include "devices/dram.h"
#include "hal_cache.h"
#include "hal_io.h"

namespace {

using vb::CouplingKind;
using vb::DramFaultSet;
using vb::Wired;

u32 stored_word(vb::Dram &D, u64 Addr)
{
	u32 Word = 0;
	std::memcpy(&Word, D.bytes(Addr - D.base()), 4);
	return Word;
}

struct Step {
	char op;       // 'w' write, 'r' read (value: what it must give), 'p' a debugger's peek (the same),
	               // 't' time passes (value: ticks)
	u64 addr;
	u64 value;
	u32 stored;    // the watched word's stored bits after the step
	unsigned width = 4;
};

struct ArrayCase {
	const char *name;
	std::function<void(DramFaultSet &)> faults;
	u64 watch;
	std::vector<Step> steps;
};

void PrintTo(const ArrayCase &C, std::ostream *Os) { *Os << C.name; }

void write(u64 Addr, u64 Value, unsigned Width)
{
	switch (Width) {
	case 1: Hal_Out8(Addr, static_cast<u8>(Value)); break;
	case 2: Hal_Out16(Addr, static_cast<u16>(Value)); break;
	case 8: Hal_Out64(Addr, Value); break;
	default: Hal_Out32(Addr, static_cast<u32>(Value)); break;
	}
}

u64 read(u64 Addr, unsigned Width)
{
	switch (Width) {
	case 1: return Hal_In8(Addr);
	case 2: return Hal_In16(Addr);
	case 8: return Hal_In64(Addr);
	default: return Hal_In32(Addr);
	}
}

class DramFaultKinds : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(DramFaultKinds, ActsAsDocumented)
{
	const ArrayCase &C = GetParam();
	vb::HostBoard B;
	Hal_DCacheDisable();
	B.model<vb::Dram>("DDR_0").change_faults(C.faults);
	for (size_t i = 0; i < C.steps.size(); ++i) {
		const Step &S = C.steps[i];
		if (S.op == 'w') {
			write(S.addr, S.value, S.width);
		} else if (S.op == 'r') {
			EXPECT_EQ(read(S.addr, S.width), S.value) << "step " << i + 1 << ": read of " << std::hex << S.addr;
		} else if (S.op == 'p') {
			EXPECT_EQ(B.model<vb::Dram>("DDR_0").peek(S.addr - B.model<vb::Dram>("DDR_0").base(), S.width), S.value) << "step " << i + 1 << ": peek at " << std::hex << S.addr;
		} else {
			B.advance_to(B.now() + S.value);
		}
		EXPECT_EQ(stored_word(B.model<vb::Dram>("DDR_0"), C.watch), S.stored) << "step " << i + 1 << ": stored at " << std::hex << C.watch;
	}
}

constexpr u32 kOnes = 0xFFFFFFFFU;

INSTANTIATE_TEST_SUITE_P(
	Kinds, DramFaultKinds,
	::testing::Values(
		// Stuck bits act on reads; what is stored is what was written.
		ArrayCase{"stuck_at_one", [](DramFaultSet &F) { F.add_stuck(0x1000, 0x1000, 0x100, true); }, 0x1000,
			  {{'w', 0x1000, 0, 0}, {'r', 0x1000, 0x100, 0}, {'w', 0x1004, 0, 0}, {'r', 0x1004, 0, 0}}},
		ArrayCase{"stuck_at_zero_over_a_range", [](DramFaultSet &F) { F.add_stuck(0x1004, 0x100C, 0x80000001, false); }, 0x100C,
			  {{'w', 0x1000, kOnes, 0}, {'w', 0x100C, kOnes, kOnes}, {'w', 0x1010, kOnes, kOnes},
			   {'r', 0x1000, kOnes, kOnes}, {'r', 0x100C, 0x7FFFFFFE, kOnes}, {'r', 0x1010, kOnes, kOnes}}},
		ArrayCase{"dead_word", [](DramFaultSet &F) { F.add_stuck(0x780000, 0x780000, kOnes, false); }, 0x780000,
			  {{'w', 0x780000, 0x12345678, 0x12345678}, {'r', 0x780000, 0, 0x12345678}, {'w', 0x780004, 9, 0x12345678},
			   {'r', 0x780004, 9, 0x12345678}}},
		// Bits 0 and 1 cannot rise: they keep 0; the others change freely.
		ArrayCase{"transition_rise", [](DramFaultSet &F) { F.add_transition(0x2000, 0x2000, 0x3, true); }, 0x2000,
			  {{'w', 0x2000, 0xF, 0xC}, {'r', 0x2000, 0xC, 0xC}, {'w', 0x2000, 0xFF, 0xFC}, {'w', 0x2000, 0, 0}}},
		// Bit 0 cannot fall, in both words of the range: once 1 it stays 1.
		ArrayCase{"transition_fall_over_a_range", [](DramFaultSet &F) { F.add_transition(0x2000, 0x2004, 0x1, false); }, 0x2004,
			  {{'w', 0x2004, 0x0, 0}, {'w', 0x2004, 0x3, 3}, {'w', 0x2004, 0x0, 1}, {'r', 0x2004, 1, 1}, {'w', 0x2004, 0x2, 3}}},
		// Bit 4 decays 1000 ticks after the last write; a byte write recharges the whole word
		// and keeps what had decayed.
		ArrayCase{"retention",
			  [](DramFaultSet &F) { F.add_retention(0x3000, 0x10, false, 1000); },
			  0x3000,
			  {{'w', 0x3000, 0xFF, 0xFF},
			   {'t', 0, 500, 0xFF},
			   {'r', 0x3000, 0xFF, 0xFF},
			   {'t', 0, 600, 0xFF},
			   {'r', 0x3000, 0xEF, 0xFF},
			   {'w', 0x3001, 0x12, 0x12EF, 1},
			   {'t', 0, 1100, 0x12EF},
			   {'r', 0x3000, 0x12EF, 0x12EF},
			   {'w', 0x3000, 0x10, 0x10},
			   {'t', 0, 900, 0x10},
			   {'r', 0x3000, 0x10, 0x10},
			   {'t', 0, 200, 0x10},
			   {'r', 0x3000, 0, 0x10}}},
		// Switching the cache off takes some 17,000 ticks of maintenance after power-up.
		ArrayCase{"retention_from_power_up", [](DramFaultSet &F) { F.add_retention(0x3000, 0x1, true, 100000); }, 0x3000,
			  {{'r', 0x3000, 0, 0}, {'t', 0, 100000, 0}, {'r', 0x3000, 1, 0}, {'w', 0x3000, 0, 0}, {'r', 0x3000, 0, 0}}},
		// A read that flips the cells it reads, seen by that read, or (deceptive) by the next one.
		ArrayCase{"read_disturb", [](DramFaultSet &F) { F.add_read_disturb(0x4000, 0x4000, 0x1, false); }, 0x4000,
			  {{'w', 0x4000, 0, 0}, {'r', 0x4000, 1, 1}, {'r', 0x4000, 0, 0}, {'w', 0x4000, 6, 6}, {'r', 0x4000, 7, 7}}},
		ArrayCase{"read_disturb_deceptive", [](DramFaultSet &F) { F.add_read_disturb(0x4000, 0x4000, 0x1, true); }, 0x4000,
			  {{'w', 0x4000, 0, 0}, {'r', 0x4000, 0, 1}, {'r', 0x4000, 1, 0}}},
		ArrayCase{"read_disturb_of_a_neighbour", [](DramFaultSet &F) { F.add_read_disturb(0x4000, 0x4004, 0x80000000, false); }, 0x4004,
			  {{'w', 0x4004, 0, 0}, {'r', 0x4000, 0, 0x80000000}, {'r', 0x4004, 0x80000000, 0x80000000}, {'r', 0x4000, 0, 0}}},
		// Seed 7's draws: the 2nd and the 6th are below 2^62 (probability 0.25).
		ArrayCase{"intermittent", [](DramFaultSet &F) { F.add_intermittent(0x5000, 0xFF, true, 0.25, 7); }, 0x5000,
			  {{'w', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x1FF, 0x100}, {'r', 0x5000, 0x100, 0x100},
			   {'r', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x1FF, 0x100}, {'r', 0x5000, 0x100, 0x100}}},
		// A debugger's peeks neither flip what a read disturbs nor take a draw of the generator:
		// the reads between them give what they give without them.
		ArrayCase{"peeks_leave_read_disturbs_alone", [](DramFaultSet &F) { F.add_read_disturb(0x4000, 0x4000, 0x1, false); }, 0x4000,
			  {{'w', 0x4000, 0, 0}, {'p', 0x4000, 0, 0}, {'p', 0x4000, 0, 0}, {'r', 0x4000, 1, 1}, {'p', 0x4000, 1, 1}}},
		ArrayCase{"peeks_take_no_draws", [](DramFaultSet &F) { F.add_intermittent(0x5000, 0xFF, true, 0.25, 7); }, 0x5000,
			  {{'w', 0x5000, 0x100, 0x100}, {'p', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x100, 0x100}, {'p', 0x5000, 0x100, 0x100},
			   {'p', 0x5000, 0x100, 0x100}, {'r', 0x5000, 0x1FF, 0x100}}},
		ArrayCase{"intermittent_always", [](DramFaultSet &F) { F.add_intermittent(0x5000, 0x1, false, 1.0, 0); }, 0x5000,
			  {{'w', 0x5000, 0x3, 0x3}, {'r', 0x5000, 0x2, 0x3}, {'r', 0x5000, 0x2, 0x3}}},
		// Every write to the aggressor inverts the victim's bit, whatever it writes.
		ArrayCase{"coupling", [](DramFaultSet &F) { F.add_coupling(0x300000, 0x200000, 0x1); }, 0x200000,
			  {{'w', 0x200000, 0, 0}, {'w', 0x300000, 5, 1}, {'w', 0x300000, 5, 0}, {'w', 0x300000, 6, 1}, {'r', 0x200000, 1, 1},
			   {'w', 0x300001, 6, 0, 1}}},
		// A rising bit 3 of the aggressor inverts bit 0 of the victim; rewriting it, or its
		// fall, does nothing.
		ArrayCase{"inversion_coupling",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::Inversion, 0x6000, 3, true, 0x6100, 0x1, false); },
			  0x6100,
			  {{'w', 0x6100, 0, 0}, {'w', 0x6000, 0x8, 1}, {'w', 0x6000, 0x8, 1}, {'w', 0x6000, 0, 1}, {'w', 0x6000, 0xF8, 0}}},
		ArrayCase{"inversion_coupling_on_a_fall",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::Inversion, 0x6000, 0, false, 0x6100, 0xF0, false); },
			  0x6100,
			  {{'w', 0x6000, 1, 0}, {'w', 0x6000, 0, 0xF0}, {'w', 0x6000, 0, 0xF0}, {'w', 0x6000, 1, 0xF0}, {'w', 0x6000, 0, 0}}},
		// A falling bit 0 sets the victim's bits 4 to 7.
		ArrayCase{"idempotent_coupling",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::Idempotent, 0x6000, 0, false, 0x6100, 0xF0, true); },
			  0x6100,
			  {{'w', 0x6000, 1, 0}, {'w', 0x6000, 0, 0xF0}, {'w', 0x6100, 0x3, 0x3}, {'w', 0x6000, 0, 0x3}, {'w', 0x6000, 1, 0x3},
			   {'w', 0x6000, 0, 0xF3}}},
		// While bit 31 of the aggressor holds 1, the victim's bits 0 and 1 read 0; what was
		// written to them shows again once it falls.
		ArrayCase{"state_coupling",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::State, 0x7000, 31, true, 0x7100, 0x3, false); },
			  0x7100,
			  {{'w', 0x7100, 0xF, 0xF}, {'r', 0x7100, 0xF, 0xF}, {'w', 0x7000, 0x80000000, 0xF}, {'r', 0x7100, 0xC, 0xF},
			   {'w', 0x7100, 0xFF, 0xFF}, {'r', 0x7100, 0xFC, 0xFF}, {'w', 0x7000, 0, 0xFF}, {'r', 0x7100, 0xFF, 0xFF}}},
		ArrayCase{"state_coupling_from_power_up",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::State, 0x7000, 0, false, 0x7100, 0x1, true); },
			  0x7100, {{'r', 0x7100, 1, 0}, {'w', 0x7000, 1, 0}, {'r', 0x7100, 0, 0}}},
		// Two bits of one word: bit 0 rising inverts bit 8 once the word has landed.
		ArrayCase{"coupling_within_a_word",
			  [](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::Inversion, 0x8000, 0, true, 0x8000, 0x100, false); },
			  0x8000, {{'w', 0x8000, 0x1, 0x101}, {'w', 0x8000, 0x1, 0x1}, {'w', 0x8000, 0x0, 0x0}, {'w', 0x8000, 0x101, 0x1}}},
		// Bit 0 of 0x12008 inverts when its neighbours 0x10008 (north), 0x12010 (east),
		// 0x14008 (south) and 0x12000 (west) come to hold 1, 1, 1, 1; not while they go on holding it.
		ArrayCase{"neighbourhood_pattern", [](DramFaultSet &F) { F.add_neighbourhood(0x12008, 0, 0xF); }, 0x12008,
			  {{'w', 0x12008, 0, 0}, {'w', 0x10008, 1, 0}, {'w', 0x12010, 1, 0}, {'w', 0x14008, 1, 0}, {'w', 0x12000, 1, 1},
			   {'w', 0x12000, 3, 1}, {'w', 0x10008, 0, 1}, {'w', 0x10008, 1, 0}}},
		ArrayCase{"no_cell", [](DramFaultSet &F) { F.add_no_cell(0x9000); }, 0x9000,
			  {{'w', 0x9000, 5, 0}, {'r', 0x9000, kOnes, 0}, {'r', 0x9004, 0, 0}}},
		// 0xA000 reaches its own cells and 0xA100's: a write lands in both, a read ANDs (ORs) them.
		ArrayCase{"multi_cell_and", [](DramFaultSet &F) { F.add_multi_cell(0xA000, {0xA100}, Wired::And); }, 0xA100,
			  {{'w', 0xA000, 0x3C, 0x3C}, {'w', 0xA100, 0x0F, 0x0F}, {'r', 0xA000, 0x0C, 0x0F}, {'r', 0xA100, 0x0F, 0x0F}}},
		ArrayCase{"multi_cell_or", [](DramFaultSet &F) { F.add_multi_cell(0xA000, {0xA100, 0xA200}, Wired::Or); }, 0xA200,
			  {{'w', 0xA000, 0x1, 0x1}, {'w', 0xA100, 0x2, 0x1}, {'r', 0xA000, 0x3, 0x1}}},
		// Two addresses reach one cell; their own cells no address reaches.
		ArrayCase{"aliased_words", [](DramFaultSet &F) { F.add_alias({0xB000, 0xB004}, 0xB008); }, 0xB008,
			  {{'w', 0xB000, 1, 1}, {'w', 0xB004, 2, 2}, {'r', 0xB000, 2, 2}, {'r', 0xB008, 2, 2}, {'w', 0xB008, 3, 3},
			   {'r', 0xB004, 3, 3}}},
		ArrayCase{"aliased_word_64_bits", [](DramFaultSet &F) { F.add_alias({0x2004}, 0x2000); }, 0x2000,
			  {{'w', 0x2000, 0x1111111122222222ULL, 0x11111111, 8}, {'r', 0x2000, 0x1111111111111111ULL, 0x11111111, 8}}},
		// Lines 2 and 12 wired-AND: 0x4 and 0x1000 reach 0x0's cells; wired-OR: 0x1004's.
		ArrayCase{"shorted_address_lines_and", [](DramFaultSet &F) { F.add_address_short(2, 12, Wired::And); }, 0x0,
			  {{'w', 0x0, 1, 1}, {'w', 0x4, 2, 2}, {'w', 0x1000, 3, 3}, {'w', 0x1004, 4, 3}, {'r', 0x4, 3, 3}, {'r', 0x1004, 4, 3}}},
		ArrayCase{"shorted_address_lines_or", [](DramFaultSet &F) { F.add_address_short(2, 12, Wired::Or); }, 0x1004,
			  {{'w', 0x0, 1, 0}, {'w', 0x4, 2, 2}, {'w', 0x1000, 3, 3}, {'r', 0x0, 1, 3}, {'r', 0x4, 3, 3}}},
		ArrayCase{"address_line_stuck_high", [](DramFaultSet &F) { F.add_address_stuck(12, true); }, 0x1000,
			  {{'w', 0x0, 7, 7}, {'r', 0x1000, 7, 7}, {'w', 0x1000, 8, 8}, {'r', 0x0, 8, 8}}},
		ArrayCase{"address_line_stuck_low", [](DramFaultSet &F) { F.add_address_stuck(12, false); }, 0x0,
			  {{'w', 0x1000, 9, 9}, {'r', 0x0, 9, 9}}},
		// DDR_0 spans offsets below 2^31: with line 31 high, every address reaches past it.
		ArrayCase{"address_line_stuck_high_past_the_region", [](DramFaultSet &F) { F.add_address_stuck(31, true); }, 0x0,
			  {{'w', 0x0, 7, 0}, {'r', 0x0, kOnes, 0}}},
		ArrayCase{"shorted_data_lines_and", [](DramFaultSet &F) { F.add_data_short(0, 8, Wired::And); }, 0xC000,
			  {{'w', 0xC000, 0x1, 0x0}, {'w', 0xC000, 0x101, 0x101}, {'w', 0xC000, 0x100, 0x0}, {'w', 0xC000, 0xFF, 0xFE}}},
		ArrayCase{"shorted_data_lines_or", [](DramFaultSet &F) { F.add_data_short(0, 31, Wired::Or); }, 0xC000,
			  {{'w', 0xC000, 0x1, 0x80000001}, {'w', 0xC000, 0x0, 0x0}, {'w', 0xC000, 0x80000000, 0x80000001}}},
		// A dead strobe: byte 1 is never written. A stuck one: every write writes byte 3, with
		// 0 when the write has no byte of its own there.
		ArrayCase{"byte_lane_dead", [](DramFaultSet &F) { F.add_strobe(1, false); }, 0xD000,
			  {{'w', 0xD000, 0x11223344, 0x11220044}, {'w', 0xD001, 0x55, 0x11220044, 1}, {'w', 0xD000, 0x66, 0x11220066, 1}}},
		ArrayCase{"byte_lane_stuck", [](DramFaultSet &F) { F.add_strobe(3, true); }, 0xD000,
			  {{'w', 0xD000, 0xAABBCCDD, 0xAABBCCDD}, {'w', 0xD000, 0x11, 0x00BBCC11, 1}, {'w', 0xD002, 0x2233, 0x2233CC11, 2},
			   {'w', 0xD001, 0x44, 0x00334411, 1}}},
		// Several faults on one word act in the documented order: the decoder first, then the
		// cell's own faults; and two couplings of one victim cancel in one 64-bit write.
		ArrayCase{"alias_onto_a_stuck_word",
			  [](DramFaultSet &F) {
				  F.add_alias({0xE000}, 0xE100);
				  F.add_stuck(0xE100, 0xE100, 0x1, true);
				  F.add_transition(0xE100, 0xE100, 0x2, true);
			  },
			  0xE100, {{'w', 0xE000, 0x6, 0x4}, {'r', 0xE000, 0x5, 0x4}, {'r', 0xE100, 0x5, 0x4}}},
		ArrayCase{"two_couplings_of_one_victim",
			  [](DramFaultSet &F) {
				  F.add_coupling(0xF000, 0xF100, 0x1);
				  F.add_coupling(0xF004, 0xF100, 0x1);
			  },
			  0xF100, {{'w', 0xF100, 0, 0}, {'w', 0xF000, 0, 1}, {'w', 0xF004, 0, 0}, {'w', 0xF000, 0, 0, 8}, {'r', 0xF100, 0, 0}}}),
	[](const auto &Info) { return std::string(Info.param.name); });

// The array's faults act where the array is reached: with the cache on, a retention time runs
// from the write-back, and the decay shows at the next fill.
TEST(DramArrayCached, RetentionRunsFromTheWriteBack)
{
	vb::HostBoard B;
	B.model<vb::Dram>("DDR_0").change_faults([](DramFaultSet &F) { F.add_retention(0x3000, 0x1, false, 1000); });
	Hal_Out32(0x3000, 1);
	B.advance_to(B.now() + 2000);
	EXPECT_EQ(Hal_In32(0x3000), 1U) << "read from the cache";
	Hal_DCacheInvalidateRange(0x3000, 4); // the write-back: the cell is written now
	B.advance_to(B.now() + 500);
	EXPECT_EQ(Hal_In32(0x3000), 1U) << "filled before the time passed";
	B.advance_to(B.now() + 600);
	EXPECT_EQ(Hal_In32(0x3000), 1U) << "still the line filled before";
	Hal_DCacheInvalidateRange(0x3000, 4); // clean: no write-back
	EXPECT_EQ(Hal_In32(0x3000), 0U) << "filled after the time passed";
}

// What the back door refuses, and that a refusal leaves the faults as they were.
struct Refusal {
	const char *name;
	std::function<void(DramFaultSet &)> faults;
	const char *message;
};

void PrintTo(const Refusal &R, std::ostream *Os) { *Os << R.name; }

class DramFaultRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DramFaultRefusal, LeavesTheFaultsAsTheyWere)
{
	const Refusal &R = GetParam();
	vb::HostBoard B;
	try {
		B.model<vb::Dram>("DDR_0").change_faults(R.faults);
		FAIL() << "accepted";
	} catch (const std::invalid_argument &E) {
		EXPECT_EQ(std::string(E.what()), R.message);
	}
	EXPECT_FALSE(B.model<vb::Dram>("DDR_0").has_faults());
}

INSTANTIATE_TEST_SUITE_P(
	Cases, DramFaultRefusal,
	::testing::Values(
		Refusal{"outside", [](DramFaultSet &F) { F.add_stuck(0x80000000, 0x80000000, 1, false); },
			"stuck bits at 0x80000000 is no word of the region 0x0 to 0x7FFFFFFF"},
		Refusal{"unaligned", [](DramFaultSet &F) { F.add_no_cell(0x1002); }, "address without a cell 0x1002 is no word of the region 0x0 to 0x7FFFFFFF"},
		Refusal{"stuck_both_ways",
			[](DramFaultSet &F) {
				F.add_stuck(0x100, 0x1FC, 0x30, true);
				F.add_stuck(0x1F0, 0x200, 0x20, false);
			},
			"bit 5 of the word at 0x1F0 is stuck at 1 already"},
		Refusal{"two_decoder_faults",
			[](DramFaultSet &F) {
				F.add_alias({0x10}, 0x20);
				F.add_no_cell(0x10);
			},
			"the address 0x10 has a decoder fault already"},
		Refusal{"alias_onto_itself", [](DramFaultSet &F) { F.add_alias({0x10, 0x20}, 0x20); }, "aliased word 0x20 is named twice, or is its own target"},
		Refusal{"coupling_with_itself", [](DramFaultSet &F) { F.add_coupling(0x10, 0x10, 1); }, "coupling: the victim 0x10 is the aggressor itself"},
		Refusal{"bit_its_own_victim",
			[](DramFaultSet &F) { F.add_bit_coupling(CouplingKind::Idempotent, 0x10, 4, true, 0x10, 0x30, true); },
			"coupling: bit 4 of 0x10 would be its own victim"},
		Refusal{"neighbourhood_at_an_edge", [](DramFaultSet &F) { F.add_neighbourhood(0x12000, 0, 0); },
			"neighbourhood victim 0x12000 lies at an edge of the array: it needs a word 0x2000 below and above, and 8 below and "
			"above in its row"},
		Refusal{"multi_cell_twice", [](DramFaultSet &F) { F.add_multi_cell(0x10, {0x20, 0x20}, Wired::Or); },
			"further cell 0x20 is named twice, or is the address's own"},
		Refusal{"address_line_both_ways",
			[](DramFaultSet &F) {
				F.add_address_stuck(9, true);
				F.add_address_stuck(9, false);
			},
			"address line 9 is stuck at 1 already"},
		Refusal{"address_line_1", [](DramFaultSet &F) { F.add_address_short(1, 5, Wired::And); },
			"shorted address lines 1 and 5: two different lines from 2 to 63"},
		Refusal{"data_line_32", [](DramFaultSet &F) { F.add_data_short(3, 32, Wired::And); },
			"shorted data lines 3 and 32: two different lines from 0 to 31"},
		Refusal{"strobe_both_ways",
			[](DramFaultSet &F) {
				F.add_strobe(2, false);
				F.add_strobe(2, true);
			},
			"byte lane 2's write strobe is dead already"},
		Refusal{"no_bits", [](DramFaultSet &F) { F.add_retention(0x10, 0, false, 5); }, "retention fault: no bits given"},
		Refusal{"probability_0", [](DramFaultSet &F) { F.add_intermittent(0x10, 1, false, 0, 5); },
			"intermittent fault: the probability must be more than 0 and at most 1"}),
	[](const auto &Info) { return std::string(Info.param.name); });

} // namespace
