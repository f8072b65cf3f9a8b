#include "ps_uart.h"

#include "core/board.h"
#include "uart_frame.h"

namespace vb {

PsUart::PsUart(Board &Owner, const Place &At)
	: RegisterDevice(Owner, At,
			 {
				 {UARTDR, "UARTDR", 0, Access::RW, nullptr, &PsUart::wrote_data},
				 {UARTRSR, "UARTRSR", 0, Access::RW},
				 {UARTFR, "UARTFR", 0, Access::RO, &PsUart::read_flags},
				 {UARTIBRD, "UARTIBRD", 54, Access::RW},
				 {UARTFBRD, "UARTFBRD", 16, Access::RW},
				 {UARTLCR_H, "UARTLCR_H", 0x70, Access::RW}, // 8 data bits, FIFOs on
				 {UARTCR, "UARTCR", 0x301, Access::RW},      // enabled, transmit and receive
				 {UARTIFLS, "UARTIFLS", 0x12, Access::RW},
				 {UARTIMSC, "UARTIMSC", 0, Access::RW},
				 {UARTRIS, "UARTRIS", 0, Access::RO},
				 {UARTMIS, "UARTMIS", 0, Access::RO},
				 {UARTICR, "UARTICR", 0, Access::WO},
				 {UARTDMACR, "UARTDMACR", 0, Access::RW},
			 }),
	  signals_(Owner.signals()), tx_line_(signals_.add("ps_uart.tx", 1, 1)), ran_before_(Owner.events_ran_before()),
	  data_(&reg(UARTDR))
{
	configure();
}

void PsUart::configure()
{
	// Bit time = 16 x (IBRD + FBRD / 64) reference clocks; the reference runs at the tick rate.
	const u64 Div64 = reg(UARTIBRD) * 64 + (reg(UARTFBRD) & 0x3F);
	const u64 LineControl = reg(UARTLCR_H);
	const u64 Bits = 1 + (5 + ((LineControl >> 5) & 3)) + ((LineControl & 0x2) ? 1 : 0) + ((LineControl & 0x8) ? 2 : 1);
	// With the power-up values Div64 is 54 x 64 + 16 = 3472 and Bits is 1 + 8 + 0 + 1 = 10, so a
	// frame takes 10 x 16 x 3472 / 64 = 8680 ticks.
	frame_ticks_ = Bits * 16 * Div64 / 64;
	depth_ = (LineControl & 0x10) ? kFifoDepth : 1;
}

u64 PsUart::idle_time()
{
	catch_up();
	if (pending_ == 0) {
		return board_.now();
	}
	if (stalled_) {
		return kNever;
	}
	// The frame on the line ends at line_free_at_ and each one behind it adds a frame: with three
	// pending, two more.
	return line_free_at_ + (pending_ - 1) * frame_ticks_;
}

unsigned PsUart::pending()
{
	catch_up();
	return pending_;
}

u64 PsUart::read_flags(u64)
{
	u64 Flags = FR_RXFE;
	// full() catches up first, so pending_ is current for the tests below.
	if (full()) {
		Flags |= FR_TXFF;
	}
	if (pending_ == 0) {
		Flags |= FR_TXFE;
	} else {
		Flags |= FR_BUSY;
	}
	return Flags;
}

void PsUart::write(u64 Offset, unsigned Width, u64 Value)
{
	catch_up(); // the frames that left before the write did with the old settings
	RegisterDevice::write(Offset, Width, Value);
	// configure() reads the stored registers, so it follows the write. A frame already on the line
	// keeps its end time.
	if (Offset == UARTIBRD || Offset == UARTFBRD || Offset == UARTLCR_H) {
		configure();
	}
}

void PsUart::wrote_data(u64 Written) { accept(static_cast<u8>(Written), board_.now()); }

void PsUart::overrun()
{
	board_.stop(StopKind::Finding, "write to the PS UART data register while its transmit FIFO is full");
}

// Every bit lasts 16 x the divisor (IBRD + FBRD / 64) reference clocks, one tick each.
void PsUart::drive_frame(u64 At, u8 Byte)
{
	const u64 Div64 = reg(UARTIBRD) * 64 + (reg(UARTFBRD) & 0x3F);
	const u64 LineControl = reg(UARTLCR_H);
	const UartFormat Format{5 + static_cast<unsigned>((LineControl >> 5) & 3), (LineControl & 0x2) != 0,
				(LineControl & 0x4) != 0, (LineControl & 0x80) != 0};
	drive_uart_frame(board_.signals(), tx_line_, At, Byte, Format, 16 * Div64, 64);
}

void PsUart::set_stalled(bool Stalled)
{
	// Must precede the change of stalled_, because catch_up() does nothing while stalled.
	catch_up();
	const bool Was = stalled_;
	stalled_ = Stalled;
	if (Stalled) {
		board_.signals().drive(tx_line_, board_.now(), 1);
	} else if (Was && pending_ > 0) {
		start_frame(board_.now()); // the character cut off by the stall goes again
	}
}

} // namespace vb
