// The image's code that ran, as the image engine records it when asked (code coverage): one
// byte per instruction of the image's executable range, in memory the recording gives (the
// pages of a file, so that a run killed outright keeps what it reached), saying whether the
// instruction ran and, for a conditional branch, which of its sides were taken.
#pragma once

#include <cstddef>

#include "hal_types.h"

namespace vb {

struct ExecutedCode {
	// Ran from main on, or only in the start-up before it (which the host build does not run).
	static constexpr u8 kRan = 1, kRanAtStart = 8;
	static constexpr u8 kTaken = 2, kNotTaken = 4;
	// Where the core was when the run ended, and the calls still under way then.
	static constexpr u8 kUnderWay = 16;

	u64 first = 0;       // the address of the first instruction
	u8 *flags = nullptr; // one per instruction, from first
	size_t count = 0;
	u8 ran_flag = kRanAtStart; // the flag ran() sets: kRan once main is entered

	// The instructions from From to Last, both included, ran.
	void ran(u64 From, u64 Last)
	{
		for (u64 I = (From - first) / 4, End = (Last - first) / 4; I <= End && I < count; ++I) {
			flags[I] |= ran_flag;
		}
	}
	void ran(u64 Pc) { ran(Pc, Pc); }
	void under_way(u64 Pc)
	{
		if (const u64 I = (Pc - first) / 4; I < count) {
			flags[I] |= kUnderWay;
		}
	}
	// The conditional branch at Pc went to its target (Taken) or on to the next instruction.
	void branched(u64 Pc, bool Taken)
	{
		if (const u64 I = (Pc - first) / 4; I < count) {
			flags[I] |= Taken ? kTaken : kNotTaken;
		}
	}
};

} // namespace vb
