// What a debugging session sees of the core and the board, and what the engine that runs
// the core hears from it: the engine implements Target and calls Debugger at every halt, so
// that the protocol (session.h, server.h) needs no core to be tested.
#pragma once

#include <atomic>
#include <string>

#include "hal_types.h"

namespace vb::gdb {

// The kinds of the Z and z packets, in their order.
enum class PointKind : u8 { Software, Hardware, WriteWatch, ReadWatch, AccessWatch };

// Why the core halted.
struct StopReason {
	enum Kind : u8 {
		Attached,   // held at its first instruction, or halted for a client that connected
		Step,       // one instruction done
		Breakpoint, // at a breakpoint's address, before its instruction
		Watch,      // before an instruction that accesses a watched address
		Interrupt,  // the client asked
		Ended,      // the run is over: text says how, signal what to tell the client
	};
	Kind kind = Attached;
	u64 pc = 0;
	PointKind point = PointKind::Software; // the breakpoint's or watchpoint's kind
	u64 data = 0;                          // a watchpoint's address that the access reaches
	// Ended: the signal number the client is told (its own numbering), 0 for a run that
	// finished (the client hears the exit status the process ends with); text the lines that
	// say how the run ended.
	int signal = 0;
	bool at_once = false; // the program is to end now: the client is told, not served
	std::string text;
};

// What the client asked the core to do next.
struct Resume {
	enum Kind : u8 { Continue, Step, Detach, Kill } kind = Continue;
	// Step: on from one instruction to the next while the core stays in [range_start,
	// range_end) (an empty range: one instruction).
	u64 range_start = 0, range_end = 0;
};

// The core and the board while the core is halted. Registers are numbered as the target
// description (registers.h) lists them, their bytes little-endian.
class Target {
public:
	virtual bool read_register(unsigned N, u8 *Out) = 0;
	virtual bool write_register(unsigned N, const u8 *In) = 0;
	// Reads Len bytes from Addr and gives how many it read from the start: fewer where an
	// address is refused.
	virtual size_t read_memory(u64 Addr, u8 *Out, size_t Len) = 0;
	virtual bool write_memory(u64 Addr, const u8 *In, size_t Len) = 0;
	// Breakpoints and watchpoints; false for one the target cannot set or does not have.
	virtual bool insert(PointKind Kind, u64 Addr, u64 Len) = 0;
	virtual bool remove(PointKind Kind, u64 Addr, u64 Len) = 0;
	virtual void remove_all() = 0;
	// A monitor command's output; Ok false when the command is refused (Output says why).
	virtual std::string monitor(const std::string &Command, bool &Ok) = 0;

protected:
	~Target() = default;
};

// The session's side, as the engine calls it.
class Debugger {
public:
	// The core has halted: serves the client until it resumes the core (or leaves it). Any
	// exception it throws (a run ended by a signal) ends the run; at the run's end (Ended),
	// where the run's end is already set, it returns instead, whatever ends the client's look.
	virtual Resume halted(const StopReason &Why, Target &T) = 0;
	// Set from another thread while the core runs, when the core is to halt at the next
	// instruction it can (the client asked, or connected); halted() clears it.
	virtual const std::atomic<bool> &halt_wanted() const = 0;
	// Whether the engine holds the core at its first instruction until a client resumes it.
	virtual bool hold_at_start() const = 0;

protected:
	~Debugger() = default;
};

} // namespace vb::gdb
