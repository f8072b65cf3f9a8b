/*
 * Queues events by time, then by sequence number, and reports the next due time after each change.
 */
#include "core/scheduler.h"

#include <algorithm>

namespace vb {

Scheduler::Id Scheduler::at(u64 At, Action Fn)
{
	Event E{At, seq_++, std::move(Fn)};
	const Id Made{E.at, E.seq};
	// Most events are due before those already waiting: look from the back.
	auto Pos = events_.end();
	// With 30, 20 and 10 waiting, a new 20 goes between 30 and the older 20, which runs first.
	while (Pos != events_.begin() && !(Pos - 1)->later_than(E)) {
		--Pos;
	}
	events_.insert(Pos, std::move(E));
	update();
	return Made;
}

void Scheduler::cancel(Id &Event)
{
	if (!Event.valid()) {
		return;
	}
	const auto It = std::find_if(events_.begin(), events_.end(), [&](const auto &E) { return E.seq == Event.seq; });
	if (It != events_.end()) {
		events_.erase(It);
	}
	Event = Id{};
	update();
}

std::pair<u64, Scheduler::Action> Scheduler::pop()
{
	// Needs a waiting event: back() is not checked.
	Event E = std::move(events_.back());
	events_.pop_back();
	update();
	return {E.at, std::move(E.action)};
}

} // namespace vb
