// The processing-system UART (PL011 register layout). Its baud rate and frame format are set
// before the firmware starts (115200 8N1 from a 99999908 Hz reference); each character written
// to the data register is captured and then leaves the transmit FIFO one frame time later.
//
// The frames leave at times known in advance, so the model schedules no event for them: it
// catches up with the frames that have left (those that ended before every event the board
// has run, as events of theirs would have) whenever its state is looked at, and tells polls
// when it changes next.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/device.h"
#include "core/signals.h"

namespace vb {

class PsUart final : public RegisterDevice<PsUart> {
public:
	static constexpr u32 UARTDR = 0x00;
	static constexpr u32 UARTRSR = 0x04;
	static constexpr u32 UARTFR = 0x18;
	static constexpr u32 UARTIBRD = 0x24;
	static constexpr u32 UARTFBRD = 0x28;
	static constexpr u32 UARTLCR_H = 0x2C;
	static constexpr u32 UARTCR = 0x30;
	static constexpr u32 UARTIFLS = 0x34;
	static constexpr u32 UARTIMSC = 0x38;
	static constexpr u32 UARTRIS = 0x3C;
	static constexpr u32 UARTMIS = 0x40;
	static constexpr u32 UARTICR = 0x44;
	static constexpr u32 UARTDMACR = 0x48;

	static constexpr u64 FR_BUSY = 1U << 3;
	static constexpr u64 FR_RXFE = 1U << 4;
	static constexpr u64 FR_TXFF = 1U << 5;
	static constexpr u64 FR_TXFE = 1U << 7;
	static constexpr unsigned kFifoDepth = 32;

	PsUart(Board &Owner, const Place &At);

	void write(u64 Offset, unsigned Width, u64 Value) override;
	u64 next_change(u64) override
	{
		catch_up();
		return changes_at();
	}
	// next_change right after full(), which has caught up.
	u64 changes_at() const { return pending_ > 0 && !stalled_ ? line_free_at_ : kNever; }
	// What a read of UARTFR says of the transmit FIFO, and a write of UARTDR: the same steps
	// as read and write take for these registers, for the console's path through the board.
	bool full()
	{
		catch_up();
		return pending_ >= depth_;
	}
	void write_data(u64 Value, u64 Now)
	{
		catch_up();
		*data_ = Value;
		accept(static_cast<u8>(Value), Now);
	}

	// Ticks one frame takes at the configured rate and format.
	u64 frame_ticks() const { return frame_ticks_; }
	// Virtual time at which everything written so far has left the line.
	u64 idle_time();
	// Characters the data register has taken so far (listeners see each of them).
	u64 written() const { return written_; }
	// Back door: a stalled transmitter never drains its FIFO.
	void set_stalled(bool Stalled);
	bool stalled() const { return stalled_; }
	unsigned pending();

	// Listener (callable as Listener(u8 Byte, u64 At)) is called with each byte as the core
	// writes it to the data register; listeners run in the order they were added.
	template <class F> void listen(F Listener)
	{
		auto Held = std::make_shared<F>(std::move(Listener));
		listeners_.push_back({[](void *L, u8 Byte, u64 At) { (*static_cast<F *>(L))(Byte, At); }, Held.get()});
		held_.push_back(std::move(Held));
	}
	// The transmit line (1 idle), driven bit by bit as each frame leaves.
	Signals::Id tx_line() const { return tx_line_; }

private:
	u64 read_flags(u64 Stored);
	void wrote_data(u64 Written);
	// The character written at Now goes into the FIFO, and to the listeners.
	void accept(u8 Byte, u64 Now)
	{
		if (pending_ >= depth_) [[unlikely]] {
			overrun();
		}
		fifo_[written_++ % kFifoDepth] = Byte;
		for (const Listener &L : listeners_) {
			L.call(L.self, Byte, Now);
		}
		if (++pending_ == 1) {
			start_frame(Now);
		}
	}
	[[noreturn, gnu::cold]] void overrun();
	// Lets the frames go that ended before the board's events.
	void catch_up()
	{
		if (pending_ != 0 && line_free_at_ < ran_before_ && !stalled_) {
			let_frames_go();
		}
	}
	void let_frames_go()
	{
		do {
			if (--pending_ > 0) {
				start_frame(line_free_at_);
			}
		} while (pending_ > 0 && line_free_at_ < ran_before_);
	}
	// Takes the frame time and the FIFO depth from the registers.
	void configure();
	void start_frame(u64 At)
	{
		if (stalled_) {
			return;
		}
		line_free_at_ = At + frame_ticks_;
		if (signals_.recording(tx_line_)) [[unlikely]] {
			drive_frame(At, fifo_[(written_ - pending_) % kFifoDepth]);
		}
	}
	void drive_frame(u64 At, u8 Byte);

	// Called through a plain function pointer: once per listener and console byte.
	struct Listener {
		void (*call)(void *Self, u8 Byte, u64 At);
		void *self;
	};
	std::vector<Listener> listeners_;
	std::vector<std::shared_ptr<void>> held_; // what the listeners' self pointers point to
	// The last characters written, by count modulo the FIFO's depth: those in the FIFO.
	std::array<u8, kFifoDepth> fifo_{};
	u64 written_ = 0;
	Signals &signals_;
	Signals::Id tx_line_;
	unsigned pending_ = 0; // characters in the FIFO, including the one on the line
	bool stalled_ = false;
	u64 line_free_at_ = 0; // the frame on the line ends then
	const u64 &ran_before_; // the board's events_ran_before()
	u64 *data_;             // UARTDR's stored value
	u64 frame_ticks_ = 0;
	unsigned depth_ = 1;   // characters the transmit FIFO holds
};

} // namespace vb
