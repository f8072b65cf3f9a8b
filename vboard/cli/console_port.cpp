#include "cli/console_port.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "cli/interruptions.h"

namespace vb {

namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a run waits for a client that takes nothing.
constexpr Clock::duration kDrainPatience = std::chrono::seconds(5);
// How long the kernel may take to hand bytes written to a pty's master on to the other side.
constexpr Clock::duration kHandedOn = std::chrono::milliseconds(50);
// A pty's client that holds the other side for itself alone (TIOCEXCL) leaves no way to see
// what it has not read: it is given this long after the last write, many times what a client
// that reads as the bytes come needs.
constexpr Clock::duration kUnseenDrain = std::chrono::milliseconds(500);

constexpr char kRefusal[] = "qmb512-vboard: this console has a client already\r\n";

int open_pty(std::string &Path)
{
	const int Fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
	char Name[128];
	termios Mode{};
	if (Fd < 0 || ::grantpt(Fd) != 0 || ::unlockpt(Fd) != 0 || ::ptsname_r(Fd, Name, sizeof Name) != 0 ||
	    ::tcgetattr(Fd, &Mode) != 0) {
		const std::runtime_error E(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
		if (Fd >= 0) {
			::close(Fd);
		}
		throw E;
	}
	// Raw, so that the console's bytes reach the client as they are (no line editing, no echo
	// that would come back as keys, no flow control by its bytes); set through the master, it
	// holds for every client that opens the other side. The rate is the board's console's.
	::cfmakeraw(&Mode);
	::cfsetspeed(&Mode, B115200);
	static_cast<void>(::tcsetattr(Fd, TCSANOW, &Mode));
	// The master shows a hang-up while nobody has the other side open, but only once it has
	// been opened and closed: do that now, so that a client's coming can be seen.
	const int Other = ::open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (Other >= 0) {
		::close(Other);
	}
	Path = Name;
	return Fd;
}

} // namespace

std::optional<PortName> port_name(const std::string &Text)
{
	if (Text == "pty") {
		return PortName{true, {}};
	}
	if (auto Socket = socket_name(Text)) {
		return PortName{false, *Socket};
	}
	return std::nullopt;
}

ConsolePort::ConsolePort(const PortName &Name) : pty_(Name.pty), tcp_(!Name.pty && !Name.socket.unix_path)
{
	if (pty_) {
		fd_ = open_pty(address_);
	} else {
		listening_ = std::make_unique<ListeningSocket>(Name.socket);
		address_ = listening_->address();
	}
}

ConsolePort::~ConsolePort()
{
	if (fd_ >= 0) {
		::close(fd_);
	}
}

bool ConsolePort::connected()
{
	if (!pty_) {
		return fd_ >= 0;
	}
	// The master hangs up while nobody has the other side open.
	pollfd P{fd_, POLLIN, 0};
	const bool Open = ::poll(&P, 1, 0) >= 0 && (P.revents & POLLHUP) == 0;
	if (!Open && had_client_) {
		lost_client();
	}
	had_client_ = had_client_ || Open;
	return Open;
}

void ConsolePort::lost_client()
{
	out_.clear();
	if (pty_) {
		// What the client left unread must not reach the next one.
		static_cast<void>(::tcflush(fd_, TCOFLUSH));
		had_client_ = false;
	} else if (fd_ >= 0) {
		::close(fd_);
		fd_ = -1;
	}
}

bool ConsolePort::write_some()
{
	if (out_.empty()) {
		return false;
	}
	const ssize_t N = pty_ ? ::write(fd_, out_.data(), out_.size()) : ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
	if (N > 0) {
		out_.erase(0, static_cast<size_t>(N));
		last_write_ = Clock::now();
		return true;
	}
	if (N < 0 && errno != EAGAIN && errno != EINTR) {
		lost_client();
	}
	return false;
}

void ConsolePort::push(bool Wait)
{
	if (out_.empty()) {
		return;
	}
	if (!connected()) {
		out_.clear();
		return;
	}
	write_some();
	while (Wait && !out_.empty() && connected()) {
		if (Interruptions::caught() != 0) {
			out_.clear(); // the run ends: its closing line must not wait for this client
			return;
		}
		pollfd P{fd_, POLLOUT, 0};
		static_cast<void>(::poll(&P, 1, 100));
		write_some();
	}
}

size_t ConsolePort::watch(pollfd *Fds)
{
	size_t N = 0;
	if (listening_) {
		Fds[N++] = pollfd{listening_->fd(), POLLIN, 0};
	}
	if (pty_ ? connected() : fd_ >= 0) {
		Fds[N++] = pollfd{fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
	}
	return N;
}

bool ConsolePort::polled_for_client() { return pty_ && !connected(); }

void ConsolePort::ready(const pollfd *Fds, size_t Count, std::string &Keys)
{
	// The client first: one that has just left makes room for one that has just come.
	for (size_t i = 0; i < Count; ++i) {
		const pollfd &P = Fds[i];
		if (P.fd != fd_ || (listening_ && P.fd == listening_->fd())) {
			continue;
		}
		if ((P.revents & POLLIN) != 0) {
			char Buf[256];
			const ssize_t N = ::read(fd_, Buf, sizeof Buf);
			if (N > 0) {
				Keys.append(Buf, static_cast<size_t>(N));
			} else if (N == 0 || (errno != EAGAIN && errno != EINTR)) {
				lost_client();
				continue;
			}
		} else if ((P.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
			lost_client();
			continue;
		}
		if ((P.revents & POLLOUT) != 0) {
			write_some();
		}
	}
	if (!listening_ || Count == 0 || (Fds[0].revents & POLLIN) == 0) {
		return;
	}
	for (int Client; (Client = listening_->accept_client()) >= 0;) {
		if (fd_ < 0) {
			fd_ = Client;
			continue;
		}
		static_cast<void>(::send(Client, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT));
		::close(Client);
	}
}

int ConsolePort::unread() const
{
	// A moment's open of the other side: a client holding it for itself alone leaves no way
	// to look.
	const int Peek = ::open(address_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	int Waiting = -1;
	if (Peek >= 0) {
		if (::ioctl(Peek, FIONREAD, &Waiting) != 0) {
			Waiting = -1;
		}
		::close(Peek);
	}
	return Waiting;
}

void ConsolePort::drain_pty()
{
	// The master's close throws away what the other side has not read: wait until the
	// client has read it all or goes. Bytes written reach the other side's count a moment
	// later (the kernel hands them on in the background), so a count of 0 is believed only
	// once that moment has passed.
	int Left = -1;
	for (auto Progress = Clock::now(); connected() && Clock::now() - Progress < kDrainPatience && Interruptions::caught() == 0;) {
		const int Waiting = unread();
		const Clock::duration Quiet = Clock::now() - last_write_;
		if ((Waiting == 0 && Quiet >= kHandedOn) || (Waiting < 0 && Quiet >= kUnseenDrain)) {
			return;
		}
		if (Waiting > 0 && (Left < 0 || Waiting < Left)) {
			Left = Waiting;
			Progress = Clock::now();
		}
		const Clock::duration Look = std::chrono::milliseconds(kLookMs);
		std::this_thread::sleep_for(Waiting < 0 ? std::min(Look, kUnseenDrain - Quiet) : Look);
	}
}

void ConsolePort::drain_socket()
{
	// A close with the client's bytes unread would reset the connection, and a TCP client
	// could lose what is still on its way: shut the sending side, wait until the client's
	// side has acknowledged every byte, and read away what it sent meanwhile.
	static_cast<void>(::shutdown(fd_, SHUT_WR));
	char Buf[256];
	for (const auto Start = Clock::now(); tcp_ && Clock::now() - Start < kDrainPatience && Interruptions::caught() == 0;) {
		int Unacknowledged = 0;
		if (::ioctl(fd_, SIOCOUTQ, &Unacknowledged) != 0 || Unacknowledged == 0) {
			break;
		}
		pollfd P{fd_, POLLIN, 0};
		if (::poll(&P, 1, kLookMs) > 0 && ::read(fd_, Buf, sizeof Buf) == 0) {
			break; // the client has closed
		}
	}
	while (::read(fd_, Buf, sizeof Buf) > 0) {
	}
}

void ConsolePort::finish()
{
	auto Progress = Clock::now();
	while (!out_.empty() && connected() && Clock::now() - Progress < kDrainPatience && Interruptions::caught() == 0) {
		pollfd P{fd_, POLLOUT, 0};
		static_cast<void>(::poll(&P, 1, 100));
		Progress = write_some() ? Clock::now() : Progress;
	}
	if (pty_) {
		drain_pty();
	} else if (fd_ >= 0) {
		drain_socket();
	}
	if (fd_ >= 0) {
		::close(fd_);
		fd_ = -1;
	}
	listening_.reset();
}

} // namespace vb
