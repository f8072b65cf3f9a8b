// Value-change dump of the board's signals against virtual time, as waveform viewers read it.
// The dump is written as the run goes: the header when the board is built, each change once
// it is final, the end when the run is over.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/signals.h"

namespace vb {

class VcdWriter {
public:
	// Writes the header for every signal of S: the scopes come from the dotted parts of the
	// signal names, and each variable's name is unique without its scopes.
	VcdWriter(std::FILE *Out, const Signals &S);
	// A change, in time order: written, in nanoseconds, when it moves the signal's level.
	void change(Signals::Id Id, const Signals::Change &C);
	// The run ended at virtual time End.
	void finish(u64 End);

private:
	std::FILE *out_;
	const Signals &signals_;
	std::vector<std::string> codes_; // each signal's identifier code
	std::vector<u64> level_;
	u64 stamp_ = ~0ULL; // the last time written
};

// The whole dump of what S holds, up to virtual time End.
void write_vcd(std::FILE *Out, Signals &S, u64 End);

} // namespace vb
