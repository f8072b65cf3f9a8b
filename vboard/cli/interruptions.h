// Signals that end a run early. While an Interruptions exists, SIGINT, SIGTERM, SIGHUP and
// SIGPIPE only note which signal came (the handler does nothing else, so it is safe whatever
// the program was doing); the run loop asks caught() and ends the run from normal code, which
// flushes the console and writes the reports. A second SIGINT, SIGTERM or SIGHUP ends the
// program at once, as the signal would. Signals the program was started with ignored stay
// ignored.
#pragma once

#include <poll.h>
#include <time.h>

#include <string>

namespace vb {

class Interruptions {
public:
	Interruptions();
	~Interruptions();
	Interruptions(const Interruptions &) = delete;
	Interruptions &operator=(const Interruptions &) = delete;

	// The first signal that came, or 0.
	static int caught();
	// Notes a signal from normal code (a write to a closed pipe seen as EPIPE while SIGPIPE is
	// ignored); the first one noted stays.
	static void note(int Signal);
	// "SIGINT", "SIGTERM", ...
	static std::string name(int Signal);
	// poll(2), which also ends (-1, errno EINTR) when a signal has come or comes while it
	// waits: no signal can slip in between asking caught() and starting to wait.
	static int poll(pollfd *Fds, nfds_t Count, int TimeoutMs);
	// The same with a time-out to the nanosecond (null: none).
	static int poll(pollfd *Fds, nfds_t Count, const timespec *Timeout);
	// In a process forked from this one: the dispositions the program was started with, so
	// that a signal ends the child as it would have ended the program.
	static void release();
};

} // namespace vb
