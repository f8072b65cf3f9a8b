// Host cost of a whole qmb512-vboard run of the full batch, plain and with the reports and
// traces written (to /dev/null), so that what the reports add can be told from the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/host_firmware.h"

namespace {

void run(benchmark::State &State, std::vector<std::string> Extra)
{
	std::vector<std::string> Args = {"qmb512-vboard", "--request", "0x1FF"};
	Args.insert(Args.end(), Extra.begin(), Extra.end());
	std::vector<const char *> Argv;
	for (const std::string &A : Args) {
		Argv.push_back(A.c_str());
	}
	const vb::Firmware Fw = vb::host_firmware();
	std::FILE *Null = std::fopen("/dev/null", "w");
	for (auto _ : State) {
		benchmark::DoNotOptimize(vb::cli_main(static_cast<int>(Argv.size()), Argv.data(), Fw, Null, Null));
	}
	std::fclose(Null);
}

void BM_FullBatch(benchmark::State &State) { run(State, {}); }
BENCHMARK(BM_FullBatch)->Unit(benchmark::kMillisecond);

void BM_FullBatchWithVcdAndJson(benchmark::State &State) { run(State, {"--vcd", "/dev/null", "--json", "/dev/null"}); }
BENCHMARK(BM_FullBatchWithVcdAndJson)->Unit(benchmark::kMillisecond);

void BM_FullBatchWithEveryOutput(benchmark::State &State)
{
	run(State, {"--vcd", "/dev/null", "--json", "/dev/null", "--junit", "/dev/null", "--timeline", "/dev/null",
		    "--trace", "/dev/null", "--trace-device", "PMC global registers"});
}
BENCHMARK(BM_FullBatchWithEveryOutput)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
