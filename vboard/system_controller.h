// The board's system controller, the runner's peer on the mailbox: it writes each request
// while the runner is idle, waits for bit 31 of the result word, reads the word and then
// writes the next request.
#pragma once

#include <vector>

#include "hal_types.h"

namespace vb {

class Board;

struct Batch {
	u32 request = 0;
	u32 result = 0;
	u64 requested_at = 0;
	u64 done_at = 0;
	bool complete = false;
};

class SystemController {
public:
	static constexpr u32 kComplete = 0x80000000U;

	explicit SystemController(Board &Owner);

	// The requests to make, in order. With none, the run ends once the start banner is out
	// and the runner has polled the mailbox once.
	void plan(std::vector<u32> Requests);
	// Called at power-up.
	void start();

	const std::vector<Batch> &batches() const { return batches_; }
	// The batch asked for but not yet answered, if any.
	const Batch *open_batch() const;

private:
	void request(u64 At);
	void result_written(u64 At, u32 Value);
	void request_read(u64 At);

	Board &board_;
	std::vector<u32> plan_;
	size_t next_ = 0;
	std::vector<Batch> batches_;
	bool polled_ = false;
};

} // namespace vb
