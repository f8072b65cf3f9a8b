// Where a debugging session listens: tcp:PORT (the loopback address), tcp:HOST:PORT or
// unix:PATH; port 0 lets the system choose. Plain POSIX sockets, one listener and the
// byte streams of the clients it accepts.
#pragma once

#include <string>

namespace vb::gdb {

// Throws std::invalid_argument for a value of another form.
struct Endpoint {
	enum Kind { Tcp, Unix } kind;
	std::string host; // Tcp: empty for the loopback address
	std::string port; // Tcp: digits
	std::string path; // Unix
};
Endpoint parse_endpoint(const std::string &Text);

class Listener {
public:
	// Binds and listens; throws std::runtime_error saying why it cannot. A unix socket is
	// made for its owner only; a socket file left by an earlier run is replaced, any other
	// file at the path is refused.
	explicit Listener(const Endpoint &Where);
	~Listener();
	Listener(const Listener &) = delete;
	Listener &operator=(const Listener &) = delete;

	int fd() const { return fd_; }
	// Where clients reach it, as tcp:HOST:PORT (the port the system chose) or unix:PATH.
	const std::string &address() const { return address_; }
	// The next client's descriptor and its peer's name, or -1 when none is waiting.
	int accept(std::string &Peer) const;

private:
	int fd_ = -1;
	std::string address_;
	std::string unlink_; // the socket file to remove at the end
};

// Writes all of Bytes (never raising SIGPIPE); false once the peer is gone.
bool send_all(int Fd, const std::string &Bytes);

} // namespace vb::gdb
