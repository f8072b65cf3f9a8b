// The second engine of the virtual board: the board image itself, executed instruction by
// instruction by the CPU emulation library (emulator.h), against the same Board as the
// host-compiled firmware. The adapter here makes the library a Cortex-A72 at EL3 for whatever
// image it runs, or stops the run with a clear reason:
//
// - memory: the image is loaded into the board's on-chip memory, which the core reaches
//   directly; every other access goes to the board as the host build's register bus sends it
//   (device models, DRAM behind the data cache model, the same charges of virtual time), at
//   the instruction's own address and width; an unaligned access to device memory faults;
// - alignment as the core checks it: SP alignment faults while SCTLR_EL3.SA is set, alignment
//   faults while SCTLR_EL3.A is set and for unaligned load-acquire, store-release and exclusive
//   accesses, taken into the image's vector;
// - the system registers of the core with their values (system_registers.h), routed to the
//   board's core model where the host build's CPU seam has them; cache maintenance to the
//   data cache model; barriers charged as the host build charges them;
// - exceptions taken into VBAR_EL3 with ESR, ELR, FAR and SPSR set, and returned from by
//   ERET as the architecture says (illegal returns, the stack pointer of the mode);
//   the floating-point trap while CPTR_EL3.TFP is set;
// - the image's own translation tables, read when it turns the MMU on and at each TLB
//   maintenance of EL3: an access they leave unmapped stops the core as the host build's bus
//   does, a fetch they forbid is an instruction abort. What the engine does not model stops the
//   run then, with what the tables set: the on-chip memory (which the core reaches directly)
//   other than normal memory or its code execute-never, DRAM other than write-back cacheable,
//   a block read-only or with its access flag clear;
// - virtual time: the board's charges, and the executed instructions once they run long
//   without reaching the board (a spin ends at the time limit);
// - the waits of the seams (QTime_WaitUntil, Hal_PollIn32, Cpu_PollSysRegClear), functions
//   of the image found by name, jumped exactly as the host build jumps them, from the
//   arguments in the image's registers; the park (Cpu_LoopForever), any branch to itself and
//   a wait for an interrupt or event that cannot come end the run;
// - a debugger (debug_hooks.h, image_debug.cpp) that halts the core before an instruction.
//
// The start-up (reset to main) runs before virtual time starts: the host build enters main
// at time 0, and so does the image, so the two engines' times agree from the runner on.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/image/code_tracker.h"
#include "engines/image/debug_hooks.h"
#include "engines/image/elf_image.h"
#include "engines/image/emulator.h"
#include "engines/image/executed_code.h"
#include "engines/image/loop_interpreter.h"
#include "engines/image/system_registers.h"
#include "engines/image/translation.h"
#include "gdb/target.h"

namespace vb {

class Board;
class Device;
class SparseMemory;

struct Stop;

class ImageEngine final : private LoopMemory, private gdb::Target {
public:
	// An exception the image took: its syndrome, return and fault addresses, the PSTATE it saved
	// and the vector it entered.
	struct Taken {
		u64 esr;
		u64 elr;
		u64 far;
		u64 spsr;
		u64 vector;
		bool operator==(const Taken &) const = default;
	};

	// Instruction-counted time. The firmware's instructions cost nothing, as in the host
	// build, while the core keeps reaching the board (a device, DRAM, the counter, a system
	// operation); once it has run this many instructions without doing so, every further
	// instruction costs one tick until it does. Far more than any stretch of the shipped
	// image, whose every loop reaches the board, so its times are the host build's.
	static constexpr u64 kFreeInstructions = u64{1} << 20;
	static constexpr u64 kTicksPerIdleInstruction = 1;

	// Loads Image into the board's on-chip memory; throws ImageError when it does not fit or
	// lacks what the engine needs.
	ImageEngine(Board &B, const ElfImage &Image);
	~ImageEngine();
	// What the constructor refuses, found without making an engine: throws ImageError when the
	// library cannot be loaded or Image cannot run on B.
	static void check(Board &B, const ElfImage &Image);

	// Runs the image from its entry until the run stops: like the host firmware's main, it
	// ends by a Stop thrown through it.
	void run();
	// Whether the image's sweeps over memory run on the engine's own interpreter
	// (loop_interpreter.h) or all on the library; on unless a test compares the two.
	void interpret_loops(bool On) { interpret_loops_ = On; }
	// Records into Code which instructions run, and which sides their conditional branches
	// take (code coverage), from now on: every block the library runs, and the loops the
	// interpreter runs. Code covers the image's executable range.
	void record_code(ExecutedCode &Code);
	// Before run(): a debugger that the core halts for (debug_hooks.h), and that is told of
	// the run's end.
	void debug_with(gdb::Debugger &D);

	const std::vector<Taken> &exceptions() const { return taken_; }
	u64 shadow(Shadow S) const { return shadow_[static_cast<size_t>(S)]; }
	// The instructions executed so far (each block counted as the library starts it).
	u64 instructions() const { return emu_.instructions(); }
	// The core's general-purpose registers (x31: the stack pointer in use), as a run left them.
	u64 x(unsigned N) const { return N < 31 ? emu_.x(N) : emu_.sp(); }

	// The test names of the image's runner table, by request bit.
	static std::vector<std::string> test_names(const ElfImage &Image);

	// A device model's window of the board.
	struct Window {
		Device *device;
		bool checked = false; // the image's tables do not give the whole window one valid type
	};

private:
	// The pages of Image's executable bytes; throws ImageError when a segment lies outside Ocm.
	static std::pair<u64, u64> code_range(const SparseMemory &Ocm, const ElfImage &Image);
	void load(const ElfImage &Image);
	void map_memory();
	void hook_functions(const ElfImage &Image);
	// A hook of the engine's own at [First, Last]: it does nothing where a debugger halts the core.
	Emulator::Hook hook(u64 First, u64 Last, Emulator::CodeHandler Handler);

	// The run of the library, with the code rescanned, the debugger's halts served and the
	// fetches it could not make taken on the way.
	void execute();

	// The code's instructions the engine carries out or watches itself, hooked where they
	// are; done again for code the image rewrites.
	void scan_code(u64 First, u64 Last);
	void hook_instruction(u64 Pc, u32 Insn);
	void code_written(u64 Addr, u64 Len);
	void rescan_written_code();

	// Execution: the library counts the instructions it runs, the interpreter those of its
	// loops; once a stretch of them has run long without reaching the board, the alarm charges
	// for it.
	void on_alarm();
	void charge_idle();
	// Every access to the board ends a stretch of instructions; before main, time stands.
	void reached_board();
	// Start-up runs with virtual time standing at 0: each access to the board before main
	// takes its charge back, and only the long stretches of instructions (a spin) keep theirs.
	void hold_time_before_main();
	// A system operation the board's core model does not see: its charge of virtual time.
	void charge_cpu_op();

	// Exceptions: the one place they are taken, and the return from them.
	void take_exception(u64 Esr, u64 Elr, std::optional<u64> Far = std::nullopt);
	void exception_return(u64 Pc);
	void on_event(CoreEvent Event, u64 Pc);
	void fetch_failed(const RunEnd &End);
	u64 pstate() const;           // PSTATE as SPSR_EL3 holds it
	void select_sp(bool El0);     // PSTATE.SP, with the stack pointers switched
	void set_fp_trap(bool On);
	void place_fp_traps(u64 First, u64 Last);
	// Alignment the library does not check: SCTLR_EL3.A, SCTLR_EL3.SA with the stack pointer
	// off 16 bytes (every instruction looked at while either holds), and the load-acquire,
	// store-release and exclusive accesses (hooked where they are).
	bool alignment_checked(u64 Sp) const;
	void check_alignment_soon(); // from a callback that moves the core: from the next block on
	void sp_written(u64 Pc);
	void check_alignment(u64 Pc);
	void check_ordered(u64 Pc);
	void alignment_fault(u64 Pc, u64 Addr, bool Write);

	// System registers and operations.
	void reset_registers(); // the engine's own and the plain storage at their reset values
	std::optional<u64> on_sysreg(const SysInsn &Insn);
	u64 read_register(const SysRegDef &R);
	// The value of a register the engine keeps or fixes (not the board's, not the library's).
	u64 held_value(const SysRegDef &R) const;
	void write_register(const SysRegDef &R, u64 Value, u64 Pc);
	void system_operation(const SysOpDef &Op, const SysInsn &Insn);
	void zero_block(u64 Addr, u64 Pc);
	[[noreturn]] void unmodelled(const std::string &What, u64 Pc);
	void mmu_turned_on();
	void mmu_turned_off(); // everything device memory again
	u64 descriptor(u64 Addr);

	// What a debugger sees and does (image_debug.cpp).
	// Serves the debugger at a halt; gives where the core goes on.
	u64 serve(const gdb::StopReason &Why);
	// Tells the debugger how the run ended, and lets it look at the core once more.
	void tell_end(const Stop &S);
	bool read_register(unsigned N, u8 *Out) override;
	bool write_register(unsigned N, const u8 *In) override;
	size_t read_memory(u64 Addr, u8 *Out, size_t Len) override;
	bool write_memory(u64 Addr, const u8 *In, size_t Len) override;
	bool insert(gdb::PointKind Kind, u64 Addr, u64 Len) override;
	bool remove(gdb::PointKind Kind, u64 Addr, u64 Len) override;
	void remove_all() override;
	std::string monitor(const std::string &Command, bool &Ok) override;
	// One byte of memory as a load would read it, or as a store would write it; false where
	// the debugger is refused (device registers, nothing mapped).
	bool debug_byte(u64 Addr, u8 &Byte, bool Write);
	// The system register of that name, read without charging virtual time.
	u64 peek_register(const char *Name);
	std::string stop_text(const gdb::StopReason &Why) const;
	// A warm reset of the core, for the debugger: the core at its reset vector with the
	// registers the engine keeps at their reset values; the board as it is.
	void reset_core();

	// The memory of the loops the engine runs itself: plain memory of the board, the way the
	// library's callbacks reach it, and the on-chip memory's data.
	bool load32(u64 Addr, u32 &Value) override;
	bool store32(u64 Addr, u32 Value) override;
	Window *window_at(u64 Addr);
	Window *memory_window(u64 Addr); // a window of plain memory
	void open_plain(const Window &W);
	void open_own(u64 Addr);
	void check_access(u64 Addr, unsigned Size);
	// The library's callbacks for every access outside the on-chip memory.
	static u64 bus_read(void *Context, u64 Addr, unsigned Size);
	static void bus_write(void *Context, u64 Addr, unsigned Size, u64 Value);
	bool in_code(u64 Addr) const { return Addr >= code_first_ && Addr <= code_last_; }

	// Ends a park: the reason and place the image gave, or the address of the loop.
	[[noreturn]] void parked(u64 Pc, const std::string &How = "in an endless loop", const std::string &Why = {});
	u32 instruction(u64 Pc) const;
	std::string string_at(u64 Addr) const;
	// Records where the core stands and every call under way (the frame records' chain).
	void record_stack();
	std::string where(u64 Pc) const { return image_.describe(Pc); }

	Board &board_;
	const ElfImage &image_;
	Emulator emu_;
	SparseMemory *ocm_ = nullptr;
	u64 code_first_ = 0, code_last_ = 0; // the pages of the image's executable bytes
	std::vector<std::unique_ptr<Window>> windows_; // by address
	Window *last_window_ = nullptr;                // the one the last access reached
	bool interpret_loops_ = true;

	// A hook the scan placed, and the word of code it stands for (a loop's: its branch back).
	struct Placed {
		u64 word;
		Emulator::Hook hook;
	};
	std::vector<Placed> placed_;
	std::optional<std::pair<u64, u64>> written_; // code rewritten since the last scan

	std::array<u64, static_cast<size_t>(Shadow::Count)> shadow_{};
	std::unordered_map<u32, u64> storage_; // the plain registers written, by encoding
	bool vbar_set_ = false;                // the image has written VBAR_EL3
	bool illegal_ = false;                 // PSTATE.IL
	bool event_ = false;                   // the event register WFE waits on
	std::optional<std::string> handling_;  // the exception taken and not yet returned from
	AddressMap map_;
	bool mmu_on_ = false;
	bool starting_ = true; // before main: virtual time stands still
	u64 main_ = 0;
	u64 park_ = 0; // Cpu_LoopForever
	std::vector<Placed> fp_traps_; // the floating-point trap's hooks, by the word each watches
	bool fp_trapping_ = false;
	Emulator::Hook align_check_ = 0;
	bool align_checking_ = false;
	bool retranslate_ = false; // the code is to be translated afresh (at the next alarm or ERET)

	u64 stretch_start_ = 0;   // the instruction count when the core last reached the board
	u64 stretch_charged_ = 0; // ticks charged to the current stretch
	u64 idle_ticks_ = 0;      // ticks charged before main, which keep their place
	u64 reaches_ = 0;         // accesses to the board so far
	std::vector<Taken> taken_;

	gdb::Debugger *debugger_ = nullptr;
	std::unique_ptr<DebugHooks> debug_;
	gdb::StopReason told_; // the last halt the debugger was told of
	u64 halt_pc_ = 0;      // where the core is halted: the library's PC may lag behind it
	ExecutedCode *code_ = nullptr; // where the code that runs is recorded, or null
	std::optional<CodeTracker> tracker_;
};

} // namespace vb
