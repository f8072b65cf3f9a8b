// Virtual time paced to host time, for runs that a person or a program outside acts on in host
// time: without it every wait of the firmware (a prompt's 50 s time-out) would pass in a blink.
// Once every slice of virtual time the run looks outside (keys, console clients); when paced,
// it first lets host time catch up with the slice.
#pragma once

#include <chrono>
#include <functional>

#include "core/timing.h"

namespace vb {

class Board;

class Pacer {
public:
	using Clock = std::chrono::steady_clock;
	// How often the run looks outside, in virtual time.
	static constexpr u64 kSlice = ticks_from_us(10'000);
	// What the run does at the slice At: serve the parties outside until host time Until (at
	// once when Until has passed).
	using Look = std::function<void(u64 At, Clock::time_point Until)>;

	// Rate: virtual seconds per host second; 0 leaves the run unpaced, and Look is given the
	// present time. The slices start at virtual time 0, and the pace with the first one.
	Pacer(Board &B, double Rate, Look L);
	~Pacer();
	Pacer(const Pacer &) = delete;
	Pacer &operator=(const Pacer &) = delete;

	bool paced() const { return rate_ > 0; }
	// The board stood still in host time (a debugger held the core): the pace starts afresh
	// at the next slice instead of racing to make up for the wait. A SIGCONT (the program
	// continued after Ctrl-Z or SIGSTOP) does the same by itself.
	void restart() { restart_ = true; }

private:
	void slice(u64 At);

	Board &board_;
	double rate_;
	Look look_;
	bool restart_ = true;
	u64 origin_ = 0;           // a virtual time ...
	Clock::time_point start_;  // ... and the host time it was due
};

// The host time at which virtual time At is due when virtual time Origin was due at Start and
// Rate virtual seconds pass per host second.
Pacer::Clock::time_point due_at(u64 At, u64 Origin, Pacer::Clock::time_point Start, double Rate);

} // namespace vb
