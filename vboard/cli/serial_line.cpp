#include "cli/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/sockets.h"

namespace vb {

namespace {

struct Rate {
	unsigned baud;
	speed_t code;
};

constexpr Rate kRates[] = {
	{50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
	{200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
	{2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
	{57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
	{576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
	{2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> rate_code(unsigned Baud)
{
	for (const Rate &R : kRates) {
		if (R.baud == Baud) {
			return R.code;
		}
	}
	return std::nullopt;
}

} // namespace

bool known_rate(unsigned Baud) { return rate_code(Baud).has_value(); }

SerialLine open_serial(const std::string &Device, unsigned Baud, Flow F)
{
	SerialLine L{-1, Device, Device + " at " + std::to_string(Baud) + " baud"};
	const auto Refuse = [&](const std::string &Why) {
		if (L.fd >= 0) {
			::close(L.fd);
		}
		throw std::runtime_error("cannot read " + Device + ": " + Why);
	};
	// Without waiting for the modem's carrier, which a board's console line never raises.
	L.fd = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (L.fd < 0) {
		Refuse(errno == EBUSY ? "another program holds the line for itself alone" : std::strerror(errno));
	}
	termios Mode{};
	if (::isatty(L.fd) != 1 || ::tcgetattr(L.fd, &Mode) != 0) {
		Refuse("not a serial device (a saved capture is read as qmb512-report FILE)");
	}
	// Terminal programs and serial libraries lock the device they use.
	if (::flock(L.fd, LOCK_EX | LOCK_NB) != 0) {
		Refuse(errno == EWOULDBLOCK ? "another program has it open and locked (a terminal program?)" : std::strerror(errno));
	}
	::cfmakeraw(&Mode);
	Mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
	Mode.c_cflag |= CS8 | CLOCAL | CREAD | (F == Flow::RtsCts ? CRTSCTS : 0);
	Mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
	Mode.c_iflag |= F == Flow::XonXoff ? IXON | IXOFF : 0;
	Mode.c_cc[VMIN] = 0;
	Mode.c_cc[VTIME] = 0;
	const speed_t Code = *rate_code(Baud);
	termios Set{};
	if (::cfsetispeed(&Mode, Code) != 0 || ::cfsetospeed(&Mode, Code) != 0 || ::tcsetattr(L.fd, TCSANOW, &Mode) != 0 ||
	    ::tcgetattr(L.fd, &Set) != 0) {
		Refuse(std::strerror(errno));
	}
	if (::cfgetispeed(&Set) != Code) {
		Refuse("the device does not take " + std::to_string(Baud) + " baud");
	}
	return L;
}

SerialLine open_serial_server(const std::string &Name, int TimeoutMs)
{
	const std::optional<SocketName> Socket = socket_name(Name, true);
	return SerialLine{connect_socket(*Socket, TimeoutMs), Name, Name};
}

} // namespace vb
