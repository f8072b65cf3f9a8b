// The DRAM test's accesses, in order: every one a single 32-bit access (the quick check's
// primitives aside) through the register bus, each sweep ascending over 0xF0000 to
// 0x7FFFFC, TEST2's walk with its repeats, TEST3's block pairs, and the caches switched
// around the passes. A recording bus with plain memory stands behind the seams and keeps a
// summary of each phase (the accesses between two console outputs).
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/board.h"
#include "dram.h"
#include "seams.h"
#include "support/console_seams.h"

namespace {

struct Access {
	u64 addr;
	u64 value;
	bool write;
	bool operator==(const Access &) const = default;
};

std::ostream &operator<<(std::ostream &Os, const Access &A)
{
	return Os << (A.write ? "write 0x" : "read 0x") << std::hex << A.addr << " = 0x" << A.value << std::dec;
}

struct Phase {
	std::string after; // the console's last characters when the phase began
	u64 reads = 0;
	u64 writes = 0;
	u64 first = 0;
	u64 last = 0;
	bool ascending = true;    // each access 4 bytes above the one before
	bool inverse = true;      // each write wrote the inverse of its address
	bool word_only = true;    // only 32-bit accesses
	std::set<u64> written;    // the values written (the first few)
	std::vector<Access> head; // the first accesses
	std::vector<Access> tail; // the last accesses, oldest first
	std::vector<std::pair<CacheOp, u64>> maintenance;
	std::vector<u64> control; // values written to SCTLR_EL3
	u64 count() const { return reads + writes; }
};

class Recorder : public vb::Seams {
public:
	static constexpr size_t kHead = 600;
	static constexpr size_t kTail = 64;
	static constexpr u64 kLowEnd = 0x1800000;   // plain memory from 0x0
	static constexpr u64 kHigh = 0x800000000;   // and 4 KiB at the second region
	std::vector<Phase> phases;
	std::string console;
	u64 highest_low = 0; // the highest address below kLowEnd touched
	u64 stray = 0;       // accesses outside the memory above

	Recorder() : scope_(*this) {}

	u64 bus_read(UINTPTR Addr, unsigned Width) override
	{
		if (Addr == 0xFF000018) {
			return 0;
		}
		u64 Value = 0;
		if (u8 *At = memory(Addr, Width)) {
			std::memcpy(&Value, At, Width);
		}
		note(Addr, Width, Value, false);
		return Value;
	}
	void bus_write(UINTPTR Addr, unsigned Width, u64 Value) override
	{
		if (Addr == 0xFF000000) {
			console.push_back(static_cast<char>(Value));
			close();
			return;
		}
		if (u8 *At = memory(Addr, Width)) {
			std::memcpy(At, &Value, Width);
		}
		note(Addr, Width, Value, true);
	}
	u64 counter_read() override { return 0; }
	u64 sysreg_read(SysReg Reg) override
	{
		switch (Reg) {
		case SysReg::SCTLR_EL3: return sctlr_;
		case SysReg::CCSIDR_EL1: return csselr_ == 0 ? vb::Core::kCcsidrL1Data : vb::Core::kCcsidrL2;
		default: return 0;
		}
	}
	void sysreg_write(SysReg Reg, u64 Value) override
	{
		if (Reg == SysReg::SCTLR_EL3) {
			sctlr_ = Value;
			phase().control.push_back(Value);
		} else if (Reg == SysReg::CSSELR_EL1) {
			csselr_ = Value;
		}
	}
	void cache_op(CacheOp Op, u64 Operand) override { phase().maintenance.emplace_back(Op, Operand); }
	void barrier(Barrier) override {}
	[[noreturn]] void loop_forever(const char8 *, const char8 *, s32) override { throw std::runtime_error("parked"); }

	// The phases that began after a console text ending with Marker.
	std::vector<const Phase *> after(const std::string &Marker) const
	{
		std::vector<const Phase *> Found;
		for (const Phase &P : phases) {
			if (P.after.ends_with(Marker)) {
				Found.push_back(&P);
			}
		}
		return Found;
	}

private:
	u8 *memory(u64 Addr, unsigned Width)
	{
		if (Addr + Width <= kLowEnd) {
			highest_low = std::max(highest_low, Addr);
			return low_.data() + Addr;
		}
		if (Addr >= kHigh && Addr + Width <= kHigh + high_.size()) {
			return high_.data() + (Addr - kHigh);
		}
		++stray;
		return nullptr;
	}
	Phase &phase()
	{
		if (!open_) {
			last_written_ = ~0ULL;
			phases.emplace_back();
			phases.back().after = console.substr(console.size() > 96 ? console.size() - 96 : 0);
			open_ = true;
		}
		return phases.back();
	}
	void note(u64 Addr, unsigned Width, u64 Value, bool Write)
	{
		Phase &P = phase();
		if (P.count() == 0) {
			P.first = Addr;
		} else if (Addr != P.last + 4) {
			P.ascending = false;
		}
		P.last = Addr;
		(Write ? P.writes : P.reads) += 1;
		P.word_only = P.word_only && Width == 4;
		if (Write) {
			P.inverse = P.inverse && Value == (~Addr & 0xFFFFFFFF);
			if (Value != last_written_ && P.written.size() < 4) {
				P.written.insert(Value);
			}
			last_written_ = Value;
		}
		const Access A{Addr, Value, Write};
		if (P.head.size() < kHead) {
			P.head.push_back(A);
		}
		ring_[ring_next_++ % kTail] = A;
	}
	// Closes the phase in progress: its tail from the ring.
	void close()
	{
		if (open_ && !phases.empty()) {
			Phase &P = phases.back();
			const u64 Kept = std::min<u64>(P.count(), kTail);
			for (u64 i = ring_next_ - Kept; i < ring_next_; ++i) {
				P.tail.push_back(ring_[i % kTail]);
			}
		}
		open_ = false;
	}

	vb::Timebase time_; // no window of a board reaches past this bus
	vb::SeamsScope scope_;
	std::vector<u8> low_ = std::vector<u8>(kLowEnd);
	std::vector<u8> high_ = std::vector<u8>(0x1000);
	u64 sctlr_ = 0x100D; // caches on, as start-up leaves them
	u64 csselr_ = 0;
	bool open_ = false;
	u64 last_written_ = ~0ULL;
	std::array<Access, kTail> ring_{};
	u64 ring_next_ = 0;
};

constexpr u64 kWords = 1851392;

void expect_sweep(const Phase *P, bool Write, u64 Base = 0)
{
	ASSERT_NE(P, nullptr);
	EXPECT_EQ(P->count(), kWords);
	EXPECT_EQ(Write ? P->writes : P->reads, kWords);
	EXPECT_EQ(P->first, Base + 0xF0000);
	EXPECT_EQ(P->last, Base + 0x7FFFFC);
	EXPECT_TRUE(P->ascending);
	EXPECT_TRUE(P->word_only);
}

// The walk addresses of the system's range, as listed for it.
const std::vector<u64> kWalk = {0xF0000, 0xF0004, 0xF0008, 0xF0010, 0xF0020,  0xF0040,  0xF0080,  0xF0100,
				0xF0200, 0xF0400, 0xF0800, 0xF1000, 0xF2000, 0xF4000,  0xF8000,  0xF0000,
				0xF0000, 0xF0000, 0xF0000, 0x1F0000, 0x2F0000, 0x4F0000};

std::vector<Access> walk_accesses(const std::vector<u64> &Walk, u64 Base)
{
	std::vector<Access> Seq;
	for (u64 W : Walk) {
		Seq.push_back({Base + W, 0xFFFFFFFF, true});
		for (u64 R : Walk) {
			Seq.push_back({Base + R, R == W ? 0xFFFFFFFFULL : 0ULL, false});
		}
		Seq.push_back({Base + W, 0, true});
	}
	return Seq;
}

// One TEST3 iteration: the block at First, then the 16 words from Partner.
std::vector<Access> block_pair(u64 First, u64 Partner)
{
	std::vector<Access> Seq;
	for (u64 Block : {First, Partner}) {
		for (u64 i = 0; i < 16; ++i) {
			Seq.push_back({Block + 4 * i, i % 2 == 0 ? 0xFFFFFFFFULL : 0ULL, true});
		}
		for (u64 i = 0; i < 16; ++i) {
			Seq.push_back({Block + 4 * i, i % 2 == 0 ? 0xFFFFFFFFULL : 0ULL, false});
		}
	}
	return Seq;
}

// One pass of the address and data test over the 8 MiB range from Base.
void expect_pass(const Recorder &R, size_t Pass, u64 Base)
{
	auto nth = [&](const std::string &Marker, size_t Index) -> const Phase * {
		const auto Found = R.after(Marker);
		return Index < Found.size() ? Found[Index] : nullptr;
	};
	const Phase *Zeros = nth("TEST0: Write all memory to 0x00000000 and check\r\n\t\tWriting...", Pass);
	ASSERT_NE(Zeros, nullptr);
	expect_sweep(Zeros, true, Base);
	EXPECT_EQ(Zeros->written, std::set<u64>{0});
	const Phase *Ones = nth("TEST1: Write all memory to 0xFFFFFFFF and check\r\n\t\tWriting...", Pass);
	ASSERT_NE(Ones, nullptr);
	expect_sweep(Ones, true, Base);
	EXPECT_EQ(Ones->written, std::set<u64>{0xFFFFFFFF});
	// "Reading..." follows TEST0, TEST1 and TEST4 in each pass.
	for (size_t Stage = 0; Stage < 3; ++Stage) {
		expect_sweep(nth("\r\n\t\tReading...", 3 * Pass + Stage), false, Base);
	}

	const Phase *Clear = nth("Clearing memory to zeros...", Pass);
	ASSERT_NE(Clear, nullptr);
	expect_sweep(Clear, true, Base);
	EXPECT_EQ(Clear->written, std::set<u64>{0});
	const Phase *Walk = nth("\r\n\t\tWriting and Reading...", 2 * Pass);
	ASSERT_NE(Walk, nullptr);
	EXPECT_EQ(Walk->count(), 22U * 24U);
	EXPECT_EQ(Walk->head, walk_accesses(kWalk, Base));

	const Phase *Init = nth("Initializing Memory to 0xA5A5A5A5...", Pass);
	ASSERT_NE(Init, nullptr);
	expect_sweep(Init, true, Base);
	EXPECT_EQ(Init->written, std::set<u64>{0xA5A5A5A5});
	const Phase *Noise = nth("\r\n\t\tWriting and Reading...", 2 * Pass + 1);
	ASSERT_NE(Noise, nullptr);
	EXPECT_EQ(Noise->count(), 50176U * 64U);
	EXPECT_TRUE(Noise->word_only);
	const auto First = block_pair(Base + 0xF0000, Base + 0x70FFBC);
	const auto Second = block_pair(Base + 0xF0040, Base + 0x70FF7C);
	EXPECT_EQ(std::vector<Access>(Noise->head.begin(), Noise->head.begin() + 64), First);
	EXPECT_EQ(std::vector<Access>(Noise->head.begin() + 64, Noise->head.begin() + 128), Second);
	EXPECT_EQ(std::vector<Access>(Noise->tail.begin(), Noise->tail.end()), block_pair(Base + 0x3FFFC0, Base + 0x3FFFFC));

	const Phase *Inverse = nth("TEST4: Testing for Inverse Data at Address\r\n\t\tWriting...", Pass);
	ASSERT_NE(Inverse, nullptr);
	expect_sweep(Inverse, true, Base);
	EXPECT_TRUE(Inverse->inverse);
}

TEST(DramOrder, WholeTestMakesSingleWordAccessesInTheGivenOrder)
{
	Recorder R;
	EXPECT_EQ(dram_test(), 0);
	EXPECT_EQ(R.stray, 0U);
	EXPECT_LT(R.highest_low, 0x800000U); // 0x800000 itself is never touched
	EXPECT_EQ(R.highest_low, 0x7FFFFCU);

	// Before the quick check, with the caches on as start-up leaves them: both switched off,
	// the data cache cleaned by set and way, before anything is printed.
	const auto switched_off = [](const Phase &P) {
		EXPECT_EQ(P.control, (std::vector<u64>{0x000D, 0x0009}));
		ASSERT_EQ(P.maintenance.size(), 1U + 512U + 16384U + 1U);
		EXPECT_EQ(P.maintenance.front().first, CacheOp::IC_IALLU);
		EXPECT_EQ(P.maintenance.back().first, CacheOp::TLBI_ALLE3);
	};
	ASSERT_EQ(R.phases.at(0).after, "");
	switched_off(R.phases[0]);
	EXPECT_EQ(R.phases[0].count(), 0U);

	// The quick check: eight rows of the three primitives over the first 4 KiB of a region,
	// with the caches off.
	for (size_t Row = 0; Row < 8; ++Row) {
		const u64 Base = Row < 4 ? 0x0 : 0x800000000;
		const size_t Elements[] = {1024, 2048, 4096};
		for (size_t Width = 0; Width < 3; ++Width) {
			const Phase &P = R.phases[1 + 3 * Row + Width];
			EXPECT_EQ(P.first, Base);
			EXPECT_EQ(P.writes, Elements[Width]);
			EXPECT_EQ(P.reads, Elements[Width]);
			EXPECT_TRUE(P.control.empty());
		}
	}

	// Pass A: both caches switched on again, each invalidated first; pass B: both off, the
	// data cache cleaned by set and way afterwards.
	const Phase *BeforeA = R.after("Testing address range 0x000F0000-0x007FFFFF.").at(0);
	EXPECT_EQ(BeforeA->control, (std::vector<u64>{0x1009, 0x100D}));
	ASSERT_EQ(BeforeA->maintenance.size(), 1U + 512U + 16384U);
	EXPECT_EQ(BeforeA->maintenance.front().first, CacheOp::IC_IALLU);
	EXPECT_EQ(BeforeA->maintenance.back().first, CacheOp::DC_ISW);
	switched_off(*R.after("Number of errors = 0\r\n").at(0));

	expect_pass(R, 0, 0);
	expect_pass(R, 1, 0);
}

// The same algorithm from another base of the same size: the pairs keep their offsets.
TEST(DramOrder, AnotherBaseShiftsEveryAddress)
{
	Recorder R;
	EXPECT_EQ(DdrxMemTest(0x1000000, 0x17FFFFF), 0U);
	EXPECT_EQ(R.stray, 0U);
	expect_pass(R, 0, 0x1000000);
}

// A range below twice the offset: the walk ends at the first address past the range
// (19 entries here) and TEST3 has no room for a single pair.
TEST(DramOrder, NarrowRangeRunsNoNoiseIterations)
{
	Recorder R;
	EXPECT_EQ(DdrxMemTest(0, 0x1DFFFF), 0U);
	const auto Walks = R.after("\r\n\t\tWriting and Reading...");
	ASSERT_EQ(Walks.size(), 1U); // TEST3's loop made no access
	std::vector<u64> Walk(kWalk.begin(), kWalk.begin() + 19);
	EXPECT_EQ(Walks[0]->head, walk_accesses(Walk, 0));
	EXPECT_EQ(R.after("Initializing Memory to 0xA5A5A5A5...").at(0)->last, 0x1DFFFCU);
}

// Below the offset nothing is touched; at the offset exactly, every stage runs over nothing.
TEST(DramGuard, RejectsARangeSmallerThanTheOffsetWithoutTouchingMemory)
{
	const std::string Guard = "\r\n\tMemory Offset can't be greater than the memory size";
	for (const auto &[Base, High] : std::vector<std::pair<u64, u64>>{{0, 0xEFFFE}, {0x100000, 0x1EFFFE}, {0x1000, 0xFFF}}) {
		qt::ConsoleSeams C;
		EXPECT_EQ(DdrxMemTest(Base, High), 1U);
		EXPECT_EQ(C.uart, Guard);
	}
	qt::ConsoleSeams C;
	EXPECT_EQ(DdrxMemTest(0, 0xEFFFF), 0U);
	EXPECT_EQ(C.uart.find("Memory Offset"), std::string::npos);
	size_t Successes = 0;
	for (size_t At = C.uart.find("SUCCESS"); At != std::string::npos; At = C.uart.find("SUCCESS", At + 1)) {
		++Successes;
	}
	EXPECT_EQ(Successes, 5U);
}

} // namespace
