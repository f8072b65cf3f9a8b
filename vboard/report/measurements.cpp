/*
 * Reads a test's printed figures back out of its console text by matching line patterns. measure()
 * first drops an unterminated last line, then picks one parser by the test's name, and that parser
 * walks the lines with for_each_line and appends to a single Measurements. The clock and flash
 * parsers judge each line by itself, while the RTC and DRAM parsers carry context from line to
 * line, so for them the order of the lines matters. Lines that match no pattern are passed over
 * without an error.
 */
#include "measurements.h"

#include <array>
#include <cctype>
#include <utility>

#include "console_text.h"

namespace vb {

namespace {

std::string_view trim_left(std::string_view S)
{
	while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) {
		S.remove_prefix(1);
	}
	return S;
}

std::string_view trim_right(std::string_view S)
{
	while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) {
		S.remove_suffix(1);
	}
	return S;
}

// The cast matters: std::isdigit is undefined for a negative char, and console bytes above 0x7F
// are negative where char is signed.
bool is_digit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

// A decimal number that fills Text and fits 32 bits.
std::optional<u32> decimal(std::string_view Text)
{
	// Ten digits are enough for the largest 32-bit value, 4294967295, and keep the u64 sum from
	// overflowing. A ten-digit 4294967296 gets through the loop and is refused by the range check
	// at the end.
	if (Text.empty() || Text.size() > 10) {
		return std::nullopt;
	}
	u64 Value = 0;
	for (const char C : Text) {
		if (!is_digit(C)) {
			return std::nullopt;
		}
		Value = Value * 10 + static_cast<u64>(C - '0');
	}
	return Value <= 0xFFFFFFFFULL ? std::optional<u32>(static_cast<u32>(Value)) : std::nullopt;
}

// The number after Prefix at the start of Line, if the rest of the line is that number.
std::optional<u32> number_after(std::string_view Line, std::string_view Prefix)
{
	// Blanks are tolerated only after the number: with the prefix "Number of errors = ", the line
	// "Number of errors = 12  " gives 12, but "Number of errors = 12 x" gives nothing.
	return Line.starts_with(Prefix) ? decimal(trim_right(Line.substr(Prefix.size()))) : std::nullopt;
}

// "-12.000015258" or "156.250000000": digits, a point and digits, as a JSON number may be.
bool is_fixed_point(std::string_view S)
{
	if (S.starts_with('-')) {
		S.remove_prefix(1);
	}
	const size_t Point = S.find('.');
	// JSON allows a leading zero only when it stands alone: "0.5" has its point at 1 and passes,
	// "007.5" has it at 3 and is refused. A second point fails in the loop below, as it is not a
	// digit.
	if (Point == std::string_view::npos || Point == 0 || Point + 1 == S.size() || (S[0] == '0' && Point > 1)) {
		return false;
	}
	for (size_t i = 0; i < S.size(); ++i) {
		if (i != Point && !is_digit(S[i])) {
			return false;
		}
	}
	return true;
}

// "NAME<blanks> = <blanks>INT.FRACTION\t passed" (or failed).
std::optional<ClockReading> clock_line(std::string_view Line)
{
	const size_t Eq = Line.find(" = ");
	const size_t Tab = Line.rfind('\t');
	if (Eq == std::string_view::npos || Tab == std::string_view::npos || Tab < Eq) {
		return std::nullopt;
	}
	const std::string_view Band = Line.substr(Tab + 1);
	const std::string_view Name = trim_right(Line.substr(0, Eq));
	// The tab cannot lie inside " = ", so Tab is at least Eq + 3 and the length cannot wrap. In
	// "ABC = 12.5\t passed" Eq is 3 and Tab is 10, so four characters from 6 are taken: "12.5".
	const std::string_view Value = trim_left(Line.substr(Eq + 3, Tab - Eq - 3));
	if ((Band != " passed" && Band != " failed") || Name.empty() || !is_fixed_point(Value)) {
		return std::nullopt;
	}
	return ClockReading{std::string(Name), std::string(Value), Band == " passed"};
}

// A time as the RTC test prints it ends in HH:MM:SS.
bool is_time(std::string_view S)
{
	if (S.size() < 8) {
		return false;
	}
	// Only the last eight characters are tested, and only for their shape: a date before the time
	// is accepted, and so is 99:99:99.
	S = S.substr(S.size() - 8);
	return is_digit(S[0]) && is_digit(S[1]) && S[2] == ':' && is_digit(S[3]) && is_digit(S[4]) && S[5] == ':' &&
	       is_digit(S[6]) && is_digit(S[7]);
}

// The RTC test's headings; the time they announce is on the next line.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRtcHeadings = {{
	{"Last set time for RTC is..", "last_set"},
	{"Current RTC time is..", "current"},
	{"RTC time after set is..", "after_set"},
	{"RTC time after delay_1 is..", "after_delay_1"},
	{"RTC time after delay_2 is..", "after_delay_2"},
}};
constexpr std::string_view kRtcSetting = "Setting Time to "; // the time follows on the same line

void rtc_lines(std::string_view Console, Measurements &M)
{
	// This view, and the one stored in RtcReading, points at the literals in kRtcHeadings, so
	// neither depends on the console text staying alive.
	std::string_view Pending; // the heading whose time comes next
	for_each_line(Console, [&](std::string_view Line) {
		if (!Pending.empty() && is_time(Line)) {
			M.rtc.push_back(RtcReading{Pending, std::string(Line)});
		}
		// A heading counts for the very next line only. If that line is not a time, the heading is
		// dropped, so a later time is not credited to it.
		Pending = {};
		for (const auto &[Heading, What] : kRtcHeadings) {
			Pending = Line == Heading ? What : Pending;
		}
		if (Line.starts_with(kRtcSetting) && is_time(Line)) {
			M.rtc.push_back(RtcReading{"set_to", std::string(Line.substr(kRtcSetting.size()))});
		}
	});
}

// A "Pass" line opens a pass, a "TESTn:" line opens a stage in the latest pass, and error and
// status lines apply to the latest stage.
void dram_lines(std::string_view Console, Measurements &M)
{
	for_each_line(Console, [&](std::string_view Raw) {
		const std::string_view Line = trim_left(Raw);
		if (Line.starts_with("Pass ") && Line.find(") ") != std::string_view::npos) {
			const bool On = Line.ends_with("DCache:  On");
			if (On || Line.ends_with("DCache: Off")) {
				// In "Pass A) ..." the bracket is at 6, so one character from 5 is taken: "A". The
				// bracket cannot come before 5, as "Pass " holds none.
				M.dram.push_back(DramPass{std::string(Line.substr(5, Line.find(") ") - 5)), On, {}, std::nullopt});
			}
			return;
		}
		// Tested before the check for an open pass, so the total is kept even when no pass line
		// was recognised.
		if (const auto Total = number_after(Line, "Total number of errors for all iterations = ")) {
			M.dram_total_errors = Total;
			return;
		}
		if (M.dram.empty()) {
			return;
		}
		DramPass &Pass = M.dram.back();
		if (const auto Errors = number_after(Line, "Number of errors = ")) {
			Pass.errors = Errors;
		} else if (Line.size() > 5 && Line.starts_with("TEST") && is_digit(Line[4]) && Line[5] == ':') {
			Pass.stages.push_back(DramStage{std::string(Line.substr(0, 5)), 0, std::nullopt});
		} else if (Pass.stages.empty()) {
			// With no stage open there is nothing to credit an error or status line to, and back()
			// on the empty list would be undefined.
			return;
		} else if (const size_t Hash = Line.find(" - ERROR #"); Line.starts_with("TEST") && Hash != std::string_view::npos) {
			const std::string_view Rest = Line.substr(Hash + 10);
			// The marker is ten characters long, so "TEST0 - ERROR #3: ..." leaves "3: ..." and
			// gives 3. Without a colon the whole rest must be the number.
			if (const auto Number = decimal(Rest.substr(0, Rest.find(':')))) {
				Pass.stages.back().errors = std::max(Pass.stages.back().errors, *Number);
			}
		} else if (Line == "Test Complete Status = SUCCESS" || Line == "Test Complete Status = FAILURE") {
			Pass.stages.back().success = Line.ends_with("SUCCESS");
		}
	});
}

void flash_lines(std::string_view Console, Measurements &M)
{
	for_each_line(Console, [&](std::string_view Line) {
		// Once one line has given identification bytes, later ones are ignored, so a repeated
		// print does not double the list.
		if (Line.starts_with("FlashID = ") && M.flash_id.empty()) {
			std::string_view Bytes = Line.substr(10);
			while (!(Bytes = trim_left(Bytes)).empty()) {
				// The last byte has no blank after it, so find() gives npos; min() turns that into
				// the remaining length, which remove_prefix needs.
				const size_t End = std::min(Bytes.find(' '), Bytes.size());
				M.flash_id.emplace_back(Bytes.substr(0, End));
				Bytes.remove_prefix(End);
			}
		} else if (Line.starts_with("Flash ") && Line.ends_with(" failed")) {
			M.flash_failures.emplace_back(Line);
		}
	});
}

} // namespace

Measurements measure(std::string_view Name, std::string_view Console)
{
	// A line that a cut-off text ends inside may have lost the end of its figures.
	const size_t LastBreak = Console.find_last_of("\r\n");
	// Text with no line break at all becomes empty, and so gives a kind but no figures.
	Console = Console.substr(0, LastBreak == std::string_view::npos ? 0 : LastBreak + 1);
	Measurements M;
	// The kind follows from the name alone, so it is set even when no line matched. A name without
	// a branch here keeps Kind::None and empty lists.
	if (Name == kTestNames[0]) {
		M.kind = Measurements::Kind::Clocks;
		for_each_line(Console, [&](std::string_view Line) {
			if (auto Reading = clock_line(Line)) {
				M.clocks.push_back(std::move(*Reading));
			}
		});
	} else if (Name == kTestNames[1]) {
		M.kind = Measurements::Kind::Rtc;
		rtc_lines(Console, M);
	} else if (Name == kTestNames[3]) {
		M.kind = Measurements::Kind::Dram;
		dram_lines(Console, M);
	} else if (Name == kTestNames[4]) {
		M.kind = Measurements::Kind::Flash;
		flash_lines(Console, M);
	}
	return M;
}

} // namespace vb
