#include "pl_uart16550.h"

#include "core/board.h"
#include "uart_frame.h"

namespace vb {

PlUart16550::PlUart16550(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {RBR_THR, "RBR/THR", 0, Access::RW, &PlUart16550::read_rbr, &PlUart16550::wrote_thr},
				 {IER, "IER", 0, Access::RW, &PlUart16550::read_ier, &PlUart16550::wrote_ier},
				 {IIR_FCR, "IIR/FCR", 0, Access::RW, &PlUart16550::read_iir, &PlUart16550::wrote_fcr},
				 {LCR, "LCR", 0, Access::RW},
				 {MCR, "MCR", 0, Access::RW},
				 {LSR, "LSR", 0, Access::RO, &PlUart16550::read_lsr},
				 {MSR, "MSR", 0, Access::RO},
				 {SCR, "SCR", 0, Access::RW},
			 }),
	  tx_line_(Owner.signals().add("pl_uart.tx", 1, 1))
{
}

u64 PlUart16550::frame_ticks() const
{
	if (divisor() == 0) {
		return kNever;
	}
	// Start bit, 5 to 8 data bits, parity, and 1, 1.5 (5 data bits) or 2 stop bits, counted in
	// half bits; a bit lasts 16 input clocks times the divisor.
	const u64 Line = reg(LCR);
	const u64 Data = 5 + (Line & 0x3);
	const u64 Parity = (Line & 0x08) ? 1 : 0;
	const u64 StopHalves = (Line & 0x04) ? (Data == 5 ? 3 : 4) : 2;
	const u64 HalfBits = 2 * (1 + Data + Parity) + StopHalves;
	return HalfBits * 8 * divisor() * kTicksPerSecond / kInputClockHz;
}

u64 PlUart16550::idle_time() const
{
	if (!sending_ && waiting_ == 0) {
		return board_.now();
	}
	if (!sending_ || stalled_) {
		return kNever;
	}
	return frame_end_ + waiting_ * frame_ticks();
}

u64 PlUart16550::read_rbr(u64) { return dlab() ? dll_ : 0; }

void PlUart16550::wrote_thr(u64 Written)
{
	const u64 Now = board_.now();
	if (dlab()) {
		dll_ = static_cast<u32>(Written & 0xFF);
		kick(Now);
		return;
	}
	if (waiting_ >= depth()) {
		board_.stop(StopKind::Finding, "write to the PL UART's transmit holding register while it is full");
	}
	const u8 Byte = static_cast<u8>(Written);
	output_.push_back(static_cast<char>(Byte));
	written_at_.push_back(Now);
	for (const auto &Listener : listeners_) {
		Listener(Byte, Now);
	}
	++waiting_;
	kick(Now);
}

u64 PlUart16550::read_ier(u64) { return dlab() ? dlm_ : ier_; }

void PlUart16550::wrote_ier(u64 Written)
{
	if (dlab()) {
		dlm_ = static_cast<u32>(Written & 0xFF);
		kick(board_.now());
	} else {
		ier_ = static_cast<u32>(Written & 0x0F);
	}
}

// No interrupt is ever pending; bits 7 and 6 show the FIFOs on.
u64 PlUart16550::read_iir(u64) { return fifos_on() ? 0xC1 : 0x01; }

void PlUart16550::wrote_fcr(u64 Written)
{
	const bool WasOn = fifos_on();
	fcr_ = static_cast<u32>(Written & 0xC1); // the reset bits clear themselves
	// A transmit FIFO reset, or switching the FIFOs on or off, drops what waits; a frame on
	// the line goes on.
	if ((Written & FCR_TX_RESET) != 0 || fifos_on() != WasOn) {
		next_ += waiting_;
		waiting_ = 0;
	}
}

u64 PlUart16550::read_lsr(u64)
{
	u64 Status = 0;
	if (waiting_ == 0) {
		Status |= LSR_THRE;
		if (!sending_) {
			Status |= LSR_TEMT;
		}
	}
	return Status;
}

void PlUart16550::kick(u64 At)
{
	if (!sending_ && waiting_ > 0 && !stalled_ && divisor() != 0) {
		start_frame(At);
	}
}

void PlUart16550::start_frame(u64 At)
{
	// The holding register hands its byte to the shift register at once.
	--waiting_;
	sending_ = true;
	frame_end_ = At + frame_ticks();
	const u8 Byte = static_cast<u8>(output_[next_++]);
	if (board_.signals().recording(tx_line_)) {
		drive_frame(At, Byte);
	}
	frame_done_ = board_.scheduler().at(frame_end_, [this](u64 Done) {
		frame_done_ = {};
		sending_ = false;
		kick(Done);
	});
}

// Every bit lasts 16 input clocks times the divisor.
void PlUart16550::drive_frame(u64 At, u8 Byte)
{
	const u64 Line = reg(LCR);
	const UartFormat Format{5 + static_cast<unsigned>(Line & 0x3), (Line & 0x08) != 0, (Line & 0x10) != 0,
				(Line & 0x20) != 0};
	drive_uart_frame(board_.signals(), tx_line_, At, Byte, Format, 16 * divisor() * kTicksPerSecond, kInputClockHz);
}

void PlUart16550::set_stalled(bool Stalled)
{
	stalled_ = Stalled;
	if (Stalled && sending_) {
		// The frame on the line starts again once the transmitter is released.
		board_.scheduler().cancel(frame_done_);
		sending_ = false;
		++waiting_;
		--next_;
		board_.signals().drive(tx_line_, board_.now(), 1);
	}
	if (!Stalled) {
		kick(board_.now());
	}
}

} // namespace vb
