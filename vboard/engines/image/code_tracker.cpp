#include "engines/image/code_tracker.h"

#include "engines/image/aarch64.h"

namespace vb {

void CodeTracker::entered(u64 First, u32 Bytes)
{
	if (first_ != kNone) {
		code_.ran(first_, last_);
		const u32 Insn = fetch_(last_);
		if (const auto Target = a64::conditional_target(Insn, last_)) {
			if (First == *Target) {
				code_.branched(last_, true);
			}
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
		code_.ran(first_, last_);
	} else if (AtRan || At > first_) {
		code_.ran(first_, AtRan ? At : At - 4);
	}
	first_ = kNone;
}

} // namespace vb
