// The virtual board's timed events: every moment at which a device's state or an agent's
// action changes what the firmware would read.
#pragma once

#include <functional>
#include <map>
#include <utility>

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
	u64 next_time() const { return events_.empty() ? kNever : events_.begin()->first.first; }
	// Removes and returns the earliest event; the caller runs it.
	std::pair<u64, Action> pop();
	bool empty() const { return events_.empty(); }
	// Keeps *Due equal to next_time() from now on.
	void track(u64 *Due)
	{
		due_ = Due;
		update();
	}

private:
	void update()
	{
		if (due_ != nullptr) {
			*due_ = next_time();
		}
	}

	std::map<std::pair<u64, u64>, Action> events_;
	u64 seq_ = 0;
	u64 *due_ = nullptr;
};

} // namespace vb
