// Argument checks. A failed check stops the core in Hal_Assert with the file and line of the
// check (the call site's, taken by the default arguments).
#pragma once

#include "hal_types.h"

// Keeps Hal_Assert from returning; nothing in the system changes it (a debugger may).
extern volatile s32 Hal_AssertWait;

void Hal_Assert(const char8 *File, s32 Line);

// The check of an operation without a result; returns Cond, so that the caller can leave
// should Hal_Assert ever return: if (!Hal_AssertVoid(Ptr != nullptr)) { return; }
[[nodiscard]] inline bool Hal_AssertVoid(bool Cond, const char8 *File = __builtin_FILE(),
					 s32 Line = __builtin_LINE())
{
	if (!Cond) {
		Hal_Assert(File, Line);
	}
	return Cond;
}

// The check of an operation with a result: if (!Hal_AssertNonvoid(Words != 0U)) { return 0; }
[[nodiscard]] inline bool Hal_AssertNonvoid(bool Cond, const char8 *File = __builtin_FILE(),
					    s32 Line = __builtin_LINE())
{
	return Hal_AssertVoid(Cond, File, Line);
}
