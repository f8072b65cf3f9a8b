#include "cli/interruptions.h"

#include <signal.h>

#include <cstring>

#include "cli/output_file.h"

namespace vb {

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t kCount = sizeof kCaught / sizeof kCaught[0];

volatile sig_atomic_t g_caught = 0;
struct sigaction g_previous[kCount];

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
}

Interruptions::~Interruptions()
{
	for (size_t i = 0; i < kCount; ++i) {
		static_cast<void>(sigaction(kCaught[i], &g_previous[i], nullptr));
	}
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
