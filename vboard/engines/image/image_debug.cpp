// The image engine as a debugger sees it: its halts served, its registers and memory read
// and written, its end told. The breakpoints and watchpoints themselves are debug_hooks.h's.
//
// Memory as the core would see it: the on-chip memory's bytes, DRAM through the data cache
// model (a read shows what a load would return and changes nothing, not even the caches'
// replacement order; a write is what a store would do: the line brought in and made
// dirty). Device registers are refused: a read of one is an access to its model, which
// costs virtual time and may change the board (a status cleared, a FIFO popped, a finding for
// a write-only register), and a debugger reads memory on its own account (a backtrace,
// a disassembly), so it would change the run unseen. Nothing here costs virtual time.
#include <cstdio>
#include <cstring>

#include "core/board.h"
#include "core/text.h"
#include "devices/apu.h"
#include "devices/dram.h"
#include "devices/sparse_memory.h"
#include "devices/system_counter.h"
#include "engines/image/aarch64.h"
#include "engines/image/image_engine.h"
#include "gdb/monitor.h"
#include "gdb/registers.h"

namespace vb {

namespace {

using gdb::StopReason;

// SCTLR_EL3 at reset: its RES1 bits, the MMU and the caches off.
constexpr u64 kSctlrReset = 0x30C50830;

// The client's numbers of the signals a run's end is told as.
constexpr int kSigInt = 2, kSigAbrt = 6, kSigKill = 9, kSigBus = 10, kSigSegv = 11, kSigAlrm = 14;

int end_signal(StopKind Kind)
{
	switch (Kind) {
	case StopKind::Finished: return 0;
	case StopKind::TimeLimit: return kSigAlrm;
	case StopKind::EndlessLoop:
	case StopKind::CutOff: return kSigAbrt;
	case StopKind::Exception: return kSigSegv;
	case StopKind::BusError:
	case StopKind::Finding: return kSigBus;
	case StopKind::Interrupted: return kSigInt;
	case StopKind::OutOfMemory: return kSigKill;
	}
	return kSigAbrt;
}

} // namespace

u64 ImageEngine::serve(const StopReason &Why)
{
	halt_pc_ = Why.pc;
	emu_.set_pc(Why.pc);
	told_ = Why;
	told_.text = stop_text(Why);
	const gdb::Resume R = debugger_->halted(told_, *this);
	if (R.kind == gdb::Resume::Kill) {
		board_.stop(StopKind::Interrupted, "ended by the debugger (kill)");
	}
	if (written_) {
		// The client wrote code: its hooks placed afresh before the core goes on.
		rescan_written_code();
		charge_idle(); // and the alarm set again
	}
	debug_->attached(R.kind != gdb::Resume::Detach);
	debug_->resume(R, halt_pc_, told_); // after a detach, the run goes on with nothing armed
	return halt_pc_;
}

void ImageEngine::tell_end(const Stop &S)
{
	StopReason Why;
	Why.kind = StopReason::Ended;
	Why.pc = emu_.pc();
	Why.signal = end_signal(S.kind);
	// The program is asked to end, or cannot go on: no looking round.
	Why.at_once = S.kind == StopKind::Interrupted || S.kind == StopKind::OutOfMemory;
	char Line[128];
	std::snprintf(Line, sizeof Line, "run ended at %.6f s (%s): ", seconds(S.at), to_string(S.kind));
	Why.text = "qmb512-vboard: " + std::string(Line) + S.what + (S.source.empty() ? "" : " at " + S.source) + "\n";
	for (size_t n = 0; n < board_.controller().batches().size(); ++n) {
		const Batch &B = board_.controller().batches()[n];
		std::snprintf(Line, sizeof Line, "qmb512-vboard: batch %zu: request 0x%08X, result 0x%08X%s\n", n + 1, B.request,
			      B.result, B.complete ? "" : " (not complete)");
		Why.text += Line;
	}
	halt_pc_ = Why.pc;
	told_ = Why;
	static_cast<void>(debugger_->halted(Why, *this)); // the run is over whatever the client asks
}

std::string ImageEngine::stop_text(const StopReason &Why) const
{
	const std::string Where = image_.describe(Why.pc);
	switch (Why.kind) {
	case StopReason::Attached: return "halted at " + Where;
	case StopReason::Step: return "stepped to " + Where;
	case StopReason::Breakpoint: return "breakpoint at " + Where;
	case StopReason::Watch: return "watchpoint: the instruction at " + Where + " accesses " + hex(Why.data);
	case StopReason::Interrupt: return "interrupted at " + Where;
	case StopReason::Ended: break;
	}
	return Why.text;
}

u64 ImageEngine::peek_register(const char *Name)
{
	for (const SysRegDef &R : system_registers()) {
		if (std::strcmp(R.name, Name) != 0 || !R.readable) {
			continue;
		}
		switch (R.home) {
		case RegHome::Core: return board_.core().sysreg(static_cast<SysReg>(R.index));
		case RegHome::Counter: return board_.model<SystemCounter>().value_at(board_.now());
		case RegHome::Virtual: return board_.model<SystemCounter>().value_at(board_.now()) - shadow(Shadow::CNTVOFF_EL2);
		default: return held_value(R);
		}
	}
	return 0;
}

bool ImageEngine::read_register(unsigned N, u8 *Out)
{
	const auto Regs = gdb::registers();
	if (N >= Regs.size()) {
		return false;
	}
	const gdb::RegisterDef &R = Regs[N];
	u64 Value = 0;
	switch (R.cls) {
	case gdb::RegClass::General: Value = emu_.x(R.index); break;
	case gdb::RegClass::Sp: Value = emu_.sp(); break;
	case gdb::RegClass::Pc: Value = halt_pc_; break;
	case gdb::RegClass::Cpsr: Value = pstate(); break;
	case gdb::RegClass::Vector: emu_.vector(R.index, Out); return true;
	case gdb::RegClass::Fpsr: Value = emu_.fpsr(); break;
	case gdb::RegClass::Fpcr: Value = emu_.fpcr(); break;
	case gdb::RegClass::System: Value = peek_register(gdb::kSystemRegisters[R.index]); break;
	}
	std::memcpy(Out, &Value, gdb::register_bytes(R)); // the host is little-endian too
	return true;
}

bool ImageEngine::write_register(unsigned N, const u8 *In)
{
	const auto Regs = gdb::registers();
	if (N >= Regs.size()) {
		return false;
	}
	const gdb::RegisterDef &R = Regs[N];
	u64 Value = 0;
	if (R.cls != gdb::RegClass::Vector) {
		std::memcpy(&Value, In, gdb::register_bytes(R));
	}
	switch (R.cls) {
	case gdb::RegClass::General: emu_.set_x(R.index, Value); return true;
	case gdb::RegClass::Sp: emu_.set_sp(Value); return true;
	case gdb::RegClass::Pc:
		halt_pc_ = Value;
		emu_.set_pc(Value);
		return true;
	case gdb::RegClass::Cpsr: {
		// The flags and the masks; the exception level and stack pointer stay.
		emu_.set_nzcv(Value & 0xF0000000ULL);
		const u64 Ps = emu_.pstate();
		emu_.set_pstate((Ps & ~a64::kDaifMask) | (Value & a64::kDaifMask));
		board_.core().sysreg(SysReg::DAIF) = Value & a64::kDaifMask;
		return true;
	}
	case gdb::RegClass::Vector: emu_.set_vector(R.index, In); return true;
	case gdb::RegClass::Fpsr: emu_.set_fpsr(Value); return true;
	case gdb::RegClass::Fpcr: emu_.set_fpcr(Value); return true;
	case gdb::RegClass::System: break;
	}
	return false;
}

bool ImageEngine::debug_byte(u64 Addr, u8 &Byte, bool Write)
{
	if (Addr - ocm_->base() < ocm_->size()) {
		u8 *At = ocm_->bytes(Addr - ocm_->base());
		if (Write) {
			*At = Byte;
			if (in_code(Addr)) {
				code_written(Addr, 1);
			}
		} else {
			Byte = *At;
		}
		return true;
	}
	auto *M = dynamic_cast<Dram *>(board_.bus().find(Addr));
	if (M == nullptr) {
		return false;
	}
	const u64 Offset = Addr - M->base();
	if (board_.core().dcache_on()) {
		DataCache &Cache = board_.core().dcache();
		if (Write) {
			Cache.write(*M, Addr, 1, Byte, nullptr);
		} else if (!Cache.peek(Addr, Byte)) {
			Byte = static_cast<u8>(M->peek(Offset, 1));
		}
	} else if (Write) {
		M->write(Offset, 1, Byte);
	} else {
		Byte = static_cast<u8>(M->peek(Offset, 1));
	}
	return true;
}

size_t ImageEngine::read_memory(u64 Addr, u8 *Out, size_t Len)
{
	for (size_t i = 0; i < Len; ++i) {
		if (!debug_byte(Addr + i, Out[i], false)) {
			return i;
		}
	}
	return Len;
}

bool ImageEngine::write_memory(u64 Addr, const u8 *In, size_t Len)
{
	// All or nothing: every byte is checked before the first is written.
	for (size_t i = 0; i < Len; ++i) {
		u8 Byte = 0;
		if (!debug_byte(Addr + i, Byte, false)) {
			return false;
		}
	}
	for (size_t i = 0; i < Len; ++i) {
		u8 Byte = In[i];
		debug_byte(Addr + i, Byte, true);
	}
	return true;
}

void ImageEngine::reset_core()
{
	// The reset vector the start-up wrote for this core, or the image's entry before it has.
	const u64 Core = board_.core().sysreg(SysReg::MPIDR_EL1) & 0xFF;
	const u64 Vector = Core < Apu::kCores && board_.model<Apu>().rvbar(static_cast<u32>(Core)) != 0
				   ? board_.model<Apu>().rvbar(static_cast<u32>(Core))
				   : image_.entry();
	board_.core().write(SysReg::SCTLR_EL3, kSctlrReset, board_.now()); // the caches follow
	board_.core().sysreg(SysReg::DAIF) = a64::kDaifMask;
	select_sp(false); // SP_EL3, every mask on
	emu_.set_pstate(emu_.pstate() | a64::kDaifMask);
	reset_registers();
	vbar_set_ = false;
	illegal_ = false;
	event_ = false;
	handling_.reset();
	set_fp_trap(false);
	mmu_turned_off();
	halt_pc_ = Vector;
	emu_.set_pc(Vector);
	told_.text = "reset: the core starts again at " + image_.describe(Vector);
}

bool ImageEngine::insert(gdb::PointKind Kind, u64 Addr, u64 Len) { return debug_->insert(Kind, Addr, Len); }
bool ImageEngine::remove(gdb::PointKind Kind, u64 Addr, u64 Len) { return debug_->remove(Kind, Addr, Len); }
void ImageEngine::remove_all() { debug_->remove_all(); }

std::string ImageEngine::monitor(const std::string &Command, bool &Ok)
{
	Ok = true;
	if (Command == "stop") {
		return told_.text + (told_.text.empty() || told_.text.back() == '\n' ? "" : "\n");
	}
	if (Command == "reset") {
		reset_core();
		return told_.text + "\n";
	}
	if (Command.empty() || Command == "help") {
		return std::string(gdb::kBoardMonitorHelp) + "stop                  why the core is halted\n"
							       "reset                 a reset of the core (not of the board): it starts\n"
							       "                      again at its reset vector; breakpoints stay\n";
	}
	return gdb::board_monitor(board_, Command, Ok);
}

} // namespace vb
