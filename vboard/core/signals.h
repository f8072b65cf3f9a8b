// The board's pins and lines as signals over virtual time, for value-change dumps and the
// timeline picture. Models add their signals when they are built and drive them as their
// levels change. Levels are kept only while recording is on, so a model that drives a
// signal nobody asked for pays one test.
#pragma once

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

	void record(bool On) { recording_ = On; }
	bool recording() const { return recording_; }

	// The level is Value from At on. A model may drive levels ahead of time (a UART frame's
	// bits); driving at At replaces whatever it drove before for At and later.
	void drive(Id S, u64 At, u64 Value)
	{
		if (recording_) {
			store(S, At, Value);
		}
	}
	// What was driven, in time order (levels equal to the one before included).
	const std::vector<Change> &changes(Id S) const { return changes_.at(S); }
	// The level at time At.
	u64 level(Id S, u64 At) const;

private:
	void store(Id S, u64 At, u64 Value);

	std::vector<Info> info_;
	std::vector<std::vector<Change>> changes_;
	bool recording_ = false;
};

} // namespace vb
