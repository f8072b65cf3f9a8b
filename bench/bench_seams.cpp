// Host cost of the seams on the virtual board: waits whose cost must not grow with their
// virtual length, one device register access, and the plain-memory path of the DRAM sweeps.
#include <benchmark/benchmark.h>

#include <vector>

#include "host_board.h"
#include "core/board.h"
#include "hal_io.h"
#include "hal_util.h"
#include "sleep.h"

namespace {

vb::BoardConfig running_counter() { return vb::BoardConfig{.counter_running = true}; }

void BM_UsleepOneSecond(benchmark::State &State)
{
	vb::HostBoard B(running_counter());
	for (auto _ : State) {
		usleep(1000000UL);
	}
	State.counters["virtual_s_per_iter"] = vb::seconds(B.now()) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_UsleepOneSecond);

void BM_WaitForEventTimeout10000Polls(benchmark::State &State)
{
	vb::HostBoard B(running_counter());
	for (auto _ : State) {
		benchmark::DoNotOptimize(Hal_WaitForEvent(0xF1110054, 0x1, 0x1, 10000));
	}
}
BENCHMARK(BM_WaitForEventTimeout10000Polls)->Unit(benchmark::kMicrosecond);

void BM_DeviceRegisterRead(benchmark::State &State)
{
	vb::HostBoard B;
	for (auto _ : State) {
		benchmark::DoNotOptimize(Hal_In32(0xF1110054));
	}
	State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_DeviceRegisterRead);

constexpr u64 kSweepBytes = 1 << 20;

// One write sweep and one read sweep over 1 MiB of DRAM, word by word, as the DRAM test does,
// with the data cache on as start-up leaves it (bench_dram has the cache-off figure too).
void BM_DramSweep(benchmark::State &State)
{
	vb::HostBoard B;
	for (auto _ : State) {
		for (u64 A = 0x100000; A < 0x100000 + kSweepBytes; A += 4) {
			Hal_Out32(A, static_cast<u32>(~A));
		}
		u32 Errors = 0;
		for (u64 A = 0x100000; A < 0x100000 + kSweepBytes; A += 4) {
			Errors += Hal_In32(A) != static_cast<u32>(~A);
		}
		benchmark::DoNotOptimize(Errors);
	}
	State.SetItemsProcessed(State.iterations() * 2 * (kSweepBytes / 4));
}
BENCHMARK(BM_DramSweep);

// The same two sweeps as a plain native loop over host memory: the baseline of the ratio.
void BM_NativeSweep(benchmark::State &State)
{
	std::vector<u32> Memory(kSweepBytes / 4);
	volatile u32 *Words = Memory.data();
	for (auto _ : State) {
		for (u64 i = 0; i < kSweepBytes / 4; ++i) {
			Words[i] = static_cast<u32>(~(0x100000 + 4 * i));
		}
		u32 Errors = 0;
		for (u64 i = 0; i < kSweepBytes / 4; ++i) {
			Errors += Words[i] != static_cast<u32>(~(0x100000 + 4 * i));
		}
		benchmark::DoNotOptimize(Errors);
	}
	State.SetItemsProcessed(State.iterations() * 2 * (kSweepBytes / 4));
}
BENCHMARK(BM_NativeSweep);

} // namespace

BENCHMARK_MAIN();
