#include "engines/image/image_engine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/board.h"
#include "core/text.h"
#include "devices/sparse_memory.h"
#include "engines/image/aarch64.h"

namespace vb {

namespace {

constexpr u64 kOcmBase = 0xFFFC0000ULL;
constexpr u64 kVectorSync = 0x200;   // synchronous exception from EL3 on SP_EL3
constexpr u64 kVectorSyncSp0 = 0x000; // ... on SP_EL0
constexpr u32 kTestEntryBytes = 16;  // a name pointer and an entry point
constexpr u64 kPageBytes = 4096;     // the library maps and protects memory by such pages

} // namespace

// A window of the board that the core reaches through the library's memory callbacks.
struct ImageEngine::Window {
	ImageEngine *engine;
	Device *device;
	bool checked = false; // the image's tables do not give the whole window one valid type
	// Work-around: the library hands an 8-byte access to a window over as two 4-byte ones,
	// low half first. An 8-byte register is therefore read whole at its low half, and written
	// whole at its high half; anything else between the two halves means the first was a
	// 4-byte access of its own, which the model then gets (and refuses) as it was.
	u64 half = kNever; // the high half's address while one is due
	u64 half_value = 0;
	bool half_write = false;

	void check(u64 Addr, unsigned Size) const
	{
		if (checked && engine->map_.type_of(Addr) == MemType::Invalid) {
			engine->board_.fault(Addr, Size, MemType::Invalid);
		}
	}
	void hold_time_before_main() const { engine->hold_time_before_main(); }
	// An access of the image's own width, as the host build's Hal_In and Hal_Out make it:
	// the direct window, else the board.
	u64 seam_read(u64 Addr, unsigned Size) const { return engine->board_.read(Addr, Size); }
	void seam_write(u64 Addr, unsigned Size, u64 Value) const { engine->board_.write(Addr, Size, Value); }
	void unpaired()
	{
		const u64 Low = std::exchange(half, kNever) - 4;
		if (half_write) {
			seam_write(Low, 4, half_value);
		} else {
			(void)seam_read(Low, 4);
		}
	}
	bool wide(u64 Addr, unsigned Size) const
	{
		return Size == 4 && (Addr & 7) == 0 && device->register_width(Addr - device->base()) == 8;
	}
};

namespace {

using Window = ImageEngine::Window;

// DRAM and other plain memory: every width straight through, no 8-byte registers to pair.
u64 memory_read(void *Context, u64 Addr, unsigned Size)
{
	auto &W = *static_cast<Window *>(Context);
	W.check(Addr, Size);
	const u64 Value = W.seam_read(Addr, Size);
	W.hold_time_before_main();
	return Value;
}

void memory_write(void *Context, u64 Addr, unsigned Size, u64 Value)
{
	auto &W = *static_cast<Window *>(Context);
	W.check(Addr, Size);
	W.seam_write(Addr, Size, Value);
	W.hold_time_before_main();
}

u64 device_read(void *Context, u64 Addr, unsigned Size)
{
	auto &W = *static_cast<Window *>(Context);
	if (W.half != kNever) {
		if (!W.half_write && Addr == W.half && Size == 4) {
			W.half = kNever;
			return W.half_value >> 32;
		}
		W.unpaired();
	}
	W.check(Addr, Size);
	u64 Value = 0;
	if (W.wide(Addr, Size)) {
		W.half_value = W.seam_read(Addr, 8);
		W.half = Addr + 4;
		W.half_write = false;
		Value = W.half_value & 0xFFFFFFFFULL;
	} else {
		Value = W.seam_read(Addr, Size);
	}
	W.hold_time_before_main();
	return Value;
}

void device_write(void *Context, u64 Addr, unsigned Size, u64 Value)
{
	auto &W = *static_cast<Window *>(Context);
	if (W.half != kNever) {
		if (W.half_write && Addr == W.half && Size == 4) {
			W.half = kNever;
			W.seam_write(Addr - 4, 8, W.half_value | (Value << 32));
			W.hold_time_before_main();
			return;
		}
		W.unpaired();
	}
	W.check(Addr, Size);
	if (W.wide(Addr, Size)) {
		W.half = Addr + 4;
		W.half_value = Value & 0xFFFFFFFFULL;
		W.half_write = true;
		return;
	}
	W.seam_write(Addr, Size, Value);
	W.hold_time_before_main();
}

} // namespace

ImageEngine::ImageEngine(Board &B, const ElfImage &Image) : board_(B), image_(Image)
{
	ocm_ = dynamic_cast<SparseMemory *>(board_.bus().find(kOcmBase));
	if (ocm_ == nullptr || ocm_->base() != kOcmBase) {
		throw ImageError("the board has no on-chip memory at " + hex(kOcmBase));
	}
	load(Image);
	map_memory();
	hook_functions(Image);
	emu_.on_sysreg([this](const SysInsn &I) { return on_sysreg(I); });
	emu_.on_event([this](CoreEvent E, u64 Pc) { on_event(E, Pc); });
	emu_.on_unmapped([this](u64 Addr, unsigned Size, bool Write, bool Fetch) { on_unmapped(Addr, Size, Write, Fetch); });
}

ImageEngine::~ImageEngine() = default;

void ImageEngine::load(const ElfImage &Image)
{
	text_first_ = kNever;
	for (const ElfImage::Segment &S : Image.segments()) {
		if (S.addr < ocm_->base() || S.mem_size > ocm_->size() || S.addr - ocm_->base() > ocm_->size() - S.mem_size) {
			throw ImageError(Image.path() + ": a segment at " + hex(S.addr) + " lies outside the on-chip memory");
		}
		for (u64 i = 0; i < S.mem_size; ++i) {
			*ocm_->bytes(S.addr - ocm_->base() + i) = i < S.bytes.size() ? S.bytes[i] : 0;
		}
		if (S.executable) {
			text_first_ = std::min(text_first_, S.addr);
			text_last_ = std::max(text_last_, S.addr + S.mem_size - 1);
		}
	}
	if (text_first_ == kNever) {
		throw ImageError(Image.path() + ": no executable segment");
	}
}

void ImageEngine::map_memory()
{
	// The on-chip memory holds the image's code, data and stack: the core reaches it
	// directly, as the host build's firmware reaches its own memory. The pages of the code
	// are RAM, written to only from outside (a test's patch); every other page is data.
	const u64 CodeFirst = text_first_ & ~(kPageBytes - 1);
	const u64 CodeEnd = (text_last_ | (kPageBytes - 1)) + 1;
	for (u64 Off = 0; Off < ocm_->size(); Off += SparseMemory::kChunkBytes) {
		const u64 First = ocm_->base() + Off;
		const u64 End = First + SparseMemory::kChunkBytes;
		const u64 From = std::clamp(CodeFirst, First, End);
		const u64 To = std::clamp(CodeEnd, First, End);
		const auto Host = [&](u64 Addr) { return ocm_->bytes(Addr - ocm_->base()); };
		if (First < From) {
			emu_.map_data(First, From - First, Host(First));
		}
		if (From < To) {
			emu_.map_ram(From, To - From, Host(From));
		}
		if (To < End) {
			emu_.map_data(To, End - To, Host(To));
		}
	}
	for (Device *D : board_.bus().devices()) {
		if (D == ocm_) {
			continue;
		}
		auto &W = *windows_.emplace_back(std::make_unique<Window>(Window{this, D}));
		if (D->normal_memory()) {
			emu_.map_mmio(D->base(), D->size(), memory_read, memory_write, &W);
		} else {
			emu_.map_mmio(D->base(), D->size(), device_read, device_write, &W);
		}
	}
}

void ImageEngine::hook_code()
{
	for (u64 Pc = text_first_; Pc + 3 <= text_last_; Pc += 4) {
		const u32 Insn = instruction(Pc);
		if (const auto Kind = a64::barrier(Insn)) {
			hook(Pc, Pc, [this, K = *Kind](u64) {
				board_.barrier(K);
				hold_time_before_main();
			});
		} else if (a64::is_barrier_class(Insn)) {
			hook(Pc, Pc, [this](u64) { charge_cpu_op(); });
		} else if (a64::is_eret(Insn)) {
			// The library returns by SPSR_EL1 itself; the core model's masks follow.
			hook(Pc, Pc, [this](u64) {
				board_.core().sysreg(SysReg::DAIF) = emu_.spsr() & a64::kDaifMask;
				if (retranslate_) {
					emu_.stop(); // run() translates afresh and goes on from here
				}
			});
		} else if (a64::is_branch_to_self(Insn) && Pc != park_) {
			hook(Pc, Pc, [this](u64 At) { parked(At); });
		} else if (interpret_loops_) {
			if (auto Loop = memory_loop(Pc, [this](u64 At) { return instruction(At); })) {
				const u64 Head = Loop->head;
				const Emulator::Hook H = hook(Head, Head, [this, L = std::move(*Loop)](u64) {
					if (debug_ && debug_->armed()) {
						return; // the library runs it, where breakpoints and watchpoints reach it
					}
					if (const auto Next = run_loop(L, emu_, *this)) {
						emu_.jump(*Next);
					}
				});
				loops_.push_back(LoopHook{Head, Pc, H});
			}
		}
	}
}

ImageEngine::Window *ImageEngine::memory_window(u64 Addr)
{
	if (Addr - last_memory_.base < last_memory_.size) {
		return last_memory_.window;
	}
	for (auto &W : windows_) {
		if (W->device->normal_memory() && Addr - W->device->base() < W->device->size()) {
			last_memory_ = {W.get(), W->device->base(), W->device->size()};
			return W.get();
		}
	}
	return nullptr;
}

// The on-chip memory as the core reaches it directly (its loads and stores cost nothing);
// its code is left to the library, which translates written code afresh.
bool ImageEngine::load32(u64 Addr, u32 &Value)
{
	if (Window *W = memory_window(Addr)) {
		Value = static_cast<u32>(memory_read(W, Addr, 4));
		return true;
	}
	if (Addr - ocm_->base() > ocm_->size() - 4) {
		return false;
	}
	std::memcpy(&Value, ocm_->bytes(Addr - ocm_->base()), sizeof Value);
	return true;
}

bool ImageEngine::store32(u64 Addr, u32 Value)
{
	if (Window *W = memory_window(Addr)) {
		memory_write(W, Addr, 4, Value);
		return true;
	}
	if (Addr - ocm_->base() > ocm_->size() - 4 || (Addr + 3 >= text_first_ && Addr <= text_last_)) {
		return false;
	}
	std::memcpy(ocm_->bytes(Addr - ocm_->base()), &Value, sizeof Value);
	return true;
}

namespace {

// The function of that name in Image; throws ImageError when it has none.
u64 need(const ElfImage &Image, const char *Name)
{
	const auto S = Image.find(Name);
	if (!S || !S->function) {
		throw ImageError(Image.path() + ": no function " + Name + " (the engine needs it to run the image)");
	}
	return S->addr;
}

} // namespace

void ImageEngine::hook_functions(const ElfImage &Image)
{
	main_ = need(Image, "main");
	park_ = need(Image, "Cpu_LoopForever");
	hook(main_, main_, [this](u64) { starting_ = false; });
	hook(park_, park_, [this](u64 Pc) { parked(Pc); });
	const u64 Wait = need(Image, "QTime_WaitUntil");
	const u64 Poll = need(Image, "Hal_PollIn32");
	const u64 PollSysReg = need(Image, "Cpu_PollSysRegClear");
	if (!board_.config().skip_waits) {
		return; // the waits run instruction by instruction
	}
	// Each wait as the host build's seam makes it, from the arguments in the image's
	// registers, then back to the caller.
	hook(Wait, Wait, [this](u64) {
		emu_.set_x(0, board_.counter_wait_until(emu_.x(0)));
		hold_time_before_main();
		emu_.jump(emu_.x(30));
	});
	hook(Poll, Poll, [this](u64 Pc) {
		// A watchpoint on the register the poll reads, or on where it keeps the last value.
		if (debug_ && debug_->armed() &&
		    (debug_->halts_for(Pc, a64::MemoryAccess{emu_.x(0), 4, true, false}) ||
		     (emu_.x(5) != 0 && debug_->halts_for(Pc, a64::MemoryAccess{emu_.x(5), 4, false, true})))) {
			return;
		}
		// The poll reads the register as a load of the image would: through its tables.
		const MemType Type = map_.type_of(emu_.x(0));
		if (Type == MemType::Invalid || (Type == MemType::Device && (emu_.x(0) & 3) != 0)) {
			board_.fault(emu_.x(0), 4, Type);
		}
		u32 Last = 0;
		const s32 Status = board_.bus_poll32(emu_.x(0), static_cast<u32>(emu_.x(1)), static_cast<u32>(emu_.x(2)),
						     static_cast<HalPollMatch>(static_cast<u32>(emu_.x(3))), emu_.x(4), &Last);
		hold_time_before_main();
		if (const u64 To = emu_.x(5); To != 0 && !emu_.write_memory(To, &Last, sizeof Last)) {
			board_.stop(StopKind::Finding, "Hal_PollIn32 keeps its last value at " + hex(To) + ", outside the on-chip memory", To);
		}
		emu_.set_x(0, static_cast<u32>(Status));
		emu_.jump(emu_.x(30));
	});
	hook(PollSysReg, PollSysReg, [this](u64) {
		const u32 Reg = static_cast<u32>(emu_.x(0));
		if (Reg >= static_cast<u32>(SysReg::Count)) {
			return; // not a register of the seam: the function runs as it is
		}
		const bool Clear = board_.sysreg_poll_clear(static_cast<SysReg>(Reg), emu_.x(1), static_cast<u32>(emu_.x(2)));
		hold_time_before_main();
		emu_.set_x(0, Clear ? 1 : 0);
		emu_.jump(emu_.x(30));
	});
}

Emulator::Hook ImageEngine::hook(u64 First, u64 Last, Emulator::CodeHandler Handler)
{
	return emu_.on_code(First, Last, [this, H = std::move(Handler)](u64 Pc) {
		if (!debug_ || !debug_->halts(Pc)) {
			H(Pc);
		}
	});
}

void ImageEngine::debug_with(gdb::Debugger &D)
{
	debugger_ = &D;
	debug_ = std::make_unique<DebugHooks>(emu_, [this](u64 Pc) { return instruction(Pc); }, D.halt_wanted());
}

void ImageEngine::run()
{
	hook_code(); // the code as it stands now, with whatever a test put into it
	try {
		execute();
	} catch (const Stop &S) {
		if (debugger_ != nullptr) {
			tell_end(S);
		}
		throw;
	}
}

void ImageEngine::execute()
{
	u64 Pc = image_.entry();
	if (debugger_ != nullptr && debugger_->hold_at_start()) {
		gdb::StopReason Held;
		Held.pc = Pc;
		Pc = serve(Held);
	}
	for (bool Again = true; Again;) {
		emu_.run(Pc);
		Pc = emu_.pc();
		Again = false;
		if (retranslate_) {
			// Every instruction translated while the floating-point trap was armed still
			// calls into the library's hooks: translated afresh, it runs at full speed again.
			retranslate_ = false;
			emu_.retranslate(text_first_, text_last_);
			Again = true;
		}
		if (debug_ && debug_->halted()) {
			Pc = serve(debug_->take());
			Again = true;
		}
	}
	board_.stop(StopKind::Exception, "the core stopped at " + image_.describe(emu_.pc()));
}

void ImageEngine::charge_cpu_op()
{
	board_.run_due();
	board_.charge(kCpuOpTicks);
	hold_time_before_main();
}

void ImageEngine::hold_time_before_main()
{
	if (starting_) {
		board_.timebase().set(0);
	}
}

u64 ImageEngine::on_sysreg(const SysInsn &Insn)
{
	if (Insn.kind == SysInsn::Op) {
		if (const auto Op = find_cache_op(Insn)) {
			board_.cache_op(*Op, Insn.value);
			hold_time_before_main();
		} else {
			take_exception(a64::syndrome(a64::kClassUnknown), Insn.pc);
		}
		return 0;
	}
	const SysRegDef *R = find_sysreg(Insn);
	if (R == nullptr) {
		take_exception(a64::syndrome(a64::kClassUnknown), Insn.pc);
		return 0;
	}
	if (Insn.kind == SysInsn::Read) {
		return read_register(*R, Insn);
	}
	write_register(*R, Insn);
	return 0;
}

u64 ImageEngine::read_register(const SysRegDef &R, const SysInsn &)
{
	u64 Value = 0;
	switch (R.home) {
	case RegHome::Core:
		Value = board_.sysreg_read(static_cast<SysReg>(R.index));
		hold_time_before_main();
		return Value;
	case RegHome::Counter:
		Value = board_.counter_read();
		hold_time_before_main();
		return Value;
	default: Value = held_value(R); break;
	}
	charge_cpu_op();
	return Value;
}

u64 ImageEngine::held_value(const SysRegDef &R) const
{
	switch (R.home) {
	case RegHome::Shadow: return shadow_[R.index];
	case RegHome::CurrentEl: return a64::kCurrentEl3;
	case RegHome::Elr: return emu_.elr();
	case RegHome::Spsr: {
		// EL1 stands for EL3 in the library's SPSR_EL1.
		const u64 S = emu_.spsr();
		const u64 Mode = (S & a64::kModeMask) == a64::kModeEl1t ? a64::kModeEl3t : a64::kModeEl3h;
		return (S & ~a64::kModeMask) | Mode;
	}
	case RegHome::Fpcr: return emu_.fpcr();
	case RegHome::Fpsr: return emu_.fpsr();
	case RegHome::Core:
	case RegHome::Counter: break; // the board's: read through it
	}
	return 0;
}

void ImageEngine::write_register(const SysRegDef &R, const SysInsn &Insn)
{
	const u64 Value = Insn.value;
	switch (R.home) {
	case RegHome::Core: {
		const bool MmuWasOn = mmu_on_;
		board_.sysreg_write(static_cast<SysReg>(R.index), Value);
		hold_time_before_main();
		if (static_cast<SysReg>(R.index) == SysReg::SCTLR_EL3) {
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
		shadow_[R.index] = Value;
		if (static_cast<Shadow>(R.index) == Shadow::CPTR_EL3) {
			set_fp_trap((Value & kCptrTfp) != 0);
		}
		break;
	case RegHome::Elr: emu_.set_elr(Value); break;
	case RegHome::Spsr: {
		const u64 Mode = Value & a64::kModeMask;
		if (Mode != a64::kModeEl3h && Mode != a64::kModeEl3t) {
			board_.stop(StopKind::Exception, "SPSR_EL3 " + hex(Value) + " at " + image_.describe(Insn.pc) +
								 " returns to a lower exception level, which the engine does not run");
		}
		emu_.set_spsr((Value & ~a64::kModeMask) | (Mode == a64::kModeEl3t ? a64::kModeEl1t : a64::kModeEl1h));
		break;
	}
	case RegHome::Fpcr: emu_.set_fpcr(Value); break;
	case RegHome::Fpsr: emu_.set_fpsr(Value); break;
	case RegHome::Counter:
	case RegHome::CurrentEl: break; // read-only: find_sysreg refuses the write
	}
	charge_cpu_op();
}

void ImageEngine::take_exception(u64 Esr, u64 Return)
{
	shadow_[static_cast<size_t>(Shadow::ESR_EL3)] = Esr;
	u64 &Daif = board_.core().sysreg(SysReg::DAIF);
	const u64 Ps = emu_.pstate();
	emu_.set_spsr((Ps & ~a64::kDaifMask) | (Daif & a64::kDaifMask));
	emu_.set_elr(Return);
	emu_.set_pstate((Ps & ~a64::kModeMask) | a64::kDaifMask | a64::kModeEl1h);
	Daif = a64::kDaifMask;
	const u64 Vector = shadow_[static_cast<size_t>(Shadow::VBAR_EL3)] +
			   ((Ps & a64::kModeMask) == a64::kModeEl1t ? kVectorSyncSp0 : kVectorSync);
	taken_.push_back(Taken{Esr, Return, Vector});
	emu_.jump(Vector);
}

// Work-around: the library runs floating-point and SIMD instructions whatever the trap
// controls say. While CPTR_EL3.TFP is set, every instruction of the image is looked at
// before it runs, and the first that uses those registers traps.
void ImageEngine::set_fp_trap(bool On)
{
	if (On == fp_trapping_) {
		return;
	}
	fp_trapping_ = On;
	if (!On) {
		emu_.remove(fp_trap_);
		retranslate_ = true;
		return;
	}
	fp_trap_ = hook(text_first_, text_last_, [this](u64 Pc) {
		if (fp_trapping_ && a64::uses_fp(instruction(Pc))) {
			take_exception(a64::syndrome(a64::kClassFpTrapped, a64::kFpTrapIss), Pc);
		}
	});
}

void ImageEngine::on_event(CoreEvent Event, u64 Pc)
{
	const u32 Insn = instruction(Pc);
	switch (Event) {
	case CoreEvent::Undefined: take_exception(a64::syndrome(a64::kClassUnknown), Pc); return;
	case CoreEvent::Breakpoint: take_exception(a64::syndrome(a64::kClassBrk, a64::imm16(Insn)), Pc); return;
	default: break;
	}
	board_.stop(StopKind::Exception, "exception " + std::to_string(static_cast<u32>(Event)) + " at " +
						 image_.describe(Pc) + ", which the engine does not take");
}

void ImageEngine::on_unmapped(u64 Addr, unsigned Size, bool, bool Fetch)
{
	if (Fetch) {
		board_.stop(StopKind::Exception, "prefetch abort: instruction fetch from " + hex(Addr) + ", where no code is", Addr);
	}
	board_.fault(Addr, Size, map_.type_of(Addr));
}

void ImageEngine::mmu_turned_off()
{
	mmu_on_ = false;
	map_.set({{0, ~0ULL, MemType::Device}});
	for (auto &W : windows_) {
		W->checked = false;
	}
}

void ImageEngine::mmu_turned_on()
{
	const auto Read64 = [this](u64 Addr) {
		u64 Value = 0;
		auto *M = dynamic_cast<SparseMemory *>(board_.bus().find(Addr));
		if (M != nullptr && Addr + 8 - M->base() <= M->size()) {
			std::memcpy(&Value, M->bytes(Addr - M->base()), sizeof Value);
		}
		return Value;
	};
	TableWalk Walk = walk_tables(Read64, shadow(Shadow::TTBR0_EL3), shadow(Shadow::TCR_EL3), shadow(Shadow::MAIR_EL3));
	if (!Walk.problem.empty()) {
		board_.stop(StopKind::Exception, Walk.problem);
	}
	map_.set(std::move(Walk.ranges));
	for (auto &W : windows_) {
		MemType Type;
		W->checked = !map_.uniform(W->device->base(), W->device->base() + W->device->size() - 1, Type) ||
			     Type == MemType::Invalid;
	}
}

[[noreturn]] void ImageEngine::parked(u64 Pc)
{
	if (Pc == park_) {
		// Cpu_LoopForever(Why, File, Line): the reason and place are the image's arguments.
		const std::string Why = string_at(emu_.x(0));
		const std::string File = string_at(emu_.x(1));
		board_.loop_forever(Why.c_str(), File.c_str(), static_cast<s32>(emu_.x(2)));
	}
	const std::string Where = image_.describe(Pc);
	throw Stop{StopKind::EndlessLoop, "core parked in an endless loop at " + Where, board_.now(), Where};
}

u32 ImageEngine::instruction(u64 Pc) const
{
	u32 Insn = 0;
	if (Pc >= ocm_->base() && Pc - ocm_->base() <= ocm_->size() - 4) {
		std::memcpy(&Insn, ocm_->bytes(Pc - ocm_->base()), sizeof Insn);
	}
	return Insn;
}

std::string ImageEngine::string_at(u64 Addr) const
{
	std::string Text;
	for (u64 A = Addr; A >= ocm_->base() && A - ocm_->base() < ocm_->size() && Text.size() < 256; ++A) {
		const char C = static_cast<char>(*ocm_->bytes(A - ocm_->base()));
		if (C == '\0') {
			return Text;
		}
		Text.push_back(C);
	}
	return Addr == 0 ? "" : Text;
}

std::vector<std::string> ImageEngine::test_names(const ElfImage &Image)
{
	const auto Table = Image.find("Tests");
	if (!Table || Table->function || Table->size % kTestEntryBytes != 0) {
		throw ImageError(Image.path() + ": no test table (Tests)");
	}
	std::vector<std::string> Names;
	for (u64 Off = 0; Off < Table->size; Off += kTestEntryBytes) {
		u64 Name = 0;
		Image.read(Table->addr + Off, &Name, sizeof Name);
		std::string Text;
		for (char C = 0; Text.size() < 64 && Image.read(Name + Text.size(), &C, 1) && C != '\0';) {
			Text.push_back(C);
		}
		Names.push_back(Text);
	}
	return Names;
}

} // namespace vb
