// A model of March C- {⇕w0; ⇑r0w1; ⇑r1w0; ⇓r0w1; ⇓r1w0; ⇕r0}, run over the DRAM test's range
// (0xF0000 to 0x7FFFFC) of a board just powered up, with the caches off and solid data (a
// word of 0s, a word of 1s; ⇕ taken upwards), on every fault of the default campaign's
// families that carry a fault class. The faults it misses must be exactly those its family
// lists as march_c_escapes: the coverage table's March C- column is derived from this run,
// not taken from the literature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board.h"
#include "devices/dram.h"
#include "host_board.h"
#include "coverage/faults.h"

namespace {

using vb::coverage::Campaign;
using vb::coverage::Family;
using vb::coverage::Fault;

constexpr u64 kFirst = 0xF0000;
constexpr u64 kEnd = 0x800000;
constexpr u32 kOnes = 0xFFFFFFFFU;

// The DRAM as the bus reaches it with the caches off: a chunk that no fault touches through
// its direct window, every other word through the model, each access one tick of virtual time
// (which only a retention fault can tell, so time is kept only when there is one).
struct Memory {
	vb::Board &board;
	vb::Dram &dram;
	bool timed;
	u64 ticks = 0; // accesses not yet counted into the board's time

	// One access through the model, at its time.
	u32 read(u64 Addr)
	{
		pass();
		return static_cast<u32>(dram.read(Addr - dram.base(), 4));
	}
	void write(u64 Addr, u32 Value)
	{
		pass();
		dram.write(Addr - dram.base(), 4, Value);
	}
	void pass()
	{
		if (timed) {
			board.advance_to(board.now() + ticks);
		}
		ticks = vb::kMemoryAccessTicks;
	}
};

// One march element: at each word, in the element's order, read and expect Expect (unless it
// only writes), then write Value (unless it only reads). False at the first word that reads
// wrong.
enum class Order { Up, Down };
struct Element {
	Order order;
	bool read, write;
	u32 expect, value;
};

bool march(Memory &M, const Element &E)
{
	constexpr u64 Chunk = vb::SparseMemory::kChunkBytes;
	for (u64 n = 0; n < (kEnd - kFirst + Chunk - 1) / Chunk; ++n) {
		const u64 From = E.order == Order::Up ? kFirst + n * Chunk : kEnd - (n + 1) * Chunk;
		const u64 Words = Chunk / 4;
		vb::Window W;
		if (M.dram.window(From - M.dram.base(), W)) {
			u32 *Word = reinterpret_cast<u32 *>(W.host + (From - W.base));
			for (u64 i = 0; i < Words; ++i) {
				u32 &X = Word[E.order == Order::Up ? i : Words - 1 - i];
				if (E.read && X != E.expect) {
					return false;
				}
				X = E.write ? E.value : X;
			}
			M.ticks += Words * vb::kMemoryAccessTicks * ((E.read ? 1 : 0) + (E.write ? 1 : 0));
			continue;
		}
		for (u64 i = 0; i < Words; ++i) {
			const u64 A = E.order == Order::Up ? From + 4 * i : From + Chunk - 4 - 4 * i;
			if (E.read && M.read(A) != E.expect) {
				return false;
			}
			if (E.write) {
				M.write(A, E.value);
			}
		}
	}
	return true;
}

// Whether March C- sees the fault the board holds.
bool march_c_detects(vb::Board &B)
{
	constexpr Element kMarchC[] = {
		{Order::Up, false, true, 0, 0},      // ⇕w0
		{Order::Up, true, true, 0, kOnes},   // ⇑r0w1
		{Order::Up, true, true, kOnes, 0},   // ⇑r1w0
		{Order::Down, true, true, 0, kOnes}, // ⇓r0w1
		{Order::Down, true, true, kOnes, 0}, // ⇓r1w0
		{Order::Up, true, false, 0, 0},      // ⇕r0
	};
	Memory M{B, B.model<vb::Dram>("DDR_0"), !B.model<vb::Dram>("DDR_0").faults().retention.empty()};
	for (const Element &E : kMarchC) {
		if (!march(M, E)) {
			return true;
		}
	}
	return false;
}

const Campaign &default_campaign()
{
	static const Campaign C = vb::coverage::load_campaign(std::string(QMB_SOURCE_DIR) + "/campaigns/default.toml");
	return C;
}

std::vector<std::string> classed_families()
{
	std::vector<std::string> Names;
	try {
		for (const Family &F : default_campaign().families) {
			if (!F.fault_class.empty()) {
				Names.push_back(F.name);
			}
		}
	} catch (const vb::coverage::CampaignError &) {
		Names.push_back("unreadable-campaign"); // its test says why
	}
	return Names;
}

std::string params(const Family &F, const Fault &X)
{
	std::string Text;
	for (size_t i = 0; i < F.parameters.size(); ++i) {
		Text += (i ? ", " : "") + F.parameters[i].name + " = " + X.values[i]->label;
	}
	return Text;
}

class MarchC : public ::testing::TestWithParam<std::string> {};

TEST_P(MarchC, MissesExactlyTheFamilysMarchCEscapes)
{
#ifdef QMB_SANITIZED
	GTEST_SKIP() << "some 3,500 marches over 7 MiB run four times slower under the sanitizers: the plain host build runs them";
#endif
	Campaign C;
	std::vector<Fault> All;
	try {
		C = default_campaign();
		std::erase_if(C.families, [](const Family &F) { return F.name != GetParam(); });
		All = vb::coverage::generate(C);
	} catch (const vb::coverage::CampaignError &E) {
		FAIL() << E.text();
	}
	ASSERT_EQ(C.families.size(), 1U);
	const size_t Index = 0;
	const Family &F = C.families[Index];
	std::vector<bool> Used(F.march_c_escapes.size(), false);
	for (const Fault &X : All) {
		if (X.family != Index) {
			continue;
		}
		const vb::Scenario S = vb::Scenario::parse(X.scenario, F.name);
		vb::BoardConfig Config;
		S.configure(Config);
		vb::HostBoard B(Config);
		S.setup(B);
		const bool Detected = march_c_detects(B);
		int Escape = -1;
		for (size_t k = 0; k < F.march_c_escapes.size() && Escape < 0; ++k) {
			Escape = covers(F, F.march_c_escapes[k], X.values) ? static_cast<int>(k) : -1;
		}
		if (Escape >= 0) {
			Used[static_cast<size_t>(Escape)] = true;
		}
		EXPECT_EQ(Detected, Escape < 0) << F.name << " fault " << X.number + 1 << " (" << params(F, X) << "): March C- "
						<< (Detected ? "detects it, but march_c_escapes covers it" : "misses it, and no march_c_escapes entry covers it");
	}
	for (size_t k = 0; k < Used.size(); ++k) {
		EXPECT_TRUE(Used[k]) << F.name << ": march_c_escapes[" << k + 1 << "] covers no fault of the family";
	}
}

INSTANTIATE_TEST_SUITE_P(DefaultCampaign, MarchC, ::testing::ValuesIn(classed_families()),
			 [](const auto &Info) {
				 std::string Name = Info.param;
				 for (char &Ch : Name) {
					 Ch = std::isalnum(static_cast<unsigned char>(Ch)) ? Ch : '_';
				 }
				 return Name;
			 });

} // namespace
