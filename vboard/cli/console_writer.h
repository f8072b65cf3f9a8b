// The console on standard output: each byte as the firmware writes it, through the stream's
// own buffer. The first write error is kept; a closed pipe ends the run as its SIGPIPE would.
#pragma once

#include <cstdio>

#include "hal_types.h"

namespace vb {

struct ConsoleWriter {
	std::FILE *out;
	int error = 0;

	void put(u8 Byte)
	{
		// The program's one thread owns the stream: no lock per byte.
		if (putc_unlocked(Byte, out) == EOF) [[unlikely]] {
			failed();
		}
	}
	// Flushes what is left; false when anything was lost.
	bool finish();

private:
	void failed();
};

} // namespace vb
