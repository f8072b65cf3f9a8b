// Scenario files: every key reaches the board, and a bad file is refused naming the file,
// the line and the key.
#include <gtest/gtest.h>

#include <fstream>

#include "board.h"
#include "devices/ps_uart.h"
#include "scenario/scenario.h"

namespace {

using vb::BoardConfig;
using vb::Scenario;
using vb::ScenarioError;

BoardConfig configured(const std::string &Text)
{
	BoardConfig C;
	Scenario::parse(Text, "s.toml").configure(C);
	return C;
}

TEST(Scenario, EveryKeyReachesTheBoard)
{
	const Scenario S = Scenario::parse(R"(
[run]
max_time = 12.5
[core]
debug_channel = "never-drained"
affinity = 0x000102
[system_counter]
running = true
[ps_uart]
stalled = true
[[request]]
mask = 0x1FF
[[request]]
mask = 0x80000004
at = 2
[[request]]
mask = 0
at = 2.25
)",
					   "s.toml");
	BoardConfig C;
	S.configure(C);
	EXPECT_EQ(C.max_ticks, vb::ticks_from_seconds(12.5));
	EXPECT_EQ(C.dcc, vb::DccMode::NeverDrained);
	EXPECT_EQ(C.affinity, 0x102U);
	EXPECT_TRUE(C.counter_running);
	ASSERT_EQ(C.requests.size(), 3U);
	EXPECT_EQ(C.requests[0].mask, 0x1FFU);
	EXPECT_EQ(C.requests[0].at, vb::kNever);
	EXPECT_EQ(C.requests[1].mask, 0x80000004U);
	EXPECT_EQ(C.requests[1].at, 2 * vb::kTicksPerSecond);
	EXPECT_EQ(C.requests[2].at, vb::ticks_from_seconds(2.25));

	vb::Board B(C);
	S.setup(B);
	EXPECT_EQ(B.core().sysreg(SysReg::MPIDR_EL1) & 0xFFFFFF, 0x102U);
	(void)B.run([] { Hal_Out32(0xFF000000, 'x'); Hal_Out32(0xFF000000, 'y'); });
	EXPECT_EQ(B.uart().pending(), 2U) << "a stalled transmitter sends nothing";
}

TEST(Scenario, AnEmptyFileLeavesTheHealthyDefaults)
{
	const BoardConfig C = configured("# nothing but a comment\n");
	const BoardConfig D;
	EXPECT_EQ(C.max_ticks, D.max_ticks);
	EXPECT_EQ(C.dcc, D.dcc);
	EXPECT_TRUE(C.requests.empty());
}

struct BadCase {
	const char *name;
	const char *text;
	const char *error; // the whole message, or its start when it ends in "..."
};

void PrintTo(const BadCase &C, std::ostream *Os) { *Os << C.name; }

class BadScenario : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenario, IsRefusedWithFileLineAndField)
{
	const BadCase &C = GetParam();
	try {
		(void)Scenario::parse(C.text, "s.toml");
		FAIL() << "accepted";
	} catch (const ScenarioError &E) {
		std::string Want = C.error;
		if (Want.size() > 3 && Want.compare(Want.size() - 3, 3, "...") == 0) {
			Want.resize(Want.size() - 3);
			EXPECT_EQ(E.text().substr(0, Want.size()), Want) << E.text();
		} else {
			EXPECT_EQ(E.text(), Want);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(
	Scenario, BadScenario,
	::testing::Values(
		BadCase{"syntax", "[core]\naffinity = = 1\n", "s.toml:2: not valid TOML: ..."},
		BadCase{"unknown_section", "\n[cores]\n",
			"s.toml:2: cores: unknown section; a scenario has run, core, system_counter, ps_uart, request"},
		BadCase{"unknown_key", "[core]\naffinity = 1\nafinity = 2\n",
			"s.toml:3: core.afinity: unknown key; core takes debug_channel, affinity"},
		BadCase{"nested_table", "[core]\n[core.extra]\n", "s.toml:2: core.extra: unknown key; ..."},
		BadCase{"string_for_integer", "[core]\naffinity = \"1\"\n",
			"s.toml:2: core.affinity: must be an integer from 0 to 16777215 (0xFFFFFF), not a string"},
		BadCase{"integer_too_big", "[core]\naffinity = 0x1000000\n",
			"s.toml:2: core.affinity: must be an integer from 0 to 16777215 (0xFFFFFF)"},
		BadCase{"negative_integer", "[[request]]\nmask = -1\n",
			"s.toml:2: request[1].mask: must be an integer from 0 to 4294967295 (0xFFFFFFFF)"},
		BadCase{"mask_too_wide", "[[request]]\nmask = 0x100000000\n", "s.toml:2: request[1].mask: must be an integer ..."},
		BadCase{"bad_choice", "[core]\ndebug_channel = \"sometimes\"\n",
			"s.toml:2: core.debug_channel: must be one of \"drained\", \"never-drained\""},
		BadCase{"integer_for_boolean", "[system_counter]\nrunning = 1\n",
			"s.toml:2: system_counter.running: must be true or false, not an integer"},
		BadCase{"missing_mask", "[[request]]\nmask = 1\n[[request]]\nat = 1.0\n",
			"s.toml:3: request[2].mask: missing: this key is required"},
		BadCase{"requests_out_of_order", "[[request]]\nmask = 1\nat = 2\n[[request]]\nmask = 2\nat = 1.5\n",
			"s.toml:6: request[2].at: comes before the time of an earlier request: list timed requests in time order"},
		BadCase{"negative_time", "[[request]]\nmask = 1\nat = -0.5\n",
			"s.toml:3: request[1].at: must be a number of seconds from 0 to 1e9"},
		BadCase{"not_a_number_time", "[run]\nmax_time = nan\n", "s.toml:2: run.max_time: must be a number of seconds from 0 to 1e9"},
		BadCase{"date_for_time", "[run]\nmax_time = 1979-05-27\n",
			"s.toml:2: run.max_time: must be a number of seconds, not a date or time"},
		BadCase{"zero_time_limit", "[run]\nmax_time = 0\n", "s.toml:2: run.max_time: must be more than 0 seconds"},
		BadCase{"value_for_table", "core = 1\n", "s.toml:1: core: must be a table: write [core] and its keys below it"},
		BadCase{"table_for_array", "[request]\nmask = 1\n",
			"s.toml:1: request: must be an array of tables: write each entry as [[request]]"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Scenario, AFileThatCannotBeReadIsNamed)
{
	try {
		(void)Scenario::load("/nonexistent/board.toml");
		FAIL() << "accepted";
	} catch (const ScenarioError &E) {
		EXPECT_EQ(E.text(), "/nonexistent/board.toml: cannot read the scenario file: No such file or directory");
	}
}

} // namespace
