#include "core/scheduler.h"

namespace vb {

Scheduler::Id Scheduler::at(u64 At, Action Fn)
{
	const Id Event{At, seq_++};
	events_.emplace(std::make_pair(Event.at, Event.seq), std::move(Fn));
	update();
	return Event;
}

void Scheduler::cancel(Id &Event)
{
	if (Event.valid()) {
		events_.erase(std::make_pair(Event.at, Event.seq));
		Event = Id{};
		update();
	}
}

std::pair<u64, Scheduler::Action> Scheduler::pop()
{
	auto First = events_.begin();
	std::pair<u64, Action> Out{First->first.first, std::move(First->second)};
	events_.erase(First);
	update();
	return Out;
}

} // namespace vb
