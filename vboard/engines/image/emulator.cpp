#include "engines/image/emulator.h"

#include <cstring>
#include <list>
#include <string>
#include <utility>

#include "engines/image/elf_image.h"
#include "engines/image/emulation_library.h"

namespace vb {

struct Emulator::State {
	const EmulationLibrary &lib = emulation_library(); // loads the library with the first emulator
	uc_engine *uc = nullptr;
	SysHandler sysreg;
	EventHandler event;
	UnmappedHandler unmapped;
	struct Code {
		State *state;
		uc_hook hook;
		CodeHandler handler;
	};
	std::list<Code> code; // stable addresses: the library keeps a pointer to each
	struct Mmio {
		State *state;
		u64 base;
		MmioRead read;
		MmioWrite write;
		void *context;
	};
	std::list<Mmio> mmio;
	struct Ram {
		u64 base;
		u64 size;
		u8 *host;
		bool data; // mapped by map_data
		bool holds(u64 Addr, u64 Len) const { return Addr >= base && Len <= size && Addr - base <= size - Len; }
	};
	std::vector<Ram> ram; // every block of host bytes, map_ram's and map_data's
	std::exception_ptr pending; // thrown inside a callback, rethrown after the run
	bool jumped = false;        // the running callback moved the PC itself

	void check(uc_err Err, const char *What) const
	{
		if (Err != UC_ERR_OK) {
			throw ImageError(std::string("CPU emulation: ") + What + ": " + lib.strerror(Err));
		}
	}
	// A callback's exception must not unwind through the library's C frames: it is kept, the
	// core is stopped, and run() rethrows it once the library has returned. The library may
	// still finish the instruction under way (the second half of a split access): once an
	// exception is kept, callbacks do nothing more.
	template <class F> auto guarded(F &&Body) -> decltype(Body())
	{
		if (pending) {
			return decltype(Body())();
		}
		try {
			return Body();
		} catch (...) {
			pending = std::current_exception();
			lib.emu_stop(uc);
		}
		return decltype(Body())();
	}
	u64 reg(int Id) const
	{
		u64 Value = 0;
		lib.reg_read(uc, Id, &Value);
		return Value;
	}
	void set_reg(int Id, u64 Value) { lib.reg_write(uc, Id, &Value); }
	// SPSR_EL1 and the like, reached through their encoding.
	u64 cp_reg(u32 Op0, u32 Op1, u32 Crn, u32 Crm, u32 Op2) const
	{
		uc_arm64_cp_reg R{Crn, Crm, Op0, Op1, Op2, 0};
		lib.reg_read(uc, UC_ARM64_REG_CP_REG, &R);
		return R.val;
	}
	void set_cp_reg(u32 Op0, u32 Op1, u32 Crn, u32 Crm, u32 Op2, u64 Value)
	{
		uc_arm64_cp_reg R{Crn, Crm, Op0, Op1, Op2, Value};
		lib.reg_write(uc, UC_ARM64_REG_CP_REG, &R);
	}
};

namespace {

using State = Emulator::State;

int gp_register(unsigned N)
{
	// x0 to x28 are consecutive in the library's numbering; x29 and x30 sit elsewhere.
	return N <= 28 ? UC_ARM64_REG_X0 + static_cast<int>(N) : N == 29 ? UC_ARM64_REG_X29 : UC_ARM64_REG_X30;
}

u64 on_mmio_read(uc_engine *, u64 Offset, unsigned Size, void *User)
{
	auto &M = *static_cast<State::Mmio *>(User);
	return M.state->guarded([&] { return M.read(M.context, M.base + Offset, Size); });
}

void on_mmio_write(uc_engine *, u64 Offset, unsigned Size, u64 Value, void *User)
{
	auto &M = *static_cast<State::Mmio *>(User);
	M.state->guarded([&] { M.write(M.context, M.base + Offset, Size, Value); });
}

// The accesses the library carries out at EL1 itself: for these a hook that takes the
// instruction leaves the library to move past it. Measured on the library's Cortex-A72 model
// (the image engine's tests check the list against the library).
struct NativeAccess {
	SysInsn::Kind kind;
	u8 op0, op1, crn, crm, op2;
};
constexpr NativeAccess kNative[] = {
	{SysInsn::Read, 3, 3, 4, 2, 1},   {SysInsn::Write, 3, 3, 4, 2, 1},  // DAIF
	{SysInsn::Read, 3, 0, 0, 0, 5},                                     // MPIDR_EL1
	{SysInsn::Read, 3, 2, 0, 0, 0},   {SysInsn::Write, 3, 2, 0, 0, 0},  // CSSELR_EL1
	{SysInsn::Read, 3, 1, 0, 0, 0},                                     // CCSIDR_EL1
	{SysInsn::Read, 3, 1, 0, 0, 1},                                     // CLIDR_EL1
	{SysInsn::Read, 3, 3, 14, 0, 1},                                    // CNTPCT_EL0
	{SysInsn::Read, 3, 0, 4, 2, 2},                                     // CurrentEL
	{SysInsn::Read, 3, 3, 14, 0, 0},  {SysInsn::Write, 3, 3, 14, 0, 0}, // CNTFRQ_EL0
	{SysInsn::Read, 3, 3, 4, 4, 0},   {SysInsn::Write, 3, 3, 4, 4, 0},  // FPCR
	{SysInsn::Read, 3, 3, 4, 4, 1},   {SysInsn::Write, 3, 3, 4, 4, 1},  // FPSR
	{SysInsn::Op, 1, 0, 7, 14, 2},    {SysInsn::Op, 1, 0, 7, 6, 2},     // DC CISW, DC ISW
	{SysInsn::Op, 1, 3, 7, 14, 1},    {SysInsn::Op, 1, 0, 7, 5, 0},     // DC CIVAC, IC IALLU
};

bool library_moves_on(const SysInsn &I)
{
	for (const NativeAccess &N : kNative) {
		if (N.kind == I.kind && N.op0 == I.op0 && N.op1 == I.op1 && N.crn == I.crn && N.crm == I.crm && N.op2 == I.op2) {
			return true;
		}
	}
	return false;
}

// MRS, MSR and SYS. Work-around: when the hook takes an instruction the library would not let
// EL1 execute (every EL3 register, the debug channel, the interrupt controller's CPU interface,
// the implementation-defined registers, TLBI ALLE3, any unknown encoding), the library
// neither runs it nor moves past it, so the same instruction comes again for ever: the hook
// moves the PC past it itself. For the accesses the library does carry out at EL1 it moves
// on by itself, and a write of the PC from this hook would not take effect cleanly, so the
// handler of such an access must not send the core elsewhere. Nor is the PC moved when the
// run is stopping (a stop asked for in a callback that also writes the PC is lost).
u32 on_sys_insn(uc_engine *Uc, uc_arm64_reg Reg, const uc_arm64_cp_reg *Cp, void *User, SysInsn::Kind Kind)
{
	auto &S = *static_cast<State *>(User);
	const u64 Pc = S.reg(UC_ARM64_REG_PC);
	const SysInsn Insn{Kind, Cp->op0, Cp->op1, Cp->crn, Cp->crm, Cp->op2, Cp->val, Pc};
	S.jumped = false;
	bool Ok = false;
	const u64 Value = S.guarded([&] {
		const u64 V = S.sysreg(Insn);
		Ok = true;
		return V;
	});
	if (!Ok || S.jumped) {
		return 1;
	}
	if (Kind == SysInsn::Read && Reg != UC_ARM64_REG_XZR) {
		S.lib.reg_write(Uc, Reg, &Value);
	}
	if (!library_moves_on(Insn)) {
		const u64 Next = Pc + 4;
		S.lib.reg_write(Uc, UC_ARM64_REG_PC, &Next);
	}
	return 1;
}

u32 on_mrs(uc_engine *Uc, uc_arm64_reg Reg, const uc_arm64_cp_reg *Cp, void *User)
{
	return on_sys_insn(Uc, Reg, Cp, User, SysInsn::Read);
}
u32 on_msr(uc_engine *Uc, uc_arm64_reg Reg, const uc_arm64_cp_reg *Cp, void *User)
{
	return on_sys_insn(Uc, Reg, Cp, User, SysInsn::Write);
}
u32 on_sys(uc_engine *Uc, uc_arm64_reg Reg, const uc_arm64_cp_reg *Cp, void *User)
{
	return on_sys_insn(Uc, Reg, Cp, User, SysInsn::Op);
}

void on_code_hook(uc_engine *, u64 Addr, u32, void *User)
{
	auto &C = *static_cast<State::Code *>(User);
	C.state->jumped = false;
	C.state->guarded([&] { C.handler(Addr); });
}

// Work-around: the library never delivers an exception to a vector table; it reports the
// exception here with the PC at the instruction, and the adapter takes it.
void on_interrupt(uc_engine *, u32 Number, void *User)
{
	auto &S = *static_cast<State *>(User);
	S.jumped = false;
	const u64 Pc = S.reg(UC_ARM64_REG_PC);
	S.guarded([&] {
		if (S.event) {
			S.event(static_cast<CoreEvent>(Number), Pc);
		}
	});
	if (!S.jumped && !S.pending) {
		S.lib.emu_stop(S.uc); // nobody took it: the core cannot go on
	}
}

// Work-around: every store to RAM takes the library's slow path. In 2.0.1 the TLB marks all
// writable RAM "not dirty" for ever, so each store looks for translated code in its page
// (locks, a tree and allocations: 150 to 400 ns a store, the largest cost of the stack- and
// poll-heavy runs). Data is therefore mapped read-only: loads stay on the library's fast
// path, each store comes here (about 50 ns), the bytes are written into the block, and the
// library, told the store is handled, drops its own write of the read-only page.
bool on_data_store(uc_engine *, uc_mem_type Type, u64 Addr, int Size, s64 Value, void *User)
{
	const auto &S = *static_cast<const State *>(User);
	if (Type != UC_MEM_WRITE_PROT || Size <= 0 || Size > 8) {
		return false;
	}
	for (const State::Ram &R : S.ram) {
		if (R.data && R.holds(Addr, 1)) {
			// A store that runs past the block (unaligned, over a page boundary) is left to
			// the library, which makes it again one byte at a time.
			if (R.holds(Addr, static_cast<u64>(Size))) {
				std::memcpy(R.host + (Addr - R.base), &Value, static_cast<size_t>(Size)); // both little-endian
			}
			return true;
		}
	}
	return false;
}

bool on_unmapped_access(uc_engine *, uc_mem_type Type, u64 Addr, int Size, s64, void *User)
{
	auto &S = *static_cast<State *>(User);
	S.guarded([&] {
		if (S.unmapped) {
			S.unmapped(Addr, static_cast<unsigned>(Size), Type == UC_MEM_WRITE_UNMAPPED, Type == UC_MEM_FETCH_UNMAPPED);
		}
	});
	return false; // the access does not happen
}

} // namespace

Emulator::Emulator() : s_(std::make_unique<State>())
{
	State &S = *s_;
	S.check(S.lib.open(UC_ARCH_ARM64, UC_MODE_ARM, &S.uc), "open");
	S.check(S.lib.ctl(S.uc, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM64_A72), "select the Cortex-A72 model");
	uc_hook H;
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_INSN, reinterpret_cast<void *>(on_mrs), &S, 1, 0, UC_ARM64_INS_MRS), "hook MRS");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_INSN, reinterpret_cast<void *>(on_msr), &S, 1, 0, UC_ARM64_INS_MSR), "hook MSR");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_INSN, reinterpret_cast<void *>(on_sys), &S, 1, 0, UC_ARM64_INS_SYS), "hook SYS");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), &S, 1, 0), "hook exceptions");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(on_unmapped_access), &S, 1, 0),
		"hook unmapped accesses");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(on_data_store), &S, 1, 0), "hook stores to data");
}

Emulator::~Emulator()
{
	if (s_->uc != nullptr) {
		s_->lib.close(s_->uc);
	}
}

void Emulator::map_ram(u64 Addr, u64 Size, u8 *Host)
{
	s_->check(s_->lib.mem_map_ptr(s_->uc, Addr, Size, UC_PROT_ALL, Host), "map memory");
	s_->ram.push_back(State::Ram{Addr, Size, Host, false});
}

void Emulator::map_data(u64 Addr, u64 Size, u8 *Host)
{
	s_->check(s_->lib.mem_map_ptr(s_->uc, Addr, Size, UC_PROT_ALL, Host), "map memory");
	// The whole block at once: protecting part of a block makes the library copy that part
	// away from the host bytes.
	s_->check(s_->lib.mem_protect(s_->uc, Addr, Size, UC_PROT_READ | UC_PROT_EXEC), "protect data");
	s_->ram.push_back(State::Ram{Addr, Size, Host, true});
}

void Emulator::map_mmio(u64 Addr, u64 Size, MmioRead Read, MmioWrite Write, void *Context)
{
	State::Mmio &M = s_->mmio.emplace_back(State::Mmio{s_.get(), Addr, Read, Write, Context});
	s_->check(s_->lib.mmio_map(s_->uc, Addr, Size, on_mmio_read, &M, on_mmio_write, &M), "map a device window");
}

u64 Emulator::x(unsigned N) const { return N >= 31 ? 0 : s_->reg(gp_register(N)); }

void Emulator::set_x(unsigned N, u64 Value)
{
	if (N < 31) {
		s_->set_reg(gp_register(N), Value);
	}
}

u64 Emulator::pc() const { return s_->reg(UC_ARM64_REG_PC); }
void Emulator::set_pc(u64 Value) { s_->set_reg(UC_ARM64_REG_PC, Value); }
u64 Emulator::sp() const { return s_->reg(UC_ARM64_REG_SP); }
void Emulator::set_sp(u64 Value) { s_->set_reg(UC_ARM64_REG_SP, Value); }

void Emulator::vector(unsigned N, u8 *Out) const
{
	s_->lib.reg_read(s_->uc, UC_ARM64_REG_V0 + static_cast<int>(N % 32), Out);
}

void Emulator::set_vector(unsigned N, const u8 *In)
{
	s_->lib.reg_write(s_->uc, UC_ARM64_REG_V0 + static_cast<int>(N % 32), In);
}

void Emulator::jump(u64 Pc)
{
	s_->set_reg(UC_ARM64_REG_PC, Pc);
	s_->jumped = true;
}

u64 Emulator::nzcv() const { return s_->reg(UC_ARM64_REG_NZCV); }
void Emulator::set_nzcv(u64 Value) { s_->set_reg(UC_ARM64_REG_NZCV, Value); }
u64 Emulator::pstate() const { return s_->reg(UC_ARM64_REG_PSTATE); }
void Emulator::set_pstate(u64 Value) { s_->set_reg(UC_ARM64_REG_PSTATE, Value); }
u64 Emulator::elr() const { return s_->reg(UC_ARM64_REG_ELR_EL1); }
void Emulator::set_elr(u64 Value) { s_->set_reg(UC_ARM64_REG_ELR_EL1, Value); }
u64 Emulator::spsr() const { return s_->cp_reg(3, 0, 4, 0, 0); }
void Emulator::set_spsr(u64 Value) { s_->set_cp_reg(3, 0, 4, 0, 0, Value); }

u64 Emulator::fpcr() const { return s_->reg(UC_ARM64_REG_FPCR); }
void Emulator::set_fpcr(u64 Value) { s_->set_reg(UC_ARM64_REG_FPCR, Value); }
u64 Emulator::fpsr() const { return s_->reg(UC_ARM64_REG_FPSR); }
void Emulator::set_fpsr(u64 Value) { s_->set_reg(UC_ARM64_REG_FPSR, Value); }

bool Emulator::read_memory(u64 Addr, void *Out, size_t Len) const
{
	return s_->lib.mem_read(s_->uc, Addr, Out, Len) == UC_ERR_OK;
}

bool Emulator::write_memory(u64 Addr, const void *In, size_t Len)
{
	// Straight into the host bytes: the library's own write skips read-only (data) blocks.
	for (const State::Ram &R : s_->ram) {
		if (R.holds(Addr, Len)) {
			std::memcpy(R.host + (Addr - R.base), In, Len);
			return true;
		}
	}
	return false;
}

void Emulator::on_sysreg(SysHandler Handler) { s_->sysreg = std::move(Handler); }
void Emulator::on_event(EventHandler Handler) { s_->event = std::move(Handler); }
void Emulator::on_unmapped(UnmappedHandler Handler) { s_->unmapped = std::move(Handler); }

Emulator::Hook Emulator::on_code(u64 First, u64 Last, CodeHandler Handler)
{
	State::Code &C = s_->code.emplace_back(State::Code{s_.get(), 0, std::move(Handler)});
	s_->check(s_->lib.hook_add(s_->uc, &C.hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_code_hook), &C, First, Last),
		  "hook an instruction");
	return C.hook;
}

Emulator::Hook Emulator::on_block(CodeHandler Handler)
{
	State::Code &C = s_->code.emplace_back(State::Code{s_.get(), 0, std::move(Handler)});
	s_->check(s_->lib.hook_add(s_->uc, &C.hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_code_hook), &C, 1, 0),
		  "hook blocks of code");
	return C.hook;
}

void Emulator::remove(Hook H)
{
	// The library only marks the hook; its record stays, as the library may still look at it.
	s_->lib.hook_del(s_->uc, H);
}

void Emulator::run(u64 Pc)
{
	s_->pending = nullptr;
	const uc_err Err = s_->lib.emu_start(s_->uc, Pc, 0, 0, 0);
	if (s_->pending) {
		std::rethrow_exception(std::exchange(s_->pending, nullptr));
	}
	s_->check(Err, "run");
}

void Emulator::stop() { s_->lib.emu_stop(s_->uc); }

void Emulator::retranslate_all()
{
	// Code runs only from host bytes: every block of them, which is much quicker than
	// the library's flush of everything (a fifth of a second).
	for (const State::Ram &R : s_->ram) {
		retranslate(R.base, R.base + R.size - 1);
	}
}

void Emulator::retranslate(u64 First, u64 Last) { s_->check(s_->lib.ctl(s_->uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), First, Last + 1), "drop translations"); }

} // namespace vb
