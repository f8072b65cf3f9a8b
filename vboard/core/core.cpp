#include "core/core.h"

#include "core/board.h"

namespace vb {

Core::Core(Board &Owner) : board_(Owner), dcache_(Owner)
{
	// The state start-up leaves: MMU, caches and stack alignment check on; SError unmasked,
	// IRQ, FIQ and debug exceptions masked; core 0 of the cluster.
	sysreg(SysReg::SCTLR_EL3) = 0x100D;
	sysreg(SysReg::DAIF) = 0x2C0;
	sysreg(SysReg::MPIDR_EL1) = 0x80000000;
	sysreg(SysReg::CLIDR_EL1) = 0x0A200023; // L1 separate, L2 unified, LoC 2
}

void Core::set_affinity(u32 Affinity)
{
	sysreg(SysReg::MPIDR_EL1) = 0x80000000ULL | (Affinity & 0xFFFFFFU);
}

void Core::dcc_heard(u8 Byte) const
{
	for (const auto &Listener : dcc_listeners_) {
		Listener(Byte);
	}
}

u64 Core::read_register(SysReg Reg)
{
	u64 Value = sysreg(Reg);
	switch (Reg) {
	case SysReg::CCSIDR_EL1: {
		const u64 Sel = sysreg(SysReg::CSSELR_EL1);
		Value = Sel == 1 ? kCcsidrL1Instr : Sel == 2 ? kCcsidrL2 : Sel == 0 ? kCcsidrL1Data : 0;
		break;
	}
	case SysReg::DBGDTRTX_EL0:
		board_.stop(StopKind::Exception, "undefined instruction: read of the write-only DBGDTRTX_EL0");
	default:
		break;
	}
	log(Op::Read, static_cast<u32>(Reg), Value);
	return Value;
}

void Core::write_register(SysReg Reg, u64 Value)
{
	log(Op::Write, static_cast<u32>(Reg), Value);
	switch (Reg) {
	case SysReg::MPIDR_EL1:
	case SysReg::CCSIDR_EL1:
	case SysReg::CLIDR_EL1:
	case SysReg::MDCCSR_EL0:
		board_.stop(StopKind::Exception, "undefined instruction: write of a read-only system register");
	case SysReg::SCTLR_EL3: {
		const bool WasOn = dcache_on();
		sysreg(Reg) = Value;
		if (WasOn != dcache_on()) {
			board_.close_window(); // cacheable memory now takes the other path
			if (WasOn) {
				dcache_.turned_off();
				dcache_.release_all();
			}
		}
		return;
	}
	default:
		sysreg(Reg) = Value;
		return;
	}
}

bool Core::pure_read(SysReg Reg) const { return Reg != SysReg::DBGDTRTX_EL0; }

void Core::cache_op(CacheOp Op, u64 Operand)
{
	log(Op::Cache, static_cast<u32>(Op), Operand);
	switch (Op) {
	case CacheOp::DC_CISW: dcache_.by_set_way(Operand, true); break;
	case CacheOp::DC_ISW: dcache_.by_set_way(Operand, false); break;
	case CacheOp::DC_CIVAC: dcache_.clean_invalidate(Operand); break;
	default: break; // the instruction cache and the TLBs hold nothing the board models
	}
}

void Core::barrier(Barrier Kind) { log(Op::Barrier, static_cast<u32>(Kind), 0); }

} // namespace vb
