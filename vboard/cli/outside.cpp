#include "cli/outside.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>

#include "agents/interactive.h"
#include "agents/terminal.h"
#include "cli/console_port.h"
#include "cli/interruptions.h"
#include "core/board.h"

namespace vb {

namespace {

constexpr char kCtrlC = '\x03';
// The most keys kept for the slices to come.
constexpr size_t kMostHeld = 64;

} // namespace

Outside::Outside(Board &B, Terminal *Term, std::vector<ConsolePort *> Ports) : board_(B), term_(Term), ports_(std::move(Ports))
{
}

void Outside::act(const std::string &Keys)
{
	// A client that sends faster than the keys can act loses the excess, not memory.
	held_.append(Keys, 0, kMostHeld - std::min(held_.size(), kMostHeld));
	// A key that turns over what an earlier key of this slice turned waits for the next
	// slice, so that a press and its release sent together still make a press the firmware
	// sees.
	size_t Done = 0;
	for (; Done < held_.size(); ++Done) {
		const char Key = held_[Done];
		if (Key == kCtrlC) {
			held_.clear();
			Interruptions::note(SIGINT);
			board_.stop(StopKind::Interrupted, "ended by Ctrl-C from a console's client");
		}
		const unsigned Bit = Key >= '0' && Key <= '9' ? 1U << (Key - '0') : 0;
		if ((turned_ & Bit) != 0) {
			break;
		}
		turned_ |= Bit;
		static_cast<void>(operator_key(board_, Key));
	}
	held_.erase(0, Done);
}

std::string Outside::poll_once(Clock::time_point Until)
{
	std::vector<pollfd> Fds;
	std::vector<size_t> First; // each port's first entry
	bool LookSoon = false;
	if (term_ != nullptr) {
		term_->tend();
		Fds.push_back(pollfd{term_->fd(), POLLIN, 0});
	}
	for (ConsolePort *P : ports_) {
		First.push_back(Fds.size());
		Fds.resize(Fds.size() + ConsolePort::kWatched);
		Fds.resize(First.back() + P->watch(&Fds[First.back()]));
		LookSoon = LookSoon || P->polled_for_client();
	}
	auto Left = std::max(Until - Clock::now(), Clock::duration::zero());
	if (LookSoon) {
		Left = std::min<Clock::duration>(Left, std::chrono::milliseconds(ConsolePort::kLookMs));
	}
	const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Left).count();
	const timespec Timeout{static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
	std::string Keys;
	// A signal that ends the run, come since the caller last asked, ends the wait at once.
	if (Interruptions::poll(Fds.data(), Fds.size(), &Timeout) <= 0) {
		return Keys; // the time is up, or a signal came (a change of the window's size among them)
	}
	if (term_ != nullptr) {
		if ((Fds[0].revents & POLLIN) != 0) {
			Keys += term_->keys();
		} else if (Fds[0].revents != 0) {
			term_ = nullptr; // the terminal has hung up: nothing more will come from it
		}
	}
	for (size_t i = 0; i < ports_.size(); ++i) {
		const size_t End = i + 1 < ports_.size() ? First[i + 1] : Fds.size();
		ports_[i]->ready(&Fds[First[i]], End - First[i], Keys);
	}
	return Keys;
}

void Outside::serve(Clock::time_point Until)
{
	turned_ = 0;
	act({}); // what the last slice left
	for (ConsolePort *P : ports_) {
		P->push(false);
	}
	do {
		act(poll_once(Until));
	} while (Clock::now() < Until && Interruptions::caught() == 0);
}

bool Outside::wait_for_clients()
{
	const auto Waiting = [this] {
		return std::any_of(ports_.begin(), ports_.end(), [](ConsolePort *P) { return !P->connected(); });
	};
	while (Waiting()) {
		if (Interruptions::caught() != 0) {
			return false;
		}
		// The board is held at time 0: keys do nothing yet, but Ctrl-C ends the wait.
		if (poll_once(Clock::now() + std::chrono::milliseconds(100)).find(kCtrlC) != std::string::npos) {
			Interruptions::note(SIGINT);
		}
	}
	return true;
}

} // namespace vb
