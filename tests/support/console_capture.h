// What a board's console takes from the moment of the capture on: the characters written to
// the PS UART's data register and those the debug channel took. The board's listeners share
// the texts, so a capture may end before its board does.
#pragma once

#include <memory>
#include <string>

#include "core/board.h"
#include "devices/ps_uart.h"

namespace qt {

class ConsoleCapture {
public:
	explicit ConsoleCapture(vb::Board &B)
	{
		B.model<vb::PsUart>().listen([Text = uart_](u8 Byte, u64) { Text->push_back(static_cast<char>(Byte)); });
		B.core().listen_dcc([Text = dcc_](u8 Byte) { Text->push_back(static_cast<char>(Byte)); });
	}

	const std::string &uart() const { return *uart_; }
	const std::string &dcc() const { return *dcc_; }

private:
	std::shared_ptr<std::string> uart_ = std::make_shared<std::string>();
	std::shared_ptr<std::string> dcc_ = std::make_shared<std::string>();
};

} // namespace qt
