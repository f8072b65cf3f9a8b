// The far end of a UART for a terminal program or station software: a pseudo-terminal, whose
// other side's path is the address a client opens, or a socket listening for one client at a
// time (a second is told so and closed). A client receives the UART's bytes exactly, from
// when it connects: bytes sent while nobody is connected are lost, as on a serial line that
// nobody listens to. What a client sends comes back as keys.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/sockets.h"
#include "hal_types.h"

namespace vb {

struct PortName {
	bool pty = false;
	SocketName socket; // unless pty
};

// "pty", "tcp:PORT", "tcp:HOST:PORT" or "unix:PATH"; nullopt for anything else. Throws
// std::invalid_argument for a malformed socket name.
std::optional<PortName> port_name(const std::string &Text);

class ConsolePort {
public:
	// The most bytes held for a client that is slow to take them; beyond it the run waits.
	static constexpr size_t kHeld = 64 << 10;
	// The most descriptors watch() adds.
	static constexpr size_t kWatched = 2;
	// How often a port waiting for a client that a poll cannot see coming looks for one.
	static constexpr int kLookMs = 10;

	// Throws std::runtime_error saying why the port cannot be opened.
	explicit ConsolePort(const PortName &Name);
	~ConsolePort();
	ConsolePort(const ConsolePort &) = delete;
	ConsolePort &operator=(const ConsolePort &) = delete;

	// The pty's path ("/dev/pts/5") or the socket's address ("tcp:127.0.0.1:41235").
	const std::string &address() const { return address_; }
	bool connected();

	// A byte for the client, held until push().
	void put(u8 Byte)
	{
		out_.push_back(static_cast<char>(Byte));
		if (out_.size() >= kHeld) [[unlikely]] {
			push(true);
		}
	}
	// Sends what the client takes now; with Wait, everything, waiting for the client to take
	// it unless it goes or a signal comes. Without a client, what is held is dropped.
	void push(bool Wait);

	// The descriptors a poll watches for this port (at most kWatched, at Fds; a listening
	// socket first); how many.
	size_t watch(pollfd *Fds);
	// After the poll, the same descriptors with their events: takes a client, reads its keys
	// (appended to Keys), sends what it can.
	void ready(const pollfd *Fds, size_t Count, std::string &Keys);
	// Whether the port waits for a client it cannot poll for (a pty's other side being
	// opened): then the caller looks again soon.
	bool polled_for_client();

	// At the end of the run: lets the client take every byte held and sent, then closes the
	// port, so that the client reads to the end before it sees the line go. Gives up when the
	// client takes nothing for kDrainPatience.
	void finish();

private:
	void lost_client();
	bool write_some();
	void drain_pty();
	void drain_socket();
	// The bytes sent that the pty's client has not read yet; -1 when that cannot be seen.
	int unread() const;

	bool pty_;
	bool tcp_;
	int fd_ = -1;     // the pty's master, or the connected client
	std::unique_ptr<ListeningSocket> listening_;
	std::string address_;
	std::string out_; // bytes not yet sent
	std::chrono::steady_clock::time_point last_write_{};
	bool had_client_ = false;
};

} // namespace vb
