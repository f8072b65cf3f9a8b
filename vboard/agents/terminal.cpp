#include "agents/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vb {

namespace {

// The signals that end the program by default, and so must put the terminal back first.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr size_t kEndings = sizeof kEnding / sizeof kEnding[0];

// What the signal handlers need, set up before they are installed: they may use only
// async-signal-safe calls.
struct State {
	int in = -1;
	int out = -1;
	termios found{}; // the terminal's mode as found
	termios keys{};  // keys at once, no echo
	char restore[96] = {};
	size_t restore_len = 0;
	struct sigaction previous[kEndings] = {};
	struct sigaction previous_stop = {};
	struct sigaction previous_winch = {};
};
State g;
volatile sig_atomic_t g_relayout = 0;
bool g_active = false;

void write_all(int Fd, const char *Data, size_t Len)
{
	while (Len > 0) {
		const ssize_t N = ::write(Fd, Data, Len);
		if (N < 0 && errno == EINTR) {
			continue;
		}
		if (N <= 0) {
			return;
		}
		Data += N;
		Len -= static_cast<size_t>(N);
	}
}

void put_back()
{
	write_all(g.out, g.restore, g.restore_len);
	static_cast<void>(::tcsetattr(g.in, TCSANOW, &g.found));
}

void unblock(int Sig)
{
	sigset_t Set;
	sigemptyset(&Set);
	sigaddset(&Set, Sig);
	static_cast<void>(sigprocmask(SIG_UNBLOCK, &Set, nullptr));
}

void on_ending(int Sig)
{
	put_back();
	for (size_t i = 0; i < kEndings; ++i) {
		if (kEnding[i] == Sig) {
			static_cast<void>(sigaction(Sig, &g.previous[i], nullptr));
		}
	}
	unblock(Sig);
	static_cast<void>(raise(Sig));
}

void on_stop(int)
{
	const int Errno = errno;
	put_back();
	struct sigaction Mine;
	static_cast<void>(sigaction(SIGTSTP, &g.previous_stop, &Mine));
	unblock(SIGTSTP);
	static_cast<void>(raise(SIGTSTP));
	// Continued: keys at once again, and the display is laid out anew at the next chance.
	static_cast<void>(sigaction(SIGTSTP, &Mine, nullptr));
	static_cast<void>(::tcsetattr(g.in, TCSANOW, &g.keys));
	g_relayout = 1;
	errno = Errno;
}

void on_resize(int) { g_relayout = 1; }

// Installs Handler for Sig unless Sig was ignored when the program started (a signal its
// parent asked it to ignore stays ignored).
void catch_signal(int Sig, void (*Handler)(int), struct sigaction &Previous)
{
	struct sigaction A = {};
	sigemptyset(&A.sa_mask);
	A.sa_handler = Handler;
	static_cast<void>(sigaction(Sig, nullptr, &Previous));
	if (Previous.sa_handler != SIG_IGN) {
		static_cast<void>(sigaction(Sig, &A, nullptr));
	}
}

void install()
{
	for (size_t i = 0; i < kEndings; ++i) {
		catch_signal(kEnding[i], on_ending, g.previous[i]);
	}
	catch_signal(SIGTSTP, on_stop, g.previous_stop);
	struct sigaction A = {};
	sigemptyset(&A.sa_mask);
	A.sa_handler = on_resize;
	A.sa_flags = SA_RESTART;
	static_cast<void>(sigaction(SIGWINCH, &A, &g.previous_winch));
}

void uninstall()
{
	for (size_t i = 0; i < kEndings; ++i) {
		static_cast<void>(sigaction(kEnding[i], &g.previous[i], nullptr));
	}
	static_cast<void>(sigaction(SIGTSTP, &g.previous_stop, nullptr));
	static_cast<void>(sigaction(SIGWINCH, &g.previous_winch, nullptr));
}

std::string fit(const std::string &Text, unsigned Cols)
{
	// One column short of the width: a character in the last column of the last row would
	// make some terminals scroll.
	const size_t Room = Cols > 1 ? Cols - 1 : 1;
	std::string Row = Text.substr(0, Room);
	Row.resize(Room, ' ');
	return Row;
}

} // namespace

bool Terminal::is_terminal(int Fd) { return ::isatty(Fd) == 1; }

Terminal::Terminal(int In) : in_(In), out_(-1)
{
	if (g_active) {
		throw std::logic_error("a second interactive terminal");
	}
	char Name[256];
	if (!is_terminal(In) || ::ttyname_r(In, Name, sizeof Name) != 0) {
		throw std::runtime_error("standard input is not a terminal");
	}
	out_ = ::open(Name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
	if (out_ < 0 || ::tcgetattr(In, &g.found) != 0) {
		const std::string Why = std::strerror(errno);
		if (out_ >= 0) {
			::close(out_);
		}
		throw std::runtime_error(std::string("cannot use the terminal ") + Name + ": " + Why);
	}
	g.in = In;
	g.out = out_;
	g.keys = g.found;
	g.keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
	g.keys.c_cc[VMIN] = 0;
	g.keys.c_cc[VTIME] = 0;
	g_relayout = 0;
	g_active = true;
	install();
	static_cast<void>(::tcsetattr(In, TCSANOW, &g.keys));
	write_all(out_, "\033[2J\033[H", 7); // an empty screen, the console text from the top
	layout();
}

Terminal::~Terminal()
{
	put_back();
	uninstall();
	g_active = false;
	::close(out_);
}

bool Terminal::shows(int Fd) const
{
	struct stat Mine;
	struct stat Theirs;
	return ::fstat(out_, &Mine) == 0 && ::fstat(Fd, &Theirs) == 0 && S_ISCHR(Theirs.st_mode) &&
	       Mine.st_rdev == Theirs.st_rdev;
}

// The scrolling region leaves the bottom rows to the status display.
void Terminal::layout()
{
	g_relayout = 0;
	winsize Size{};
	if (::ioctl(out_, TIOCGWINSZ, &Size) == 0 && Size.ws_row > 0 && Size.ws_col > 0) {
		rows_ = std::max<unsigned>(Size.ws_row, kStatusRows + 2);
		cols_ = Size.ws_col;
	}
	const unsigned First = rows_ - kStatusRows + 1; // the first status row
	// Restoring: keep the console's cursor, clear the status rows, give the whole screen back.
	const int N = std::snprintf(g.restore, sizeof g.restore, "\0337\033[%u;1H\033[J\033[r\0338", First);
	g.restore_len = N > 0 ? static_cast<size_t>(N) : 0;
	char Region[48];
	const int R = std::snprintf(Region, sizeof Region, "\0337\033[1;%ur\0338", First - 1);
	write_all(out_, Region, R > 0 ? static_cast<size_t>(R) : 0);
	status(rows_shown_);
}

void Terminal::tend()
{
	if (g_relayout != 0) {
		layout();
	}
}

std::string Terminal::keys()
{
	std::string Keys;
	char Buf[64];
	for (ssize_t N; (N = ::read(in_, Buf, sizeof Buf)) > 0;) {
		Keys.append(Buf, static_cast<size_t>(N));
	}
	return Keys;
}

void Terminal::scroll(std::string_view Text) { write_all(out_, Text.data(), Text.size()); }

void Terminal::status(const Status &Rows)
{
	rows_shown_ = Rows;
	std::string Draw = "\0337";
	for (unsigned i = 0; i < kStatusRows; ++i) {
		Draw += "\033[" + std::to_string(rows_ - kStatusRows + 1 + i) + ";1H\033[2K";
		Draw += i == 0 ? "\033[7m" + fit(Rows[i], cols_) + "\033[0m" : fit(Rows[i], cols_);
	}
	Draw += "\0338";
	write_all(out_, Draw.data(), Draw.size());
}

} // namespace vb
