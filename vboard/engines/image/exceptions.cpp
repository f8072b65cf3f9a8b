// The image engine's exceptions: the one place they are taken, the return from them, and
// what makes the core take them (the library's own reports, a fetch it could not make, the
// floating-point trap).
#include "core/board.h"
#include "core/text.h"
#include "devices/sparse_memory.h"
#include "engines/image/aarch64.h"
#include "engines/image/alignment.h"
#include "engines/image/image_engine.h"

namespace vb {

namespace {

constexpr u64 kVectorSync = 0x200;    // synchronous exception from EL3 on SP_EL3
constexpr u64 kVectorSyncSp0 = 0x000; // ... on SP_EL0

// The exception a syndrome stands for, as messages name it.
const char *exception_name(u64 Esr)
{
	switch (a64::class_of(Esr)) {
	case a64::kClassUnknown: return "an undefined instruction";
	case a64::kClassFpTrapped: return "a floating-point trap";
	case a64::kClassIllegalState: return "an illegal execution state";
	case a64::kClassSvc: return "an SVC";
	case a64::kClassHvc: return "an HVC";
	case a64::kClassSmc: return "an SMC";
	case a64::kClassInstructionAbort: return "an instruction abort";
	case a64::kClassPcAlignment: return "a PC alignment fault";
	case a64::kClassDataAbort: return "a data abort";
	case a64::kClassSpAlignment: return "an SP alignment fault";
	case a64::kClassBrk: return "a BRK";
	default: return "an exception";
	}
}

} // namespace

u64 ImageEngine::pstate() const
{
	const u64 Ps = emu_.pstate();
	return (Ps & (a64::kNzcvMask | a64::kDaifMask)) | (illegal_ ? a64::kPstateIl : 0) |
	       ((Ps & a64::kSpSelect) != 0 ? a64::kModeEl3h : a64::kModeEl3t);
}

// The library keeps the stack pointer in use and a bank for each other one, as it does when
// SPSel is written.
void ImageEngine::select_sp(bool El0)
{
	const u64 Ps = emu_.pstate();
	const bool OnEl0 = (Ps & a64::kSpSelect) == 0;
	if (OnEl0 == El0) {
		return;
	}
	emu_.set_banked_sp(OnEl0, emu_.sp());
	emu_.set_pstate(El0 ? Ps & ~a64::kSpSelect : Ps | a64::kSpSelect);
	emu_.set_sp(emu_.banked_sp(El0));
}

void ImageEngine::take_exception(u64 Esr, u64 Elr, std::optional<u64> Far)
{
	const u64 Spsr = pstate();
	const u64 Vector = shadow(Shadow::VBAR_EL3) + ((Spsr & a64::kSpSelect) != 0 ? kVectorSync : kVectorSyncSp0);
	const std::string What = std::string(exception_name(Esr)) + " at " + where(Elr);
	if (!vbar_set_) {
		board_.stop(StopKind::Exception, What + " before the image set VBAR_EL3: the core's vector is unknown", Far.value_or(kNever));
	}
	const u32 Class = a64::class_of(Esr);
	if (Elr == Vector && (Class == a64::kClassInstructionAbort || Class == a64::kClassPcAlignment)) {
		throw Stop{StopKind::EndlessLoop, "core parked in an endless loop of exceptions: " + What + ", its own vector", board_.now(),
			   where(Elr), Far.value_or(kNever)};
	}
	// A handler whose stack pointer is off 16 bytes faults at its first use of it, and again there.
	if (Class == a64::kClassSpAlignment && handling_ && taken_.back().esr == Esr && taken_.back().elr == Elr) {
		throw Stop{StopKind::EndlessLoop, "core parked in an endless loop of exceptions: " + What + ", in its own handler",
			   board_.now(), where(Elr)};
	}
	shadow_[static_cast<size_t>(Shadow::SPSR_EL3)] = Spsr;
	shadow_[static_cast<size_t>(Shadow::ELR_EL3)] = Elr;
	shadow_[static_cast<size_t>(Shadow::ESR_EL3)] = Esr;
	if (Far) {
		shadow_[static_cast<size_t>(Shadow::FAR_EL3)] = *Far;
	}
	// Every mask on, SP_EL3, PSTATE.IL clear.
	select_sp(false);
	if (alignment_checked(emu_.sp())) {
		check_alignment_soon();
	}
	emu_.set_pstate(emu_.pstate() | a64::kDaifMask);
	board_.core().sysreg(SysReg::DAIF) = a64::kDaifMask;
	illegal_ = false;
	taken_.push_back(Taken{Esr, Elr, shadow(Shadow::FAR_EL3), Spsr, Vector});
	handling_ = What + ", ESR_EL3 " + hex(Esr) + (Far ? ", FAR_EL3 " + hex(*Far) : "");
	emu_.jump(Vector);
}

void ImageEngine::exception_return(u64 Pc)
{
	if (retranslate_) {
		emu_.stop(); // run() translates afresh and comes back to this ERET
		return;
	}
	const u64 Spsr = shadow(Shadow::SPSR_EL3);
	const u64 Elr = shadow(Shadow::ELR_EL3);
	const a64::Return To = a64::return_target(Spsr, shadow(Shadow::SCR_EL3), shadow(Shadow::HCR_EL2));
	if (To == a64::Return::Lower) {
		board_.stop(StopKind::Exception, "ERET at " + where(Pc) + " returns to a lower exception level (SPSR_EL3 " + hex(Spsr) +
							 "), which the engine does not run");
	}
	event_ = true; // an exception return sets the event register
	handling_.reset();
	// An illegal return keeps the exception level and stack pointer and sets PSTATE.IL; the
	// flags and masks come from SPSR_EL3 either way.
	if (To == a64::Return::El3) {
		select_sp((Spsr & a64::kSpSelect) == 0);
		if (alignment_checked(emu_.sp())) {
			check_alignment_soon();
		}
	}
	const u64 Kept = emu_.pstate() & ~(a64::kNzcvMask | a64::kDaifMask);
	emu_.set_pstate(Kept | (Spsr & (a64::kNzcvMask | a64::kDaifMask)));
	board_.core().sysreg(SysReg::DAIF) = Spsr & a64::kDaifMask;
	illegal_ = To == a64::Return::Illegal || (Spsr & a64::kPstateIl) != 0;
	// With PSTATE.IL set the next instruction takes an illegal execution state exception,
	// unless its fetch faults first (a PC alignment fault or an instruction abort).
	if (illegal_ && (Elr & 3) == 0 && in_code(Elr)) {
		take_exception(a64::syndrome(a64::kClassIllegalState), Elr);
		return;
	}
	emu_.jump(Elr);
}

// Work-around: the library runs floating-point and SIMD instructions whatever the trap
// controls say. While CPTR_EL3.TFP is set, each instruction of the image that uses those
// registers is hooked, and the first to run traps.
void ImageEngine::set_fp_trap(bool On)
{
	if (On == fp_trapping_) {
		return;
	}
	fp_trapping_ = On;
	if (!On) {
		for (const Placed &P : fp_traps_) {
			emu_.remove(P.hook);
		}
		fp_traps_.clear();
	} else {
		place_fp_traps(code_first_, code_last_);
	}
	// Code translated before carries the calls of the old hooks and none of the new: from the
	// next block on (the write of CPTR_EL3 ends its block) all of it is translated afresh.
	retranslate_ = true;
}

// A hook on each instruction of [First, Last] that uses the floating-point or SIMD registers,
// rather than one over all the code: every hooked instruction costs the library a call, and
// the start-up runs thousands of instructions with the trap armed before its first print.
void ImageEngine::place_fp_traps(u64 First, u64 Last)
{
	for (u64 Pc = First; Pc + 3 <= Last; Pc += 4) {
		if (a64::uses_fp(instruction(Pc))) {
			fp_traps_.push_back(Placed{Pc, hook(Pc, Pc, [this](u64 At) {
				if (fp_trapping_ && a64::uses_fp(instruction(At))) {
					take_exception(a64::syndrome(a64::kClassFpTrapped, a64::kFpTrapIss), At);
				}
			})});
		}
	}
}

bool ImageEngine::alignment_checked(u64 Sp) const
{
	const u64 Sctlr = board_.core().sysreg(SysReg::SCTLR_EL3);
	return (Sctlr & kSctlrAlign) != 0 || ((Sctlr & kSctlrSpAlign) != 0 && Sp % 16 != 0);
}

// Every instruction looked at from the next block on (the code translated afresh, so that the
// hook reaches all of it), until neither check holds.
void ImageEngine::check_alignment_soon()
{
	if (align_checking_) {
		return;
	}
	align_checking_ = true;
	align_check_ = hook(code_first_, code_last_, [this](u64 Pc) { check_alignment(Pc); });
	retranslate_ = true;
	emu_.set_alarm(0);
}

// An instruction that may leave the stack pointer off 16 bytes, before it runs: where it will,
// every instruction is looked at from this one on (run() comes back to it translated afresh).
void ImageEngine::sp_written(u64 Pc)
{
	const u32 Insn = instruction(Pc);
	const auto Regs = [this](unsigned N) { return N < 31 ? emu_.x(N) : emu_.sp(); };
	const bool Sa = (board_.core().sysreg(SysReg::SCTLR_EL3) & kSctlrSpAlign) != 0;
	const auto W = a64::sp_write(Insn, Regs);
	if (align_checking_ || !Sa || !W || (W->known && W->value % 16 == 0) || (fp_trapping_ && a64::uses_fp(Insn))) {
		return; // nothing to check, or the floating-point trap comes first
	}
	check_alignment_soon();
	emu_.stop();
}

void ImageEngine::check_alignment(u64 Pc)
{
	const u32 Insn = instruction(Pc);
	const auto Regs = [this](unsigned N) { return N < 31 ? emu_.x(N) : emu_.sp(); };
	const u64 Sctlr = board_.core().sysreg(SysReg::SCTLR_EL3);
	if (a64::is_ordered(Insn)) {
		return; // check_ordered has it
	}
	if ((Sctlr & kSctlrSpAlign) != 0 && emu_.sp() % 16 != 0 && a64::sp_based(Insn)) {
		take_exception(a64::syndrome(a64::kClassSpAlignment), Pc);
		return;
	}
	const auto A = a64::memory_access(Insn, Pc, Regs);
	if ((Sctlr & kSctlrAlign) != 0 && A && A->addr % a64::alignment_unit(Insn) != 0) {
		alignment_fault(Pc, A->addr, A->write && !A->read);
		return;
	}
	if (!alignment_checked(emu_.sp()) && !a64::sp_write(Insn, Regs)) {
		// Neither check holds: the hook goes, and the code is translated afresh without it.
		align_checking_ = false;
		emu_.remove(align_check_);
		retranslate_ = true;
		emu_.set_alarm(0);
	}
}

// A load-acquire, store-release or exclusive access: aligned to its whole size, or it faults
// (an SP alignment fault first, where its base is a stack pointer the core checks).
void ImageEngine::check_ordered(u64 Pc)
{
	const u32 Insn = instruction(Pc);
	const bool Sa = (board_.core().sysreg(SysReg::SCTLR_EL3) & kSctlrSpAlign) != 0;
	if (Sa && emu_.sp() % 16 != 0 && a64::sp_based(Insn)) {
		take_exception(a64::syndrome(a64::kClassSpAlignment), Pc);
		return;
	}
	const auto A = a64::memory_access(Insn, Pc, [this](unsigned N) { return N < 31 ? emu_.x(N) : emu_.sp(); });
	if (A && A->addr % A->bytes != 0) {
		alignment_fault(Pc, A->addr, A->write && !A->read);
	}
}

void ImageEngine::alignment_fault(u64 Pc, u64 Addr, bool Write)
{
	take_exception(a64::syndrome(a64::kClassDataAbort, a64::kAlignmentFault | (Write ? a64::kWriteNotRead : 0)), Pc, Addr);
}

void ImageEngine::on_event(CoreEvent Event, u64 Pc)
{
	switch (Event) {
	case CoreEvent::Undefined: {
		if ((Pc & 3) != 0) {
			take_exception(a64::syndrome(a64::kClassPcAlignment), Pc, Pc);
			return;
		}
		// The library's core has no EL2 to take an HVC to; SCR_EL3.HCE enables it at EL3.
		const u32 Insn = instruction(Pc);
		if (a64::is_hvc(Insn) && (shadow(Shadow::SCR_EL3) & kScrHce) != 0) {
			take_exception(a64::syndrome(a64::kClassHvc, a64::imm16(Insn)), Pc + 4);
			return;
		}
		take_exception(a64::syndrome(a64::kClassUnknown), Pc);
		return;
	}
	case CoreEvent::Breakpoint: take_exception(a64::syndrome(a64::kClassBrk, a64::imm16(instruction(Pc))), Pc); return;
	case CoreEvent::Svc: take_exception(a64::syndrome(a64::kClassSvc, a64::imm16(instruction(Pc - 4))), Pc); return;
	case CoreEvent::Smc:
		if ((shadow(Shadow::SCR_EL3) & kScrSmd) != 0) {
			take_exception(a64::syndrome(a64::kClassUnknown), Pc - 4);
		} else {
			take_exception(a64::syndrome(a64::kClassSmc, a64::imm16(instruction(Pc - 4))), Pc);
		}
		return;
	default: break;
	}
	board_.stop(StopKind::Exception,
		    "exception " + std::to_string(static_cast<u32>(Event)) + " at " + where(Pc) + ", which the engine does not take");
}

// A fetch the library could not make: what the core does there, by the image's tables (with
// the MMU off every address may hold code).
void ImageEngine::fetch_failed(const RunEnd &End)
{
	const u64 Addr = End.address;
	if ((Addr & 3) != 0) {
		take_exception(a64::syndrome(a64::kClassPcAlignment), Addr, Addr);
		return;
	}
	if (mmu_on_) {
		const TableEntry E = table_entry([this](u64 At) { return descriptor(At); }, shadow(Shadow::TTBR0_EL3), shadow(Shadow::TCR_EL3), Addr);
		if (!E.valid || !E.executable) {
			const u32 Status = E.valid ? a64::permission_fault(E.level) : a64::translation_fault(E.level);
			take_exception(a64::syndrome(a64::kClassInstructionAbort, Status), Addr, Addr);
			return;
		}
	}
	const Device *D = board_.bus().find(Addr);
	if (End.kind == RunEnd::FetchUnmapped || D == nullptr) {
		take_exception(a64::syndrome(a64::kClassInstructionAbort, a64::kExternalAbort), Addr, Addr); // nothing answers
		return;
	}
	const char *Held = D == ocm_ ? "the image's data" : D->normal_memory() ? "memory of the board" : "a device's registers";
	board_.stop(StopKind::Finding,
		    "instruction fetch from " + hex(Addr) + " (" + Held + "): the engine runs code only from the image's code in the on-chip memory",
		    Addr);
}

} // namespace vb
