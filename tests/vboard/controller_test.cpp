// The system controller's timeline: requests written at virtual times while a batch runs are
// lost or kept exactly as the runner's clearing writes decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "runner.h"
#include "sleep.h"

namespace {

using vb::PlannedRequest;
using vb::RequestFate;

// Shared by every case in the process, so the test body zeroes it before each run.
int g_ran_c = 0;

// Two virtual seconds here, plus the runner's pause of 1 s, put the next clearing write about 3 s
// after this entry's own.
int two_seconds()
{
	usleep(2000000UL);
	return 0;
}
int quick()
{
	++g_ran_c;
	return 0;
}

// Request 0x3 alone: A's clearing write at 0.012 s, B's at 3.02 s, the result at 6.03 s.
constexpr TestEntry kTable[3] = {{"A", two_seconds}, {"B", two_seconds}, {"C", quick}};

u64 s(double Seconds) { return vb::ticks_from_seconds(Seconds); }

// One planned set of requests and what the run must report for it. A plan entry without a time
// waits until the previous request has its result.
struct TimelineCase {
	const char *name;
	std::vector<PlannedRequest> plan;
	std::vector<u32> batches; // request words as the runner read them
	// One fate for each plan entry, in plan order, including requests that never became a batch.
	std::vector<RequestFate> fates;
	const char *ending;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const TimelineCase &C, std::ostream *Os) { *Os << C.name; }

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, RequestsDuringABatchAreLostOrKeptByTheClearingWrites)
{
	const TimelineCase &C = GetParam();
	g_ran_c = 0;
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .requests = C.plan});
	const vb::RunReport R = B.run([] { Runner_Serve(kTable, 3); });
	EXPECT_EQ(R.kind, vb::StopKind::Finished) << R.what;
	EXPECT_EQ(R.what, C.ending);
	std::vector<u32> Batches;
	for (const vb::Batch &Bt : R.batches) {
		EXPECT_TRUE(Bt.complete);
		Batches.push_back(Bt.request);
	}
	EXPECT_EQ(Batches, C.batches);
	std::vector<RequestFate> Fates;
	for (const vb::RequestRecord &Q : R.requests) {
		Fates.push_back(Q.fate);
	}
	EXPECT_EQ(Fates, C.fates);
	// Counting batches equal to 0x4 is enough because the plans request C only by that word; a
	// combined word such as 0x7 would run C without being counted.
	EXPECT_EQ(g_ran_c, static_cast<int>(std::count(Batches.begin(), Batches.end(), 0x4U))) << "C runs only when its request survives";
}

using F = RequestFate;
// With 0x3, a 0x4 written at 1.0 s is wiped by B's clearing write at 3.02 s, while one at 4.0 s
// comes after it and is read next. Of two written at 1.0 s, the second overwrites the first before
// the clearing write takes it.
INSTANTIATE_TEST_SUITE_P(
	Controller, Timeline,
	::testing::Values(
		TimelineCase{"before_the_last_clearing_write_is_lost", {{0x3}, {0x4, s(1.0)}}, {0x3}, {F::Served, F::Lost},
			     "every request answered, 1 of 2 not served (1 lost)"},
		TimelineCase{"after_the_last_clearing_write_is_kept", {{0x3}, {0x4, s(4.0)}}, {0x3, 0x4}, {F::Served, F::Served},
			     "every request served"},
		TimelineCase{"untimed_after_a_lost_one_waits_for_the_result", {{0x3}, {0x4, s(1.0)}, {0x4}}, {0x3, 0x4},
			     {F::Served, F::Lost, F::Served}, "every request answered, 1 of 3 not served (1 lost)"},
		TimelineCase{"two_at_once_the_first_is_replaced", {{0x3}, {0x1, s(1.0)}, {0x4, s(1.0)}}, {0x3},
			     {F::Served, F::Replaced, F::Lost}, "every request answered, 2 of 3 not served (1 lost, 1 replaced)"},
		TimelineCase{"timed_while_idle_is_served", {{0x4, s(0.5)}, {0x4, s(0.75)}}, {0x4, 0x4}, {F::Served, F::Served},
			     "every request served"},
		TimelineCase{"a_request_of_0_is_read_and_runs_no_batch", {{0x0}, {0x4, s(0.5)}}, {0x4}, {F::Idle, F::Served},
			     "every request served"}),
	[](const auto &Info) { return std::string(Info.param.name); });

TEST(Controller, LostRequestSaysWhenAndInWhichBatch)
{
	vb::HostBoard B(vb::BoardConfig{.counter_running = true, .requests = {{0x3}, {0x4, s(1.0)}}});
	const vb::RunReport R = B.run([] { Runner_Serve(kTable, 3); });
	// Fatal on a mismatch, since the next line indexes the second record.
	ASSERT_EQ(R.requests.size(), 2U);
	const vb::RequestRecord &Lost = R.requests[1];
	EXPECT_EQ(Lost.written_at, s(1.0));
	EXPECT_EQ(Lost.batch, 0U);
	EXPECT_GT(Lost.fate_at, s(3.0)); // B's clearing write, after A's 2 s and the 1 s pause
	// Together with the lower bound this pins the loss to B's clearing write near 3.02 s, well
	// before the result at 6.03 s.
	EXPECT_LT(Lost.fate_at, s(3.1));
}

} // namespace
