#include "coverage/evidence.h"

#include <array>
#include <string_view>

#include "devices/ps_uart.h"

namespace vb::coverage {

namespace {

bool contains(const std::string &S, std::string_view Part) { return S.find(Part) != std::string::npos; }

bool ends_with(const std::string &S, std::string_view End)
{
	return S.size() >= End.size() && S.compare(S.size() - End.size(), End.size(), End) == 0;
}

// Words that appear only in failure messages ("read timeout" also opens the announcement
// of the limit, "... read timeout = 50 secs", so it counts only at the end of a line).
constexpr std::array<std::string_view, 6> kFailureWords = {"ERROR #", "FAILED", "FAILURE", "failed", "Failed",
							    "can't be greater"};

std::string trimmed(const std::string &S)
{
	const size_t From = S.find_first_not_of(" \t");
	if (From == std::string::npos) {
		return {};
	}
	return S.substr(From, S.find_last_not_of(" \t") - From + 1);
}

} // namespace

bool is_failure_line(const std::string &Line)
{
	for (const std::string_view W : kFailureWords) {
		if (contains(Line, W)) {
			return true;
		}
	}
	return ends_with(Line, "read timeout");
}

std::string stage_of(const std::string &Test, const std::string &Line, char Pass)
{
	if (contains(Line, " Test FAILED!!")) {
		return "verdict only";
	}
	if (Test == "DRAM") {
		for (const char *Width : {"32-bit", "16-bit", "8-bit"}) {
			if (contains(Line, std::string(Width) + " test: FAILED!")) {
				return std::string("quick check ") + Width;
			}
		}
		const size_t At = Line.find("TEST");
		if (At != std::string::npos && At + 5 <= Line.size()) {
			return std::string("pass ") + (Pass != 0 ? Pass : '?') + " " + Line.substr(At, 5);
		}
	}
	if (Test == "Clocks") {
		return Line.substr(0, Line.find(' '));
	}
	return Line;
}

ConsoleWatch::ConsoleWatch(Board &B, const BatchRecorder &Recorder) : recorder_(Recorder)
{
	B.model<PsUart>().listen([this](u8 Byte, u64) { byte(Byte); });
}

void ConsoleWatch::byte(u8 Byte)
{
	const TestRecord *Now = recorder_.current();
	if (Now != test_) {
		test_ = Now;
		line_.clear();
		pass_ = 0;
	}
	if (Now == nullptr) {
		return;
	}
	if (Byte != '\r' && Byte != '\n') {
		if (line_.size() < 4096) {
			line_.push_back(static_cast<char>(Byte));
		}
		return;
	}
	if (line_.empty()) {
		return;
	}
	const std::string Line = trimmed(line_);
	line_.clear();
	if (Line.rfind("Pass A)", 0) == 0 || Line.rfind("Pass B)", 0) == 0) {
		pass_ = Line[5];
	}
	if (!is_failure_line(Line)) {
		return;
	}
	if (first_.line.empty()) {
		first_ = Evidence{Line, Now->name, stage_of(Now->name, Line, pass_)};
	}
	if (on_failure) {
		on_failure(*Now, Line);
	}
}

} // namespace vb::coverage
