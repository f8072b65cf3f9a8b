// The board's system controller, the runner's peer on the mailbox. It writes its requests in
// order: each one either as soon as the previous one has been answered (it has read the
// result word with bit 31 of the batch that served it, or of the batch whose clearing write
// replaced it), or at a virtual time of its own, whatever the runner is doing then. A request
// written while a batch runs is lost when a later clearing write of that batch replaces it,
// and is served by the next poll when it comes after the last one.
#pragma once

#include <functional>
#include <vector>

#include "hal_types.h"
#include "core/timing.h"

namespace vb {

class Board;

// One request the controller is to write.
struct PlannedRequest {
	PlannedRequest(u32 Mask = 0, u64 At = kNever) : mask(Mask), at(At) {}
	u32 mask;
	u64 at; // virtual time of the write; kNever: once the previous request has been answered
};

// What became of a request the controller wrote.
enum class RequestFate {
	Pending,  // the runner has not read it (yet)
	Served,   // the runner read it and ran a batch for it
	Lost,     // a clearing write of a running batch replaced it before the runner read it
	Replaced, // the controller wrote its next request before the runner read it
	Idle,     // a request of 0: the runner read it and, as it asks for nothing, ran no batch
};

const char *to_string(RequestFate Fate);

struct RequestRecord {
	u32 mask = 0;
	u64 written_at = 0;
	RequestFate fate = RequestFate::Pending;
	u64 fate_at = 0;       // when it was read, lost or replaced
	size_t batch = kNoBatch; // the batch that served it, or during which it was lost
	static constexpr size_t kNoBatch = ~size_t{0};
};

// A batch as the runner ran it: from the poll that read a non-zero request word to the
// write of the result word with bit 31.
struct Batch {
	u32 request = 0;      // the request word as the runner read it
	u32 result = 0;
	u64 requested_at = 0; // when the request it serves was written (its start, for leftover bits)
	u64 started_at = 0;   // the poll that read the request word
	u64 done_at = 0;
	bool complete = false;
};

enum class MailboxOp { RequestRead, RequestWrite, ResultWrite };

// An access of the core to a mailbox register, as the controller saw it.
struct MailboxAccess {
	MailboxOp op;
	u64 at;
	u32 value;
};

class SystemController {
public:
	static constexpr u32 kComplete = 0x80000000U;

	explicit SystemController(Board &Owner);

	// The requests to make, in order. With none, the run ends once the start banner is out
	// and the runner has polled the mailbox once.
	void plan(std::vector<PlannedRequest> Requests);
	// Called at power-up.
	void start();
	// Back door: writes Mask to the request register now, outside the plan, as a request
	// of its own (a debugger's).
	void write_request(u32 Mask);

	const std::vector<Batch> &batches() const { return batches_; }
	const std::vector<RequestRecord> &requests() const { return written_; }
	// The batch the runner is running, if any.
	const Batch *open_batch() const;
	// Sees every mailbox access of the core, after the controller has handled it.
	void watch(std::function<void(const MailboxAccess &)> Watcher) { watchers_.push_back(std::move(Watcher)); }

private:
	void arm_next(u64 Now);
	void write_next(u64 At);
	void write(u32 Mask, u64 At);
	void answered(u64 At);
	void request_read(u64 At, u32 Value);
	void request_written(u64 At, u32 Value);
	void result_written(u64 At, u32 Value);
	void tell(MailboxOp Op, u64 At, u32 Value);

	Board &board_;
	std::vector<PlannedRequest> plan_;
	size_t next_ = 0;
	std::vector<RequestRecord> written_;
	std::vector<Batch> batches_;
	std::vector<std::function<void(const MailboxAccess &)>> watchers_;
	bool polled_ = false;
};

} // namespace vb
