// Value-change dump of the board's signals against virtual time, as waveform viewers read it.
#pragma once

#include <cstdio>

#include "core/signals.h"

namespace vb {

// Writes every signal of S up to virtual time End, in nanoseconds: the scopes come from the
// dotted parts of the signal names, and each variable's name is unique without its scopes.
void write_vcd(std::FILE *Out, const Signals &S, u64 End);

} // namespace vb
