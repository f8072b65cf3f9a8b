// The linked board image, read from its ELF file: sections and symbols at their fixed
// addresses, regions within their room, the reset entry, the exception table's initial data
// and the translation tables byte for byte as the host builds them.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hal_exception.h"
#include "translation_table.h"

namespace {

struct Section {
	u64 addr;
	u64 size;
	u32 type;
	u64 offset;
};

class Image {
public:
	explicit Image(const std::string &Path)
	{
		std::ifstream In(Path, std::ios::binary);
		bytes_.assign(std::istreambuf_iterator<char>(In), {});
		if (bytes_.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) {
			bytes_.clear();
			return;
		}
		const auto &Eh = at<Elf64_Ehdr>(0);
		entry_ = Eh.e_entry;
		machine_ = Eh.e_machine;
		const auto *Sh = reinterpret_cast<const Elf64_Shdr *>(bytes_.data() + Eh.e_shoff);
		const char *Names = reinterpret_cast<const char *>(bytes_.data() + Sh[Eh.e_shstrndx].sh_offset);
		for (u32 i = 0; i < Eh.e_shnum; ++i) {
			sections_[Names + Sh[i].sh_name] = Section{Sh[i].sh_addr, Sh[i].sh_size, Sh[i].sh_type, Sh[i].sh_offset};
			if (Sh[i].sh_type == SHT_SYMTAB) {
				const char *Str = reinterpret_cast<const char *>(bytes_.data() + Sh[Sh[i].sh_link].sh_offset);
				const auto *Sym = reinterpret_cast<const Elf64_Sym *>(bytes_.data() + Sh[i].sh_offset);
				for (u64 s = 0; s < Sh[i].sh_size / sizeof(Elf64_Sym); ++s) {
					symbols_[Str + Sym[s].st_name] = Sym[s];
				}
			}
		}
	}

	bool valid() const { return !bytes_.empty(); }
	u64 entry() const { return entry_; }
	u16 machine() const { return machine_; }
	bool has_section(const std::string &Name) const { return sections_.count(Name) != 0; }
	const Section &section(const std::string &Name) const { return sections_.at(Name); }
	bool has_symbol(const std::string &Name) const { return symbols_.count(Name) != 0; }
	u64 symbol(const std::string &Name) const { return symbols_.at(Name).st_value; }
	u64 symbol_size(const std::string &Name) const { return symbols_.at(Name).st_size; }

	// Bytes of the loaded image at Addr, from whichever section holds them.
	const u8 *load(u64 Addr, u64 Len) const
	{
		for (const auto &[Name, S] : sections_) {
			if (S.type == SHT_PROGBITS && S.addr != 0 && Addr >= S.addr && Addr + Len <= S.addr + S.size) {
				return bytes_.data() + S.offset + (Addr - S.addr);
			}
		}
		return nullptr;
	}
	u32 word(u64 Addr) const
	{
		u32 W = 0;
		const u8 *P = load(Addr, 4);
		if (P != nullptr) {
			std::memcpy(&W, P, 4);
		}
		return W;
	}

private:
	template <class T> const T &at(u64 Off) const { return *reinterpret_cast<const T *>(bytes_.data() + Off); }

	std::vector<u8> bytes_;
	u64 entry_ = 0;
	u16 machine_ = 0;
	std::map<std::string, Section> sections_;
	std::map<std::string, Elf64_Sym> symbols_;
};

class BoardImage : public testing::Test {
protected:
	static void SetUpTestSuite() { image_ = new Image(QMB_TARGET_IMAGE); }
	static void TearDownTestSuite()
	{
		delete image_;
		image_ = nullptr;
	}
	void SetUp() override
	{
		if (!image_->valid()) {
			if (std::getenv("QMB_REQUIRE_IMAGE") != nullptr) {
				FAIL() << "no board image at " << QMB_TARGET_IMAGE;
			}
			GTEST_SKIP() << "no board image at " << QMB_TARGET_IMAGE << " (build the target preset)";
		}
	}
	const Image &img() const { return *image_; }

	static Image *image_;
};
Image *BoardImage::image_ = nullptr;

// The target of an unconditional branch (B imm26) at Addr; 0 when the word is none.
u64 BranchTarget(const Image &I, u64 Addr)
{
	const u32 W = I.word(Addr);
	if ((W & 0xFC000000U) != 0x14000000U) {
		return 0;
	}
	const s64 Offset = static_cast<s64>(static_cast<s32>(W << 6) >> 6) * 4;
	return Addr + static_cast<u64>(Offset);
}

TEST_F(BoardImage, SectionsSitAtTheirFixedAddresses)
{
	EXPECT_EQ(img().machine(), EM_AARCH64);
	const struct {
		const char *name;
		u64 addr;
		u64 size; // 0: any size
	} Want[] = {
		{".text", 0xFFFC0000, 0},          {".data", 0xFFFCE100, 0},
		{".mmu_tbl0", 0xFFFD0000, 0x100},  {".mmu_tbl1", 0xFFFD1000, 0x20000},
		{".mmu_tbl2", 0xFFFF1000, 0x5000}, {".bss", 0xFFFF6080, 0x2200},
		{".heap", 0xFFFF8280, 0x2000},     {".stack", 0xFFFFA280, 0x3000},
	};
	for (const auto &W : Want) {
		ASSERT_TRUE(img().has_section(W.name)) << W.name;
		EXPECT_EQ(img().section(W.name).addr, W.addr) << W.name;
		if (W.size != 0) {
			EXPECT_EQ(img().section(W.name).size, W.size) << W.name;
		}
	}
	EXPECT_EQ(img().section(".bss").type, static_cast<u32>(SHT_NOBITS));
}

TEST_F(BoardImage, SymbolsSitAtTheirFixedAddresses)
{
	const struct {
		const char *name;
		u64 addr;
	} Want[] = {
		{"_vector_table", 0xFFFC0000}, {"MMUTableL0", 0xFFFD0000},   {"MMUTableL1", 0xFFFD1000},
		{"MMUTableL2", 0xFFFF1000},    {"__bss_start__", 0xFFFF6080}, {"__bss_end__", 0xFFFF8280},
		{"__sbss_start", 0xFFFF6080},  {"__sbss_end", 0xFFFF6080},    {"_heap_start", 0xFFFF8280},
		{"__el3_stack", 0xFFFFC280},   {"__el0_stack", 0xFFFFD280},
	};
	for (const auto &W : Want) {
		ASSERT_TRUE(img().has_symbol(W.name)) << W.name;
		EXPECT_EQ(img().symbol(W.name), W.addr) << W.name;
	}
	EXPECT_EQ(img().symbol("_prestart"), img().symbol("_boot"));
	EXPECT_EQ(img().entry(), 0xFFFC0000U) << "reset enters at the vector table";
}

TEST_F(BoardImage, RegionsFitTheirRoom)
{
	EXPECT_LE(img().symbol("__code_end"), 0xFFFCE100U) << "code and read-only data";
	EXPECT_LE(img().symbol("__data_end"), 0xFFFD0000U) << "data";
	const u64 DataEnd = img().section(".data").addr + img().section(".data").size;
	EXPECT_LE(DataEnd, 0xFFFD0000U);
}

// The reset entry branches to _boot; the used entries to their handlers, whose code follows
// the last entry; the floating-point save area follows the entry code.
TEST_F(BoardImage, VectorTableAndEntryCode)
{
	EXPECT_EQ(BranchTarget(img(), 0xFFFC0000), img().symbol("_boot")) << "reset entry";
	const struct {
		u64 offset;
		const char *handler;
	} Entries[] = {{0x200, "SynchronousInterruptHandler"},
		       {0x280, "IRQInterruptHandler"},
		       {0x300, "FIQInterruptHandler"},
		       {0x380, "SErrorInterruptHandler"}};
	for (const auto &E : Entries) {
		EXPECT_EQ(BranchTarget(img(), 0xFFFC0000 + E.offset), img().symbol(E.handler)) << E.handler;
	}
	EXPECT_EQ(img().symbol("SynchronousInterruptHandler"), 0xFFFC0384U) << "entry code right after the 0x380 entry";
	EXPECT_EQ(img().symbol_size("FPUContext"), 0x210U);
	EXPECT_GT(img().symbol("FPUContext"), img().symbol("SErrorInterruptHandler"));
	EXPECT_EQ(img().symbol("FPUContextBase"), img().symbol("FPUContext") + 0x210);
	EXPECT_LT(img().symbol("FPUStatus"), img().symbol("_boot")) << "the save area comes before the boot code";
}

// The handler table is initialised data pointing at the image's default handlers.
TEST_F(BoardImage, ExceptionTableIsInitialisedData)
{
	const u64 Table = img().symbol("QExc_VectorTable");
	const Section &Data = img().section(".data");
	ASSERT_GE(Table, Data.addr);
	ASSERT_LE(Table + sizeof QExc_VectorTable, Data.addr + Data.size);
	const char *Want[] = {"_Z24Hal_ExceptionNullHandlerPv", "_Z20Hal_SyncErrorHandlerPv",
			      "_Z24Hal_ExceptionNullHandlerPv", "_Z24Hal_ExceptionNullHandlerPv",
			      "_Z17Hal_SErrorHandlerPv"};
	const u8 *Bytes = img().load(Table, sizeof QExc_VectorTable);
	ASSERT_NE(Bytes, nullptr);
	for (u32 Id = 0; Id <= HAL_EXCEPTION_ID_LAST; ++Id) {
		u64 Entry[2];
		std::memcpy(Entry, Bytes + Id * 16, 16);
		EXPECT_EQ(Entry[0], Id < HAL_EXCEPTION_ID_LAST ? img().symbol(Want[Id]) : 0U) << "handler of entry " << Id;
		EXPECT_EQ(Entry[1], 0U) << "data of entry " << Id;
	}
}

TEST_F(BoardImage, TranslationTablesAreTheHostsByteForByte)
{
	const struct {
		u64 addr;
		const void *host;
		size_t size;
	} Tables[] = {{0xFFFD0000, &MMUTableL0, sizeof MMUTableL0},
		      {0xFFFD1000, &MMUTableL1, sizeof MMUTableL1},
		      {0xFFFF1000, &MMUTableL2, sizeof MMUTableL2}};
	for (const auto &T : Tables) {
		const u8 *Bytes = img().load(T.addr, T.size);
		ASSERT_NE(Bytes, nullptr) << std::hex << T.addr;
		EXPECT_EQ(std::memcmp(Bytes, T.host, T.size), 0) << "table at 0x" << std::hex << T.addr;
	}
}

} // namespace
