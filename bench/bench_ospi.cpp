// Host cost of one run of the octal-SPI flash test on a healthy virtual board: identification,
// save, erase, 512 programs with their delays and ready polls, read-back, erase and restore.
#include <benchmark/benchmark.h>

#include "host_board.h"
#include "core/board.h"
#include "ospi.h"

namespace {

void BM_OspiTest(benchmark::State &State)
{
	double Virtual = 0;
	for (auto _ : State) {
		vb::HostBoard B(vb::BoardConfig{.counter_running = true});
		int Verdict = -1;
		B.run([&] { Verdict = ospi_test(); });
		if (Verdict != 0) {
			State.SkipWithError("the flash test failed");
			break;
		}
		Virtual = vb::seconds(B.now());
	}
	State.counters["virtual_s_per_run"] = Virtual;
}
BENCHMARK(BM_OspiTest)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
