#include "dram.h"

#include "common.h"
#include "hal_cache.h"
#include "hal_io.h"
#include "hal_printf.h"
#include "hal_testmem.h"

namespace {

struct MemoryRange {
	const char8 *name;
	const char8 *ip;
	u64 base;
	u32 size; // as printed
};

// The four controllers of each group share one base, so each group's first 4 KiB is
// checked four times. The sizes are only printed; the 32-bit field of the LOW1 rows holds
// the low 32 bits of 6,000,000,000.
constexpr u32 LOW0_SIZE = 0x77359400U;
constexpr u32 LOW1_SIZE = 0x65A0BC00U;
constexpr u32 NUM_RANGES = 8U;

constexpr u64 MEM_OFFSET = 0x000F0000U; // from the base to the first word tested
constexpr u32 COL_WIDTH = 10U;          // column address bits
constexpr u32 ROW_WIDTH = 15U;          // row address bits
constexpr u32 BANK_WIDTH = 2U;          // bank address bits
constexpr u32 BUS_WIDTH = 64U;          // data bus bits: the column field starts at bit 3
constexpr u16 START_BIT = 3U;
static_assert((1U << START_BIT) * 8U == BUS_WIDTH, "one bus word spans the bits below the column field");

constexpr u64 TEST_BASE = 0x0U;
constexpr u64 TEST_HIGH = 0x7FFFFFU;

constexpr u32 BURST_WORDS = 16U;
constexpr u64 BLOCK_BYTES = 64U;
constexpr u64 PARTNER_BACK = 0x3CU; // the partner block ends with the word at the inverted address
constexpr u64 ITERATION_BYTES = 128U;

// TEST3's last two bursts, words 0 to 15 from the block, 16 to 31 from its partner.
u32 DataBuffer[2U * BURST_WORDS];

// Prints one quick check's result line; true when the check failed.
bool QuickCheckLine(const char8 *Line, s32 Status)
{
	hal_printf(Line, (Status == 0) ? "PASSED!" : "FAILED!");
	return Status != 0;
}

// Prints the stage's status line and hands its error count on.
u32 StageDone(u32 Error)
{
	hal_printf("\r\n\tTest Complete Status = %s\r\n", (Error != 0U) ? "FAILURE" : "SUCCESS");
	return Error;
}

void SweepWrite(u64 StartAdr, u64 EndAdr, u32 Value)
{
	for (u64 Adr = StartAdr; Adr < EndAdr; Adr += 4U) {
		Hal_Out32(Adr, Value);
	}
}

// TEST0 and TEST1: the whole range written with Value, then read back.
u32 FillAndCheck(u64 StartAdr, u64 EndAdr, u32 Value, const char8 *Header, const char8 *ErrorLine)
{
	u32 Error = 0U;
	hal_printf(Header, Value);
	SweepWrite(StartAdr, EndAdr, Value);
	hal_printf("\r\n\t\tReading...");
	for (u64 Adr = StartAdr; Adr < EndAdr; Adr += 4U) {
		const u32 Data = Hal_In32(Adr);
		if (Data != Value) {
			++Error;
			hal_printf(ErrorLine, Error, Adr, Value, static_cast<u64>(Data));
		}
	}
	return Error;
}

// TEST2: one word at a time set among zeros, at StartAdr and at StartAdr with each single
// address bit from bit 2 up set, while every other such word must stay 0.
u32 StuckAddressBits(u64 StartAdr, u64 EndAdr)
{
	u32 Error = 0U;
	hal_printf("\r\n\tTEST2: Testing for stuck together bank/row/col bits\r\n\t\tClearing memory to zeros...");
	SweepWrite(StartAdr, EndAdr, 0U);
	hal_printf("\r\n\t\tWriting and Reading...");

	// Entries equal to StartAdr (its own bits) stay in the list as repeats.
	u64 Walk[64];
	u32 Count = 0U;
	if (StartAdr < EndAdr) {
		Walk[Count++] = StartAdr;
		for (u32 Bit = 2U; Bit < 64U; ++Bit) {
			const u64 Adr = StartAdr | (1ULL << Bit);
			if (Adr >= EndAdr) {
				break;
			}
			Walk[Count++] = Adr;
		}
	}
	for (u32 w = 0U; w < Count; ++w) {
		Hal_Out32(Walk[w], 0xFFFFFFFFU);
		for (u32 r = 0U; r < Count; ++r) {
			const u32 Data = Hal_In32(Walk[r]);
			if (Data != 0U && Walk[r] != Walk[w]) {
				++Error;
				hal_printf("\r\n\t\tTEST2 - ERROR #%d:, Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx",
					   Error, Walk[r], 0U, static_cast<u64>(Data));
			}
		}
		Hal_Out32(Walk[w], 0U);
	}
	return Error;
}

// Sixteen words from Adr: 0xFFFFFFFF at even positions, 0 at odd ones; then all sixteen
// read back into Into before any of them is checked.
u32 TestBlock(u64 Adr, u32 *Into, const char8 *OnesLine, const char8 *ZerosLine, u32 Error)
{
	for (u32 i = 0U; i < BURST_WORDS; i += 2U) {
		Hal_Out32(Adr + 4U * i, 0xFFFFFFFFU);
		Hal_Out32(Adr + 4U * i + 4U, 0U);
	}
	for (u32 i = 0U; i < BURST_WORDS; ++i) {
		Into[i] = Hal_In32(Adr + 4U * i);
	}
	for (u32 j = 0U; j < BURST_WORDS; j += 2U) {
		if (Into[j] != 0xFFFFFFFFU) {
			++Error;
			hal_printf(OnesLine, Error, Adr + 4U * j, 0xFFFFFFFFU, static_cast<u64>(Into[j]));
		}
		if (Into[j + 1U] != 0U) {
			++Error;
			hal_printf(ZerosLine, Error, Adr + 4U * j + 4U, 0U, static_cast<u64>(Into[j + 1U]));
		}
	}
	return Error;
}

// The bank, row and column fields of an address, and their inversion within their masks.
struct AddrFields {
	u64 BankAddr;
	u64 Row;
	u64 Col;
};

struct FieldMasks {
	u64 BankAddrMask;
	u64 RowAddrMask;
	u64 ColAddrMask;
	AddrFields Of(u64 Adr) const { return {Adr & BankAddrMask, Adr & RowAddrMask, Adr & ColAddrMask & ~3ULL}; }
	AddrFields Inverted(const AddrFields &F) const
	{
		return {BankAddrMask & ~F.BankAddr, RowAddrMask & ~F.Row, ColAddrMask & ~F.Col & ~3ULL};
	}
};

u64 Join(const AddrFields &F) { return F.BankAddr | F.Row | F.Col; }

// TEST3: each 64-byte block from StartAdr upward, paired with the block that ends at the
// address whose bank, row and column fields are inverted.
u32 AddressNoise(u64 BaseAddr, u64 StartAdr, u64 EndAdr, u64 MemSize, u64 Range)
{
	u32 Error = 0U;
	hal_printf("\r\n\tTEST3: Testing for maximum ba/row/col noise");
	hal_printf("\r\n\t\tThis test performs 16 word writes and 16 word reads");
	hal_printf("\r\n\t\tEach 64 bytes inverts the ba/row/col address\r\n\t\tInitializing Memory to 0xA5A5A5A5...");

	// Each field's mask is built as a 32-bit value, then cut to the size of the memory.
	const FieldMasks Masks = {
		static_cast<u64>(((1U << BANK_WIDTH) - 1U) << (START_BIT + COL_WIDTH + ROW_WIDTH)) & (MemSize - 1U),
		static_cast<u64>(((1U << ROW_WIDTH) - 1U) << (START_BIT + COL_WIDTH)) & (MemSize - 1U),
		static_cast<u64>(((1U << COL_WIDTH) - 1U) << START_BIT) & (MemSize - 1U),
	};

	SweepWrite(StartAdr, EndAdr, 0xA5A5A5A5U);
	u64 WriteAdr = StartAdr;
	hal_printf("\r\n\t\tWriting and Reading...");

	// A range below twice MEM_OFFSET leaves no room for the pairs: no iteration then.
	const u64 Iterations = (Range >= MEM_OFFSET) ? (Range - MEM_OFFSET) / ITERATION_BYTES : 0U;
	for (u32 i = 0U; i < Iterations; ++i) {
		const u64 MyAdr = WriteAdr;
		const AddrFields Fields = Masks.Of(MyAdr);
		Error = TestBlock(MyAdr, &DataBuffer[0],
				  "\r\n\t\tTEST3.1 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx",
				  "\r\n\t\tTEST3.2 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx",
				  Error);
		// The partner ends with the word at the inverted address.
		const u64 Partner = Join(Masks.Inverted(Fields)) + BaseAddr - PARTNER_BACK;
		Error = TestBlock(Partner, &DataBuffer[BURST_WORDS],
				  "\r\n\t\tTEST3.3 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx",
				  "\r\n\t\tTEST3.4 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx",
				  Error);
		// The next block follows this one, rebuilt from its fields: the address bits outside
		// them are dropped and the base added back.
		WriteAdr = Join(Fields) + BaseAddr + BLOCK_BYTES;
	}
	return Error;
}

// A word passes when it holds the inverse of its address's low 32 bits and the address lies
// in one of four 4 GiB windows (bits 63..32 = 0x0, 0x4, 0x5 or 0x10); the check compares on
// 64 bits, with the value's upper half standing for each window in turn.
bool InverseMatches(u64 Adr, u32 Data)
{
	constexpr u32 UPPER[] = {0xFFFFFFEFU, 0xFFFFFFFBU, 0xFFFFFFFAU, 0xFFFFFFFFU};
	for (const u32 Upper : UPPER) {
		if (((static_cast<u64>(Upper) << 32) | Data) == ~Adr) {
			return true;
		}
	}
	return false;
}

// TEST4: every word holds the inverse of its own address.
u32 InverseAddress(u64 StartAdr, u64 EndAdr)
{
	u32 Error = 0U;
	hal_printf("\r\n\tTEST4: Testing for Inverse Data at Address\r\n\t\tWriting...");
	for (u64 Adr = StartAdr; Adr < EndAdr; Adr += 4U) {
		Hal_Out32(Adr, ~static_cast<u32>(Adr));
	}
	hal_printf("\r\n\t\tReading...");
	for (u64 Adr = StartAdr; Adr < EndAdr; Adr += 4U) {
		const u32 Data = Hal_In32(Adr);
		if (!InverseMatches(Adr, Data)) {
			++Error;
			hal_printf("\n\t\t\tTEST4 - ERROR #%d: Address = 0x%08lx, \r\nData Expected was 0x%08lx, Data Received was 0x%08lx",
				   Error, Adr, ~Adr, static_cast<u64>(Data));
		}
	}
	return Error;
}

// One pass of the address and data test under the caches as they are; its error count.
u32 RunPass(const char8 *Header, u64 BaseAddr, u64 HighAddr)
{
	hal_printf(Header);
	const u32 MemError = DdrxMemTest(BaseAddr, HighAddr);
	hal_printf("\r\n\t\tNumber of errors = %d\r\n", MemError);
	return MemError;
}

} // namespace

u32 DdrxMemTest(u64 BaseAddr, u64 HighAddr)
{
	u32 TotalErrors = 0U;
	const u64 StartAdr = BaseAddr + MEM_OFFSET;
	const u64 MemSize = HighAddr - BaseAddr + 1U;
	const u64 Range = MemSize - MEM_OFFSET;
	const u64 EndAdr = StartAdr + Range;

	if (MemSize < MEM_OFFSET) {
		hal_printf("\r\n\tMemory Offset can't be greater than the memory size");
		return 1U;
	}

	TotalErrors += StageDone(FillAndCheck(StartAdr, EndAdr, 0U,
					      "\r\n\tTEST0: Write all memory to 0x%08X and check\r\n\t\tWriting...",
					      "\r\n\t\tTEST0 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx"));
	TotalErrors += StageDone(FillAndCheck(StartAdr, EndAdr, 0xFFFFFFFFU,
					      "\r\n\tTEST1: Write all memory to 0x%08X and check\r\n\t\tWriting...",
					      "\r\n\t\tTEST1 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx"));
	TotalErrors += StageDone(StuckAddressBits(StartAdr, EndAdr));
	TotalErrors += StageDone(AddressNoise(BaseAddr, StartAdr, EndAdr, MemSize, Range));
	TotalErrors += StageDone(InverseAddress(StartAdr, EndAdr));
	return TotalErrors;
}

int dram_test(void)
{
	const MemoryRange Ranges[NUM_RANGES] = {
		{"axi_noc_0_C0_DDR_LOW0x2", "axi_noc_0", 0x0U, LOW0_SIZE},
		{"axi_noc_0_C1_DDR_LOW0x2", "axi_noc_0", 0x0U, LOW0_SIZE},
		{"axi_noc_0_C2_DDR_LOW0x2", "axi_noc_0", 0x0U, LOW0_SIZE},
		{"axi_noc_0_C3_DDR_LOW0x2", "axi_noc_0", 0x0U, LOW0_SIZE},
		{"axi_noc_0_C0_DDR_LOW1x2", "axi_noc_0", 0x800000000U, LOW1_SIZE},
		{"axi_noc_0_C1_DDR_LOW1x2", "axi_noc_0", 0x800000000U, LOW1_SIZE},
		{"axi_noc_0_C2_DDR_LOW1x2", "axi_noc_0", 0x800000000U, LOW1_SIZE},
		{"axi_noc_0_C3_DDR_LOW1x2", "axi_noc_0", 0x800000000U, LOW1_SIZE},
	};
	const u64 BaseAddr = TEST_BASE;
	const u64 HighAddr = TEST_HIGH;
	u32 TotalErrors = 0U;
	// A failed quick check changes no printed line, but it does fail the test.
	bool QuickCheckFailed = false;

	// The quick checks must reach the memory: with the caches on (as start-up leaves them)
	// their windows would be written and read back inside the data cache.
	Hal_ICacheDisable();
	Hal_DCacheDisable();

	for (u32 i = 0U; i < NUM_RANGES; ++i) {
		const MemoryRange &R = Ranges[i];
		hal_printf("Testing memory region: %s\n\r", R.name);
		hal_printf("\tMemory Controller: %s\n\r", R.ip);
		hal_printf("\t\tBase Address: 0x%llX\n\r", R.base);
		hal_printf("\t\t\tSize: 0x%X bytes \n\r", R.size);

		const UINTPTR Base = static_cast<UINTPTR>(R.base);
		QuickCheckFailed |= QuickCheckLine("\t\t32-bit test: %s\n\r",
						 Hal_TestMem32(reinterpret_cast<u32 *>(Base), 1024U, 0xAAAA5555U, HAL_TESTMEM_ALLMEMTESTS));
		QuickCheckFailed |= QuickCheckLine("\t\t16-bit test: %s\n\r",
						 Hal_TestMem16(reinterpret_cast<u16 *>(Base), 2048U, 0xAA55U, HAL_TESTMEM_ALLMEMTESTS));
		QuickCheckFailed |= QuickCheckLine("\t\t 8-bit test: %s\n\r",
						 Hal_TestMem8(reinterpret_cast<u8 *>(Base), 4096U, 0xA5U, HAL_TESTMEM_ALLMEMTESTS));
	}

	hal_printf("\r\nTesting address range 0x%08lX-0x%08lX.", BaseAddr + MEM_OFFSET, HighAddr);

	Hal_ICacheEnable();
	Hal_DCacheEnable();
	TotalErrors += RunPass("\r\nPass A) ICache:  On, DCache:  On\r\n", BaseAddr, HighAddr);

	Hal_ICacheDisable();
	Hal_DCacheDisable();
	TotalErrors += RunPass("\r\nPass B) ICache: Off, DCache: Off\r\n", BaseAddr, HighAddr);

	hal_printf("\r\nTotal number of errors for all iterations = %d\r\n\r\n", TotalErrors);

	return (TotalErrors != 0U || QuickCheckFailed) ? TEST_FAILED : TEST_PASSED;
}
