// The CPU emulation library behind one small interface, and every work-around its faults
// need, each with its reason (emulator.cpp). Nothing else in the virtual board includes the
// library's header but its loader (emulation_library.h): the first emulator loads the library.
//
// What the library gives: an AArch64 core (a Cortex-A72 model) that executes instructions
// from host memory mapped at guest addresses, with callbacks for memory windows that the
// board serves, for system-register and maintenance instructions, for chosen instruction
// addresses, for the blocks of instructions it starts and for the exceptions an instruction
// raises. What it lacks is made up for by the image engine: the core runs at EL1 and cannot
// enter EL3, so EL1 stands for EL3; exceptions never reach a vector table; the
// floating-point enables are not honoured.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "hal_types.h"

namespace vb {

// A system-register or maintenance instruction as the core met it: MRS (Read), MSR (Write)
// or SYS (Op), with its encoding and, for MSR and SYS, the value of its register operand.
struct SysInsn {
	enum Kind { Read, Write, Op } kind;
	u32 op0, op1, crn, crm, op2;
	u64 value;
	u64 pc;
};

// What the core does when an exception-raising instruction runs (the library's own numbers).
enum class CoreEvent : u32 {
	Undefined = 1,  // an instruction the core does not implement, or a PC not a multiple of 4
	Svc = 2,        // SVC (the PC is past it)
	PrefetchAbort = 3,
	DataAbort = 4,
	Breakpoint = 7, // BRK
	Hvc = 11,
	Smc = 13,       // SMC (the PC is past it)
};

// How a run of the core ended: a callback stopped it, or an instruction could not be fetched.
struct RunEnd {
	enum Kind { Stopped, FetchUnmapped, FetchNotExecutable } kind = Stopped;
	u64 address = 0; // of the fetch
};

// Told of every block of instructions the library runs (recording which code ran): where it
// begins and how many bytes it was translated with, and, when a callback sends the core
// elsewhere from inside a block (Emulator::jump), the instruction it was at: one that ran
// (a system instruction or an exception taken at it), or one it ran before (a code hook).
class BlockListener {
public:
	virtual void entered(u64 First, u32 Bytes) = 0;
	virtual void left(u64 At, bool AtRan) = 0;

protected:
	~BlockListener() = default;
};

class Emulator {
public:
	using MmioRead = u64 (*)(void *Context, u64 Addr, unsigned Size);
	using MmioWrite = void (*)(void *Context, u64 Addr, unsigned Size, u64 Value);
	// The value an MRS reads (0 for MSR and SYS), or nothing: the library carries out the
	// instruction itself.
	using SysHandler = std::function<std::optional<u64>(const SysInsn &)>;
	using CodeHandler = std::function<void(u64 Pc)>;
	using EventHandler = std::function<void(CoreEvent Event, u64 Pc)>;
	using UnmappedHandler = std::function<void(u64 Addr, unsigned Size, bool Write)>;
	using CodeWriteHandler = std::function<void(u64 Addr, unsigned Size)>;
	using Hook = size_t;

	Emulator();
	~Emulator();
	Emulator(const Emulator &) = delete;
	Emulator &operator=(const Emulator &) = delete;

	// Host bytes at guest addresses (page-aligned) holding code: the core fetches, reads and
	// writes them directly, and each store is reported to on_code_write.
	void map_ram(u64 Addr, u64 Size, u8 *Host);
	// The same for data: host bytes the core reads directly and whose stores the wrapper makes
	// itself, much faster than the library's own path for stores (emulator.cpp). Not
	// executable: a fetch from it ends the run as FetchNotExecutable.
	void map_data(u64 Addr, u64 Size, u8 *Host);
	// A window of the board: each load or store the core makes there calls Read or Write once,
	// with the guest address and width the instruction gives, whatever pieces the library cuts
	// it into. Not executable.
	void map_mmio(u64 Addr, u64 Size, MmioRead Read, MmioWrite Write, void *Context);

	// General-purpose registers x0 to x30 (31 reads as zero), the stack pointer and the PC.
	u64 x(unsigned N) const;
	void set_x(unsigned N, u64 Value);
	u64 pc() const;
	// Between runs (a debugger's write): where the next run() would go on.
	void set_pc(u64 Value);
	u64 sp() const;
	void set_sp(u64 Value);
	// The stack pointers of the library's EL0 and EL1 (EL3's) while the other one is in use.
	u64 banked_sp(bool El0) const;
	void set_banked_sp(bool El0, u64 Value);
	// The floating-point and SIMD register V0 to V31: 16 bytes, little-endian.
	void vector(unsigned N, u8 *Out) const;
	void set_vector(unsigned N, const u8 *In);
	// The floating-point control and status registers.
	u64 fpcr() const;
	void set_fpcr(u64 Value);
	u64 fpsr() const;
	void set_fpsr(u64 Value);
	// From inside a code, block or exception callback, or between runs: the core goes on at Pc.
	// Never together with a stop in the same callback (a callback that throws does not get
	// here), nor from the system-register handler of an access the library carries out at EL1.
	void jump(u64 Pc);
	// The condition flags, in bits 31..28.
	u64 nzcv() const;
	void set_nzcv(u64 Value);
	// PSTATE as the library keeps it: NZCV, DAIF, the stack pointer selected (bit 0).
	u64 pstate() const;
	void set_pstate(u64 Value);
	// Bytes of guest memory that the core reaches directly (mapped with map_ram or map_data).
	bool read_memory(u64 Addr, void *Out, size_t Len) const;
	bool write_memory(u64 Addr, const void *In, size_t Len);

	// MRS, MSR and SYS: the handler runs for each; the instruction itself runs only when the
	// handler gives nothing back.
	void on_sysreg(SysHandler Handler);
	// Runs before the instruction at Pc (or every instruction of [First, Last]).
	Hook on_code(u64 First, u64 Last, CodeHandler Handler);
	void remove(Hook H);
	// The instructions executed: each block counted as the library starts it (its blocks end
	// at branches), and those the engine runs itself (add_instructions).
	u64 instructions() const;
	void add_instructions(u64 N);
	// The alarm runs as the core starts the first block at which instructions() has reached At
	// (once: set it again for the next time; 0 stands for the next block).
	void set_alarm(u64 At);
	void on_alarm(std::function<void()> Handler);
	// Runs at the start of every block of code the library translates, before its first
	// instruction: the place where a run can be stopped with nothing of the block done.
	// Addr is the block's first instruction (the library's PC may lag behind it there).
	Hook on_block(CodeHandler Handler);
	// Runs at the start of every block, as on_block's handlers do, while Flag is set: another
	// thread's way to have the run stopped on the run's own thread (a debugger's interrupt).
	// The flag is looked at with every block, at the cost of a load.
	void on_request(const std::atomic<bool> &Flag, CodeHandler Handler);
	void on_event(EventHandler Handler);
	// A load or store where nothing is mapped.
	void on_unmapped(UnmappedHandler Handler);
	// Tells Listener of every block from now on, from the block hook that counts instructions:
	// a call per block run, only when asked.
	void on_blocks(BlockListener &Listener);
	// A store into code (map_ram), before it is made; the library translates the code afresh.
	void on_code_write(CodeWriteHandler Handler);

	// Runs from Pc until a callback stops the core or an instruction cannot be fetched; an
	// exception a callback threw comes out here, after the library has returned.
	RunEnd run(u64 Pc);
	// From inside a block or code callback: ends run() before the instruction at hand.
	void stop();
	// Between runs: translates the code of [First, Last] afresh (dropping, among others, the
	// calls into hooks since removed that its translation carries, and taking in hooks added).
	void retranslate(u64 First, u64 Last);
	// Between runs: every translation afresh, so that hooks added or removed since take
	// effect everywhere.
	void retranslate_all();

	struct State; // the library's handle and the callbacks, for the trampolines

private:
	std::unique_ptr<State> s_;
};

} // namespace vb
