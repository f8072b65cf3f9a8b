#include "cli/realtime.h"

#include <signal.h>

#include <algorithm>

#include "core/board.h"

namespace vb {

namespace {

volatile sig_atomic_t g_continued = 0;
struct sigaction g_previous_cont = {};

void on_continue(int) { g_continued = 1; }

} // namespace

Pacer::Clock::time_point due_at(u64 At, u64 Origin, Pacer::Clock::time_point Start, double Rate)
{
	// Far enough for any run, near enough for the clock's count not to overflow.
	constexpr double kFarthest = 1e8; // seconds
	const double Host = std::min(seconds(At - Origin) / Rate, kFarthest);
	return Start + std::chrono::duration_cast<Pacer::Clock::duration>(std::chrono::duration<double>(Host));
}

Pacer::Pacer(Board &B, double Rate, Look L) : board_(B), rate_(Rate), look_(std::move(L))
{
	g_continued = 0;
	struct sigaction A = {};
	sigemptyset(&A.sa_mask);
	A.sa_handler = on_continue;
	A.sa_flags = SA_RESTART;
	static_cast<void>(sigaction(SIGCONT, &A, &g_previous_cont));
	board_.scheduler().at(0, [this](u64 At) { slice(At); });
}

Pacer::~Pacer() { static_cast<void>(sigaction(SIGCONT, &g_previous_cont, nullptr)); }

void Pacer::slice(u64 At)
{
	const Clock::time_point Now = Clock::now();
	if (restart_ || g_continued != 0) {
		restart_ = false;
		g_continued = 0;
		origin_ = At;
		start_ = Now;
	}
	look_(At, paced() ? due_at(At, origin_, start_, rate_) : Now);
	board_.scheduler().at(At + kSlice, [this](u64 Next) { slice(Next); });
}

} // namespace vb
