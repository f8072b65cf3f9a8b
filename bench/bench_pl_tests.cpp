// Host cost of the operator-driven and programmable-logic tests on the virtual board: a batch
// of the clock, PL UART, LED, push-button and DIP switch tests with the automatic operator
// (about 42 s of virtual time), and the push-button test's three time-outs with no operator
// (150 s of virtual time).
#include <benchmark/benchmark.h>

#include "host_board.h"
#include "core/board.h"
#include "buttons.h"
#include "clocks.h"
#include "dip_switches.h"
#include "leds.h"
#include "pl_uart.h"
#include "runner.h"

namespace {

int not_here() { return 0; }

// The runner's table with the five tests at their bits and stand-ins for the others.
constexpr TestEntry kTests[9] = {
	{"Clocks", clocks_test}, {"RTC", not_here},        {"Kentra", not_here},
	{"DRAM", not_here},      {"OSPI", not_here},       {"PL UART", pl_uart_test},
	{"LEDs", leds_test},     {"Buttons", buttons_test}, {"DIP Switches", dip_switches_test},
};

void BM_Batch0x1E1AutomaticOperator(benchmark::State &State)
{
	double Virtual = 0;
	for (auto _ : State) {
		vb::HostBoard B(vb::BoardConfig{.requests = {0x1E1}});
		const vb::RunReport R = B.run([] { Runner_Serve(kTests, 9); });
		if (R.kind != vb::StopKind::Finished || R.batches.at(0).result != 0x80000000U) {
			State.SkipWithError("the batch did not pass");
			break;
		}
		Virtual = vb::seconds(R.end);
	}
	State.counters["virtual_s"] = Virtual;
}
BENCHMARK(BM_Batch0x1E1AutomaticOperator)->Unit(benchmark::kMillisecond);

void BM_ButtonsNoOperatorTimeouts(benchmark::State &State)
{
	double Virtual = 0;
	for (auto _ : State) {
		vb::HostBoard B(vb::BoardConfig{.operator_mode = vb::OperatorMode::None});
		int Verdict = 0;
		(void)B.run([&] { Verdict = buttons_test(); });
		if (Verdict != 1) {
			State.SkipWithError("the waits did not run out");
			break;
		}
		Virtual = vb::seconds(B.now());
	}
	State.counters["virtual_s"] = Virtual;
}
BENCHMARK(BM_ButtonsNoOperatorTimeouts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
