// The image's code that ran, as the image engine records it when asked (code coverage): one
// byte per instruction of the image's executable range, in memory the recording gives (the
// pages of a file, so that a run killed outright keeps what it reached), saying whether the
// instruction ran and, for a conditional branch, which of its sides were taken.
#pragma once

#include <cstddef>

#include "hal_types.h"

namespace vb {

struct ExecutedCode {
	static constexpr u8 kRan = 1, kTaken = 2, kNotTaken = 4;

	u64 first = 0;       // the address of the first instruction
	u8 *flags = nullptr; // one per instruction, from first
	size_t count = 0;

	// The instructions from From to Last, both included, ran.
	void ran(u64 From, u64 Last)
	{
		for (u64 I = (From - first) / 4, End = (Last - first) / 4; I <= End && I < count; ++I) {
			flags[I] |= kRan;
		}
	}
	void ran(u64 Pc) { ran(Pc, Pc); }
	// The conditional branch at Pc went to its target (Taken) or on to the next instruction.
	void branched(u64 Pc, bool Taken)
	{
		if (const u64 I = (Pc - first) / 4; I < count) {
			flags[I] |= Taken ? kTaken : kNotTaken;
		}
	}
};

} // namespace vb
