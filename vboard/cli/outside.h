// The parties outside the board that act in host time: the person at the terminal (the
// interactive operator) and the clients of the consoles' ports. Between slices of virtual
// time the run serves them: the ports' bytes go out and new clients are taken, and the keys
// of the terminal and of every client act on the board at once, with the interactive
// operator's key map; a client's Ctrl-C ends the run as SIGINT does.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vb {

class Board;
class ConsolePort;
class Terminal;

class Outside {
public:
	using Clock = std::chrono::steady_clock;

	// Term: null without an interactive operator. Ports: the consoles' ports (none null).
	Outside(Board &B, Terminal *Term, std::vector<ConsolePort *> Ports);

	// Sends what the ports hold, then serves the parties until host time Until (just once
	// when it has passed) or until a signal comes.
	void serve(Clock::time_point Until);
	// Holds the run until every port has a client; false when a signal (or a client's Ctrl-C)
	// came first.
	bool wait_for_clients();

	// Keys act at once (the interactive operator's key map, and Ctrl-C), but for those that
	// turn over again what a key before them in this slice turned: they wait for the next.
	void act(const std::string &Keys);

private:
	// One poll of every party, waiting at most until Until: the keys that came.
	std::string poll_once(Clock::time_point Until);

	Board &board_;
	Terminal *term_;
	std::vector<ConsolePort *> ports_;
	std::string held_;      // keys left for the next slice
	unsigned turned_ = 0;   // what the keys of this slice turned over, a bit per key
};

} // namespace vb
