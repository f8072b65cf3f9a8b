#include "cli/interruptions.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "cli/output_file.h"

namespace vb {

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t kCount = sizeof kCaught / sizeof kCaught[0];

volatile sig_atomic_t g_caught = 0;
struct sigaction g_previous[kCount];
bool g_installed = false; // g_previous holds what to give back

void on_signal(int Signal)
{
	if (g_caught != 0 && Signal != SIGPIPE) {
		// Asked again while the reports are being written: end now, without the hidden files
		// of the reports not yet in place.
		remove_staged_files();
		static_cast<void>(signal(Signal, SIG_DFL));
		static_cast<void>(raise(Signal));
		return;
	}
	if (g_caught == 0) {
		g_caught = Signal;
	}
}

} // namespace

Interruptions::Interruptions()
{
	g_caught = 0;
	for (size_t i = 0; i < kCount; ++i) {
		struct sigaction A = {};
		sigemptyset(&A.sa_mask);
		A.sa_handler = on_signal;
		A.sa_flags = SA_RESTART;
		static_cast<void>(sigaction(kCaught[i], nullptr, &g_previous[i]));
		if (g_previous[i].sa_handler != SIG_IGN) {
			static_cast<void>(sigaction(kCaught[i], &A, nullptr));
		}
	}
	g_installed = true;
}

Interruptions::~Interruptions()
{
	release();
	g_installed = false;
}

void Interruptions::release()
{
	for (size_t i = 0; g_installed && i < kCount; ++i) {
		static_cast<void>(sigaction(kCaught[i], &g_previous[i], nullptr));
	}
}

int Interruptions::poll(pollfd *Fds, nfds_t Count, int TimeoutMs)
{
	const timespec Limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000000L};
	return poll(Fds, Count, TimeoutMs < 0 ? nullptr : &Limit);
}

int Interruptions::poll(pollfd *Fds, nfds_t Count, const timespec *Timeout)
{
	// The signals wait while caught() is asked; ppoll lets them in only while it waits.
	sigset_t Held, Before;
	sigemptyset(&Held);
	for (const int Signal : kCaught) {
		sigaddset(&Held, Signal);
	}
	static_cast<void>(pthread_sigmask(SIG_BLOCK, &Held, &Before));
	int Ready = -1;
	int Error = EINTR;
	if (g_caught == 0) {
		Ready = ::ppoll(Fds, Count, Timeout, &Before);
		Error = errno;
	}
	static_cast<void>(pthread_sigmask(SIG_SETMASK, &Before, nullptr));
	errno = Error;
	return Ready;
}

int Interruptions::caught() { return g_caught; }

void Interruptions::note(int Signal)
{
	if (g_caught == 0) {
		g_caught = Signal;
	}
}

std::string Interruptions::name(int Signal)
{
	switch (Signal) {
	case SIGINT: return "SIGINT";
	case SIGTERM: return "SIGTERM";
	case SIGHUP: return "SIGHUP";
	case SIGPIPE: return "SIGPIPE";
	}
	return "signal " + std::to_string(Signal);
}

} // namespace vb
