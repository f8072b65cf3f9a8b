#include "coverage/early_end.h"

#include "devices/ps_uart.h"

namespace vb::coverage {

namespace {

// The DRAM test's work, from its fixed range (0xF0000 up to 0x800000) and algorithm.
constexpr u64 kSweepWords = (0x800000U - 0xF0000U) / 4U; // words of one sweep
constexpr u64 kWalk = 22U;                               // walk addresses of its TEST2
constexpr u64 kNoiseIterations = 50176U;                 // block pairs of its TEST3
constexpr u64 kPasses = 2U;
// Every check of the two passes can print a line, and at most about a hundred lines more
// are its headers, status lines and the quick checks of its eight regions.
constexpr u64 kMaxLines = kPasses * (3U * kSweepWords + kWalk * kWalk + 32U * kNoiseIterations) + 200U;
constexpr u64 kMaxLineBytes = 160U; // the longest error line with the widest numbers is 137
// Accesses: eight sweeps, the walk and the bursts per pass, the quick checks, each at most a
// device access's cost; plus a second for the cache maintenance and the rest.
constexpr u64 kMaxAccesses = kPasses * (8U * kSweepWords + kWalk * (kWalk + 2U) + 64U * kNoiseIterations) + 8U * 14336U;
constexpr u64 kOtherTicks = kTicksPerSecond;
// The runner after the test: its verdict line, a pause of 1 s, the closing line.
constexpr u64 kRunnerTailTicks = kTicksPerSecond + kTicksPerSecond / 10;
constexpr u64 kRunnerTailBytes = 200U;
// Per console byte beyond its frame: the debug channel drained 1 us after each write, the
// status polls and the data writes (10 us covers them many times over).
constexpr u64 kByteOverheadTicks = ticks_from_us(10);
constexpr u64 kFifoBytes = PsUart::kFifoDepth;

constexpr unsigned kDramBit = 3U;
constexpr unsigned kTableBits = 9U;

} // namespace

u64 dram_rest_bound(u64 FrameTicks)
{
	const u64 Bytes = kMaxLines * kMaxLineBytes + kRunnerTailBytes + kFifoBytes;
	return Bytes * (FrameTicks + kByteOverheadTicks) + kMaxAccesses * kDeviceAccessTicks + kOtherTicks + kRunnerTailTicks;
}

EarlyEnd::EarlyEnd(Board &B, const BatchRecorder &Recorder, ConsoleWatch &Watch) : board_(B), recorder_(Recorder)
{
	Watch.on_failure = [this](const TestRecord &Test, const std::string &) { failure(Test); };
}

void EarlyEnd::failure(const TestRecord &Test)
{
	if (Test.bit != kDramBit || settled_) {
		return;
	}
	const auto &Batches = recorder_.batches();
	const u32 Request = Batches.empty() ? 0U : Batches.back().batch.request;
	const u32 Later = (Request & ((1U << kTableBits) - 1U)) >> (kDramBit + 1U);
	const bool LastBatch = board_.config().requests.size() == 1 && Batches.size() == 1;
	const bool Drains = !board_.model<PsUart>().stalled() && board_.config().dcc == DccMode::Drained;
	const u64 Limit = board_.config().max_ticks;
	const u64 Bound = dram_rest_bound(board_.model<PsUart>().frame_ticks());
	if (Later != 0 || !LastBatch || !Drains || board_.now() >= Limit || Limit - board_.now() <= Bound) {
		return;
	}
	u32 Result = SystemController::kComplete | (1U << kDramBit);
	for (const TestRecord &T : Batches.back().tests) {
		Result |= T.verdict == Verdict::Failed && T.bit != kDramBit ? 1U << T.bit : 0U;
	}
	settled_ = Result;
	board_.stop(StopKind::Finished, "the outcome is certain");
}

} // namespace vb::coverage
