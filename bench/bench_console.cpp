// Host cost of the console: the DRAM test's error lines through hal_printf, the debug channel
// and the PS UART model into a file, the way qmb512-vboard writes standard output, against
// formatting the same lines natively into the same file. x_native is the console's time over
// the native loop's, both measured in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "cli/console_writer.h"
#include "host_board.h"
#include "core/board.h"
#include "devices/ps_uart.h"
#include "hal_printf.h"
#include "report/batch_recorder.h"

namespace {

constexpr const char8 *kLine =
	"\r\n\t\tTEST4 - ERROR #%d: Address = 0x%08lx, \r\nData Expected was 0x%08lx, Data Received was 0x%08lx";
constexpr u32 kLines = 2000;

using Clock = std::chrono::steady_clock;

void BM_ErrorLines(benchmark::State &State)
{
	std::FILE *Out = std::tmpfile();
	vb::HostBoard B;
	vb::BatchRecorder Recorder(B, {"DRAM"});
	vb::ConsoleWriter Writer{Out};
	B.model<vb::PsUart>().listen([&Writer](u8 Byte, u64) { Writer.put(Byte); });
	Clock::duration Console{}, Native{};
	u64 Bytes = 0;
	for (auto _ : State) {
		const u64 Before = B.model<vb::PsUart>().written();
		const auto Start = Clock::now();
		for (u32 i = 1; i <= kLines; ++i) {
			const u64 Addr = 0xF0004 + 16ULL * i;
			hal_printf(kLine, i, Addr, ~Addr, Addr & 0xFFFFFFFFULL);
		}
		const auto Printed = Clock::now();
		State.PauseTiming();
		char Text[160];
		for (u32 i = 1; i <= kLines; ++i) {
			const u64 Addr = 0xF0004 + 16ULL * i;
			const int Len = std::snprintf(Text, sizeof Text, "\r\n\t\tTEST4 - ERROR #%u: Address = 0x%08llX, \r\nData Expected was 0x%08llX, Data Received was 0x%08llX", i,
						      static_cast<unsigned long long>(Addr), static_cast<unsigned long long>(~Addr),
						      static_cast<unsigned long long>(Addr & 0xFFFFFFFFULL));
			std::fwrite(Text, 1, static_cast<size_t>(Len), Out);
		}
		Native += Clock::now() - Printed;
		Console += Printed - Start;
		Bytes += B.model<vb::PsUart>().written() - Before;
		std::rewind(Out);
		State.ResumeTiming();
	}
	State.SetBytesProcessed(static_cast<int64_t>(Bytes));
	State.counters["x_native"] = std::chrono::duration<double>(Console) / std::chrono::duration<double>(Native);
	std::fclose(Out);
}
BENCHMARK(BM_ErrorLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
