#include "engines/image/emulator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <utility>

#include "core/text.h"
#include "engines/image/elf_image.h"
#include "engines/image/emulation_library.h"

namespace vb {

struct Emulator::State {
	const EmulationLibrary &lib = emulation_library(); // loads the library with the first emulator
	uc_engine *uc = nullptr;
	SysHandler sysreg;
	EventHandler event;
	UnmappedHandler unmapped;
	std::function<void()> alarm;
	u64 instructions = 0;
	u64 alarm_at = ~0ULL;
	const std::atomic<bool> *request = nullptr; // looked at with every block
	CodeHandler requested;
	CodeWriteHandler code_write;
	struct Code {
		State *state;
		uc_hook hook;
		CodeHandler handler;
	};
	std::list<Code> code; // stable addresses: the library keeps a pointer to each
	struct Mmio {
		State *state;
		u64 base;
		u64 size;
		MmioRead read;
		MmioWrite write;
		void *context;
	};
	std::list<Mmio> mmio;
	std::vector<const Mmio *> windows; // by address, for the access hook
	struct Ram {
		u64 base;
		u64 size;
		u8 *host;
		bool data; // mapped by map_data
		bool holds(u64 Addr, u64 Len) const { return Addr >= base && Len <= size && Addr - base <= size - Len; }
	};
	std::vector<Ram> ram; // every block of host bytes, map_ram's and map_data's
	bool access_hooks = false; // installed at the first run, once everything is mapped
	// The access a window's pieces belong to: the instruction's own address and width, and
	// what it read or wrote.
	struct Access {
		u64 addr = 0;
		unsigned size = 0;
		bool write = false;
		u64 value = 0;
		unsigned pieces = 0; // reports of the pieces of an unaligned read still to come
		bool live = false;
	} access;
	RunEnd fetch;               // a fetch that failed during the run
	std::exception_ptr pending; // thrown inside a callback, rethrown after the run
	bool jumped = false;        // the running callback moved the PC itself
	// Told of every block, when asked (code coverage); with the instruction the last code,
	// system-instruction or exception callback of the block under way was at (a device
	// access's callback cannot tell), and whether that instruction ran (a code callback runs
	// before its instruction).
	BlockListener *blocks = nullptr;
	u64 at = 0;
	bool at_known = false, at_ran = false;
	void callback_at(u64 Pc, bool Ran)
	{
		at = Pc;
		at_known = true;
		at_ran = Ran;
	}

	void check(uc_err Err, const char *What) const
	{
		if (Err != UC_ERR_OK) {
			throw ImageError(std::string("CPU emulation: ") + What + ": " + lib.strerror(Err));
		}
	}
	// A callback's exception must not unwind through the library's C frames: it is kept, the
	// core is stopped, and run() rethrows it once the library has returned. The library may
	// still finish the block under way: once an exception is kept, callbacks do nothing more.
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
	const Mmio *window_at(u64 Addr) const
	{
		const auto It = std::upper_bound(windows.begin(), windows.end(), Addr, [](u64 A, const Mmio *M) { return A < M->base; });
		if (It == windows.begin() || Addr - (*std::prev(It))->base >= (*std::prev(It))->size) {
			return nullptr;
		}
		return *std::prev(It);
	}
	void install_access_hooks();
};

namespace {

using State = Emulator::State;

int gp_register(unsigned N)
{
	// x0 to x28 are consecutive in the library's numbering; x29 and x30 sit elsewhere.
	return N <= 28 ? UC_ARM64_REG_X0 + static_cast<int>(N) : N == 29 ? UC_ARM64_REG_X29 : UC_ARM64_REG_X30;
}

// Work-around: the library serves a window's accesses in pieces: an 8-byte access as two
// 4-byte ones, an unaligned read as the aligned reads around it, an unaligned store as single
// bytes. So the board sees each access whole, as the instruction made it, from a hook that
// runs before the pieces: it makes the access and keeps it, and the pieces only take their
// bytes from it. The hook also reports each piece of an unaligned read after the access
// itself: those two reports are passed over.
void on_access(uc_engine *, uc_mem_type Type, u64 Addr, int Size, s64 Value, void *User)
{
	auto &S = *static_cast<State *>(User);
	State::Access &A = S.access;
	const auto Width = static_cast<unsigned>(Size);
	const bool Write = Type == UC_MEM_WRITE;
	if (!Write && !A.write && A.pieces > 0 && Width == A.size && Addr % Width == 0 && Addr + Width > A.addr &&
	    Addr < A.addr + A.size) {
		--A.pieces;
		return;
	}
	const State::Mmio *M = S.window_at(Addr);
	if (M == nullptr) {
		return; // nothing mapped there: the unmapped hook has it
	}
	S.guarded([&] {
		A = State::Access{Addr, Width, Write};
		if (Write) {
			const u64 Mask = Width >= 8 ? ~0ULL : (1ULL << (8 * Width)) - 1;
			A.value = static_cast<u64>(Value) & Mask;
			M->write(M->context, Addr, Width, A.value);
		} else {
			A.value = M->read(M->context, Addr, Width);
			A.pieces = Addr % Width != 0 ? 2 : 0;
		}
		A.live = true;
	});
}

// A piece's bytes of the access it belongs to (0 outside it); an access the hook never saw
// is a fault of the library's, never answered silently. The pieces of an unaligned read lie
// in the aligned accesses around it, of its width: a half of one may hold none of its bytes.
const State::Access &piece_of(const State &S, u64 Addr, unsigned Size, bool Write)
{
	const State::Access &A = S.access;
	const u64 First = A.addr & ~u64{A.size - 1};
	const u64 End = ((A.addr + A.size - 1) | (A.size - 1)) + 1;
	if (!A.live || A.write != Write || Addr < First || Addr + Size > End) {
		throw ImageError("CPU emulation: a " + std::to_string(Size) + "-byte " + (Write ? "write" : "read") + " at " + hex(Addr) +
				 " that the access hook did not report");
	}
	return A;
}

u64 on_mmio_read(uc_engine *, u64 Offset, unsigned Size, void *User)
{
	auto &M = *static_cast<State::Mmio *>(User);
	State &S = *M.state;
	S.at_known = false;
	const u64 Addr = M.base + Offset;
	return S.guarded([&] {
		const State::Access &A = piece_of(S, Addr, Size, false);
		u64 Value = 0;
		for (unsigned i = 0; i < Size; ++i) {
			const u64 Byte = Addr + i;
			if (Byte >= A.addr && Byte < A.addr + A.size) {
				Value |= ((A.value >> (8 * (Byte - A.addr))) & 0xFF) << (8 * i);
			}
		}
		return Value;
	});
}

void on_mmio_write(uc_engine *, u64 Offset, unsigned Size, u64, void *User)
{
	auto &M = *static_cast<State::Mmio *>(User);
	M.state->at_known = false;
	M.state->guarded([&] { (void)piece_of(*M.state, M.base + Offset, Size, true); });
}

// The accesses the library carries out at EL1 itself: for these a hook that takes the
// instruction leaves the library to move past it. Measured on the library's Cortex-A72 model
// (the image engine's tests check the list against the library for every register the engine
// answers).
struct NativeAccess {
	u8 op0, op1, crn, crm, op2;
	bool read, write;
};
constexpr NativeAccess kNative[] = {
	{3, 3, 4, 2, 1, true, true},     // DAIF
	{3, 0, 4, 2, 2, true, false},    // CurrentEL
	{3, 3, 4, 4, 0, true, true},     // FPCR
	{3, 3, 4, 4, 1, true, true},     // FPSR
	{3, 3, 14, 0, 0, true, true},    // CNTFRQ_EL0
	{3, 3, 14, 0, 1, true, false},   // CNTPCT_EL0
	{3, 3, 14, 0, 2, true, false},   // CNTVCT_EL0
	{3, 2, 0, 0, 0, true, true},     // CSSELR_EL1
	{3, 1, 0, 0, 0, true, false},    // CCSIDR_EL1
	{3, 1, 0, 0, 1, true, false},    // CLIDR_EL1
	{3, 1, 0, 0, 7, true, false},    // AIDR_EL1
	{3, 3, 0, 0, 1, true, false},    // CTR_EL0
	{3, 3, 0, 0, 7, true, false},    // DCZID_EL0
	{3, 0, 12, 1, 0, true, false},   // ISR_EL1
	{3, 3, 13, 0, 2, true, true},    // TPIDR_EL0
	{3, 3, 13, 0, 3, true, true},    // TPIDRRO_EL0
	{3, 0, 13, 0, 4, true, true},    // TPIDR_EL1
	{3, 0, 13, 0, 1, true, true},    // CONTEXTIDR_EL1
	{3, 0, 1, 0, 0, true, true},     // SCTLR_EL1
	{3, 0, 1, 0, 1, true, true},     // ACTLR_EL1
	{3, 0, 1, 0, 2, true, true},     // CPACR_EL1
	{3, 0, 2, 0, 0, true, true},     // TTBR0_EL1
	{3, 0, 2, 0, 1, true, true},     // TTBR1_EL1
	{3, 0, 2, 0, 2, true, true},     // TCR_EL1
	{3, 0, 4, 0, 0, true, true},     // SPSR_EL1
	{3, 0, 4, 0, 1, true, true},     // ELR_EL1
	{3, 0, 5, 1, 0, true, true},     // AFSR0_EL1
	{3, 0, 5, 1, 1, true, true},     // AFSR1_EL1
	{3, 0, 5, 2, 0, true, true},     // ESR_EL1
	{3, 0, 6, 0, 0, true, true},     // FAR_EL1
	{3, 0, 7, 4, 0, true, true},     // PAR_EL1
	{3, 0, 10, 2, 0, true, true},    // MAIR_EL1
	{3, 0, 10, 3, 0, true, true},    // AMAIR_EL1
	{3, 0, 12, 0, 0, true, true},    // VBAR_EL1
	{3, 0, 14, 1, 0, true, true},    // CNTKCTL_EL1
	{1, 0, 7, 14, 2, false, true},   // DC CISW
	{1, 0, 7, 6, 2, false, true},    // DC ISW
	{1, 3, 7, 14, 1, false, true},   // DC CIVAC
	{1, 3, 7, 4, 1, false, true},    // DC ZVA
	{1, 0, 7, 5, 0, false, true},    // IC IALLU
	{1, 0, 7, 1, 0, false, true},    // IC IALLUIS
	{1, 3, 7, 5, 1, false, true},    // IC IVAU
};

bool library_moves_on(const SysInsn &I)
{
	// Read and Write for MRS and MSR, write for SYS.
	const bool Read = I.kind == SysInsn::Read;
	for (const NativeAccess &N : kNative) {
		if (N.op0 == I.op0 && N.op1 == I.op1 && N.crn == I.crn && N.crm == I.crm && N.op2 == I.op2 && (Read ? N.read : N.write)) {
			return true;
		}
	}
	// The identification registers (op1 0, CRn 0), which the library reads at EL1 itself.
	return Read && I.op0 == 3 && I.op1 == 0 && I.crn == 0;
}

// MRS, MSR and SYS. Work-around: when the hook takes an instruction the library would not let
// EL1 execute (every EL2 and EL3 register, the debug channel, the interrupt controller's CPU
// interface, the implementation-defined registers, most TLB and address translation
// operations, any unknown encoding), the library neither runs it nor moves past it, so the
// same instruction comes again for ever: the hook moves the PC past it itself. For the
// accesses the library does carry out at EL1 it moves on by itself, and a write of the PC
// from this hook, like a stop, is lost, so the handler of such an access must not send the
// core elsewhere. Nor is the PC moved when the run is stopping (a stop asked for in a
// callback that also writes the PC is lost).
u32 on_sys_insn(uc_engine *Uc, uc_arm64_reg Reg, const uc_arm64_cp_reg *Cp, void *User, SysInsn::Kind Kind)
{
	auto &S = *static_cast<State *>(User);
	const u64 Pc = S.reg(UC_ARM64_REG_PC);
	const SysInsn Insn{Kind, Cp->op0, Cp->op1, Cp->crn, Cp->crm, Cp->op2, Cp->val, Pc};
	S.jumped = false;
	S.callback_at(Pc, true);
	bool Ok = false;
	const std::optional<u64> Value = S.guarded([&] {
		const std::optional<u64> V = S.sysreg(Insn);
		Ok = true;
		return V;
	});
	if (Ok && !Value) {
		return 0; // the library's own
	}
	if (!Ok || S.jumped) {
		return 1;
	}
	if (Kind == SysInsn::Read && Reg != UC_ARM64_REG_XZR) {
		S.lib.reg_write(Uc, Reg, &*Value);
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
	C.state->callback_at(Addr, false);
	C.state->guarded([&] { C.handler(Addr); });
}

// Every block the library starts: counted, told to the recording of the code when there is
// one, and the alarm rung (the count is kept here, not in a handler, as blocks come by the
// hundred million).
void on_block_hook(uc_engine *, u64 Addr, u32 Size, void *User)
{
	auto &S = *static_cast<State *>(User);
	S.instructions += Size / 4;
	if (S.blocks != nullptr) {
		S.blocks->entered(Addr, Size);
		S.callback_at(Addr, false); // the alarm's and the halt request's callbacks run before the block's first instruction
	}
	if (S.instructions >= S.alarm_at) {
		S.alarm_at = ~0ULL;
		S.jumped = false;
		S.guarded([&] { S.alarm(); });
	}
	if (S.request != nullptr && S.request->load(std::memory_order_relaxed)) {
		S.jumped = false;
		S.guarded([&] { S.requested(Addr); });
	}
}

void on_code_store(uc_engine *, uc_mem_type, u64 Addr, int Size, s64, void *User)
{
	auto &S = *static_cast<State *>(User);
	if (S.code_write) {
		S.guarded([&] { S.code_write(Addr, static_cast<unsigned>(Size)); });
	}
}

// Work-around: the library never delivers an exception to a vector table; it reports the
// exception here with the PC at the instruction (past it for SVC and SMC), and the adapter
// takes it.
void on_interrupt(uc_engine *, u32 Number, void *User)
{
	auto &S = *static_cast<State *>(User);
	S.jumped = false;
	const u64 Pc = S.reg(UC_ARM64_REG_PC);
	S.callback_at(Pc, true);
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
			S.unmapped(Addr, static_cast<unsigned>(Size), Type == UC_MEM_WRITE_UNMAPPED);
		}
	});
	return false; // the access does not happen
}

// An instruction that cannot be fetched ends the run (run() says where): the library stops
// with the PC at the fetch.
bool on_bad_fetch(uc_engine *, uc_mem_type Type, u64 Addr, int, s64, void *User)
{
	auto &S = *static_cast<State *>(User);
	S.fetch = RunEnd{Type == UC_MEM_FETCH_UNMAPPED ? RunEnd::FetchUnmapped : RunEnd::FetchNotExecutable, Addr};
	return false;
}

} // namespace

// The hooks of the windows' accesses cover what no RAM block does (a hook of the library's
// memory accesses costs every load and store its fast path, wherever the hook's range lies);
// those of the stores into code cover the code.
void State::install_access_hooks()
{
	std::vector<Ram> Blocks = ram;
	std::sort(Blocks.begin(), Blocks.end(), [](const Ram &A, const Ram &B) { return A.base < B.base; });
	u64 From = 0;
	uc_hook H;
	const auto Cover = [&](u64 First, u64 Last) {
		check(lib.hook_add(uc, &H, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_access), this, First, Last),
		      "hook the windows' accesses");
	};
	for (const Ram &R : Blocks) {
		if (R.base > From) {
			Cover(From, R.base - 1);
		}
		From = R.base + R.size;
		if (!R.data) {
			check(lib.hook_add(uc, &H, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_code_store), this, R.base, R.base + R.size - 1),
			      "hook stores into code");
		}
	}
	if (From != 0) {
		Cover(From, ~0ULL);
	}
	for (const Mmio &M : mmio) {
		windows.push_back(&M);
	}
	std::sort(windows.begin(), windows.end(), [](const Mmio *A, const Mmio *B) { return A->base < B->base; });
	access_hooks = true;
}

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
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block_hook), &S, 1, 0), "hook blocks");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_MEM_READ_UNMAPPED | UC_HOOK_MEM_WRITE_UNMAPPED,
			       reinterpret_cast<void *>(on_unmapped_access), &S, 1, 0),
		"hook unmapped accesses");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_MEM_FETCH_UNMAPPED | UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void *>(on_bad_fetch), &S, 1, 0),
		"hook fetches that fail");
	S.check(S.lib.hook_add(S.uc, &H, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(on_data_store), &S, 1, 0), "hook stores to data");
}

Emulator::~Emulator()
{
	if (s_->uc != nullptr) {
		// Work-around: the library keeps a bitmap of the code of a page that is written often,
		// which its close does not free; dropping the page's translations frees it.
		for (const State::Ram &R : s_->ram) {
			if (!R.data) {
				s_->lib.ctl(s_->uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), R.base, R.base + R.size);
			}
		}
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
	s_->check(s_->lib.mem_protect(s_->uc, Addr, Size, UC_PROT_READ), "protect data");
	s_->ram.push_back(State::Ram{Addr, Size, Host, true});
}

void Emulator::map_mmio(u64 Addr, u64 Size, MmioRead Read, MmioWrite Write, void *Context)
{
	State::Mmio &M = s_->mmio.emplace_back(State::Mmio{s_.get(), Addr, Size, Read, Write, Context});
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
u64 Emulator::banked_sp(bool El0) const { return s_->reg(El0 ? UC_ARM64_REG_SP_EL0 : UC_ARM64_REG_SP_EL1); }
void Emulator::set_banked_sp(bool El0, u64 Value) { s_->set_reg(El0 ? UC_ARM64_REG_SP_EL0 : UC_ARM64_REG_SP_EL1, Value); }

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
	if (s_->blocks != nullptr) {
		s_->blocks->left(s_->at, s_->at_ran);
	}
}

u64 Emulator::nzcv() const { return s_->reg(UC_ARM64_REG_NZCV); }
void Emulator::set_nzcv(u64 Value) { s_->set_reg(UC_ARM64_REG_NZCV, Value); }
u64 Emulator::pstate() const { return s_->reg(UC_ARM64_REG_PSTATE); }
void Emulator::set_pstate(u64 Value) { s_->set_reg(UC_ARM64_REG_PSTATE, Value); }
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
u64 Emulator::instructions() const { return s_->instructions; }
void Emulator::add_instructions(u64 N) { s_->instructions += N; }
void Emulator::set_alarm(u64 At) { s_->alarm_at = s_->alarm ? At : ~0ULL; }
void Emulator::on_alarm(std::function<void()> Handler) { s_->alarm = std::move(Handler); }
void Emulator::on_request(const std::atomic<bool> &Flag, CodeHandler Handler)
{
	s_->request = &Flag;
	s_->requested = std::move(Handler);
}
void Emulator::on_event(EventHandler Handler) { s_->event = std::move(Handler); }
void Emulator::on_unmapped(UnmappedHandler Handler) { s_->unmapped = std::move(Handler); }
void Emulator::on_code_write(CodeWriteHandler Handler) { s_->code_write = std::move(Handler); }

void Emulator::on_blocks(BlockListener &Listener) { s_->blocks = &Listener; }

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

RunEnd Emulator::run(u64 Pc)
{
	State &S = *s_;
	if (!S.access_hooks) {
		S.install_access_hooks();
	}
	S.pending = nullptr;
	S.fetch = RunEnd{};
	S.access.live = false;
	const uc_err Err = S.lib.emu_start(S.uc, Pc, 0, 0, 0);
	if (S.pending && S.blocks != nullptr && S.at_known) {
		S.blocks->left(S.at, S.at_ran); // the callback that ended the run was there
	}
	if (S.pending) {
		std::rethrow_exception(std::exchange(S.pending, nullptr));
	}
	if (S.fetch.kind != RunEnd::Stopped) {
		return S.fetch;
	}
	S.check(Err, "run");
	return RunEnd{};
}

void Emulator::stop() { s_->lib.emu_stop(s_->uc); }

void Emulator::retranslate_all()
{
	// Code runs only from the blocks of code: each of them, which is much quicker than the
	// library's flush of everything (a fifth of a second).
	for (const State::Ram &R : s_->ram) {
		if (!R.data) {
			retranslate(R.base, R.base + R.size - 1);
		}
	}
}

void Emulator::retranslate(u64 First, u64 Last) { s_->check(s_->lib.ctl(s_->uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), First, Last + 1), "drop translations"); }

} // namespace vb
