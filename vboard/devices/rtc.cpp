/*
 * Computes the clock from a base count and the time it was set, instead of counting seconds by
 * events. One scheduled event raises the seconds flag at the next second boundary. Setting the
 * time, writing the status or changing the fault goes through arm(), which replaces that event.
 */
#include "rtc.h"

#include "core/board.h"

namespace vb {

Rtc::Rtc(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {SET_TIME_WR, "SET_TIME_WR", 0, Access::WO, nullptr, &Rtc::wrote_set_time},
				 {SET_TIME_RD, "SET_TIME_RD", 0, Access::RO},
				 {CALIB_WR, "CALIB_WR", 0, Access::WO, nullptr, &Rtc::wrote_calibration},
				 {CALIB_RD, "CALIB_RD", 0, Access::RO},
				 {CUR_TIME, "CUR_TIME", 0, Access::RO, &Rtc::read_cur_time, nullptr, 4, true},
				 {CUR_TCK, "CUR_TCK", 0, Access::RO, &Rtc::read_cur_tck, nullptr, 4, true},
				 {ALRM, "ALRM", 0, Access::RW},
				 {INT_STS, "INT_STS", 0, Access::W1C, nullptr, &Rtc::wrote_status},
				 {INT_MSK, "INT_MSK", kEventBits, Access::RO},
				 {INT_EN, "INT_EN", 0, Access::WO, nullptr, &Rtc::wrote_int_enable},
				 {INT_DIS, "INT_DIS", 0, Access::WO, nullptr, &Rtc::wrote_int_disable},
				 {ADD_ERR, "ADD_ERR", 0, Access::W1C},
				 {ADD_ERR_INT_MSK, "ADD_ERR_INT_MSK", 1, Access::RO},
				 {ADD_ERR_INT_EN, "ADD_ERR_INT_EN", 0, Access::WO, nullptr, &Rtc::wrote_add_err_enable},
				 {ADD_ERR_INT_DIS, "ADD_ERR_INT_DIS", 0, Access::WO, nullptr, &Rtc::wrote_add_err_disable},
				 {CTL, "CTL", 0x01000000, Access::RW, nullptr, &Rtc::wrote_control},
				 {SFTY_CHK, "SFTY_CHK", 0, Access::RW, &Rtc::read_safety_check},
				 {ECO, "ECO", 0, Access::RW},
			 })
{
	arm();
}

u32 Rtc::current_time() const { return count_at(board_.now()); }

u32 Rtc::count_at(u64 Time) const { return base_ + static_cast<u32>((Time - since_) / kTicksPerSecond); }

// Cancelling first leaves at most one boundary event pending. The event does not repeat itself:
// once the flag is up, a status write that clears it has to arm the next one.
void Rtc::arm()
{
	board_.scheduler().cancel(boundary_);
	if (flag_dead_ || (reg(INT_STS) & kSecondsFlag) != 0) {
		return; // nothing would change: the flag cannot rise, or is up already
	}
	// Strictly after now: 2.5 s after since_ gives the boundary at 3 s, and exactly 3 s gives 4 s.
	const u64 Next = since_ + ((board_.now() - since_) / kTicksPerSecond + 1) * kTicksPerSecond;
	boundary_ = board_.scheduler().at(Next, [this](u64) {
		boundary_ = {};
		reg(INT_STS) |= kSecondsFlag;
	});
}

void Rtc::set_current_time(u32 Seconds)
{
	base_ = Seconds;
	since_ = board_.now();
	// Moving since_ shifts the second boundaries, so an event set for the old ones must go.
	arm();
}

void Rtc::set_seconds_flag_never_rises(bool On)
{
	flag_dead_ = On;
	arm();
}

u64 Rtc::read_cur_time(u64) { return count_at(board_.now()); }

u64 Rtc::read_cur_tck(u64)
{
	const u64 TicksPerSecond = (reg(CALIB_RD) & 0xFFFF) + 1;
	// Fraction of the current second, scaled: with 0x7FFF in the calibration's low 16 bits, half a
	// second reads 16384.
	return ((board_.now() - since_) % kTicksPerSecond) * TicksPerSecond / kTicksPerSecond;
}

u64 Rtc::read_safety_check(u64 Stored) { return Stored | sfty_stuck_; }

void Rtc::wrote_set_time(u64 Written)
{
	reg(SET_TIME_RD) = Written;
	// One less, so the written value appears a second later: 100 reads 99 at first, and 0 wraps to
	// 0xFFFFFFFF before reaching 0.
	set_current_time(static_cast<u32>(Written) - 1U);
}

void Rtc::wrote_calibration(u64 Written) { reg(CALIB_RD) = Written & kCalibFields; }

void Rtc::wrote_status(u64) { arm(); }

// A set mask bit means disabled, so enabling clears bits and disabling sets them.
void Rtc::wrote_int_enable(u64 Written) { reg(INT_MSK) &= ~(Written & kEventBits); }

void Rtc::wrote_int_disable(u64 Written) { reg(INT_MSK) |= Written & kEventBits; }

void Rtc::wrote_add_err_enable(u64 Written) { reg(ADD_ERR_INT_MSK) &= ~(Written & 1); }

void Rtc::wrote_add_err_disable(u64 Written) { reg(ADD_ERR_INT_MSK) |= Written & 1; }

void Rtc::wrote_control(u64 Written) { reg(CTL) = Written & kCtlFields; }

} // namespace vb
