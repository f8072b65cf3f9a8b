// The CPU emulation library as the image engine uses it: for every system register and
// maintenance operation the engine answers, the instruction is handed to the engine once and
// the core goes on with the next one (the library moves on past some of them itself and not
// past others; the wrapper knows which). A library that behaves otherwise fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <stdexcept>
#include <vector>

#include "engines/image/emulator.h"
#include "engines/image/system_registers.h"

namespace {

constexpr u64 kCode = 0x10000;
constexpr u32 kBranchSelf = 0x14000000; // b .

u32 mrs(const vb::SysRegDef &R)
{
	return 0xD5300000U | (static_cast<u32>(R.op0 - 2) << 19) | (static_cast<u32>(R.op1) << 16) | (static_cast<u32>(R.crn) << 12) |
	       (static_cast<u32>(R.crm) << 8) | (static_cast<u32>(R.op2) << 5) | 1U; // x1
}
u32 msr(const vb::SysRegDef &R) { return mrs(R) & ~(1U << 21); }
u32 sys(const vb::SysOpDef &C)
{
	return 0xD5080000U | (static_cast<u32>(C.op1) << 16) | (static_cast<u32>(C.crn) << 12) | (static_cast<u32>(C.crm) << 8) |
	       (static_cast<u32>(C.op2) << 5) | 1U;
}

constexpr u32 kBranchNext = 0x14000001;   // b .+4: the block ends, the next one begins
constexpr u32 kMovX9X19 = 0xAA1303E9;     // mov x9, x19
constexpr u32 kLdrX19 = 0xF9400BF3;       // ldr x19, [sp, #16]
constexpr u32 kAddX5 = 0x910004A5;        // add x5, x5, #1

// Runs Insn, then in the same block a copy of x19 (7) into x9, a load of x19 (0) and an
// increment of x5, then a branch to itself in a block of its own. A library that ran the
// instructions after Insn twice would copy the loaded 0. Returns how often the handler saw
// Insn, x9 and x5.
std::tuple<int, u64, u64> run_once(u32 Insn)
{
	std::vector<u8> Ram(0x1000);
	const u32 Program[] = {Insn, kMovX9X19, kLdrX19, kAddX5, kBranchNext, kBranchSelf};
	std::memcpy(Ram.data(), Program, sizeof Program);
	vb::Emulator Emu;
	Emu.map_ram(kCode, Ram.size(), Ram.data());
	Emu.set_x(19, 7);
	Emu.set_sp(kCode + 0x800);
	int Handled = 0;
	Emu.on_sysreg([&](const vb::SysInsn &I) -> std::optional<u64> {
		EXPECT_EQ(I.pc, kCode);
		++Handled;
		if (Handled > 3) {
			Emu.stop(); // the library came back to it: it never moved on
		}
		return u64{0x1234};
	});
	Emu.on_code(kCode + 20, kCode + 20, [&](u64) { Emu.stop(); });
	Emu.run(kCode);
	return {Handled, Emu.x(9), Emu.x(5)};
}

TEST(Emulator, EverySystemInstructionOfTheEngineRunsOnceAndMovesOn)
{
	for (const vb::SysRegDef &R : vb::system_registers()) {
		if (R.home == vb::RegHome::Library) {
			continue; // the library runs them itself
		}
		if (R.readable) {
			EXPECT_EQ(run_once(mrs(R)), std::make_tuple(1, u64{7}, u64{1})) << "MRS " << R.name;
		}
		if (R.writable) {
			EXPECT_EQ(run_once(msr(R)), std::make_tuple(1, u64{7}, u64{1})) << "MSR " << R.name;
		}
	}
	for (const vb::SysOpDef &C : vb::system_operations()) {
		if (C.home != vb::OpHome::Unmodelled) {
			EXPECT_EQ(run_once(sys(C)), std::make_tuple(1, u64{7}, u64{1})) << C.name;
		}
	}
	EXPECT_EQ(run_once(0xD53FFFE1), std::make_tuple(1, u64{7}, u64{1})) << "an encoding no model has";
}

TEST(Emulator, AnMrsPutsTheHandlersValueInItsRegister)
{
	std::vector<u8> Ram(0x1000);
	const u32 Program[] = {0xD53E1001 /* mrs x1, sctlr_el3 */, 0xD53B4222 /* mrs x2, daif */, kBranchSelf};
	std::memcpy(Ram.data(), Program, sizeof Program);
	vb::Emulator Emu;
	Emu.map_ram(kCode, Ram.size(), Ram.data());
	Emu.on_sysreg([](const vb::SysInsn &I) -> std::optional<u64> { return u64{0xAB00} + I.op1; });
	Emu.on_code(kCode + 8, kCode + 8, [&](u64) { Emu.stop(); });
	Emu.run(kCode);
	EXPECT_EQ(Emu.x(1), 0xAB06U) << "an EL3 register, which the library cannot reach itself";
	EXPECT_EQ(Emu.x(2), 0xAB03U) << "one the library can";
}

TEST(Emulator, AnExceptionInACallbackComesOutOfRunAndStopsTheCore)
{
	std::vector<u8> Ram(0x1000);
	const u32 Program[] = {kAddX5, kAddX5, kAddX5, kBranchSelf};
	std::memcpy(Ram.data(), Program, sizeof Program);
	vb::Emulator Emu;
	Emu.map_ram(kCode, Ram.size(), Ram.data());
	Emu.on_code(kCode + 4, kCode + 4, [](u64) { throw std::runtime_error("stop here"); });
	EXPECT_THROW(Emu.run(kCode), std::runtime_error);
	EXPECT_EQ(Emu.x(5), 1U) << "nothing after the callback ran";
}

// Data blocks take their stores through the wrapper: every width lands in the block's host
// bytes, a pair lands whole, an unaligned store over the boundary of two blocks (whose host
// bytes lie apart) is split between them, and loads read back what the stores wrote.
TEST(Emulator, StoresToDataLandInTheHostBytesOfTheirBlocks)
{
	constexpr u64 kData = 0x20000;
	constexpr u64 kPage = 0x1000;
	std::vector<u8> Ram(0x1000), Low(kPage), High(kPage);
	const u32 Program[] = {
		0x39000001, // strb w1, [x0]
		0x79000401, // strh w1, [x0, #2]
		0xB9000401, // str w1, [x0, #4]
		0xF9000401, // str x1, [x0, #8]
		0xA9010801, // stp x1, x2, [x0, #16]
		0xF9000061, // str x1, [x3]: four bytes in each block
		0xF9400064, // ldr x4, [x3]
		0xF9400405, // ldr x5, [x0, #8]
		kBranchSelf,
	};
	std::memcpy(Ram.data(), Program, sizeof Program);
	vb::Emulator Emu;
	Emu.map_ram(kCode, Ram.size(), Ram.data());
	Emu.map_data(kData, kPage, Low.data());
	Emu.map_data(kData + kPage, kPage, High.data());
	constexpr u64 kValue = 0x8877665544332211ULL;
	constexpr u64 kPair = 0x0123456789ABCDEFULL;
	Emu.set_x(0, kData);
	Emu.set_x(1, kValue);
	Emu.set_x(2, kPair);
	Emu.set_x(3, kData + kPage - 4);
	Emu.on_code(kCode + 32, kCode + 32, [&](u64) { Emu.stop(); });
	Emu.run(kCode);

	const auto At = [](const std::vector<u8> &Bytes, size_t Off, size_t Len) {
		u64 V = 0;
		std::memcpy(&V, Bytes.data() + Off, Len);
		return V;
	};
	EXPECT_EQ(At(Low, 0, 1), 0x11U);
	EXPECT_EQ(At(Low, 2, 2), 0x2211U);
	EXPECT_EQ(At(Low, 4, 4), 0x44332211U);
	EXPECT_EQ(At(Low, 8, 8), kValue);
	EXPECT_EQ(At(Low, 16, 8), kValue);
	EXPECT_EQ(At(Low, 24, 8), kPair);
	EXPECT_EQ(At(Low, kPage - 4, 4), 0x44332211U) << "the low half, at the end of the first block";
	EXPECT_EQ(At(High, 0, 4), 0x88776655U) << "the high half, at the start of the second";
	EXPECT_EQ(Emu.x(4), kValue);
	EXPECT_EQ(Emu.x(5), kValue);

	u32 Word = 0xCAFEF00D;
	ASSERT_TRUE(Emu.write_memory(kData + kPage + 8, &Word, sizeof Word));
	EXPECT_EQ(At(High, 8, 4), 0xCAFEF00DU) << "written from outside, into the host bytes";
}

} // namespace
