// The second engine of the virtual board: the board image itself, executed instruction by
// instruction by the CPU emulation library (emulator.h), against the same Board as the
// host-compiled firmware. The adapter here gives the image the core it was built for:
//
// - memory: the image is loaded into the board's on-chip memory, which the core reaches
//   directly; every other access goes to the board as the host build's register bus sends it
//   (device models, DRAM behind the data cache model, the same charges of virtual time);
// - the EL3 system registers, kept here where the board's core model has none, and routed to
//   the core model where the host build's CPU seam has them; cache maintenance to the data
//   cache model; barriers charged as the host build charges them;
// - exceptions taken into VBAR_EL3 with ESR, ELR and SPSR set, and returned from by ERET;
//   the floating-point trap while CPTR_EL3.TFP is set;
// - the image's own translation tables, read when it turns the MMU on: an access they leave
//   unmapped stops the core as the host build's bus does;
// - the waits of the seams (QTime_WaitUntil, Hal_PollIn32, Cpu_PollSysRegClear), functions
//   of the image found by name, jumped exactly as the host build jumps them, from the
//   arguments in the image's registers; the park (Cpu_LoopForever) and any other branch to
//   itself end the run.
//
// The start-up (reset to main) runs before virtual time starts: the host build enters main
// at time 0, and so does the image, so the two engines' times agree from the runner on.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engines/image/debug_hooks.h"
#include "engines/image/elf_image.h"
#include "engines/image/emulator.h"
#include "engines/image/loop_interpreter.h"
#include "engines/image/system_registers.h"
#include "engines/image/translation.h"
#include "gdb/target.h"

namespace vb {

class Board;
class Device;
class SparseMemory;

struct Stop;

class ImageEngine : private LoopMemory, private gdb::Target {
public:
	// An exception the image took: its syndrome, return address and the vector it entered.
	struct Taken {
		u64 esr;
		u64 elr;
		u64 vector;
		bool operator==(const Taken &) const = default;
	};

	// Loads Image into the board's on-chip memory; throws ImageError when it does not fit or
	// lacks what the engine needs.
	ImageEngine(Board &B, const ElfImage &Image);
	~ImageEngine();

	// Runs the image from its entry until the run stops: like the host firmware's main, it
	// ends by a Stop thrown through it.
	void run();
	// Whether the image's sweeps over memory run on the engine's own interpreter
	// (loop_interpreter.h) or all on the library; on unless a test compares the two.
	void interpret_loops(bool On) { interpret_loops_ = On; }
	// Before run(): a debugger that the core halts for (debug_hooks.h), and that is told of
	// the run's end.
	void debug_with(gdb::Debugger &D);

	const std::vector<Taken> &exceptions() const { return taken_; }
	u64 shadow(Shadow S) const { return shadow_[static_cast<size_t>(S)]; }

	// The test names of the image's runner table, by request bit.
	static std::vector<std::string> test_names(const ElfImage &Image);

	struct Window; // a device window as the engine maps it

private:
	void load(const ElfImage &Image);
	// A hook of the engine's own at [First, Last]: it does nothing where a debugger halts the core.
	Emulator::Hook hook(u64 First, u64 Last, Emulator::CodeHandler Handler);
	// The run of the library, with the debugger's halts served on the way.
	void execute();
	// Serves the debugger at a halt; gives where the core goes on.
	u64 serve(const gdb::StopReason &Why);
	// Tells the debugger how the run ended, and lets it look at the core once more.
	void tell_end(const Stop &S);
	// What a debugger sees (image_debug.cpp).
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
	u64 cpsr() const;
	std::string stop_text(const gdb::StopReason &Why) const;
	// A warm reset of the core, for the debugger: the core at its reset vector with the
	// registers the engine keeps at their reset values; the board as it is.
	void reset_core();
	// The client wrote code: the interpreter's loops there are left to the library.
	void code_written(u64 First, u64 Last);
	void map_memory();
	// The barriers, exception returns and branches to themselves of the code.
	void hook_code();
	void hook_functions(const ElfImage &Image);

	u64 on_sysreg(const SysInsn &Insn);
	u64 read_register(const SysRegDef &R, const SysInsn &Insn);
	// The value of a register the engine or the library keeps (not the board's).
	u64 held_value(const SysRegDef &R) const;
	void write_register(const SysRegDef &R, const SysInsn &Insn);
	void on_event(CoreEvent Event, u64 Pc);
	void on_unmapped(u64 Addr, unsigned Size, bool Write, bool Fetch);
	// Takes a synchronous exception with syndrome Esr, returning to Return.
	void take_exception(u64 Esr, u64 Return);
	void set_fp_trap(bool On);
	void mmu_turned_on();
	void mmu_turned_off(); // everything device memory again
	// A system operation the board's core model does not see: its charge of virtual time.
	void charge_cpu_op();
	// Before main, every charge of virtual time is taken back: time stands at 0.
	void hold_time_before_main();
	// Ends a park: the reason and place the image gave, or the address of the loop.
	[[noreturn]] void parked(u64 Pc);
	u32 instruction(u64 Pc) const;
	// The accesses of the loops the engine runs itself: plain memory of the board, the way
	// the library's callbacks reach it, and the on-chip memory's data.
	bool load32(u64 Addr, u32 &Value) override;
	bool store32(u64 Addr, u32 Value) override;
	Window *memory_window(u64 Addr);
	std::string string_at(u64 Addr) const;

	Board &board_;
	const ElfImage &image_;
	Emulator emu_;
	SparseMemory *ocm_ = nullptr;
	u64 text_first_ = 0, text_last_ = 0; // the executable bytes of the image
	std::vector<std::unique_ptr<Window>> windows_;
	struct {
		Window *window = nullptr;
		u64 base = 0, size = 0;
	} last_memory_; // the window of plain memory the last loop access reached
	bool interpret_loops_ = true;
	std::array<u64, static_cast<size_t>(Shadow::Count)> shadow_{};
	AddressMap map_;
	bool mmu_on_ = false;
	bool starting_ = true; // before main: virtual time stands still
	u64 main_ = 0;
	u64 park_ = 0; // Cpu_LoopForever
	Emulator::Hook fp_trap_ = 0;
	bool fp_trapping_ = false;
	bool retranslate_ = false; // the code is to be translated afresh at the next stop
	std::vector<Taken> taken_;
	struct LoopHook {
		u64 head, back;
		Emulator::Hook hook;
	};
	std::vector<LoopHook> loops_; // the loops the interpreter runs
	gdb::Debugger *debugger_ = nullptr;
	std::unique_ptr<DebugHooks> debug_;
	gdb::StopReason told_;      // the last halt the debugger was told of
	u64 halt_pc_ = 0;           // where the core is halted: the library's PC may lag behind it
	bool code_changed_ = false; // the debugger wrote code: translated afresh before going on
};

} // namespace vb
