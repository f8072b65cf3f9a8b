#include "engines/image/image_engine.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/board.h"
#include "core/text.h"
#include "devices/sparse_memory.h"
#include "engines/image/aarch64.h"
#include "engines/image/alignment.h"
#include "engines/image/emulation_library.h"

namespace vb {

namespace {

constexpr u64 kOcmBase = 0xFFFC0000ULL;
constexpr u32 kTestEntryBytes = 16;   // a name pointer and an entry point
constexpr u64 kPageBytes = 4096;      // the library maps and protects memory by such pages
constexpr u64 kZvaBytes = 64;         // the block DC ZVA zeroes (DCZID_EL0)
constexpr u64 kLoopReach = 64 * 4;    // the longest loop the interpreter takes, in bytes
// Idle instructions are charged this many at a time: each charge runs the board's due events
// and, now and then, its host check (signals, progress), at a cost of its own.
constexpr u64 kChargeQuantum = 4096;
constexpr u64 kAddressSpace = 1ULL << 44; // the core's physical addresses

} // namespace

namespace {

SparseMemory &on_chip_memory(Board &B)
{
	auto *Ocm = dynamic_cast<SparseMemory *>(B.bus().find(kOcmBase));
	if (Ocm == nullptr || Ocm->base() != kOcmBase) {
		throw ImageError("the board has no on-chip memory at " + hex(kOcmBase));
	}
	return *Ocm;
}

// The function of that name in Image; throws ImageError when it has none.
u64 need(const ElfImage &Image, const char *Name)
{
	const auto S = Image.find(Name);
	if (!S || !S->function) {
		throw ImageError(Image.path() + ": no function " + Name + " (the engine needs it to run the image)");
	}
	return S->addr;
}

constexpr const char *kNeeded[] = {"main", "Cpu_LoopForever", "QTime_WaitUntil", "Hal_PollIn32", "Cpu_PollSysRegClear"};

} // namespace

void ImageEngine::check(Board &B, const ElfImage &Image)
{
	(void)emulation_library();
	(void)code_range(on_chip_memory(B), Image);
	for (const char *Name : kNeeded) {
		(void)need(Image, Name);
	}
}

std::pair<u64, u64> ImageEngine::code_range(const SparseMemory &Ocm, const ElfImage &Image)
{
	u64 First = kNever, Last = 0;
	for (const ElfImage::Segment &S : Image.segments()) {
		if (S.addr < Ocm.base() || S.mem_size > Ocm.size() || S.addr - Ocm.base() > Ocm.size() - S.mem_size) {
			throw ImageError(Image.path() + ": a segment at " + hex(S.addr) + " lies outside the on-chip memory");
		}
		if (S.executable) {
			First = std::min(First, S.addr);
			Last = std::max(Last, S.addr + S.mem_size - 1);
		}
	}
	if (First == kNever) {
		throw ImageError(Image.path() + ": no executable segment");
	}
	return {First & ~(kPageBytes - 1), Last | (kPageBytes - 1)};
}

ImageEngine::ImageEngine(Board &B, const ElfImage &Image) : board_(B), image_(Image)
{
	ocm_ = &on_chip_memory(board_);
	load(Image);
	map_memory();
	hook_functions(Image);
	reset_registers();
	emu_.on_sysreg([this](const SysInsn &I) { return on_sysreg(I); });
	emu_.on_event([this](CoreEvent E, u64 Pc) { on_event(E, Pc); });
	emu_.on_alarm([this] { on_alarm(); });
	emu_.on_code_write([this](u64 Addr, unsigned Size) { code_written(Addr, Size); });
	emu_.on_unmapped([this](u64 Addr, unsigned Size, bool) { board_.fault(Addr, Size, map_.type_of(Addr)); }); // past the address space
}

ImageEngine::~ImageEngine() = default;

void ImageEngine::load(const ElfImage &Image)
{
	std::tie(code_first_, code_last_) = code_range(*ocm_, Image);
	for (const ElfImage::Segment &S : Image.segments()) {
		// A chunk of the memory at a time: the file's bytes, then zeros to the segment's size.
		for (u64 i = 0; i < S.mem_size;) {
			const u64 Offset = S.addr - ocm_->base() + i;
			const u64 Run = std::min(S.mem_size - i, SparseMemory::kChunkBytes - Offset % SparseMemory::kChunkBytes);
			u8 *To = ocm_->bytes(Offset);
			const u64 FromFile = i < S.bytes.size() ? std::min<u64>(Run, S.bytes.size() - i) : 0;
			if (FromFile != 0) {
				std::memcpy(To, S.bytes.data() + i, FromFile);
			}
			std::memset(To + FromFile, 0, Run - FromFile);
			i += Run;
		}
	}
}

void ImageEngine::map_memory()
{
	// The on-chip memory holds the image's code, data and stack: the core reaches it
	// directly, as the host build's firmware reaches its own memory. The pages of the code
	// are RAM, which the library translates afresh when written; every other page is data.
	for (u64 Off = 0; Off < ocm_->size(); Off += SparseMemory::kChunkBytes) {
		const u64 First = ocm_->base() + Off;
		const u64 End = First + SparseMemory::kChunkBytes;
		const u64 From = std::clamp(code_first_, First, End);
		const u64 To = std::clamp(code_last_ + 1, First, End);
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
	// The rest of the address space is the board's: the library hands each access there to
	// bus_read and bus_write (two windows of the library, not one per model: it looks up its
	// windows at every access the engine's hooks make it take slowly).
	for (Device *D : board_.bus().devices()) {
		if (D != ocm_) {
			windows_.push_back(std::make_unique<Window>(Window{D}));
		}
	}
	std::sort(windows_.begin(), windows_.end(), [](const auto &A, const auto &B) { return A->device->base() < B->device->base(); });
	emu_.map_mmio(0, ocm_->base(), bus_read, bus_write, this);
	emu_.map_mmio(ocm_->base() + ocm_->size(), kAddressSpace - (ocm_->base() + ocm_->size()), bus_read, bus_write, this);
}

ImageEngine::Window *ImageEngine::window_at(u64 Addr)
{
	if (last_window_ != nullptr && Addr - last_window_->device->base() < last_window_->device->size()) {
		return last_window_;
	}
	const auto It = std::upper_bound(windows_.begin(), windows_.end(), Addr, [](u64 A, const auto &W) { return A < W->device->base(); });
	if (It == windows_.begin() || Addr - (*std::prev(It))->device->base() >= (*std::prev(It))->device->size()) {
		return nullptr;
	}
	last_window_ = std::prev(It)->get();
	return last_window_;
}

// What the core does before an access reaches the board: a translation fault where the
// image's tables map nothing, an alignment fault for an unaligned access to device memory, a
// bus error where no model answers.
void ImageEngine::check_access(u64 Addr, unsigned Size)
{
	const Window *W = window_at(Addr);
	const bool Unaligned = (Addr & (Size - 1)) != 0;
	if (W != nullptr && !W->checked && !Unaligned) {
		return;
	}
	const MemType Type = map_.type_of(Addr);
	if (W == nullptr || Type == MemType::Invalid) {
		board_.fault(Addr, Size, Type);
	}
	if (Unaligned && (Type == MemType::Device || !W->device->normal_memory())) {
		board_.fault(Addr, Size, MemType::Device);
	}
}

u64 ImageEngine::bus_read(void *Context, u64 Addr, unsigned Size)
{
	auto &E = *static_cast<ImageEngine *>(Context);
	E.check_access(Addr, Size);
	const u64 Value = E.board_.read(Addr, Size); // the direct window, else the bus, as the host build's Hal_In
	E.reached_board();
	return Value;
}

void ImageEngine::bus_write(void *Context, u64 Addr, unsigned Size, u64 Value)
{
	auto &E = *static_cast<ImageEngine *>(Context);
	E.check_access(Addr, Size);
	E.board_.write(Addr, Size, Value);
	E.reached_board();
}

ImageEngine::Window *ImageEngine::memory_window(u64 Addr)
{
	Window *W = window_at(Addr);
	return W != nullptr && W->device->normal_memory() ? W : nullptr;
}

// The on-chip memory as the core reaches it directly (its loads and stores cost nothing);
// stores into its code are left to the library, which translates written code afresh.
bool ImageEngine::load32(u64 Addr, u32 &Value)
{
	if (Window *W = memory_window(Addr)) {
		Value = static_cast<u32>(bus_read(this, Addr, 4));
		open_plain(*W);
		return true;
	}
	if (Addr - ocm_->base() > ocm_->size() - 4) {
		return false;
	}
	std::memcpy(&Value, ocm_->bytes(Addr - ocm_->base()), sizeof Value);
	open_own(Addr);
	return true;
}

bool ImageEngine::store32(u64 Addr, u32 Value)
{
	if (Window *W = memory_window(Addr)) {
		bus_write(this, Addr, 4, Value);
		open_plain(*W);
		return true;
	}
	if (Addr - ocm_->base() > ocm_->size() - 4 || (Addr + 3 >= code_first_ && Addr <= code_last_)) {
		return false;
	}
	std::memcpy(ocm_->bytes(Addr - ocm_->base()), &Value, sizeof Value);
	open_own(Addr);
	return true;
}

// The interpreter's next accesses to W make them inline, with the checks and the charges
// bus_read and bus_write make there: none to check on a window of one valid type, an aligned
// access (the interpreter makes no other), and the timebase's stream and window. Before
// main every access sets time back, so nothing is opened then.
void ImageEngine::open_plain(const Window &W)
{
	if (!W.checked && !starting_) {
		plain = Inline{W.device->base(), W.device->size() - 3};
	}
}

// The on-chip memory's chunk of bytes holding Addr, but for the code's pages, whose stores the
// library must see.
void ImageEngine::open_own(u64 Addr)
{
	const u64 Chunk = (Addr - ocm_->base()) / SparseMemory::kChunkBytes * SparseMemory::kChunkBytes + ocm_->base();
	u64 First = Chunk, End = Chunk + SparseMemory::kChunkBytes;
	if (Addr > code_last_) {
		First = std::max(First, code_last_ + 1);
	} else if (Addr < code_first_) {
		End = std::min(End, code_first_);
	} else {
		return;
	}
	own = Inline{First, End - First - 3, ocm_->bytes(First - ocm_->base())};
}

void ImageEngine::hook_functions(const ElfImage &Image)
{
	main_ = need(Image, "main");
	park_ = need(Image, "Cpu_LoopForever");
	hook(main_, main_, [this](u64) {
		starting_ = false;
		if (code_ != nullptr) {
			code_->ran_flag = ExecutedCode::kRan;
		}
	});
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
		reached_board();
		emu_.jump(emu_.x(30));
	});
	hook(Poll, Poll, [this](u64 Pc) {
		// Each argument read once: every read is a call into the library.
		const u64 Addr = emu_.x(0);
		const u64 To = emu_.x(5);
		// A watchpoint on the register the poll reads, or on where it keeps the last value.
		if (debug_ && debug_->armed() &&
		    (debug_->halts_for(Pc, a64::MemoryAccess{Addr, 4, true, false}) ||
		     (To != 0 && debug_->halts_for(Pc, a64::MemoryAccess{To, 4, false, true})))) {
			return;
		}
		// The poll reads the register as a load of the image would: through its tables.
		const MemType Type = map_.type_of(Addr);
		if (Type == MemType::Invalid || (Type == MemType::Device && (Addr & 3) != 0)) {
			board_.fault(Addr, 4, Type);
		}
		u32 Last = 0;
		const s32 Status = board_.bus_poll32(Addr, static_cast<u32>(emu_.x(1)), static_cast<u32>(emu_.x(2)),
						     static_cast<HalPollMatch>(static_cast<u32>(emu_.x(3))), emu_.x(4), &Last);
		reached_board();
		if (To != 0) {
			if (!emu_.write_memory(To, &Last, sizeof Last)) {
				board_.stop(StopKind::Finding, "Hal_PollIn32 keeps its last value at " + hex(To) + ", outside the on-chip memory", To);
			}
			if (in_code(To)) {
				code_written(To, sizeof Last); // written past the library
			}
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
		reached_board();
		emu_.set_x(0, Clear ? 1 : 0);
		emu_.jump(emu_.x(30));
	});
}

void ImageEngine::scan_code(u64 First, u64 Last)
{
	for (u64 Pc = First; Pc + 3 <= Last; Pc += 4) {
		hook_instruction(Pc, instruction(Pc));
	}
}

void ImageEngine::hook_instruction(u64 Pc, u32 Insn)
{
	const auto Place = [&](u64 At, Emulator::CodeHandler Handler) {
		placed_.push_back(Placed{Pc, hook(At, At, std::move(Handler))});
	};
	if (const auto Kind = a64::barrier(Insn)) {
		Place(Pc, [this, K = *Kind](u64) {
			board_.barrier(K);
			reached_board();
		});
	} else if (a64::is_barrier_class(Insn)) {
		Place(Pc, [this](u64) { charge_cpu_op(); });
	} else if (a64::is_eret(Insn)) {
		Place(Pc, [this](u64 At) { exception_return(At); });
	} else if (Insn == a64::kWfi) {
		Place(Pc, [this](u64 At) { parked(At, "in WFI", ": no interrupt can wake it"); });
	} else if (Insn == a64::kWfe) {
		Place(Pc, [this](u64 At) {
			if (std::exchange(event_, false)) {
				emu_.jump(At + 4); // the event register was set: WFE clears it and goes on
			} else if ((shadow(Shadow::CNTKCTL_EL1) & kCntkctlEvnten) != 0) {
				unmodelled("WFE with the generic timer's event stream on (CNTKCTL_EL1.EVNTEN)", At);
			} else if ((shadow(Shadow::CNTHCTL_EL2) & kCnthctlEvnten) != 0) {
				unmodelled("WFE with the generic timer's event stream on (CNTHCTL_EL2.EVNTEN)", At);
			} else {
				parked(At, "in WFE", ": no event can wake it");
			}
		});
	} else if (Insn == a64::kSev || Insn == a64::kSevl) {
		Place(Pc, [this](u64) { event_ = true; }); // the only core: SEV signals itself
	} else if (const auto Self = a64::self_branch(Insn); Self && Pc != park_) {
		Place(Pc, [this, B = *Self](u64 At) {
			const u64 Value = B.reg == 31 ? 0 : emu_.x(B.reg);
			bool Taken = true;
			switch (B.kind) {
			case a64::SelfBranch::Always: break;
			case a64::SelfBranch::Flags: Taken = a64::condition_holds(B.cond, emu_.nzcv()); break;
			case a64::SelfBranch::Zero: Taken = (B.wide ? Value : static_cast<u32>(Value)) == 0; break;
			case a64::SelfBranch::NonZero: Taken = (B.wide ? Value : static_cast<u32>(Value)) != 0; break;
			case a64::SelfBranch::BitZero: Taken = ((Value >> B.bit) & 1) == 0; break;
			case a64::SelfBranch::BitOne: Taken = ((Value >> B.bit) & 1) != 0; break;
			}
			if (Taken) {
				parked(At);
			}
		});
	} else if (a64::sp_write(Insn, [](unsigned) { return u64{0}; })) {
		Place(Pc, [this](u64 At) { sp_written(At); });
	} else if (a64::is_ordered(Insn)) {
		Place(Pc, [this](u64 At) { check_ordered(At); });
	} else if (const auto Sys = decode_sys(Insn, Pc)) {
		// An encoding the core does not have, or whose work the engine does not model, is
		// taken before it runs: the library carries out some of them itself, past any hook.
		const bool Op = Sys->kind == SysInsn::Op;
		const SysOpDef *Def = Op ? find_sysop(*Sys) : nullptr;
		if (Op ? Def == nullptr || Def->home == OpHome::Unmodelled : find_sysreg(*Sys) == nullptr) {
			Place(Pc, [this, I = *Sys](u64) { (void)on_sysreg(I); });
		}
	} else if (interpret_loops_) {
		if (auto Loop = memory_loop(Pc, [this](u64 At) { return instruction(At); })) {
			Place(Loop->head, [this, L = std::move(*Loop)](u64) {
				if ((debug_ && debug_->armed()) || align_checking_) {
					return; // the library runs it, where breakpoints, watchpoints and checks reach it
				}
				const u64 Reaches = reaches_;
				if (const auto Exit = run_loop(L, emu_, *this, code_)) {
					// A loop that reached the board on its way ends its stretch there.
					emu_.add_instructions(Exit->instructions);
					if (reaches_ != Reaches || Exit->reached) {
						reached_board();
					} else {
						charge_idle();
					}
					emu_.jump(Exit->next);
				}
			});
		}
	}
}

void ImageEngine::code_written(u64 Addr, u64 Len)
{
	emu_.set_alarm(0); // the next block stops for the scan
	const u64 Last = Addr + Len - 1;
	written_ = written_ ? std::pair{std::min(written_->first, Addr), std::max(written_->second, Last)} : std::pair{Addr, Last};
}

// Every hook placed for a word of the code written, or for a loop that holds one, is placed
// afresh from what the code holds now: such a loop has its branch back (the word its hook
// stands for) within kLoopReach after the written word, and its head within kLoopReach before.
void ImageEngine::rescan_written_code()
{
	const u64 First = written_->first & ~3ULL;
	const u64 Last = std::min(code_last_, written_->second + kLoopReach);
	written_.reset();
	const auto Drop = [&](std::vector<Placed> &Hooks) {
		std::erase_if(Hooks, [&](const Placed &P) {
			const bool Stale = P.word >= First && P.word <= Last;
			if (Stale) {
				emu_.remove(P.hook);
			}
			return Stale;
		});
	};
	Drop(placed_);
	scan_code(First, Last);
	if (fp_trapping_) {
		Drop(fp_traps_);
		place_fp_traps(First, Last);
	}
	emu_.retranslate(std::max(code_first_, First - std::min(First, kLoopReach)), Last);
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
	give_way = &D.halt_wanted(); // the interpreter's loops, however long, halt at their head
}

void ImageEngine::record_code(ExecutedCode &Code)
{
	code_ = &Code;
	tracker_.emplace(Code, [this](u64 Pc) { return instruction(Pc); });
	emu_.on_blocks(*tracker_);
}

void ImageEngine::run()
{
	// However the run ends (it ends by a Stop thrown through here), the block under way counts.
	struct Finish {
		ImageEngine &engine;
		~Finish()
		{
			if (engine.tracker_) {
				engine.tracker_->finish();
				engine.record_stack();
			}
		}
	} Finished{*this};
	scan_code(code_first_, code_last_); // the code as it stands now, with whatever a test put into it
	reached_board();                    // the first stretch starts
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
	for (;;) {
		RunEnd End;
		try {
			End = emu_.run(Pc);
		} catch (const ImageError &E) {
			board_.stop(StopKind::Finding, "the CPU emulation library stopped at " + where(emu_.pc()) + ": " + E.what());
		}
		const bool Halted = debug_ && debug_->halted();
		if (End.kind != RunEnd::Stopped) {
			fetch_failed(End);
		} else if (!written_ && !retranslate_ && !Halted) {
			break;
		}
		if (written_) {
			rescan_written_code();
			charge_idle(); // and the alarm set again
		}
		if (retranslate_) {
			// The floating-point trap's hooks placed or removed: code translated before
			// carries the calls of the old ones and none of the new.
			retranslate_ = false;
			emu_.retranslate(code_first_, code_last_);
			charge_idle(); // and the alarm set again
		}
		Pc = Halted ? serve(debug_->take()) : emu_.pc();
	}
	board_.stop(StopKind::Exception, "the core stopped at " + where(emu_.pc()));
}

void ImageEngine::on_alarm()
{
	if (written_ || retranslate_) {
		emu_.stop(); // run() places the hooks of the written code, or translates afresh, before it goes on
		return;
	}
	charge_idle();
	if (retranslate_) {
		emu_.stop(); // run() translates the code afresh before it goes on
	}
}

void ImageEngine::charge_idle()
{
	const u64 Count = emu_.instructions();
	const u64 Idle = Count - stretch_start_;
	const u64 Owed = Idle > kFreeInstructions ? (Idle - kFreeInstructions) * kTicksPerIdleInstruction : 0;
	if (Owed > stretch_charged_) {
		board_.run_due();
		board_.charge(Owed - stretch_charged_);
		if (starting_) {
			idle_ticks_ += Owed - stretch_charged_;
		}
		stretch_charged_ = Owed;
	}
	emu_.set_alarm(std::max(stretch_start_ + kFreeInstructions, Count) + kChargeQuantum);
}

void ImageEngine::reached_board()
{
	++reaches_;
	stretch_start_ = emu_.instructions();
	stretch_charged_ = 0;
	// Code written, or to be translated afresh, stops the next block for run() whatever else.
	emu_.set_alarm(written_ || retranslate_ ? 0 : stretch_start_ + kFreeInstructions + kChargeQuantum);
	if (starting_) {
		hold_time_before_main();
	}
}

void ImageEngine::hold_time_before_main() { board_.timebase().set(idle_ticks_); }

void ImageEngine::charge_cpu_op()
{
	board_.charge_cpu_op();
	reached_board();
}

// DC ZVA: the 64-byte block holding Addr reads as zero, as eight 8-byte stores would leave it
// (through the data cache model where they would go through it).
void ImageEngine::zero_block(u64 Addr, u64 Pc)
{
	const u64 Block = Addr & ~(kZvaBytes - 1);
	const MemType Type = map_.type_of(Block);
	if (Type == MemType::Invalid) {
		board_.fault(Addr, kZvaBytes, Type);
	}
	if (Type == MemType::Device) {
		board_.stop(StopKind::Exception, "alignment fault: DC ZVA at " + where(Pc) + " of " + hex(Block) + " in device memory", Addr);
	}
	if (Block - ocm_->base() < ocm_->size()) {
		std::memset(ocm_->bytes(Block - ocm_->base()), 0, kZvaBytes);
		if (in_code(Block)) {
			code_written(Block, kZvaBytes); // written past the library
		}
		charge_cpu_op();
		return;
	}
	for (u64 At = Block; At < Block + kZvaBytes; At += 8) {
		board_.write(At, 8, 0);
	}
	reached_board();
}

[[noreturn]] void ImageEngine::parked(u64 Pc, const std::string &How, const std::string &Why)
{
	if (Pc == park_) {
		// Cpu_LoopForever(Why, File, Line): the reason and place are the image's arguments.
		const std::string Reason = string_at(emu_.x(0));
		const std::string File = string_at(emu_.x(1));
		try {
			board_.loop_forever(Reason.c_str(), File.c_str(), static_cast<s32>(emu_.x(2)));
		} catch (Stop &S) {
			if (handling_) {
				S.what += " (after " + *handling_ + ")"; // a handler parked: what it was taking
			}
			throw;
		}
	}
	const std::string Where = where(Pc);
	throw Stop{StopKind::EndlessLoop, "core parked " + How + " at " + Where + Why, board_.now(), Where};
}

void ImageEngine::record_stack()
{
	constexpr int kDeepest = 256;
	code_->under_way(emu_.pc());
	code_->under_way(emu_.x(30) - 4); // a function that keeps its return in x30
	u64 Frame = emu_.x(29);
	for (int Depth = 0; Depth < kDeepest && Frame - ocm_->base() <= ocm_->size() - 16 && (Frame & 7) == 0; ++Depth) {
		u64 Record[2]; // the caller's frame, the return address
		std::memcpy(Record, ocm_->bytes(Frame - ocm_->base()), sizeof Record);
		code_->under_way(Record[1] - 4);
		if (Record[0] <= Frame) {
			break; // frames lie higher up the stack, one after the other
		}
		Frame = Record[0];
	}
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
	// The size comes from the file: the table must lie in what the image loads.
	if (!Image.holds(Table->addr, Table->size)) {
		throw ImageError(Image.path() + ": the test table (Tests, " + std::to_string(Table->size) + " bytes at " +
				 hex(Table->addr) + ") lies outside the loaded image");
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
