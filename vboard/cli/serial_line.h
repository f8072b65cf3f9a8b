// The line qmb512-report reads a live board's console from: a serial device (a USB serial
// adapter, a pty) set to the board's frame (8N1, raw, at the rate asked, with flow control
// only when asked), or a networked serial server's raw TCP port.
#pragma once

#include <optional>
#include <string>

namespace vb {

enum class Flow { None, RtsCts, XonXoff };

struct SerialLine {
	int fd = -1;      // non-blocking
	std::string name; // as given: the device, or "tcp:HOST:PORT"
	std::string what; // for messages: "/dev/ttyUSB0 at 115200 baud", "tcp:lab1:3001"
};

// The rates termios knows, 50 to 4000000 baud.
bool known_rate(unsigned Baud);

// Opens Device for reading, refusing it (std::runtime_error saying why) when it is no serial
// device, another program holds it (a lock on it, or the line kept for itself alone), or it
// does not take the rate.
SerialLine open_serial(const std::string &Device, unsigned Baud, Flow F);
// Connects to a networked serial server's raw TCP port ("tcp:HOST:PORT") within TimeoutMs.
SerialLine open_serial_server(const std::string &Name, int TimeoutMs);

} // namespace vb
