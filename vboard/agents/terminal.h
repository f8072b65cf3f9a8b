// The terminal the interactive operator works at. While a Terminal exists, standard input
// delivers each key at once and without echo, and the bottom rows of the screen are a
// status display under a scrolling region for the console text. The terminal is restored when
// the Terminal goes, and also when a signal ends the program (interrupt, hang-up, termination,
// quit, abort) or stops it (Ctrl-Z; the display comes back when the program continues).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vb {

class Terminal {
public:
	static constexpr unsigned kStatusRows = 3;
	using Status = std::array<std::string, kStatusRows>;

	// In: the descriptor keys come from; the display goes to the same terminal. Throws
	// std::runtime_error when In is not a terminal or the terminal cannot be set up. Only one
	// Terminal may exist at a time.
	explicit Terminal(int In);
	~Terminal();
	Terminal(const Terminal &) = delete;
	Terminal &operator=(const Terminal &) = delete;

	static bool is_terminal(int Fd);
	// Whether Fd writes to this terminal (then what it writes scrolls above the display).
	bool shows(int Fd) const;

	// The descriptor the keys come from, for a poll.
	int fd() const { return in_; }
	// Lays the display out anew when the window has changed its size or the program has
	// continued after Ctrl-Z (a poll interrupted by the signal comes back here).
	void tend();
	// The keys typed since the last call (a poll has said there are some).
	std::string keys();
	// Text for the scrolling region, written as it is.
	void scroll(std::string_view Text);
	// The status rows, top first; each is cut to the terminal's width.
	void status(const Status &Rows);

private:
	void layout();

	int in_;
	int out_;
	unsigned rows_ = 24;
	unsigned cols_ = 80;
	Status rows_shown_;
};

} // namespace vb
