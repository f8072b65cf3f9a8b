/*
 * Keeps a start level and a time-ordered list of changes for each signal; store() writes the list
 * and level() searches it.
 */
#include "core/signals.h"

#include <stdexcept>

namespace vb {

Signals::Id Signals::add(std::string Name, unsigned Width, u64 Initial, bool Lane)
{
	if (Width == 0 || Width > 64 || Name.empty()) {
		throw std::logic_error("bad signal '" + Name + "'");
	}
	for (const Info &I : info_) {
		if (I.name == Name) {
			throw std::logic_error("signal '" + Name + "' added twice");
		}
	}
	// A shift by 64 would be undefined, so full width has its own mask.
	const u64 Mask = Width == 64 ? ~0ULL : (1ULL << Width) - 1;
	info_.push_back(Info{std::move(Name), Width, Initial & Mask, Lane});
	changes_.emplace_back();
	return static_cast<Id>(info_.size() - 1);
}

void Signals::store(Id S, u64 At, u64 Value)
{
	std::vector<Change> &C = changes_.at(S);
	// With changes at 10, 20 and 30, driving at 20 drops the last two; times stay ascending, so
	// level() can stop at the first later one.
	while (!C.empty() && C.back().at >= At) {
		C.pop_back();
	}
	const unsigned Width = info_[S].width;
	C.push_back(Change{At, Width == 64 ? Value : Value & ((1ULL << Width) - 1)});
}

u64 Signals::level(Id S, u64 At) const
{
	u64 Level = info_.at(S).initial;
	for (const Change &C : changes_.at(S)) {
		if (C.at > At) {
			break;
		}
		Level = C.value;
	}
	return Level;
}

} // namespace vb
