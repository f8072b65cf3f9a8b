// The programmable logic's 16550-compatible UART at 0xA4000000, its registers 32-bit words
// from +0x1000. Modelled: the divisor latch behind DLAB, line control, FIFO control, line
// status and the transmitter: a holding register (a 16-byte FIFO with FIFOs on) feeding a
// shift register that sends one frame at the programmed rate of the 99999908 Hz input clock.
// Nothing is received and no interrupt is raised. Every byte the core hands to the
// transmitter is captured with its virtual time; the transmit line is the signal pl_uart.tx.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/scheduler.h"
#include "core/signals.h"

namespace vb {

class PlUart16550 : public RegisterDevice<PlUart16550> {
public:
	static constexpr u64 kInputClockHz = 99'999'908;
	static constexpr u32 RBR_THR = 0x1000; // DLL while DLAB is set
	static constexpr u32 IER = 0x1004;     // DLM while DLAB is set
	static constexpr u32 IIR_FCR = 0x1008;
	static constexpr u32 LCR = 0x100C;
	static constexpr u32 MCR = 0x1010;
	static constexpr u32 LSR = 0x1014;
	static constexpr u32 MSR = 0x1018;
	static constexpr u32 SCR = 0x101C;

	static constexpr u32 LCR_DLAB = 0x80;
	static constexpr u32 FCR_FIFO_ENABLE = 0x01;
	static constexpr u32 FCR_TX_RESET = 0x04;
	static constexpr u32 LSR_THRE = 0x20; // holding register (FIFO) empty
	static constexpr u32 LSR_TEMT = 0x40; // holding register (FIFO) and shift register empty
	static constexpr unsigned kFifoDepth = 16;

	PlUart16550(Board &Owner, const Place &At);

	// Back door.
	u32 divisor() const { return dll_ | (dlm_ << 8); }
	bool fifos_on() const { return (fcr_ & FCR_FIFO_ENABLE) != 0; }
	// Ticks one frame takes at the programmed divisor and line format; kNever with divisor 0
	// (the transmitter then does not run).
	u64 frame_ticks() const;
	// Virtual time at which everything handed over so far has left the line (kNever if it never will).
	u64 idle_time() const;
	// Bytes in the holding register or FIFO, and whether one is on the line.
	unsigned waiting() const { return waiting_; }
	// The capture: every byte written to the transmit holding register, with its time.
	const std::string &output() const { return output_; }
	const std::vector<u64> &written_at() const { return written_at_; }
	// A stalled transmitter sends nothing until it is released.
	void set_stalled(bool Stalled);
	// Called with each byte as the core hands it to the transmitter.
	void listen(std::function<void(u8 Byte, u64 At)> Listener) { listeners_.push_back(std::move(Listener)); }
	// The transmit line (1 idle), driven bit by bit as each frame leaves.
	Signals::Id tx_line() const { return tx_line_; }

private:
	bool dlab() const { return (reg(LCR) & LCR_DLAB) != 0; }
	unsigned depth() const { return fifos_on() ? kFifoDepth : 1; }
	u64 read_rbr(u64 Stored);
	void wrote_thr(u64 Written);
	u64 read_ier(u64 Stored);
	void wrote_ier(u64 Written);
	u64 read_iir(u64 Stored);
	void wrote_fcr(u64 Written);
	u64 read_lsr(u64 Stored);
	// Starts the next frame when the line is free and a byte waits.
	void kick(u64 At);
	void start_frame(u64 At);
	void drive_frame(u64 At, u8 Byte);

	u32 dll_ = 0;
	u32 dlm_ = 0;
	u32 ier_ = 0;
	u32 fcr_ = 0;
	unsigned waiting_ = 0; // bytes in the holding register or FIFO
	size_t next_ = 0;      // the byte of output_ that the shift register takes next
	bool sending_ = false; // a frame on the line
	bool stalled_ = false;
	u64 frame_end_ = 0;
	Scheduler::Id frame_done_;
	std::string output_;
	std::vector<u64> written_at_;
	std::vector<std::function<void(u8, u64)>> listeners_;
	Signals::Id tx_line_;
};

} // namespace vb
