// Stream sockets of the command lines, named as "tcp:PORT" (on the loopback address),
// "tcp:HOST:PORT" ("tcp:[::1]:PORT" for an IPv6 address) or "unix:PATH". Port 0 lets the
// system choose; the address a listening socket reports names the port it got.
#pragma once

#include <optional>
#include <string>

namespace vb {

struct SocketName {
	bool unix_path = false;
	std::string host; // tcp: the address or host name
	std::string port; // tcp: the port's digits
	std::string path; // unix
};

// The socket Text names; nullopt when it is neither a "tcp:" nor a "unix:" name. Throws
// std::invalid_argument, saying what is wrong, for a malformed one.
std::optional<SocketName> socket_name(const std::string &Text, bool HostRequired = false);

// A socket listening for one client at a time, non-blocking; the unix socket's file goes when
// it does (if it is still the one it made).
class ListeningSocket {
public:
	// Throws std::runtime_error saying why it cannot listen. A unix path that holds a socket
	// nobody listens on any more is taken over; any other file there is refused. A unix
	// socket is made for its owner only.
	explicit ListeningSocket(const SocketName &Name);
	~ListeningSocket();
	ListeningSocket(const ListeningSocket &) = delete;
	ListeningSocket &operator=(const ListeningSocket &) = delete;

	int fd() const { return fd_; }
	// "tcp:127.0.0.1:41235", "unix:/tmp/console.sock".
	const std::string &address() const { return address_; }
	// A client waiting to be taken, non-blocking (TCP without delay), or -1.
	int accept_client() const;

private:
	int fd_ = -1;
	std::string address_;
	std::string path_; // the unix socket's file, and its identity
	unsigned long dev_ = 0, ino_ = 0;
};

// A TCP connection to Name, non-blocking, made within TimeoutMs; throws std::runtime_error
// saying why not.
int connect_socket(const SocketName &Name, int TimeoutMs);

} // namespace vb
