// Where a debugger holds the image engine's core: breakpoints, watchpoints, single steps
// and the client's interrupt, each a reason for the core to halt before an instruction,
// with nothing of it done. The hooks ask the library to stop and note why; the engine
// serves the client between runs of the library and goes on from where the core halted.
//
// - Breakpoints are library hooks at their addresses, none of them written into the code,
//   so they survive whatever the image or a reset does to its memory.
// - Watchpoints look at every instruction while any is set: one halts the core at the
//   instruction that will access the watched bytes (memory_access.h), before the access.
// - A step halts the core at the next instruction it reaches: the start of the next block of
//   code (after a branch, an exception, a jumped wait), or the instruction after.
// - The client's interrupt, and a client that connects, halt the core at the start of the
//   next block of code or at the next of the engine's hooks, whichever comes first; the loop
//   interpreter gives way to the library at its loop's head for it.
// - Every other hook of the engine asks halts() first and does nothing when it is true, so
//   that a jumped wait, a loop of the interpreter or an exception is never half done at a
//   halt, whatever order the library calls the hooks of one instruction in.
// - Resuming from a breakpoint or watchpoint the client was told of, the core runs that
//   instruction once without halting there again.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "engines/image/emulator.h"
#include "engines/image/memory_access.h"
#include "gdb/target.h"

namespace vb {

class DebugHooks {
public:
	// Fetch gives the instruction word at an address; HaltWanted is the client's interrupt.
	DebugHooks(Emulator &Emu, std::function<u32(u64)> Fetch, const std::atomic<bool> &HaltWanted);

	// Whether the core halts before the instruction at Pc: the library is then asked to
	// stop, and the asking hook must do nothing.
	bool halts(u64 Pc) { return halt_.has_value() || wanted(Pc) || (armed_ && check(Pc, false)); }
	// While a client is attached, the start of every block of code is looked at for steps
	// and for the end of a breakpoint's exemption.
	void attached(bool On);
	// The same for an access the engine makes itself for the instruction at Pc.
	bool halts_for(u64 Pc, const a64::MemoryAccess &Access);
	// Breakpoints, watchpoints or a step armed: the loop interpreter leaves loops to the library.
	bool armed() const { return armed_; }

	bool insert(gdb::PointKind Kind, u64 Addr, u64 Len);
	bool remove(gdb::PointKind Kind, u64 Addr, u64 Len);
	void remove_all();

	// After a run of the library: whether a halt was asked, at which instruction, and why.
	bool halted() const { return halt_.has_value(); }
	gdb::StopReason take();
	// Between runs: the hooks for the next run from Pc, as the client asked after Last.
	void resume(const gdb::Resume &R, u64 Pc, const gdb::StopReason &Last);

private:
	struct Watch {
		gdb::PointKind kind;
		u64 addr, len;
		bool operator==(const Watch &) const = default;
	};
	bool check(u64 Pc, bool AtBlock);
	bool wanted(u64 Pc); // the client's interrupt
	bool watch_hits(u64 Pc, const a64::MemoryAccess &Access);
	bool halt(gdb::StopReason::Kind Kind, u64 Pc, gdb::PointKind Point = gdb::PointKind::Software, u64 Data = 0);
	// The library's hooks as the armed points need them.
	void install();
	void hook_at(u64 Addr);

	Emulator &emu_;
	std::function<u32(u64)> fetch_;
	const std::atomic<bool> &halt_wanted_;
	std::set<u64> soft_, hard_;   // breakpoints by kind
	std::vector<Watch> watches_;
	bool armed_ = false;
	bool stepping_ = false;
	u64 from_ = 0;                // where the run started
	u64 range_start_ = 0, range_end_ = 0; // where a step goes on stepping
	unsigned visits_ = 0;         // of from_ during the step (a loop onto itself)
	// The first instruction of the run is where the client was told of a breakpoint or
	// watchpoint: it runs, once, whatever is armed there (a watchpoint, only if reported).
	bool exempt_ = false, exempt_watch_ = false;
	unsigned blocks_ = 0; // blocks begun in this run: the exemption ends with the second
	std::optional<gdb::StopReason> halt_;
	std::set<u64> hooked_;           // addresses with a hook of their own
	Emulator::Hook watch_hook_ = 0;  // on every instruction, while watchpoints are set
	Emulator::Hook block_hook_ = 0;  // while a client is attached
};

} // namespace vb
