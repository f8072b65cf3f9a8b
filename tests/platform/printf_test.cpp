// The format language of hal_printf, byte for byte, on both console channels.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hal_printf.h"
#include "support/console_seams.h"

namespace {

// Checks hal_printf by running a table of small print calls and comparing the bytes that reach the
// two console channels with one expected string. Each row holds a closure rather than a format and
// its arguments, because a variadic call needs its argument types fixed where it is written. The
// test body sets up a fresh ConsoleSeams for each row, runs the closure and compares both
// channels, so a new format rule needs only a new row.
struct FormatCase {
	const char *name;
	std::function<void()> print;
	std::string expected;
};

// Without this, a failing case would be shown by GoogleTest as raw bytes of the struct.
void PrintTo(const FormatCase &C, std::ostream *Os) { *Os << C.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, PrintsExactly)
{
	// Has to exist before the print call, because the output is collected in its uart and dcc
	// strings.
	qt::ConsoleSeams Console;
	GetParam().print();
	EXPECT_EQ(Console.uart, GetParam().expected);
	EXPECT_EQ(Console.dcc, GetParam().expected);
}

// The bars make padding visible at both ends. Padding is worked out from the full text: in "%8.2s"
// the six characters of "abcdef" leave two blanks, and the precision then cuts the text to "ab".
// In "%05d" the text "-42" is three characters long, so two zeros go in front of the sign. A
// dropped "%f" takes no argument, which is why the 3 goes to the "%d" after it.
const FormatCase kCases[] = {
	{"width pads with blanks", [] { hal_printf("|%4d|", 7); }, "|   7|"},
	{"zero width pads with zeros", [] { hal_printf("|%02d|", 5); }, "|05|"},
	{"width never truncates", [] { hal_printf("|%02d|", 123); }, "|123|"},
	{"hex zero padded upper case", [] { hal_printf("|%08X|", 0xBEEF); }, "|0000BEEF|"},
	{"lower-case x prints upper case", [] { hal_printf("|%x|", 255); }, "|FF|"},
	{"negative decimal", [] { hal_printf("|%d|", -42); }, "|-42|"},
	{"zeros go before the sign", [] { hal_printf("|%05d|", -42); }, "|00-42|"},
	{"unsigned of -1", [] { hal_printf("|%u|", -1); }, "|4294967295|"},
	{"hex of -1", [] { hal_printf("|%x|", -1); }, "|FFFFFFFF|"},
	{"long decimal -1", [] { hal_printf("|%ld|", -1L); }, "|-1|"},
	{"long hex -1", [] { hal_printf("|%lx|", -1L); }, "|FFFFFFFFFFFFFFFF|"},
	{"ll works as l", [] { hal_printf("|%llX|", -1LL); }, "|FFFFFFFFFFFFFFFF|"},
	{"upper-case L works as l", [] { hal_printf("|%LX|", 0x123456789ULL); }, "|123456789|"},
	{"pointer without prefix", [] { hal_printf("|%p|", static_cast<UINTPTR>(0xFFFC0000U)); }, "|FFFC0000|"},
	{"string left-justified", [] { hal_printf("|%-6s|", "abc"); }, "|abc   |"},
	{"string right-justified", [] { hal_printf("|%6s|", "abc"); }, "|   abc|"},
	{"string precision", [] { hal_printf("|%.2s|", "abcdef"); }, "|ab|"},
	{"padding counts the whole string", [] { hal_printf("|%8.2s|", "abcdef"); }, "|  ab|"},
	{"left-justified zeros pad after", [] { hal_printf("|%-05d|", 5); }, "|50000|"},
	{"left-justified string pads with zeros too", [] { hal_printf("|%-05s|", "ab"); }, "|ab000|"},
	{"float conversion dropped, no argument taken", [] { hal_printf("|%f|%d|", 3); }, "||3|"},
	{"space conversion dropped", [] { hal_printf("|% d|"); }, "|d|"},
	{"backslash conversion dropped", [] { hal_printf("|%\\n|"); }, "|n|"},
	{"percent", [] { hal_printf("|%%|"); }, "|%|"},
	{"percent ignores width", [] { hal_printf("|%5%|"); }, "|%|"},
	{"upper-case D and S", [] { hal_printf("|%D|%S|", 12, "xy"); }, "|12|xy|"},
	{"i works as d", [] { hal_printf("|%i|", -7); }, "|-7|"},
	{"character takes the low byte", [] { hal_printf("|%c|", 0x141); }, "|A|"},
	{"character ignores width", [] { hal_printf("|%5c|", 'z'); }, "|z|"},
	{"zero prints one digit", [] { hal_printf("|%d|%x|", 0, 0); }, "|0|0|"},
	{"most negative 32-bit", [] { hal_printf("|%d|", INT_MIN); }, "|-2147483648|"},
	{"most negative 64-bit", [] { hal_printf("|%ld|", LLONG_MIN); }, "|-9223372036854775808|"},
	{"largest 64-bit unsigned", [] { hal_printf("|%lu|", ULLONG_MAX); }, "|18446744073709551615|"},
	{"null string pads only", [] { hal_printf("|%3s|", static_cast<const char *>(nullptr)); }, "|   |"},
	{"dot without digits leaves no limit", [] { hal_printf("|%.s|", "abc"); }, "|abc|"},
	{"dot-star takes a count", [] { hal_printf("|%.*s|", 3, "abcdef"); }, "|abc|"},
	{"dot-star count of 0 prints nothing", [] { hal_printf("|%.*s|", 0, "abcdef"); }, "||"},
	{"dot-star ignores a width", [] { hal_printf("|%10.*s|", 2, "abcdef"); }, "|ab|"},
	{"dot-star stops at the NUL", [] { hal_printf("|%.*s|", 9, "ab"); }, "|ab|"},
	{"format ending after the percent", [] { hal_printf("ab%"); }, "ab"},
	{"format ending inside modifiers", [] { hal_printf("ab%-08"); }, "ab"},
	{"null format prints nothing", [] { hal_printf(nullptr); }, ""},
	{"the memory test's error line",
	 [] {
		 // The casts match each argument to its conversion: "%08lx" takes 64 bits and "%08X" takes
		 // 32. The width of 8 is a minimum, so 0xF0000 gains three zeros.
		 hal_printf("\r\n\t\tTEST0 - ERROR #%d: Address = 0x%08lx, Data Expected was 0x%08X, Data Received was 0x%08lx", 1,
			    static_cast<u64>(0xF0000), 0U, static_cast<u64>(0xFFFFFFFFU));
	 },
	 "\r\n\t\tTEST0 - ERROR #1: Address = 0x000F0000, Data Expected was 0x00000000, Data Received was 0xFFFFFFFF"},
};

// No name generator is passed, so the tests are numbered by row; the row names contain blanks and
// punctuation, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(kCases));

} // namespace
