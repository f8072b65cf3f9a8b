// The core model behind the CPU layer: the system registers the platform uses, the debug
// communication channel, the data caches (cache.h) and a record of barriers and
// maintenance operations.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "core/cache.h"
#include "hal_seam_types.h"
#include "core/timing.h"

namespace vb {

class Board;

enum class DccMode {
	Drained,      // a debugger reads each character shortly after it is written
	NeverDrained, // nobody reads: the channel stays full after the first character
};

// Geometry as CCSIDR_EL1 encodes it.
inline constexpr u64 ccsidr(u32 LineBytesLog2, u32 Ways, u32 Sets)
{
	return (static_cast<u64>(Sets - 1U) << 13) | (static_cast<u64>(Ways - 1U) << 3) | (LineBytesLog2 - 4U);
}

class Core {
public:
	// An operation the firmware asked of the core, in program order (when recording).
	struct Op {
		enum Kind { Read, Write, Cache, Barrier } kind;
		u32 what;  // the SysReg, CacheOp or Barrier
		u64 value; // value read or written, or the maintenance operand
		bool operator==(const Op &) const = default;
	};

	static constexpr u64 kDccTxFull = 1ULL << 29;
	static constexpr u64 kDccDrainTicks = ticks_from_us(1);
	// Cortex-A72 cluster: 32 KiB 2-way L1 data, 48 KiB 3-way L1 instruction, 1 MiB 16-way L2.
	static constexpr u64 kCcsidrL1Data = ccsidr(DataCache::kLineLog2, DataCache::kL1Ways, DataCache::kL1Sets);
	static constexpr u64 kCcsidrL1Instr = ccsidr(6, 3, 256);
	static constexpr u64 kCcsidrL2 = ccsidr(DataCache::kLineLog2, DataCache::kL2Ways, DataCache::kL2Sets);
	// SCTLR_EL3: the MMU and the data cache enable; cacheable memory is cached with both set.
	static constexpr u64 kSctlrMmu = 0x1;
	static constexpr u64 kSctlrDataCache = 0x4;

	explicit Core(Board &Owner);

	// A read or write of Reg at virtual time Now (the debug channel's state depends on it).
	u64 read(SysReg Reg, u64 Now)
	{
		if (Reg != SysReg::MDCCSR_EL0) {
			return read_register(Reg);
		}
		const u64 Value = Now < dcc_free_at_ ? kDccTxFull : 0;
		log(Op::Read, static_cast<u32>(Reg), Value);
		return Value;
	}
	void write(SysReg Reg, u64 Value, u64 Now)
	{
		if (Reg != SysReg::DBGDTRTX_EL0) {
			write_register(Reg, Value);
			return;
		}
		log(Op::Write, static_cast<u32>(Reg), Value);
		// A write while the channel is full overwrites nothing that was read: the byte is lost.
		if (Now >= dcc_free_at_) {
			dcc_free_at_ = dcc_mode_ == DccMode::Drained ? Now + kDccDrainTicks : kNever;
			if (!dcc_listeners_.empty()) [[unlikely]] {
				dcc_heard(static_cast<u8>(Value & 0xFF));
			}
		}
	}
	void cache_op(CacheOp Op, u64 Operand);
	void barrier(Barrier Kind);
	// True when a read of Reg changes nothing (so a poll of it may be skipped).
	bool pure_read(SysReg Reg) const;
	// When the debug channel's state changes next without an event (the debugger reading the
	// character it holds), if it is full now; else kNever.
	u64 dcc_drains_at(u64 Now) const { return Now < dcc_free_at_ ? dcc_free_at_ : kNever; }
	// Whether the core's accesses to cacheable memory go through the data cache.
	bool dcache_on() const
	{
		return (regs_[static_cast<size_t>(SysReg::SCTLR_EL3)] & (kSctlrMmu | kSctlrDataCache)) ==
		       (kSctlrMmu | kSctlrDataCache);
	}
	DataCache &dcache() { return dcache_; }

	// Back door. A change of SCTLR_EL3's cache bits made here is not followed by the caches
	// (held bytes stay held, the bus's window stays): write it with write() for that.
	u64 &sysreg(SysReg Reg) { return regs_.at(static_cast<size_t>(Reg)); }
	void set_affinity(u32 Affinity); // MPIDR_EL1 bits 23..0
	void set_dcc_mode(DccMode Mode) { dcc_mode_ = Mode; } // before the first character
	// Listener is called with each character the channel takes; listeners run in the order
	// they were added.
	void listen_dcc(std::function<void(u8)> Listener) { dcc_listeners_.push_back(std::move(Listener)); }
	void record_ops(bool On) { recording_ = On; }
	std::vector<Op> &ops() { return ops_; }

private:
	void log(Op::Kind Kind, u32 What, u64 Value)
	{
		if (recording_) [[unlikely]] {
			ops_.push_back(Op{Kind, What, Value});
		}
	}
	[[gnu::noinline]] void dcc_heard(u8 Byte) const;
	// Every register but the debug channel's (their own paths are above).
	u64 read_register(SysReg Reg);
	void write_register(SysReg Reg, u64 Value);

	Board &board_;
	std::array<u64, static_cast<size_t>(SysReg::Count)> regs_{};
	DccMode dcc_mode_ = DccMode::Drained;
	u64 dcc_free_at_ = 0; // the channel is full until then (kNever: for good)
	std::vector<std::function<void(u8)>> dcc_listeners_;
	bool recording_ = false;
	std::vector<Op> ops_;
	DataCache dcache_;
};

} // namespace vb
