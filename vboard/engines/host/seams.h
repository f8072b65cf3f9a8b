// What stands behind the three seams on the host: a board (whose calls of the same names the
// seams make directly), or a Seams, a driver test's recording bus. The polls and the counter
// wait have reference implementations here that step through the literal loop one access at
// a time, so a recording bus sees exactly the accesses the board would; the board answers
// them with exact jumps of virtual time. (The reference loops are kept out of line, so that the
// calls into the board do not carry them.)
#pragma once

#include "hal_cpu.h"
#include "hal_io.h"

namespace vb {

class Seams {
public:
	virtual ~Seams() = default;

	virtual u64 bus_read(UINTPTR Addr, unsigned Width) = 0;
	virtual void bus_write(UINTPTR Addr, unsigned Width, u64 Value) = 0;
	[[gnu::noinline]] virtual s32 bus_poll32(UINTPTR Addr, u32 Mask, u32 Value, HalPollMatch Match, u64 Deadline,
						 u32 *Last);

	virtual u64 counter_read() = 0;
	[[gnu::noinline]] virtual u64 counter_wait_until(u64 End);

	virtual u64 sysreg_read(SysReg Reg) = 0;
	virtual void sysreg_write(SysReg Reg, u64 Value) = 0;
	[[gnu::noinline]] virtual bool sysreg_poll_clear(SysReg Reg, u64 Mask, u32 MaxReads);
	virtual void cache_op(CacheOp Op, u64 Operand) = 0;
	virtual void barrier(Barrier Kind) = 0;

	// Must not return: throw to end the run of the firmware.
	[[noreturn]] virtual void loop_forever(const char8 *Why, const char8 *File, s32 Line) = 0;
};

class Board;

// Makes a board or a Seams the target of every seam call for the scope's life; the previous
// target comes back afterwards. (A Seams without a board holds a Timebase of its own, so that
// no window of another board reaches past it.)
class SeamsScope {
public:
	explicit SeamsScope(Board &Target);
	explicit SeamsScope(Seams &Target);
	~SeamsScope();
	SeamsScope(const SeamsScope &) = delete;
	SeamsScope &operator=(const SeamsScope &) = delete;

private:
	Board *previous_board_;
	Seams *previous_;
};

// The installed target; aborts with a message when there is none.
Seams &seams();

} // namespace vb
