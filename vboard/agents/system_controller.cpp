/*
 * Writes the planned request masks to the mailbox and follows what the core does with them through
 * hooks on PmcGlobal. A read of a non-zero word opens a batch, a result with bit 31 closes it, and
 * written_ keeps the fate of each request along the way. Closing a batch can lead through
 * answered() to the next planned write or, once the plan is used up, to the end of the run. plan()
 * has to come before start(), which arms the first request.
 */
#include "agents/system_controller.h"

#include <algorithm>

#include "core/board.h"
#include "devices/pmc_global.h"
#include "devices/ps_uart.h"

namespace vb {

const char *to_string(RequestFate Fate)
{
	switch (Fate) {
	case RequestFate::Pending: return "pending";
	case RequestFate::Served: return "served";
	case RequestFate::Lost: return "lost";
	case RequestFate::Replaced: return "replaced";
	case RequestFate::Idle: return "idle";
	}
	return "?";
}

SystemController::SystemController(Board &Owner) : board_(Owner) {}

void SystemController::plan(std::vector<PlannedRequest> Requests) { plan_ = std::move(Requests); }

void SystemController::start()
{
	PmcGlobal &Pmc = board_.model<PmcGlobal>();
	Pmc.on_request_read = [this](u64 At, u32 Value) { request_read(At, Value); };
	Pmc.on_request_write = [this](u64 At, u32 Value) { request_written(At, Value); };
	Pmc.on_result_write = [this](u64 At, u32 Value) { result_written(At, Value); };
	arm_next(board_.now());
}

const Batch *SystemController::open_batch() const
{
	// Only the last batch can be open, because request_read() starts a new one only when none is.
	return (!batches_.empty() && !batches_.back().complete) ? &batches_.back() : nullptr;
}

// A timed request is written at its time, but never before the one ahead of it; an untimed
// one waits until the one ahead of it has been answered (the first one: power-up).
void SystemController::arm_next(u64 Now)
{
	if (next_ >= plan_.size()) {
		return;
	}
	const u64 At = plan_[next_].at;
	if (At != kNever) {
		// With a planned time of 5 and the previous write at 8, this one goes out at 8, which
		// keeps the plan's order.
		board_.scheduler().at(std::max(At, Now), [this](u64 When) { write_next(When); });
	} else if (written_.empty()) {
		write_next(Now);
	}
}

void SystemController::write_next(u64 At)
{
	// next_ moves on before arm_next() runs, so that call looks at the following request.
	write(plan_[next_++].mask, At);
	arm_next(At);
}

void SystemController::write_request(u32 Mask) { write(Mask, board_.now()); }

void SystemController::write(u32 Mask, u64 At)
{
	// Checking the last record is enough: each write settles a pending predecessor, so no earlier
	// one can still be pending.
	if (!written_.empty() && written_.back().fate == RequestFate::Pending) {
		written_.back().fate = RequestFate::Replaced;
		written_.back().fate_at = At;
	}
	board_.model<PmcGlobal>().set_request(Mask);
	written_.push_back(RequestRecord{Mask, At});
}

void SystemController::answered(u64 At)
{
	if (next_ < plan_.size()) {
		// A timed request needs nothing here, as arm_next() has already put it on the scheduler.
		if (plan_[next_].at == kNever) {
			write_next(At);
		}
		return;
	}
	const auto count = [this](RequestFate Fate) {
		return static_cast<size_t>(std::count_if(written_.begin(), written_.end(),
							 [Fate](const RequestRecord &R) { return R.fate == Fate; }));
	};
	const size_t Lost = count(RequestFate::Lost);
	const size_t Replaced = count(RequestFate::Replaced);
	// With three requests written, one lost and one replaced, the reason ends in "2 of 3 not
	// served (1 lost, 1 replaced)".
	std::string Why = Lost != 0 ? std::to_string(Lost) + " lost" : "";
	Why += Replaced != 0 ? (Why.empty() ? "" : ", ") + std::to_string(Replaced) + " replaced" : "";
	// The run goes on until the console's last frame is on the line (a stalled UART never
	// gets there: then it ends with the answer).
	const u64 Idle = board_.model<PsUart>().idle_time();
	board_.finish_at(Idle == kNever ? At : std::max(At, Idle),
			 Why.empty() ? std::string("every request served")
				     : "every request answered, " + std::to_string(Lost + Replaced) + " of " +
					       std::to_string(written_.size()) + " not served (" + Why + ")");
}

void SystemController::request_read(u64 At, u32 Value)
{
	if (open_batch() == nullptr && Value == 0 && !written_.empty() && written_.back().fate == RequestFate::Pending &&
	    written_.back().mask == 0) {
		written_.back().fate = RequestFate::Idle;
		written_.back().fate_at = At;
	}
	if (open_batch() == nullptr && Value != 0) {
		Batch B;
		B.request = Value;
		B.requested_at = At;
		B.started_at = At;
		// Without a pending request the word holds leftover bits, and requested_at stays at the
		// time of the read. A request written at 100 and read at 140 gives requested_at 100 and
		// started_at 140.
		if (!written_.empty() && written_.back().fate == RequestFate::Pending) {
			RequestRecord &R = written_.back();
			R.fate = RequestFate::Served;
			R.fate_at = At;
			// Taken before the push_back below, the size is the index the new batch will get.
			R.batch = batches_.size();
			B.requested_at = R.written_at;
		}
		batches_.push_back(B);
	}
	// plan_ keeps its entries as they are written, so it is empty only when no requests were
	// planned; polled_ limits this to the first read.
	if (plan_.empty() && !polled_ && board_.config().end_after_first_poll) {
		polled_ = true;
		board_.finish_at(std::max(At, board_.model<PsUart>().idle_time()), "start banner out and the mailbox polled once");
	}
	tell(MailboxOp::RequestRead, At, Value);
}

void SystemController::request_written(u64 At, u32 Value)
{
	// The runner's clearing write replaces whatever the controller wrote meanwhile.
	if (open_batch() != nullptr && !written_.empty()) {
		RequestRecord &R = written_.back();
		// A write that leaves the same mask in the register loses nothing, so the request stays
		// pending for a later poll.
		if (R.fate == RequestFate::Pending && R.mask != Value) {
			R.fate = RequestFate::Lost;
			R.fate_at = At;
			R.batch = batches_.size() - 1;
		}
	}
	tell(MailboxOp::RequestWrite, At, Value);
}

void SystemController::result_written(u64 At, u32 Value)
{
	if ((Value & kComplete) != 0 && open_batch() != nullptr) {
		Batch &Done = batches_.back();
		Done.result = Value;
		Done.done_at = At;
		Done.complete = true;
		const RequestRecord *Last = written_.empty() ? nullptr : &written_.back();
		// The plan moves on only if this batch settled the newest request. One written during the
		// batch and still pending has no batch yet; the next poll serves it, and the end of that
		// batch counts as its answer.
		if (Last != nullptr && Last->batch == batches_.size() - 1 &&
		    (Last->fate == RequestFate::Served || Last->fate == RequestFate::Lost)) {
			answered(At);
		}
	}
	tell(MailboxOp::ResultWrite, At, Value);
}

void SystemController::tell(MailboxOp Op, u64 At, u32 Value)
{
	// Handlers call this last, so a watcher sees batches() and requests() already updated. A
	// watcher must not call watch() from here, since growing watchers_ would invalidate the loop.
	for (const auto &W : watchers_) {
		W(MailboxAccess{Op, At, Value});
	}
}

} // namespace vb
