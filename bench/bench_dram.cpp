// Host cost of the DRAM test on the virtual board: one sweep of the address and data test
// (1,851,392 single-word writes from 0xF0000, then as many reads) with the data cache off
// and on, against a plain native loop over host bytes of the same kind; and the whole test.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host_board.h"
#include "core/board.h"
#include "dram.h"
#include "devices/dram.h"
#include "devices/ps_uart.h"
#include "hal_cache.h"
#include "hal_io.h"

namespace {

constexpr u64 kStart = 0xF0000;
constexpr u64 kEnd = 0x800000;
constexpr u64 kWords = (kEnd - kStart) / 4;

// One write sweep and one read sweep through the seams, as the address and data test makes them.
u32 sweep()
{
	for (u64 A = kStart; A < kEnd; A += 4) {
		Hal_Out32(A, static_cast<u32>(~A));
	}
	u32 Errors = 0;
	for (u64 A = kStart; A < kEnd; A += 4) {
		Errors += Hal_In32(A) != static_cast<u32>(~A);
	}
	return Errors;
}

// The same writes and reads as a plain loop over the DRAM model's own chunks.
u32 native_sweep(vb::Dram &Ddr)
{
	for (u64 A = kStart; A < kEnd; A += vb::SparseMemory::kChunkBytes) {
		volatile u32 *Words = reinterpret_cast<volatile u32 *>(Ddr.bytes(A));
		for (u64 i = 0; i < vb::SparseMemory::kChunkBytes / 4; ++i) {
			Words[i] = static_cast<u32>(~(A + 4 * i));
		}
	}
	u32 Errors = 0;
	for (u64 A = kStart; A < kEnd; A += vb::SparseMemory::kChunkBytes) {
		const volatile u32 *Words = reinterpret_cast<const volatile u32 *>(Ddr.bytes(A));
		for (u64 i = 0; i < vb::SparseMemory::kChunkBytes / 4; ++i) {
			Errors += Words[i] != static_cast<u32>(~(A + 4 * i));
		}
	}
	return Errors;
}

using Clock = std::chrono::steady_clock;

// Arg 0: data cache off, as in pass B; 1: on, as in pass A. Each iteration also runs the native
// loop, outside the measured time, so that x_native (the sweep's time over the native loop's)
// compares the two under the same load of the machine.
void BM_Sweep(benchmark::State &State)
{
	vb::HostBoard B;
	if (State.range(0) == 0) {
		Hal_DCacheDisable();
	}
	Clock::duration Emulated{}, Native{};
	for (auto _ : State) {
		const auto Start = Clock::now();
		benchmark::DoNotOptimize(sweep());
		const auto Swept = Clock::now();
		State.PauseTiming();
		benchmark::DoNotOptimize(native_sweep(B.model<vb::Dram>("DDR_0")));
		Native += Clock::now() - Swept;
		Emulated += Swept - Start;
		State.ResumeTiming();
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * 2 * kWords));
	State.counters["x_native"] = std::chrono::duration<double>(Emulated) / std::chrono::duration<double>(Native);
}
BENCHMARK(BM_Sweep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NativeSweep(benchmark::State &State)
{
	vb::HostBoard B;
	for (auto _ : State) {
		benchmark::DoNotOptimize(native_sweep(B.model<vb::Dram>("DDR_0")));
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * 2 * kWords));
}
BENCHMARK(BM_NativeSweep)->Unit(benchmark::kMillisecond);

// The whole DRAM test on a fresh board (caches on, as after start-up).
void BM_DramTest(benchmark::State &State)
{
	for (auto _ : State) {
		vb::HostBoard B;
		int Verdict = -1;
		B.run([&] { Verdict = dram_test(); });
		benchmark::DoNotOptimize(Verdict);
		State.counters["virtual_s"] = vb::seconds(B.now());
	}
}
BENCHMARK(BM_DramTest)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
