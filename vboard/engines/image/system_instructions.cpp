// The image engine's system instructions: MRS, MSR and SYS by the table of the core's
// registers and operations (system_registers.h), and what they set going (the translation
// tables, the floating-point trap).
#include <algorithm>
#include <cstring>

#include "core/board.h"
#include "core/text.h"
#include "devices/apu.h"
#include "devices/sparse_memory.h"
#include "engines/image/aarch64.h"
#include "engines/image/image_engine.h"

namespace vb {

namespace {

// A register's encoding as one number, the key of its plain storage.
constexpr u32 key(const SysRegDef &R)
{
	return static_cast<u32>(R.op0) << 14 | static_cast<u32>(R.op1) << 11 | static_cast<u32>(R.crn) << 7 |
	       static_cast<u32>(R.crm) << 3 | R.op2;
}

} // namespace

std::optional<u64> ImageEngine::on_sysreg(const SysInsn &Insn)
{
	if (Insn.kind == SysInsn::Op) {
		const SysOpDef *Op = find_sysop(Insn);
		if (Op == nullptr) {
			take_exception(a64::syndrome(a64::kClassUnknown), Insn.pc);
		} else {
			system_operation(*Op, Insn);
		}
		return 0;
	}
	const SysRegDef *R = find_sysreg(Insn);
	if (R == nullptr) {
		if (const char *What = unmodelled_register(Insn)) {
			unmodelled(std::string(Insn.kind == SysInsn::Read ? "MRS of " : "MSR of ") + encoding_name(Insn) + " (" + What + ")", Insn.pc);
		}
		take_exception(a64::syndrome(a64::kClassUnknown), Insn.pc);
		return 0;
	}
	if (R->home == RegHome::Library) {
		return std::nullopt;
	}
	if (Insn.kind == SysInsn::Read) {
		return read_register(*R);
	}
	write_register(*R, Insn.value, Insn.pc);
	return 0;
}

u64 ImageEngine::read_register(const SysRegDef &R)
{
	u64 Value = 0;
	switch (R.home) {
	case RegHome::Core:
		if (static_cast<SysReg>(R.index) == SysReg::DAIF) {
			board_.core().sysreg(SysReg::DAIF) = emu_.pstate() & a64::kDaifMask; // DAIFSet and DAIFClr reach only the library
		}
		Value = board_.sysreg_read(static_cast<SysReg>(R.index));
		reached_board();
		return Value;
	case RegHome::Counter:
	case RegHome::Virtual:
		Value = board_.counter_read() - (R.home == RegHome::Virtual ? shadow(Shadow::CNTVOFF_EL2) : 0);
		reached_board();
		return Value;
	default: Value = held_value(R); break;
	}
	charge_cpu_op();
	return Value;
}

void ImageEngine::reset_registers()
{
	for (const SysRegDef &R : system_registers()) {
		if (R.home == RegHome::Shadow) {
			shadow_[R.index] = R.value;
		}
	}
	storage_.clear();
}

u64 ImageEngine::held_value(const SysRegDef &R) const
{
	switch (R.home) {
	case RegHome::Shadow: return shadow_[R.index];
	case RegHome::Storage:
	case RegHome::Affinity: {
		const auto It = storage_.find(key(R));
		if (It != storage_.end()) {
			return It->second;
		}
		return R.home == RegHome::Affinity ? board_.core().sysreg(SysReg::MPIDR_EL1) : R.value;
	}
	case RegHome::Constant: return R.value;
	case RegHome::ResetBase: {
		const u64 Core = board_.core().sysreg(SysReg::MPIDR_EL1) & 0xFF;
		return Core < Apu::kCores ? board_.model<Apu>().rvbar(static_cast<u32>(Core)) : 0;
	}
	case RegHome::Core:
	case RegHome::Counter:
	case RegHome::Virtual:
	case RegHome::Library: break; // the board's or the library's
	}
	return 0;
}

void ImageEngine::write_register(const SysRegDef &R, u64 Value, u64 Pc)
{
	switch (R.home) {
	case RegHome::Core: {
		const auto Reg = static_cast<SysReg>(R.index);
		const bool MmuWasOn = mmu_on_;
		if (Reg == SysReg::SCTLR_EL3 && (Value & kSctlrBigEndian) != 0) {
			unmodelled("SCTLR_EL3.EE (big-endian data accesses)", Pc);
		}
		if (Reg == SysReg::SCTLR_EL3 && (Value & kSctlrWxn) != 0) {
			unmodelled("SCTLR_EL3.WXN (writable memory execute-never)", Pc);
		}
		board_.sysreg_write(Reg, Value);
		reached_board();
		if (Reg == SysReg::DAIF) {
			emu_.set_pstate((emu_.pstate() & ~a64::kDaifMask) | (Value & a64::kDaifMask));
		} else if (Reg == SysReg::SCTLR_EL3) {
			if (alignment_checked(emu_.sp())) {
				check_alignment_soon();
			}
			mmu_on_ = (Value & kSctlrMmu) != 0;
			if (mmu_on_ && !MmuWasOn) {
				mmu_turned_on();
			} else if (!mmu_on_) {
				mmu_turned_off();
			}
		}
		return;
	}
	case RegHome::Shadow:
		switch (static_cast<Shadow>(R.index)) {
		case Shadow::VBAR_EL3:
			Value &= ~0x7FFULL; // the table is 2 KiB aligned
			vbar_set_ = true;
			break;
		case Shadow::CPTR_EL3: set_fp_trap((Value & kCptrTfp) != 0); break;
		case Shadow::RMR_EL3:
			if ((Value & kRmrRr) != 0) {
				unmodelled("a warm reset asked for by RMR_EL3", Pc);
			}
			break;
		default: break;
		}
		shadow_[R.index] = Value;
		break;
	case RegHome::Storage:
	case RegHome::Affinity: storage_[key(R)] = Value; break;
	default: break; // read-only: find_sysreg refuses the write
	}
	charge_cpu_op();
	if (retranslate_) {
		emu_.set_alarm(0); // the floating-point trap armed or disarmed: translated afresh from the next block on
	}
}

void ImageEngine::system_operation(const SysOpDef &Op, const SysInsn &Insn)
{
	switch (Op.home) {
	case OpHome::Board:
		board_.cache_op(Op.op, Insn.value);
		reached_board();
		return;
	case OpHome::Charge: charge_cpu_op(); return;
	case OpHome::El3Tlb:
		if (Op.op != CacheOp::Count) {
			board_.cache_op(Op.op, Insn.value);
			reached_board();
		} else {
			charge_cpu_op();
		}
		if (mmu_on_) {
			mmu_turned_on(); // the tables may have changed
		}
		return;
	case OpHome::ZeroBlock: zero_block(Insn.value, Insn.pc); return;
	case OpHome::Unmodelled: unmodelled(Op.name, Insn.pc);
	}
}

void ImageEngine::unmodelled(const std::string &What, u64 Pc)
{
	board_.stop(StopKind::Finding, What + " at " + where(Pc) + ": the engine does not model it");
}

// A translation table descriptor, read as the walk reads it: from plain memory of the board.
u64 ImageEngine::descriptor(u64 Addr)
{
	u64 Value = 0;
	// The tables are in the on-chip memory, unless the image says otherwise.
	auto *M = Addr - ocm_->base() < ocm_->size() ? ocm_ : dynamic_cast<SparseMemory *>(board_.bus().find(Addr));
	if (M != nullptr && Addr + 8 - M->base() <= M->size()) {
		std::memcpy(&Value, M->bytes(Addr - M->base()), sizeof Value);
	}
	return Value;
}

void ImageEngine::mmu_turned_off()
{
	mmu_on_ = false;
	map_.set({{0, ~0ULL, MemType::Device}});
	for (auto &W : windows_) {
		W->checked = false;
	}
	plain = Inline{};
}

void ImageEngine::mmu_turned_on()
{
	TableWalk Walk = walk_tables([this](u64 At) { return descriptor(At); }, shadow(Shadow::TTBR0_EL3), shadow(Shadow::TCR_EL3),
				     shadow(Shadow::MAIR_EL3));
	if (!Walk.problem.empty()) {
		board_.stop(StopKind::Exception, Walk.problem);
	}
	map_.set(std::move(Walk.ranges));
	// The on-chip memory, which the core reaches directly, must be what the engine makes of it:
	// normal memory throughout, the image's code executable.
	MemType Ocm;
	if (!map_.uniform(ocm_->base(), ocm_->base() + ocm_->size() - 1, Ocm) || Ocm != MemType::Memory) {
		board_.stop(StopKind::Exception, "the translation tables map the on-chip memory other than as normal memory throughout, which the engine does not model");
	}
	for (u64 Page = code_first_; Page < code_last_; Page += 4096) { // the pages the code is mapped by
		if (!table_entry([this](u64 At) { return descriptor(At); }, shadow(Shadow::TTBR0_EL3), shadow(Shadow::TCR_EL3), Page).executable) {
			board_.stop(StopKind::Exception,
				    "the translation tables make the image's code at " + hex(Page) + " execute-never, which the engine does not model");
		}
	}
	for (auto &W : windows_) {
		const u64 First = W->device->base(), Last = First + W->device->size() - 1;
		MemType Type;
		W->checked = !map_.uniform(First, Last, Type) || Type == MemType::Invalid;
		// DRAM goes through the data cache model: it must be mapped write-back, or not at all.
		const auto Overlaps = [&](const MemRange &R) { return R.First <= Last && R.Last >= First; };
		const bool Uncached = std::any_of(Walk.uncached.begin(), Walk.uncached.end(), Overlaps) || map_.holds(First, Last, MemType::Device);
		if (W->device->normal_memory() && Uncached) {
			board_.stop(StopKind::Exception, "the translation tables map " + W->device->name() +
								 " as device or uncached memory, which the engine does not model (it runs DRAM write-back cached)");
		}
	}
	plain = Inline{};
}

} // namespace vb
