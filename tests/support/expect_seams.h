// A recording bus for driver and platform tests. It holds the expected accesses in order,
// each read with the value it returns, and fails the test at the first access that differs
// and for every expected access left over at the end. Polls and the counter wait step through
// their literal loops, so every single read is seen.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "seams.h"

namespace qt {

class ExpectSeams : public vb::Seams {
public:
	enum class Kind { BusRead, BusWrite, Counter, SysRead, SysWrite, Cache, Barrier };
	struct Access {
		Kind kind;
		u64 addr;     // bus address, or the SysReg / CacheOp / Barrier
		unsigned width;
		u64 value;    // value returned by a read, or expected of a write / operand
		std::string describe() const;
		bool operator==(const Access &) const = default;
	};
	// Why the firmware parked the core, when it did.
	struct Parked {
		std::string why;
		std::string file;
		s32 line;
	};

	ExpectSeams();
	~ExpectSeams() override;

	ExpectSeams &read(u64 Addr, u64 Value, unsigned Width = 4);
	ExpectSeams &write(u64 Addr, u64 Value, unsigned Width = 4);
	ExpectSeams &counter(u64 Value);
	ExpectSeams &sysread(SysReg Reg, u64 Value);
	ExpectSeams &syswrite(SysReg Reg, u64 Value);
	ExpectSeams &cache(CacheOp Op, u64 Operand = 0);
	ExpectSeams &fence(Barrier Kind);

	// Runs firmware code; returns false (after reporting) when it diverged from the
	// expectations or parked the core.
	bool run(const std::function<void()> &Code);
	const std::optional<Parked> &parked() const { return parked_; }
	// Fails the test for every expected access not yet seen.
	void verify();

	u64 bus_read(UINTPTR Addr, unsigned Width) override;
	void bus_write(UINTPTR Addr, unsigned Width, u64 Value) override;
	u64 counter_read() override;
	u64 sysreg_read(SysReg Reg) override;
	void sysreg_write(SysReg Reg, u64 Value) override;
	void cache_op(CacheOp Op, u64 Operand) override;
	void barrier(Barrier Kind) override;
	[[noreturn]] void loop_forever(const char8 *Why, const char8 *File, s32 Line) override;

private:
	u64 take(const Access &Seen, bool IsRead);

	vb::Timebase time_; // no window of a board reaches past this bus
	vb::SeamsScope scope_;
	std::deque<Access> expected_;
	size_t seen_ = 0;
	std::optional<Parked> parked_;
	bool verified_ = false;
};

} // namespace qt
