// Which of the image's instructions ran, from the blocks the library runs (code coverage). A
// block counts whole once the next one begins, or up to the instruction where a callback sent
// the core elsewhere (a wait jumped, a loop run by the interpreter, an exception taken); the
// block after a conditional branch that ended the one before tells which side it took.
#pragma once

#include <functional>
#include <vector>

#include "engines/image/emulator.h"
#include "engines/image/executed_code.h"

namespace vb {

class CodeTracker final : public BlockListener {
public:
	// Fetch: the instruction word at an address of the image.
	CodeTracker(ExecutedCode &Code, std::function<u32(u64)> Fetch) : code_(Code), fetch_(std::move(Fetch)), whole_(Code.count) {}

	void entered(u64 First, u32 Bytes) override;
	void left(u64 At, bool AtRan) override;
	// The run has ended: the block under way counts whole.
	void finish() { left(last_, true); }

private:
	static constexpr u64 kNone = ~0ULL;

	// Records [First, Last] as run; a block recorded whole before is not gone through again.
	void ran(u64 First, u64 Last);

	ExecutedCode &code_;
	std::function<u32(u64)> fetch_;
	std::vector<u16> whole_; // per instruction: the longest block from it recorded whole, in instructions
	u8 whole_flag_ = 0;      // the flag those blocks were recorded with (the start-up's, or main's)
	u64 first_ = kNone; // the block under way, from first_ to last_, or none
	u64 last_ = 0;
};

} // namespace vb
