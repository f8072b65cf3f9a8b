#include "engines/image/debug_hooks.h"

#include <algorithm>
#include <utility>

namespace vb {

using gdb::PointKind;
using gdb::StopReason;

DebugHooks::DebugHooks(Emulator &Emu, std::function<u32(u64)> Fetch, const std::atomic<bool> &HaltWanted)
	: emu_(Emu), fetch_(std::move(Fetch)), halt_wanted_(HaltWanted)
{
	// Wherever the core runs (code no hook of the engine's reaches, a loop onto itself), the
	// client's interrupt halts it at the next block.
	emu_.on_request(halt_wanted_, [this](u64 Pc) {
		if (!halt_) {
			halt(StopReason::Interrupt, Pc);
		}
	});
}

bool DebugHooks::wanted(u64 Pc)
{
	return halt_wanted_.load(std::memory_order_relaxed) && halt(StopReason::Interrupt, Pc);
}

void DebugHooks::attached(bool On)
{
	if (On == (block_hook_ != 0)) {
		return;
	}
	if (On) {
		block_hook_ = emu_.on_block([this](u64 Pc) {
			// A run starts with a block at from_; the next block starts past its first instruction.
			if (exempt_ && ++blocks_ > 1) {
				exempt_ = false;
			}
			if (!halt_ && stepping_) {
				check(Pc, true);
			}
		});
	} else {
		emu_.remove(std::exchange(block_hook_, 0));
	}
	emu_.retranslate_all();
}

bool DebugHooks::halt(StopReason::Kind Kind, u64 Pc, PointKind Point, u64 Data)
{
	StopReason R;
	R.kind = Kind;
	R.pc = Pc;
	R.point = Point;
	R.data = Data;
	halt_ = R;
	emu_.stop();
	return true;
}

bool DebugHooks::check(u64 Pc, bool AtBlock)
{
	// The first instruction of a run from a breakpoint or watchpoint the client was told of
	// runs whatever is armed there. A step ends at the first instruction outside its range,
	// or at the next one for a step of one instruction; only the hook at the start of each
	// block counts the step's visits of its first instruction (a loop onto itself begins a
	// block each time round, and a block begins before any other hook of its instruction).
	bool First = exempt_ && Pc == from_;
	if (stepping_) {
		First = Pc == from_ && (AtBlock ? visits_++ == 0 : visits_ <= 1);
		if (!First && (Pc < range_start_ || Pc >= range_end_)) {
			return halt(StopReason::Step, Pc);
		}
	}
	if (!First && (soft_.count(Pc) != 0 || hard_.count(Pc) != 0)) {
		return halt(StopReason::Breakpoint, Pc, soft_.count(Pc) != 0 ? PointKind::Software : PointKind::Hardware);
	}
	if (watches_.empty() || (First && exempt_watch_)) {
		return false;
	}
	const auto Access = a64::memory_access(fetch_(Pc), Pc, [this](unsigned N) { return N < 31 ? emu_.x(N) : emu_.sp(); });
	return Access && watch_hits(Pc, *Access);
}

bool DebugHooks::halts_for(u64 Pc, const a64::MemoryAccess &Access)
{
	if (halt_) {
		return true;
	}
	const bool First = Pc == from_ && (stepping_ ? visits_ <= 1 : exempt_);
	return armed_ && !watches_.empty() && !(First && exempt_watch_) && watch_hits(Pc, Access);
}

bool DebugHooks::watch_hits(u64 Pc, const a64::MemoryAccess &A)
{
	for (const Watch &W : watches_) {
		const bool Kind = W.kind == PointKind::AccessWatch || (W.kind == PointKind::WriteWatch ? A.write : A.read);
		if (Kind && A.addr < W.addr + W.len && W.addr < A.addr + A.bytes) {
			return halt(StopReason::Watch, Pc, W.kind, std::max(A.addr, W.addr));
		}
	}
	return false;
}

bool DebugHooks::insert(PointKind Kind, u64 Addr, u64 Len)
{
	switch (Kind) {
	case PointKind::Software: soft_.insert(Addr); return true;
	case PointKind::Hardware: hard_.insert(Addr); return true;
	default: break;
	}
	const Watch W{Kind, Addr, Len};
	if (std::find(watches_.begin(), watches_.end(), W) == watches_.end()) {
		watches_.push_back(W);
	}
	return true;
}

bool DebugHooks::remove(PointKind Kind, u64 Addr, u64 Len)
{
	switch (Kind) {
	case PointKind::Software: return soft_.erase(Addr) != 0;
	case PointKind::Hardware: return hard_.erase(Addr) != 0;
	default: break;
	}
	const auto At = std::find(watches_.begin(), watches_.end(), Watch{Kind, Addr, Len});
	if (At == watches_.end()) {
		return false;
	}
	watches_.erase(At);
	return true;
}

void DebugHooks::remove_all()
{
	soft_.clear();
	hard_.clear();
	watches_.clear();
}

StopReason DebugHooks::take()
{
	stepping_ = exempt_ = false;
	return *std::exchange(halt_, std::nullopt);
}

void DebugHooks::resume(const gdb::Resume &R, u64 Pc, const StopReason &Last)
{
	stepping_ = R.kind == gdb::Resume::Step;
	range_start_ = stepping_ ? R.range_start : 0;
	range_end_ = stepping_ ? R.range_end : 0;
	from_ = Pc;
	visits_ = 0;
	exempt_ = Last.pc == Pc && (Last.kind == StopReason::Breakpoint || Last.kind == StopReason::Watch);
	exempt_watch_ = exempt_ && Last.kind == StopReason::Watch;
	blocks_ = 0;
	install();
}

void DebugHooks::hook_at(u64 Addr)
{
	if (!hooked_.insert(Addr).second) {
		return;
	}
	emu_.on_code(Addr, Addr, [this](u64 Pc) { halts(Pc); });
	emu_.retranslate(Addr, Addr + 3); // the code translated before has none of the new hooks
}

void DebugHooks::install()
{
	armed_ = stepping_ || !soft_.empty() || !hard_.empty() || !watches_.empty();
	// Hooks at addresses stay for good, doing nothing when nothing is armed there: the library
	// keeps every hook it is told to remove, and each one it keeps, like each live one, slows
	// down every hooked instruction a little (a thousand addresses stepped from: a tenth). A
	// step leaves its block by a branch (a new block begins: the block hook
	// sees it) or runs on to the next instruction, or past its range's end: hooked here.
	for (const u64 Addr : soft_) {
		hook_at(Addr);
	}
	for (const u64 Addr : hard_) {
		hook_at(Addr);
	}
	if (stepping_) {
		hook_at(range_end_ > range_start_ ? range_end_ : from_ + 4);
	}
	// Watchpoints look at every instruction: one hook while any is set.
	if (watches_.empty() != (watch_hook_ == 0)) {
		if (watch_hook_ != 0) {
			emu_.remove(std::exchange(watch_hook_, 0));
		} else {
			watch_hook_ = emu_.on_code(0, ~0ULL, [this](u64 Pc) { halts(Pc); });
		}
		emu_.retranslate_all();
	}
}

} // namespace vb
