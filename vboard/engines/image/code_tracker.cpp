/*
 * Holds each block back until the next one begins or left() cuts it short, then records the
 * instructions that ran and the side a closing conditional branch took.
 */
#include "engines/image/code_tracker.h"

#include <algorithm>

#include "engines/image/aarch64.h"

namespace vb {

void CodeTracker::ran(u64 First, u64 Last)
{
	// Lengths kept from another flag would make blocks skip recording under this one.
	if (code_.ran_flag != whole_flag_) {
		std::fill(whole_.begin(), whole_.end(), 0);
		whole_flag_ = code_.ran_flag;
	}
	const u64 I = (First - code_.first) / 4;
	const u64 Length = (Last - First) / 4 + 1;
	if (I < whole_.size() && whole_[I] >= Length) {
		return;
	}
	code_.ran(First, Last);
	if (I < whole_.size()) {
		whole_[I] = static_cast<u16>(std::min<u64>(Length, 0xFFFF));
	}
}

void CodeTracker::entered(u64 First, u32 Bytes)
{
	if (first_ != kNone) {
		ran(first_, last_);
		const u32 Insn = fetch_(last_);
		if (const auto Target = a64::conditional_target(Insn, last_)) {
			if (First == *Target) {
				code_.branched(last_, true);
			}
			// Not an else: a branch whose target is the next instruction counts both ways.
			if (First == last_ + 4) {
				code_.branched(last_, false);
			}
		}
	}
	first_ = Bytes >= 4 ? First : kNone;
	last_ = First + Bytes - 4;
}

void CodeTracker::left(u64 At, bool AtRan)
{
	if (first_ == kNone) {
		return;
	}
	if (At < first_ || At > last_) {
		ran(first_, last_);
	} else if (AtRan || At > first_) {
		// Stopped before first_ + 8, a block records two instructions; stopped before first_,
		// none.
		ran(first_, AtRan ? At : At - 4);
	}
	first_ = kNone;
}

} // namespace vb
