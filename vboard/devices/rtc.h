// The processing system's real-time clock: a 32-bit count of whole seconds of virtual time.
//
// Registers:
// - SET_TIME_WR loads a count; SET_TIME_RD reads back the last value loaded (0 at power-up:
//   a clock never set). A load restarts the second: the clock shows the loaded value from
//   one second after the write on, and the value less one until then.
// - CUR_TIME is the current count (wrapping at 2^32); CUR_TCK the oscillator ticks within the
//   current second at the calibrated rate. Both change with time alone, so a poll of them is
//   stepped through, never jumped.
// - INT_STS: the seconds flag (bit 0) rises at each second boundary, as a scheduled event,
//   and is cleared by writing 1. The alarm is not modelled: ALRM holds what is written and
//   the alarm flag never rises.
// - CALIB_WR / CALIB_RD, CTL, INT_MSK (through INT_EN / INT_DIS), the address-error
//   registers, SFTY_CHK and ECO hold what is written to their defined fields.
//
// The clock keeps counting for the life of the board, across runs of the firmware.
#pragma once

#include "core/device.h"
#include "core/scheduler.h"

namespace vb {

class Rtc : public RegisterDevice<Rtc> {
public:
	static constexpr u32 SET_TIME_WR = 0x00;
	static constexpr u32 SET_TIME_RD = 0x04;
	static constexpr u32 CALIB_WR = 0x08;
	static constexpr u32 CALIB_RD = 0x0C;
	static constexpr u32 CUR_TIME = 0x10;
	static constexpr u32 CUR_TCK = 0x14;
	static constexpr u32 ALRM = 0x18;
	static constexpr u32 INT_STS = 0x20;
	static constexpr u32 INT_MSK = 0x24;
	static constexpr u32 INT_EN = 0x28;
	static constexpr u32 INT_DIS = 0x2C;
	static constexpr u32 ADD_ERR = 0x30;
	static constexpr u32 ADD_ERR_INT_MSK = 0x34;
	static constexpr u32 ADD_ERR_INT_EN = 0x38;
	static constexpr u32 ADD_ERR_INT_DIS = 0x3C;
	static constexpr u32 CTL = 0x40;
	static constexpr u32 SFTY_CHK = 0x50;
	static constexpr u32 ECO = 0x60;

	static constexpr u32 kSecondsFlag = 0x1;
	static constexpr u32 kEventBits = 0x3;         // seconds and alarm
	static constexpr u32 kCalibFields = 0x1FFFFF;  // MAX_TCK, FRACTN_DATA, FRACTN_EN
	static constexpr u32 kCtlFields = 0x8F000001;  // BATTERY_EN, OSC, SLVERR_EN

	Rtc(Board &Owner, const Place &At);

	// Back door.
	// The clock as found: it shows Seconds now and counts on from it.
	void set_current_time(u32 Seconds);
	// What SET_TIME_RD reads until the next load.
	void set_last_set_time(u32 Seconds) { reg(SET_TIME_RD) = Seconds; }
	// Fault: the seconds flag never rises (the count still advances).
	void set_seconds_flag_never_rises(bool On);
	// Fault: these SFTY_CHK bits read as 1 whatever is written (0: a healthy register).
	void set_safety_check_stuck_bits(u32 Bits) { sfty_stuck_ = Bits; }

	u32 current_time() const;
	u32 last_set_time() const { return static_cast<u32>(reg(SET_TIME_RD)); }
	u32 calibration() const { return static_cast<u32>(reg(CALIB_RD)); }
	u32 control() const { return static_cast<u32>(reg(CTL)); }
	u32 interrupt_mask() const { return static_cast<u32>(reg(INT_MSK)); }
	u32 interrupt_status() const { return static_cast<u32>(reg(INT_STS)); }

private:
	u32 count_at(u64 Time) const;
	// Schedules the next second boundary while the seconds flag can still rise.
	void arm();

	u64 read_cur_time(u64 Stored);
	u64 read_cur_tck(u64 Stored);
	u64 read_safety_check(u64 Stored);
	void wrote_set_time(u64 Written);
	void wrote_calibration(u64 Written);
	void wrote_status(u64 Written);
	void wrote_int_enable(u64 Written);
	void wrote_int_disable(u64 Written);
	void wrote_add_err_enable(u64 Written);
	void wrote_add_err_disable(u64 Written);
	void wrote_control(u64 Written);

	u32 base_ = 0;   // the count shown at since_
	u64 since_ = 0;  // virtual time at which the current second count began
	bool flag_dead_ = false;
	u32 sfty_stuck_ = 0;
	Scheduler::Id boundary_;
};

} // namespace vb
