// Ending a run once its outcome is certain. The DRAM test fails whenever it has printed a
// failure line (an error line of its address and data test or a failed quick check), and
// from then on it only runs loops over fixed addresses whose course nothing read from the
// memory changes: it cannot stop the core, and it returns within a bounded time while the
// console drains. So when it is the last test of the last batch, the console UART is not
// stalled, the debug channel is drained and the time limit lies beyond that bound, the
// batch's result word is already known: the run ends there with the record that running to
// the end would give.
#pragma once

#include <optional>

#include "coverage/evidence.h"

namespace vb::coverage {

// The longest the DRAM test can still take after any point of its run, and the runner's
// verdict, pause and result after it, with a console frame of FrameTicks per byte.
u64 dram_rest_bound(u64 FrameTicks);

class EarlyEnd {
public:
	EarlyEnd(Board &B, const BatchRecorder &Recorder, ConsoleWatch &Watch);

	// The result word the batch is certain to give, once the run was ended for it.
	const std::optional<u32> &settled() const { return settled_; }

private:
	void failure(const TestRecord &Test);

	Board &board_;
	const BatchRecorder &recorder_;
	std::optional<u32> settled_;
};

} // namespace vb::coverage
