// A console that always has room: captures what outbyte sends to the debug channel and to
// the PS UART, and refuses every other access.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "seams.h"

namespace qt {

class ConsoleSeams : public vb::Seams {
public:
	std::string uart;
	std::string dcc;

	ConsoleSeams() : scope_(*this) {}

	u64 bus_read(UINTPTR Addr, unsigned) override
	{
		EXPECT_EQ(Addr, 0xFF000018U) << "only the UART flag register may be read";
		return 0;
	}
	void bus_write(UINTPTR Addr, unsigned Width, u64 Value) override
	{
		EXPECT_EQ(Addr, 0xFF000000U);
		EXPECT_EQ(Width, 4U);
		uart.push_back(static_cast<char>(Value));
	}
	u64 counter_read() override { return 0; }
	u64 sysreg_read(SysReg Reg) override
	{
		EXPECT_EQ(Reg, SysReg::MDCCSR_EL0);
		return 0;
	}
	void sysreg_write(SysReg Reg, u64 Value) override
	{
		EXPECT_EQ(Reg, SysReg::DBGDTRTX_EL0);
		EXPECT_LE(Value, 0xFFU) << "a character goes to the channel zero-extended";
		dcc.push_back(static_cast<char>(Value));
	}
	void cache_op(CacheOp, u64) override { ADD_FAILURE() << "no maintenance expected"; }
	void barrier(Barrier) override { ADD_FAILURE() << "no barrier expected"; }
	[[noreturn]] void loop_forever(const char8 *, const char8 *, s32) override { throw std::runtime_error("parked"); }

private:
	vb::Timebase time_; // no window of a board reaches past this bus
	vb::SeamsScope scope_;
};

} // namespace qt
