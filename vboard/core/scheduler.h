// The virtual board's timed events: every moment at which a device's state or an agent's
// action changes what the firmware would read.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "hal_types.h"
#include "core/timing.h"

namespace vb {

class Scheduler {
public:
	using Action = std::function<void(u64 At)>;
	struct Id {
		u64 at = kNever;
		u64 seq = 0;
		bool valid() const { return at != kNever; }
	};

	// Runs Action at virtual time At; events at the same time run in the order scheduled.
	Id at(u64 At, Action Fn);
	void cancel(Id &Event);
	u64 next_time() const { return events_.empty() ? kNever : events_.back().at; }
	// Removes and returns the earliest event; the caller runs it.
	std::pair<u64, Action> pop();
	bool empty() const { return events_.empty(); }
	// Calls OnDue with next_time() now and whenever it changes (null: no longer).
	void track(void (*OnDue)(u64 Due))
	{
		on_due_ = OnDue;
		update();
	}

private:
	struct Event {
		u64 at;
		u64 seq;
		Action action;
		bool later_than(const Event &Other) const { return at != Other.at ? at > Other.at : seq > Other.seq; }
	};

	void update()
	{
		if (on_due_ != nullptr) {
			on_due_(next_time());
		}
	}

	// The latest first, so that the next event comes off the back; a board has a handful.
	std::vector<Event> events_;
	u64 seq_ = 0;
	void (*on_due_)(u64) = nullptr;
};

} // namespace vb
