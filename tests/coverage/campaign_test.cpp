// Campaign files: what a family generates, and the files refused with the field named.
#include <gtest/gtest.h>

#include "coverage/faults.h"
#include "scenario/scenario.h"

namespace {

using vb::coverage::CampaignError;

std::vector<vb::coverage::Fault> faults_of(const std::string &Text, vb::coverage::Campaign &C)
{
	C = vb::coverage::parse_campaign(Text, "c.toml");
	return vb::coverage::generate(C);
}

constexpr const char *kFamily = R"(
[[family]]
name = "f"
request = 0x008
healthy = 0x80000000
)";

TEST(CoverageCampaign, SweepsEveryCombinationFirstParameterSlowest)
{
	vb::coverage::Campaign C;
	const auto F = faults_of(std::string(kFamily) + R"(
matrix = ["word", "bit"]
template = '''
[[dram_fault]]
kind = "stuck-bits"
address = {word.address:hex}
bits = {bit:mask}
stuck_at = 1
'''
[family.parameters]
word = [{ label = "low", address = 0x100000 }, { label = "high", address = 0x7FFFFC }]
bit = { from = 30, to = 31 }
)",
				 C);
	ASSERT_EQ(F.size(), 4U);
	EXPECT_EQ(F[1].values[0]->label, "low");
	EXPECT_EQ(F[1].values[1]->label, "31");
	EXPECT_NE(F[1].scenario.find("address = 0x100000\nbits = 0x80000000\n"), std::string::npos) << F[1].scenario;
	EXPECT_NE(F[2].scenario.find("address = 0x7FFFFC\nbits = 0x40000000\n"), std::string::npos) << F[2].scenario;
	EXPECT_NE(F[3].scenario.find("[run]\nmax_time = 3600.0\n\n[[request]]\nmask = 0x8\n"), std::string::npos) << F[3].scenario;
}

// A value goes into the scenario as one TOML value: however it is spelt, it cannot add a
// request, a section or a line of its own. Here it stays the clock's name, and no clock has it.
TEST(CoverageCampaign, AValueCannotLeaveItsPlace)
{
	vb::coverage::Campaign C;
	try {
		static_cast<void>(faults_of(std::string(kFamily) + R"(
template = '''
[[clock]]
name = {clock}
absent = true
'''
[family.parameters]
clock = ["HSDP_156_25_REFCLK\"\n[[request]]\nmask = 0x1FF\n#"]
)",
					   C));
		FAIL() << "a clock of that name was taken";
	} catch (const CampaignError &E) {
		EXPECT_EQ(E.field, "family[1].template") << E.text();
		EXPECT_NE(E.what.find("clock[1].name: must be one of"), std::string::npos) << E.text();
	}
}

struct Refused {
	const char *what;
	std::string text;
	const char *field;
	std::string says = ""; // what the refusal's text holds, if it matters
	friend void PrintTo(const Refused &R, std::ostream *Os) { *Os << R.what; }
};

class CoverageCampaignRefused : public testing::TestWithParam<Refused> {};

TEST_P(CoverageCampaignRefused, NamesTheField)
{
	vb::coverage::Campaign C;
	try {
		static_cast<void>(faults_of(GetParam().text, C));
		FAIL() << "accepted";
	} catch (const CampaignError &E) {
		EXPECT_EQ(E.field, GetParam().field) << E.text();
		EXPECT_EQ(E.file, "c.toml");
		EXPECT_NE(E.text().find(GetParam().says), std::string::npos) << E.text();
	}
}

std::string repeated(const std::string &Text, size_t Times)
{
	std::string Out;
	for (size_t i = 0; i < Times; ++i) {
		Out += Text;
	}
	return Out;
}

const std::string kClockTemplate = "template = '''\n[[clock]]\nname = {clock}\nabsent = true\n'''\n";
const std::string kClockParams = "[family.parameters]\nclock = [\"PL_ETH_25M_1V5\"]\n";

INSTANTIATE_TEST_SUITE_P(
	Cases, CoverageCampaignRefused,
	testing::Values(
		Refused{"no family", "title = \"x\"\n", "family"},
		Refused{"unknown key", std::string(kFamily) + "colour = 1\n" + kClockTemplate + kClockParams, "family[1].colour"},
		Refused{"no template", std::string(kFamily), "family[1].template"},
		Refused{"a placeholder of no parameter", std::string(kFamily) + kClockTemplate + "[family.parameters]\nclok = [\"x\"]\n",
			"family[1].template"},
		Refused{"a parameter the template leaves unused",
			std::string(kFamily) + kClockTemplate + kClockParams + "unused = [1, 2]\n", "family[1].template"},
		Refused{"a template that sets the request",
			std::string(kFamily) + "template = '''\n[[request]]\nmask = {m}\n'''\n[family.parameters]\nm = [1]\n",
			"family[1].template"},
		Refused{"a fault that is no scenario",
			std::string(kFamily) + "template = '''\n[rtc]\nsafety_check_stuck_bits = {b}\n'''\n[family.parameters]\nb = [1, -1]\n",
			"family[1].template"},
		Refused{"a range that runs backwards", std::string(kFamily) + kClockTemplate + "[family.parameters]\nclock = { from = 3, to = 1 }\n",
			"family[1].parameters.clock"},
		Refused{"an interactive operator", std::string(kFamily) + "operator = \"interactive\"\n" + kClockTemplate + kClockParams,
			"family[1].operator"},
		Refused{"a healthy word without bit 31", "[[family]]\nname = \"f\"\nrequest = 1\nhealthy = 0\n" + kClockTemplate + kClockParams,
			"family[1].healthy"},
		Refused{"a known escape of no parameter",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.known]]\nmatch = { clok = \"x\" }\nreason = \"r\"\n",
			"family[1].known[1].match.clok"},
		Refused{"a known escape without its reason",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.known]]\nmatch = { clock = \"x\" }\n", "family[1].known[1].reason"},
		Refused{"a control that covers no fault",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.control]]\nmatch = { clock = \"PL_ETH\" }\nreason = \"r\"\n",
			"family[1].control[1]", "covers no fault of the family"},
		Refused{"a control without its reason",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.control]]\nmatch = { clock = \"PL_ETH_25M_1V5\" }\n",
			"family[1].control[1].reason"},
		Refused{"a known loss of no parameter",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.lost]]\nmatch = { clok = \"x\" }\nreason = \"r\"\n",
			"family[1].lost[1].match.clok"},
		Refused{"known losses not as tables", std::string(kFamily) + "lost = 1\n" + kClockTemplate + kClockParams, "family[1].lost"},
		Refused{"two families of one name",
			std::string(kFamily) + kClockTemplate + kClockParams + kFamily + kClockTemplate + kClockParams, "family[2].name"},
		Refused{"a fault class of no table", std::string(kFamily) + "class = \"stuck-at-2\"\n" + kClockTemplate + kClockParams,
			"family[1].class"},
		Refused{"March C- escapes without a class",
			std::string(kFamily) + kClockTemplate + kClockParams + "[[family.march_c_escapes]]\nmatch = { clock = \"x\" }\nreason = \"r\"\n",
			"family[1].march_c_escapes"},
		Refused{"a March C- escape of no parameter",
			std::string(kFamily) + "class = \"stuck-at\"\n" + kClockTemplate + kClockParams +
				"[[family.march_c_escapes]]\nmatch = { clok = \"x\" }\nreason = \"r\"\n",
			"family[1].march_c_escapes[1].match.clok"},
		// Held to the scenario reader's limits before the TOML reader sees them: a header of
		// 100,000 dotted parts or arrays nested 100,000 deep would exhaust its stack.
		Refused{"a deep table header", "title = \"x\"\n[" + repeated("a.", 100000) + "a]\n", "",
			"c.toml:2: a key longer than 256 bytes; campaign keys are short words"},
		Refused{"deeply nested arrays", "title = " + repeated("[", 100000) + repeated("]", 100000) + "\n", "",
			"c.toml:1: nested 33 levels deep; a campaign nests tables"},
		Refused{"a campaign file past its size", "title = \"" + std::string(16U << 20, 'x') + "\"\n", "",
			"c.toml: larger than a campaign file may be (16 MiB)"},
		// The title heads every scenario as a comment: a line break would end the comment.
		Refused{"a title of two lines", "title = \"x\\n[ps_uart]\"\n" + std::string(kFamily) + kClockTemplate + kClockParams, "title",
			"c.toml:1: title: must be one line without control characters"},
		Refused{"a label with an escape",
			std::string(kFamily) + kClockTemplate + "[family.parameters]\nclock = [{ label = \"\\u001B[2J\", name = \"x\" }]\n",
			"family[1].parameters.clock[1].label"},
		Refused{"a time limit of no tick", std::string(kFamily) + "max_time = 9.9e-9\n" + kClockTemplate + kClockParams, "family[1].max_time",
			"must be at least one counter tick (1/99999908 s)"},
		Refused{"a time limit that is no number", std::string(kFamily) + "max_time = nan\n" + kClockTemplate + kClockParams,
			"family[1].max_time", "must be a finite number of seconds"},
		Refused{"a mask of a bit above 63", std::string(kFamily) + "template = '''\n[rtc]\nsafety_check_stuck_bits = {b:mask}\n'''\n[family.parameters]\nb = [64]\n",
			"family[1].template"}),
	[](const testing::TestParamInfo<Refused> &I) {
		std::string Name = I.param.what;
		for (char &Ch : Name) {
			Ch = std::isalnum(static_cast<unsigned char>(Ch)) ? Ch : '_';
		}
		return Name;
	});

} // namespace
