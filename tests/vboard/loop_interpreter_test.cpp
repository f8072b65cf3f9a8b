// The engine's interpreter for the image's memory loops against the CPU emulation library:
// every instruction form it runs, on operands at the edges of their widths and signs, must
// leave the registers, the flags, the accesses and the next instruction as the library does.
// Which loops it takes over, and that it hands back to the library at anything else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/image/emulator.h"
#include "engines/image/loop_interpreter.h"

namespace {

using vb::Emulator;

constexpr u64 kCode = 0x10000;
constexpr u64 kMem = 0x40000;
constexpr u64 kMemSize = 0x10000;
constexpr u32 kBranchSelf = 0x14000000; // b .

struct Access {
	u64 addr;
	bool write;
	u64 value;
	bool operator==(const Access &) const = default;
};

// What one instruction did: x0, x1 and x3 afterwards, the flags, the next PC, the accesses.
struct Outcome {
	u64 x0, x1, x3, nzcv, next;
	std::vector<Access> accesses;
	bool operator==(const Outcome &) const = default;
};

std::string text(const Outcome &O)
{
	return "x0 " + std::to_string(O.x0) + " x1 " + std::to_string(O.x1) + " x3 " + std::to_string(O.x3) + " nzcv " +
	       std::to_string(O.nzcv >> 28) + " next " + std::to_string(O.next - kCode) + " accesses " + std::to_string(O.accesses.size());
}

u32 loaded(u64 Addr) { return static_cast<u32>(Addr * 2654435761U); }

struct Operands {
	u64 x1, x2, x3, nzcv;
};

void set(Emulator &Emu, const Operands &In)
{
	Emu.set_x(0, 0x5A5A5A5A5A5A5A5AULL);
	Emu.set_x(1, In.x1);
	Emu.set_x(2, In.x2);
	Emu.set_x(3, In.x3);
	Emu.set_nzcv(In.nzcv);
}

Outcome result(Emulator &Emu, u64 Next, std::vector<Access> Accesses)
{
	return Outcome{Emu.x(0), Emu.x(1), Emu.x(3), Emu.nzcv(), Next, std::move(Accesses)};
}

// The library, a few instructions at a time: the program, then branches to themselves up to
// two places past its end, where the run stops.
class Library {
public:
	Library() : code_(0x1000)
	{
		emu_.map_ram(kCode, code_.size(), code_.data());
		emu_.map_mmio(
			kMem, kMemSize,
			[](void *Self, u64 Addr, unsigned Size) -> u64 {
				auto &L = *static_cast<Library *>(Self);
				EXPECT_EQ(Size, 4U);
				L.accesses_.push_back(Access{Addr, false, loaded(Addr)});
				return loaded(Addr);
			},
			[](void *Self, u64 Addr, unsigned Size, u64 Value) {
				auto &L = *static_cast<Library *>(Self);
				EXPECT_EQ(Size, 4U);
				L.accesses_.push_back(Access{Addr, true, Value});
			},
			this);
		for (u64 At = kCode + 4; At <= kCode + 4 * (kLongest + 2); At += 4) {
			emu_.on_code(At, At, [this, At](u64) {
				if (At >= kCode + 4 * length_) {
					next_ = At;
					emu_.stop();
				}
			});
		}
	}

	Outcome run(u32 Insn, const Operands &In) { return run(std::vector<u32>{Insn}, In); }

	Outcome run(std::vector<u32> Program, const Operands &In)
	{
		length_ = Program.size();
		Program.insert(Program.end(), {kBranchSelf, kBranchSelf});
		std::memcpy(code_.data(), Program.data(), 4 * Program.size());
		emu_.retranslate(kCode, kCode + 4 * Program.size() - 1);
		set(emu_, In);
		accesses_.clear();
		emu_.run(kCode);
		return result(emu_, next_, accesses_);
	}

	static constexpr size_t kLongest = 4; // instructions of a program

private:
	std::vector<u8> code_;
	Emulator emu_;
	std::vector<Access> accesses_;
	u64 next_ = 0;
	size_t length_ = 1;
};

// The interpreter on the same registers; every access inside the window is served.
class Interpreter : public vb::LoopMemory {
public:
	Outcome run(u32 Insn, const Operands &In)
	{
		set(emu_, In);
		accesses_.clear();
		return run(std::vector<u32>{Insn}, In);
	}

	// The program as one loop's instructions: each runs once, on to the end or out by a branch.
	Outcome run(const std::vector<u32> &Program, const Operands &In)
	{
		set(emu_, In);
		accesses_.clear();
		const vb::MemoryLoop Loop =
			vb::decode_loop(kCode, kCode + 4 * (Program.size() - 1), [&](u64 Pc) { return Program.at((Pc - kCode) / 4); });
		const auto Exit = vb::run_loop(Loop, emu_, *this);
		EXPECT_TRUE(Exit.has_value());
		EXPECT_EQ(Exit ? Exit->instructions : 0, Program.size());
		return result(emu_, Exit ? Exit->next : 0, accesses_);
	}

	bool load32(u64 Addr, u32 &Value) override
	{
		if (Addr - kMem >= kMemSize) {
			return false;
		}
		Value = loaded(Addr);
		accesses_.push_back(Access{Addr, false, Value});
		return true;
	}
	bool store32(u64 Addr, u32 Value) override
	{
		if (Addr - kMem >= kMemSize) {
			return false;
		}
		accesses_.push_back(Access{Addr, true, Value});
		return true;
	}

private:
	Emulator emu_;
	std::vector<Access> accesses_;
};

constexpr u32 kArithmetic[] = {
	0xAB020020, // adds x0, x1, x2
	0xEB020020, // subs x0, x1, x2
	0x2B020020, // adds w0, w1, w2
	0x6B020020, // subs w0, w1, w2
	0x8B020C20, // add x0, x1, x2, lsl #3
	0x4B027C20, // sub w0, w1, w2, lsl #31
	0x8B0203E0, // add x0, xzr, x2
	0xEB02003F, // cmp x1, x2
	0x6B02003F, // cmp w1, w2
	0x3100043F, // cmn w1, #1
	0x91001020, // add x0, x1, #4
	0x51001020, // sub w0, w1, #4
	0xB13FFC20, // adds x0, x1, #4095
	0x71400420, // subs w0, w1, #1, lsl #12
	0xAA020020, // orr x0, x1, x2
	0x2A021C20, // orr w0, w1, w2, lsl #7
	0xAA0203E0, // mov x0, x2
	0xB2607C20, // orr x0, x1, #0xffffffff00000000
	0x3200CC20, // orr w0, w1, #0xf0f0f0f
	0xB200F020, // orr x0, x1, #0x5555555555555555
	0xB27F3420, // orr x0, x1, #0x7ffe
	0xFA421024, // ccmp x1, x2, #4, ne
	0x7A420029, // ccmp w1, w2, #9, eq
	0xBA422022, // ccmn x1, x2, #2, hs
	0xFA453826, // ccmp x1, #5, #6, lo
	0x3A5FC820, // ccmn w1, #31, #0, gt
};

constexpr u64 kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~0ULL,
			  0x123456789ABCDEF0};

// The flags before each instruction: kept by one that sets none, and deciding whether a
// conditional comparison compares.
constexpr u64 kFlagsBefore[] = {0x00000000, 0x40000000, 0xA0000000};

TEST(LoopInterpreter, ArithmeticLogicAndComparisonsAgreeWithTheLibrary)
{
	Library Lib;
	Interpreter Own;
	for (const u32 Insn : kArithmetic) {
		for (const u64 A : kEdges) {
			for (const u64 B : kEdges) {
				for (const u64 Flags : kFlagsBefore) {
					const Operands In{A, B, 0, Flags};
					const Outcome Want = Lib.run(Insn, In);
					const Outcome Got = Own.run(Insn, In);
					ASSERT_EQ(Got, Want) << std::hex << "insn 0x" << Insn << " x1 0x" << A << " x2 0x" << B << " nzcv 0x"
							     << Flags << ": " << text(Got) << ", the library " << text(Want);
				}
			}
		}
	}
}

TEST(LoopInterpreter, EveryConditionBranchesAsTheLibraryDoes)
{
	Library Lib;
	Interpreter Own;
	for (u32 Cond = 0; Cond < 16; ++Cond) {
		const u32 Insn = 0x54000040U | Cond; // b.<cond> .+8
		for (u64 Flags = 0; Flags < 16; ++Flags) {
			const Operands In{0, 0, 0, Flags << 28};
			EXPECT_EQ(Own.run(Insn, In).next, Lib.run(Insn, In).next) << "cond " << Cond << " nzcv " << Flags;
		}
	}
}

// A comparison and the condition read after it: a B.cond run in one step with it, or a
// conditional comparison and a B.cond on the flags it left unworked (their NZCV made only at
// the end), for every condition, on operands at the edges.
TEST(LoopInterpreter, ConditionsAfterAComparisonAgreeWithTheLibrary)
{
	Library Lib;
	Interpreter Own;
	constexpr u32 kCompares[] = {
		0xEB02003F, // cmp x1, x2
		0x6B02003F, // cmp w1, w2
		0xF100043F, // cmp x1, #1
		0xAB02003F, // cmn x1, x2
	};
	constexpr u32 kBeqOver = 0x54000040; // b.eq .+8
	for (const u32 Compare : kCompares) {
		for (u32 Cond = 0; Cond < 16; ++Cond) {
			const std::vector<u32> Programs[] = {
				{Compare, 0x54000040U | Cond},                       // b.<cond> .+8
				{Compare, 0xFA430024U | (Cond << 12), kBeqOver},     // ccmp x1, x3, #4, <cond>
				{Compare, 0x7A43D029U | (Cond << 12), kBeqOver},     // ccmp w1, w3, #9, <cond>
			};
			for (const std::vector<u32> &Program : Programs) {
				for (const u64 A : kEdges) {
					for (const u64 B : std::initializer_list<u64>{0, 1, 0x80000000, ~0ULL, 0x7FFFFFFFFFFFFFFF, A}) {
						const Operands In{A, B, A ^ 0x8000000080000000ULL, 0x60000000};
						const Outcome Want = Lib.run(Program, In);
						const Outcome Got = Own.run(Program, In);
						ASSERT_EQ(Got, Want) << std::hex << "insn 0x" << Program[1] << " after 0x" << Compare << " x1 0x" << A
								     << " x2 0x" << B << ": " << text(Got) << ", the library " << text(Want);
					}
				}
			}
		}
	}
}

TEST(LoopInterpreter, LoadsAndStoresMakeTheLibrarysAccesses)
{
	constexpr u32 kMemory[] = {
		0xB9400823, // ldr w3, [x1, #8]
		0xB93FFC23, // str w3, [x1, #16380]
		0xB85FC423, // ldr w3, [x1], #-4
		0xB8004423, // str w3, [x1], #4
		0xB800443F, // str wzr, [x1], #4
		0xB940043F, // ldr wzr, [x1, #4]
		0xB8626823, // ldr w3, [x1, x2]
		0xB8227823, // str w3, [x1, x2, lsl #2]
		0xB8627823, // ldr w3, [x1, x2, lsl #2]
		0xB8226823, // str w3, [x1, x2]
	};
	Library Lib;
	Interpreter Own;
	for (const u32 Insn : kMemory) {
		const Operands In{kMem + 0x100, 8, 0xFFFFFFFF87654321ULL, 0x60000000};
		EXPECT_EQ(Own.run(Insn, In), Lib.run(Insn, In)) << std::hex << "insn 0x" << Insn;
	}
}

// The sweeps of the image's memory tests are taken over; a loop whose way round holds an
// instruction of another form, or that branches back on another condition, is not. The interpreter gives
// the loop back at an instruction it does not run, and runs nothing when the first access is
// not its own.
TEST(LoopInterpreter, TakesOverTheSweepsAndGivesBackWhatItDoesNotRun)
{
	const auto Loop = [](std::vector<u32> Code) {
		return vb::memory_loop(kCode + 4 * (Code.size() - 1), [Code](u64 Pc) { return Code.at((Pc - kCode) / 4); });
	};
	constexpr u32 kStrPost = 0xB8004423;  // str w3, [x1], #4
	constexpr u32 kCmpX1X2 = 0xEB02003F;  // cmp x1, x2
	constexpr u32 kCmpX1Imm = 0xF100403F; // cmp x1, #16
	constexpr u32 kBhiBack2 = 0x54FFFFC8; // b.hi .-8
	constexpr u32 kBloBack2 = 0x54FFFFC3; // b.lo .-8
	constexpr u32 kBloBack4 = 0x54FFFF83; // b.lo .-16
	constexpr u32 kBloBack6 = 0x54FFFF43; // b.lo .-24
	constexpr u32 kLdrW4X1 = 0xB9400024;  // ldr w4, [x1]
	constexpr u32 kCmpW4W3 = 0x6B03009F;  // cmp w4, w3
	constexpr u32 kBeqSkip = 0x54000040;  // b.eq .+8
	constexpr u32 kBl = 0x94000000;       // bl . (an error path's report)
	constexpr u32 kAddX1 = 0x91001021;    // add x1, x1, #4
	constexpr u32 kEorX8 = 0xCA030088;    // eor x8, x4, x3

	EXPECT_TRUE(Loop({kStrPost, kCmpX1X2, kBloBack2}).has_value()) << "a sweep that writes";
	EXPECT_TRUE(Loop({kStrPost, kCmpX1Imm, kBloBack2}).has_value()) << "a sweep of a counted block";
	EXPECT_TRUE(Loop({kLdrW4X1, kCmpW4W3, kBeqSkip, kBl, kAddX1, kCmpX1X2, kBloBack6}).has_value())
		<< "a sweep that checks, its error path skipped";
	EXPECT_FALSE(Loop({kStrPost, kCmpX1X2, kBhiBack2}).has_value()) << "another condition";
	EXPECT_FALSE(Loop({kLdrW4X1, kEorX8, kAddX1, kCmpX1X2, kBloBack4}).has_value()) << "another form on the way";
	EXPECT_FALSE(Loop({kAddX1, kCmpX1X2, kBloBack2}).has_value()) << "no access first";
	EXPECT_FALSE(Loop({kLdrW4X1, 0x54000000 /* b.eq . */, kAddX1, kCmpX1X2, kBloBack4}).has_value())
		<< "a branch to itself on the way, where the engine parks the core";

	// Checking sweep over four words, the third of which differs: the interpreter stops at
	// the error path's first instruction with the word in w4, as the library would get there.
	struct Words : vb::LoopMemory {
		std::vector<u64> seen;
		bool load32(u64 Addr, u32 &Value) override
		{
			if (Addr - kMem >= 16) {
				return false;
			}
			seen.push_back(Addr);
			Value = Addr == kMem + 8 ? 0xDEAD : 7;
			return true;
		}
		bool store32(u64, u32) override { return false; }
	} Memory;
	const std::vector<u32> Check = {kLdrW4X1, kCmpW4W3, kBeqSkip, kBl, kAddX1, kCmpX1X2, kBloBack6};
	const auto Checking = Loop(Check);
	ASSERT_TRUE(Checking.has_value());
	Emulator Emu;
	Emu.set_x(1, kMem);
	Emu.set_x(2, kMem + 16);
	Emu.set_x(3, 7);
	const auto Exit = vb::run_loop(*Checking, Emu, Memory);
	ASSERT_TRUE(Exit.has_value());
	EXPECT_EQ(Exit->next, kCode + 12) << "at the error path";
	EXPECT_EQ(Exit->instructions, 2U * 6 + 3) << "two rounds, then the load, the comparison and the branch to the error path";
	EXPECT_EQ(Emu.x(1), kMem + 8);
	EXPECT_EQ(Emu.x(4), 0xDEADU);
	EXPECT_EQ(Memory.seen, (std::vector<u64>{kMem, kMem + 4, kMem + 8}));

	Emu.set_x(1, kMem + 16); // outside what the memory serves
	EXPECT_FALSE(vb::run_loop(*Checking, Emu, Memory).has_value()) << "nothing ran: the library makes the access";
}

// A sweep runs its rounds as one: the registers, the flags, the accesses and where it goes on
// are those of the same loop run an instruction at a time, whether it reaches its bound, an
// access is given back on the way (the flags then those of the last comparison) or, checking,
// a word fails its check (the flags then the check's, at the error path).
TEST(LoopInterpreter, ASweepRunAsOneEndsAsItsInstructionsWould)
{
	constexpr u64 kOdd = kMem + 8; // the one word that does not read as w0
	struct Window : vb::LoopMemory {
		std::vector<Access> seen;
		static bool serves(u64 Addr) { return Addr < 16 || Addr - kMem < 16; }
		bool load32(u64 Addr, u32 &Value) override
		{
			if (!serves(Addr)) {
				return false;
			}
			Value = Addr == kOdd ? loaded(Addr) : 0x5A5A5A5AU;
			seen.push_back(Access{Addr, false, Value});
			return true;
		}
		bool store32(u64 Addr, u32 Value) override
		{
			if (!serves(Addr)) {
				return false;
			}
			seen.push_back(Access{Addr, true, Value});
			return true;
		}
	};
	const std::vector<u32> Stores = {0xB8004423 /* str w3, [x1], #4 */, 0xEB02003F /* cmp x1, x2 */, 0x54FFFFC3 /* b.lo .-8 */};
	const std::vector<u32> Loads = {0xB85FC423 /* ldr w3, [x1], #-4 */, 0xEB02003F, 0x54FFFFC3};
	const std::vector<u32> Counted = {0xB8004423, 0xF100303F /* cmp x1, #12 */, 0x54FFFFC3};
	const std::vector<u32> Checks = {0xB9400023 /* ldr w3, [x1] */, 0x6B00007F /* cmp w3, w0 */, 0x54000040 /* b.eq .+8 */,
					 0x94000000 /* bl . */, 0x91001021 /* add x1, x1, #4 */, 0xEB02003F, 0x54FFFF43 /* b.lo .-24 */};
	const std::vector<u32> ChecksNe = {0xB9400023, 0x6B00007F, 0x54000040, 0x94000000, 0x91001021, 0xF100403F /* cmp x1, #16 */,
					   0x54FFFF41 /* b.ne .-24 */};
	struct Case {
		const char *what;
		std::vector<u32> code;
		u64 x1, x2;
	};
	const Case Cases[] = {
		{"to its bound", Stores, kMem, kMem + 12},
		{"given back on the way", Stores, kMem, kMem + 64},
		{"downwards, given back below the window", Loads, kMem + 12, kMem + 64},
		{"counted against an immediate", Counted, 0, 0},
		{"checking, to its bound", Checks, 0, 16},
		{"checking, given back on the way", Checks, 0, 64},
		{"checking, a word fails", Checks, kMem, kMem + 16},
		{"checking, counted until equal", ChecksNe, 0, 0},
	};
	for (const Case &C : Cases) {
		vb::MemoryLoop Loop =
			vb::decode_loop(kCode, kCode + 4 * (C.code.size() - 1), [&](u64 Pc) { return C.code.at((Pc - kCode) / 4); });
		ASSERT_TRUE(Loop.sweep) << C.what;
		u64 Counted[2] = {};
		const auto run = [&](bool AsOne) {
			Loop.sweep = AsOne;
			Emulator Emu;
			set(Emu, Operands{C.x1, C.x2, 0xABCD, 0x90000000});
			Window Memory;
			const auto Exit = vb::run_loop(Loop, Emu, Memory);
			Counted[AsOne] = Exit ? Exit->instructions : 0;
			return result(Emu, Exit ? Exit->next : 0, Memory.seen);
		};
		const Outcome AsOne = run(true);
		const Outcome Stepped = run(false);
		EXPECT_GE(AsOne.accesses.size(), 3U) << C.what;
		EXPECT_EQ(AsOne, Stepped) << C.what << ": " << text(AsOne) << ", stepped " << text(Stepped);
		EXPECT_EQ(Counted[1], Counted[0]) << C.what << ": the instructions run";
	}
}

} // namespace
