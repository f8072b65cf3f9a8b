/*
 * Plays a planned list of requests over the mailbox, driven by callbacks from the pmc device.
 * start() hooks the callbacks and issues the first request; each completed result closes the last
 * batch and issues the next, until the plan runs out and the run is ended. plan() must therefore
 * come before start().
 */
#include "system_controller.h"

#include <algorithm>

#include "board.h"
#include "devices/pmc_global.h"
#include "devices/ps_uart.h"

namespace vb {

SystemController::SystemController(Board &Owner) : board_(Owner) {}

void SystemController::plan(std::vector<u32> Requests) { plan_ = std::move(Requests); }

void SystemController::start()
{
	board_.pmc().on_result_write = [this](u64 At, u32 Value) { result_written(At, Value); };
	board_.pmc().on_request_read = [this](u64 At, u32) { request_read(At); };
	if (!plan_.empty()) {
		request(board_.now());
	}
}

const Batch *SystemController::open_batch() const
{
	return (!batches_.empty() && !batches_.back().complete) ? &batches_.back() : nullptr;
}

void SystemController::request(u64 At)
{
	const u32 Mask = plan_[next_++];
	board_.pmc().set_request(Mask);
	batches_.push_back(Batch{Mask, 0, At, 0, false});
}

void SystemController::result_written(u64 At, u32 Value)
{
	// A word without bit 31, or one arriving with no batch open, changes nothing.
	if ((Value & kComplete) == 0 || batches_.empty() || batches_.back().complete) {
		return;
	}
	Batch &Done = batches_.back();
	Done.result = board_.pmc().result();
	Done.done_at = At;
	Done.complete = true;
	if (next_ < plan_.size()) {
		// request() appends to batches_, which may invalidate Done, so Done is filled in before
		// this.
		request(At);
	} else {
		board_.finish_at(At, "every request served");
	}
}

void SystemController::request_read(u64 At)
{
	if (plan_.empty() && !polled_ && board_.config().end_after_first_poll) {
		polled_ = true;
		board_.finish_at(std::max(At, board_.uart().idle_time()), "start banner out and the mailbox polled once");
	}
}

} // namespace vb
