// How a run of the firmware on the virtual board ends.
#pragma once

#include <string>

#include "hal_types.h"
#include "core/timing.h"

namespace vb {

enum class StopKind {
	Finished,     // the agents have what they wanted: every request served
	TimeLimit,    // the virtual time limit came first
	EndlessLoop,  // the core parked itself (a failed argument check, an exception handler)
	Exception,    // the access would raise a synchronous exception on the board
	BusError,     // nothing answers at the address
	Finding,      // a model met an access it cannot answer
	Interrupted,  // the host program was asked to end (a signal): the run ended where it was
	OutOfMemory,  // the host program could not allocate: the run ended where it was
	CutOff,       // a console capture ends inside a test (never a run of the board)
};

const char *to_string(StopKind Kind);

// Thrown through the firmware's frames to end the run.
struct Stop {
	Stop(StopKind Kind, std::string What, u64 At, std::string Source = {}, u64 Address = kNever)
		: kind(Kind), what(std::move(What)), at(At), source(std::move(Source)), address(Address)
	{
	}

	StopKind kind;
	std::string what;
	u64 at;
	std::string source; // "file:line" of the firmware call that parked the core, if one did
	u64 address;        // the address of the access that stopped the core, or kNever
};

} // namespace vb
