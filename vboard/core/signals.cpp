/*
 * Keeps a time-sorted list of level changes for each signal, with a cursor that tells how many of
 * them a sink has received. An id is an index into four parallel vectors, so add() has to grow
 * them together. store() replaces or appends at the end of a list, and hand_over() passes changes
 * on up to a time before which nothing may be stored afterwards.
 */
#include "core/signals.h"

#include <algorithm>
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
	// Shifting a 64-bit one by 64 is undefined, so full width has its own mask; width 3 gives 8 -
	// 1 = 7.
	const u64 Mask = Width == 64 ? ~0ULL : (1ULL << Width) - 1;
	info_.push_back(Info{std::move(Name), Width, Initial & Mask, Lane});
	changes_.emplace_back();
	handed_.push_back(0);
	recorded_.push_back(dump_ || (lanes_ && Lane) ? 1 : 0);
	return static_cast<Id>(info_.size() - 1);
}

void Signals::record(bool Dump, bool Lanes)
{
	dump_ = Dump;
	lanes_ = Lanes;
	for (Id S = 0; S < info_.size(); ++S) {
		recorded_[S] = Dump || (Lanes && info_[S].lane) ? 1 : 0;
	}
}

void Signals::store(Id S, u64 At, u64 Value)
{
	std::vector<Change> &C = changes_.at(S);
	// Keeps the list strictly rising in time: with changes at 10, 20 and 30, a drive at 20 leaves
	// only 10 before the new one.
	while (C.size() > handed_[S] && C.back().at >= At) {
		C.pop_back();
		--held_;
	}
	if (At < handed_before_) {
		throw std::logic_error("signal " + info_[S].name + " driven at tick " + std::to_string(At) + ", before tick " +
				       std::to_string(handed_before_) + ", up to which its changes have been handed over");
	}
	const unsigned Width = info_[S].width;
	C.push_back(Change{At, Width == 64 ? Value : Value & ((1ULL << Width) - 1)});
	++held_;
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

void Signals::hand_over(u64 Before, const std::function<void(Id, const Change &)> &Sink)
{
	struct Ready {
		Id id;
		Change change;
	};
	std::vector<Ready> Due;
	for (Id S = 0; S < info_.size(); ++S) {
		const std::vector<Change> &C = changes_[S];
		for (size_t i = handed_[S]; i < C.size() && C[i].at < Before; ++i) {
			Due.push_back(Ready{S, C[i]});
		}
	}
	// Due was filled in signal order, which a stable sort keeps for equal times.
	std::stable_sort(Due.begin(), Due.end(), [](const Ready &A, const Ready &B) { return A.change.at < B.change.at; });
	for (const Ready &R : Due) {
		Sink(R.id, R.change);
	}
	for (Id S = 0; S < info_.size(); ++S) {
		std::vector<Change> &C = changes_[S];
		while (handed_[S] < C.size() && C[handed_[S]].at < Before) {
			++handed_[S];
		}
		// Kept lanes retain delivered changes and need their cursor; other signals erase them and
		// start again at 0.
		if (!(lanes_ && info_[S].lane)) {
			C.erase(C.begin(), C.begin() + static_cast<long>(handed_[S]));
			handed_[S] = 0;
		}
	}
	held_ -= Due.size();
	handed_before_ = std::max(handed_before_, Before);
}

} // namespace vb
