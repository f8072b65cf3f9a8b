// Faults that begin partway through a run: when one strikes, and which commands it acts on.
// A fault strikes at the nth command of one opcode that reaches the device at or after a
// virtual time, or, without an opcode, at that time itself. A fault that acts on commands
// (a slow or ignored command, a DMA that never completes) acts on the striking command and
// on the next ones of its opcode, count in all; without an opcode, on the first count
// commands of its kind from that time on. A fault that changes the device's state (busy for
// a while, a write-enable latch lost) begins once the striking command has been carried out.
#pragma once

#include <optional>

#include "hal_types.h"

namespace vb {

struct Strike {
	std::optional<u8> opcode; // none: the fault strikes at `at`
	u32 nth = 1;              // the nth command of the opcode, from 1
	u64 at = 0;               // counted from this virtual time on
};

// Follows one fault's strike over the commands that reach its device.
class StrikeCount {
public:
	StrikeCount(Strike S, u32 Count) : strike_(S), count_(Count) {}

	const Strike &strike() const { return strike_; }

	// A command of Opcode at virtual time At. Eligible says whether the fault's kind acts on
	// such a command when the strike names no opcode. True when the fault acts on it.
	bool acts(u8 Opcode, u64 At, bool Eligible)
	{
		if (At < strike_.at || acted_ >= count_ || !(strike_.opcode ? Opcode == *strike_.opcode : Eligible)) {
			return false;
		}
		if (seen_ < strike_.nth) {
			++seen_;
		}
		if (seen_ < strike_.nth) {
			return false;
		}
		++acted_;
		return true;
	}

private:
	Strike strike_;
	u32 count_;
	u32 seen_ = 0;  // matching commands so far, up to nth
	u32 acted_ = 0; // commands acted on
};

} // namespace vb
