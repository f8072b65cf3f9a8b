// The board's pins and lines as signals over virtual time, for value-change dumps and the
// timeline picture. Models add their signals when they are built and drive them as their
// levels change. Levels are kept only for the signals being recorded, so a model that drives
// a signal nobody asked for pays one test. A dump takes the changes as the run goes
// (hand_over), so that memory stays bounded however long the run; the timeline draws the
// lanes at the end, so theirs are kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hal_types.h"

namespace vb {

class Signals {
public:
	using Id = u32;

	struct Info {
		std::string name; // dotted path, the last part the signal, the others its scopes ("ps_uart.tx")
		unsigned width;   // bits, 1 to 64
		u64 initial;      // level at power-up
		bool lane;        // also drawn as a lane of the timeline picture
	};
	struct Change {
		u64 at;
		u64 value;
	};

	// Names must be unique; Width from 1 to 64.
	Id add(std::string Name, unsigned Width, u64 Initial, bool Lane = false);
	const std::vector<Info> &all() const { return info_; }
	const Info &info(Id S) const { return info_.at(S); }

	// What to record: every signal (Dump), and the lanes, whose changes are kept to the end
	// (Lanes). record(true) records and keeps them all.
	void record(bool Dump, bool Lanes);
	void record(bool On) { record(On, On); }
	bool recording(Id S) const { return recorded_[S] != 0; }

	// The level is Value from At on. A model may drive levels ahead of time (a UART frame's
	// bits); driving at At replaces whatever it drove before for At and later.
	void drive(Id S, u64 At, u64 Value)
	{
		if (recorded_[S] != 0) {
			store(S, At, Value);
		}
	}
	// What was driven and is still held, in time order (levels equal to the one before
	// included): every change, unless handed over and not a kept lane.
	const std::vector<Change> &changes(Id S) const { return changes_.at(S); }
	// The level at time At, from what is held.
	u64 level(Id S, u64 At) const;

	// Hands every change before Before that has not been handed over yet to Sink, in time
	// order (ties in signal order), and forgets it unless it is a kept lane's. No model may
	// drive a signal before Before afterwards (Board::signals_final_before says when that
	// holds); one that does is a defect of the model (std::logic_error).
	void hand_over(u64 Before, const std::function<void(Id, const Change &)> &Sink);
	// Changes recorded and not yet handed over.
	size_t held() const { return held_; }

private:
	void store(Id S, u64 At, u64 Value);

	std::vector<Info> info_;
	std::vector<std::vector<Change>> changes_;
	std::vector<size_t> handed_; // per signal: its changes before this index have been handed over
	std::vector<char> recorded_; // per signal: whether drive() keeps its levels
	bool dump_ = false, lanes_ = false;
	size_t held_ = 0;
	u64 handed_before_ = 0; // every change before this time has been handed over
};

} // namespace vb
