// Text from outside shown in messages: no byte of it can drive the terminal, and a long one is cut.
#include <gtest/gtest.h>

#include "core/text.h"

namespace {

// Checks the functions that prepare foreign text for messages, with a table of cases for printable
// and one test for cut, quoted and quoted_path. Control characters and malformed UTF-8 must come
// out as visible escapes, while well-formed letters stay as they are.
struct PrintableCase {
	const char *name;
	std::string in;
	std::string out;
};

void PrintTo(const PrintableCase &C, std::ostream *Os) { *Os << C.name; }

class Printable : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesWhatATerminalWouldObeyAndKeepsTheRest)
{
	EXPECT_EQ(vb::printable(GetParam().in), GetParam().out);
	// This holds because a backslash is not escaped itself, so text that was already made
	// printable can pass through again.
	EXPECT_EQ(vb::printable(vb::printable(GetParam().in)), GetParam().out) << "escaping twice changes nothing more";
}

INSTANTIATE_TEST_SUITE_P(
	Text, Printable,
	::testing::Values(PrintableCase{"plain", "core.affinity", "core.affinity"},
			  PrintableCase{"escape_sequence", "co\x1B[31mre", "co\\x1B[31mre"},
			  PrintableCase{"newline_tab_and_bell", "a\nb\tc\x07", "a\\x0Ab\\x09c\\x07"},
			  PrintableCase{"delete", "x\x7Fy", "x\\x7Fy"},
			  PrintableCase{"c1_control_as_utf8", "a\xC2\x9B" "2J", "a\\u009B2J"},
			  PrintableCase{"lone_c1_byte", "a\x9B" "2J", "a\\x9B2J"},
			  PrintableCase{"overlong_slash", "\xC0\xAF", "\\xC0\\xAF"},
			  PrintableCase{"cut_sequence", "\xE2\x82", "\\xE2\\x82"},
			  PrintableCase{"utf8_letters", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
					"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Text, CutsAtACharacterBoundary)
{
	EXPECT_EQ(vb::cut("abc", 3), "abc");
	EXPECT_EQ(vb::cut("abcd", 3), "abc...");
	// Limits count bytes: two letters of two bytes each are 4, over the limit of 3, and the cut
	// falls back to 2.
	EXPECT_EQ(vb::cut("\xC3\xBC\xC3\xBC", 3), "\xC3\xBC...") << "not inside the second letter";
	EXPECT_EQ(vb::quoted(std::string(100, 'x')), "'" + std::string(64, 'x') + "...'");
	EXPECT_EQ(vb::quoted_path(std::string(100, 'x')), "'" + std::string(100, 'x') + "'");
}

} // namespace
