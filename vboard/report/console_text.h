// The runner's console texts that frame each test, and a splitter of console text into lines,
// for reading a test's report back from the console.
#pragma once

#include <array>
#include <string_view>

namespace vb {

// The runner's table, by request bit.
inline constexpr std::array<std::string_view, 9> kTestNames = {
	"Clocks", "RTC", "Kentra", "DRAM", "OSPI", "PL UART", "LEDs", "Buttons", "DIP Switches"};

// A line of the start banner: "**", 19 blanks, the board's name, " - Board Test", 14 blanks, "**".
inline constexpr std::string_view kStartBannerHead = "**                   ";
inline constexpr std::string_view kStartBannerTail = " - Board Test              **";
// The asterisk lines above and below it.
inline constexpr std::string_view kStarLine = "********************************************************";
// A test's banner: "   **", 10 blanks, "BOARD - NAME Test", 12 blanks, "**"; the line break in
// front of it belongs to the test's text.
inline constexpr std::string_view kTestBannerBreak = "\n\r\n\r";
inline constexpr std::string_view kTestBannerHead = "   **          ";
inline constexpr std::string_view kTestBannerTail = " Test            **";
// The runner's verdict line: "NAME Test PASSED!!" or "NAME Test FAILED!!".
inline constexpr std::string_view kVerdictPassed = " Test PASSED!!";
inline constexpr std::string_view kVerdictFailed = " Test FAILED!!";
// The line of dots under each banner and after each verdict line.
inline constexpr std::string_view kDotsLine = "........................................................";

inline bool is_line_break(char C) { return C == '\r' || C == '\n'; }

// Calls Line with each run of bytes between line breaks (carriage returns and line feeds in
// any combination), skipping empty ones.
template <class F> void for_each_line(std::string_view Text, F &&Line)
{
	size_t From = 0;
	while (From < Text.size()) {
		size_t To = From;
		while (To < Text.size() && !is_line_break(Text[To])) {
			++To;
		}
		if (To > From) {
			Line(Text.substr(From, To - From));
		}
		From = To + 1;
	}
}

} // namespace vb
