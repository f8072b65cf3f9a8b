#include "gdb/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vb::gdb {

namespace {

constexpr int kIdleMs = 50; // how often the halted loop looks up from the client
constexpr char kInterrupt = '\x03';

// Writes all of Bytes (never raising SIGPIPE); false once the client is gone.
bool send_all(int Fd, const std::string &Bytes)
{
	size_t Done = 0;
	while (Done < Bytes.size()) {
		const ssize_t N = ::send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
		if (N < 0 && errno == EINTR) {
			continue;
		}
		if (N <= 0) {
			return false;
		}
		Done += static_cast<size_t>(N);
	}
	return true;
}

// Whether Bytes, read on from where Reader is, hold the interrupt byte outside a packet.
bool holds_interrupt(PacketReader Reader, const std::string &Bytes)
{
	for (const char C : Bytes) {
		if (const std::optional<Frame> F = Reader.feed(C); F && F->kind == Frame::Interrupt) {
			return true;
		}
	}
	return false;
}

std::string stop_text(const StopReason &Why)
{
	return Why.text.empty() || Why.text.back() == '\n' ? Why.text : Why.text + "\n";
}

} // namespace

Server::Server(const SocketName &Where, bool Wait, std::FILE *Log) : listener_(Where), wait_(Wait), log_(Log)
{
	if (!wait_) {
		start_watching(); // a client may come at any time
	}
}

Server::~Server()
{
	stop_watching();
	if (client_ >= 0) {
		::close(client_);
	}
}

void Server::take_client(int Fd)
{
	// Served with blocking reads and writes, each after poll has said it can go on.
	::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
	client_ = Fd;
	fresh_ = true;
	awaiting_ = false;
	gone_ = false;
	session_.reset();
	reader_ = PacketReader(kPacketSize);
	unread_.clear();
	std::fprintf(log_, "qmb512-vboard: gdb: a client connected\n");
}

void Server::refuse(int Fd)
{
	::close(Fd);
	std::fprintf(log_, "qmb512-vboard: gdb: refused a client: another one is attached\n");
}

void Server::drop_client(const char *Why)
{
	if (client_ >= 0) {
		::close(client_);
		client_ = -1;
		std::fprintf(log_, "qmb512-vboard: gdb: %s\n", Why);
	}
	session_.reset();
	awaiting_ = false;
	gone_ = false;
}

bool Server::send_packet(const std::string &Data)
{
	last_sent_ = framed(Data);
	return client_ >= 0 && send_all(client_, last_sent_);
}

void Server::start_watching()
{
	if (::pipe2(wake_, O_CLOEXEC) != 0) {
		throw std::runtime_error(std::string("gdb server: pipe: ") + std::strerror(errno));
	}
	watcher_ = std::thread([this] { watch(); });
}

void Server::stop_watching()
{
	if (!watcher_.joinable()) {
		return;
	}
	const char Byte = 0;
	static_cast<void>(::write(wake_[1], &Byte, 1));
	watcher_.join();
	::close(wake_[0]);
	::close(wake_[1]);
}

void Server::watch()
{
	// The run's thread takes the signals that end the run.
	sigset_t All;
	sigfillset(&All);
	pthread_sigmask(SIG_BLOCK, &All, nullptr);
	for (;;) {
		pollfd Fds[3] = {{wake_[0], POLLIN, 0}, {listener_.fd(), POLLIN, 0}, {gone_ ? -1 : client_, POLLIN, 0}};
		if (::poll(Fds, 3, -1) < 0) {
			continue;
		}
		if (Fds[0].revents != 0) {
			return;
		}
		if (Fds[1].revents != 0) {
			if (const int Fd = listener_.accept_client(); Fd >= 0) {
				if (client_ >= 0 && !gone_) {
					refuse(Fd);
				} else {
					if (client_ >= 0) {
						::close(client_);
					}
					take_client(Fd);
					halt_wanted_ = true;
				}
			}
		}
		if (Fds[2].revents != 0) {
			char Bytes[256];
			const ssize_t N = ::read(client_, Bytes, sizeof Bytes);
			if (N <= 0) {
				gone_ = true;
				halt_wanted_ = true;
				continue;
			}
			// While the core runs a client has nothing to send but the interrupt; what else
			// it sends waits for the next halt, up to a packet's worth.
			for (ssize_t i = 0; i < N; ++i) {
				if (Bytes[i] == kInterrupt) {
					halt_wanted_ = true;
				} else if (unread_.size() < kPacketSize + 8) {
					unread_.push_back(Bytes[i]);
				}
			}
		}
	}
}

Resume Server::halted(const StopReason &Why, Target &T)
{
	if (Why.kind == StopReason::Ended) {
		try {
			return serve_halt(Why, T);
		} catch (...) {
			// A signal (on_idle threw) ends the look at the core, not the run, which has its end.
			drop_client("the look at the run's end was cut short by a signal");
			return Resume{Resume::Detach};
		}
	}
	const Resume R = serve_halt(Why, T);
	if (on_resume) {
		on_resume();
	}
	return R;
}

void Server::exited(int Status)
{
	stop_watching();
	if (ended_ && awaiting_) {
		send_packet(Session::end_reply(*ended_, Status));
	}
	drop_client("the run has ended");
}

Resume Server::serve_halt(const StopReason &Why, Target &T)
{
	stop_watching();
	halt_wanted_ = false;
	if (gone_) {
		T.remove_all();
		drop_client("the client went away: the run goes on");
	}
	while (client_ < 0) {
		if (Why.kind != StopReason::Attached) {
			start_watching();
			return Resume{Resume::Detach}; // nobody to tell
		}
		// Held at the first instruction until a client comes.
		pollfd Fd{listener_.fd(), POLLIN, 0};
		if (on_idle) {
			on_idle();
		}
		if (::poll(&Fd, 1, kIdleMs) > 0) {
			if (const int C = listener_.accept_client(); C >= 0) {
				take_client(C);
			}
		}
	}
	if (!session_) {
		session_ = std::make_unique<Session>(T);
	}
	StopReason Told = Why;
	if (fresh_) {
		T.remove_all(); // a client that just came sets its own points, none of another's
		if (Why.kind != StopReason::Ended) {
			Told.kind = StopReason::Attached; // and finds the core halted
		}
	}
	fresh_ = false;
	if (Why.kind == StopReason::Ended) {
		ended_ = Why;
		if (awaiting_) {
			send_packet(Session::output(stop_text(Why)));
		}
		if (Why.signal == 0 || Why.at_once) {
			// Nothing to look at: a client waiting for the core hears of the program's end
			// with the exit status, and one that has just come is let go.
			if (!awaiting_) {
				drop_client("the run has ended");
			}
			return Resume{Resume::Detach};
		}
	}
	session_->halted(Told);
	if (awaiting_) {
		awaiting_ = false;
		send_packet(Session::stop_reply(Told));
	}
	const std::optional<Resume> R = serve(T);
	if (!R) {
		T.remove_all();
		drop_client("the client went away: the run goes on");
	}
	if (!ended_ && (!R || R->kind != Resume::Kill)) {
		start_watching();
	}
	return R.value_or(Resume{Resume::Detach});
}

bool Server::wait_for_input()
{
	for (;;) {
		if (on_idle) {
			on_idle();
		}
		pollfd Fds[2] = {{client_, POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
		if (::poll(Fds, 2, kIdleMs) <= 0) {
			continue;
		}
		if (Fds[1].revents != 0) {
			if (const int Fd = listener_.accept_client(); Fd >= 0) {
				refuse(Fd);
			}
		}
		if (Fds[0].revents != 0) {
			char Bytes[4096];
			const ssize_t N = ::read(client_, Bytes, sizeof Bytes);
			if (N < 0 && errno == EINTR) {
				continue;
			}
			if (N <= 0) {
				return false;
			}
			unread_.append(Bytes, static_cast<size_t>(N));
			return true;
		}
	}
}

std::optional<Resume> Server::serve(Target &T)
{
	for (;;) {
		while (!unread_.empty()) {
			const std::string Bytes = std::exchange(unread_, std::string());
			for (size_t i = 0; i < Bytes.size(); ++i) {
				const std::optional<Frame> F = reader_.feed(Bytes[i]);
				if (!F) {
					continue;
				}
				if (const std::optional<Resume> R = on_frame(*F, T)) {
					// What came after it waits for the next halt, but for an interrupt: the
					// client may send one at once, in the same read.
					unread_ = Bytes.substr(i + 1) + unread_;
					if (awaiting_ && holds_interrupt(reader_, unread_)) {
						halt_wanted_ = true;
					}
					return R;
				}
				if (client_ < 0) {
					return std::nullopt;
				}
			}
		}
		if (!wait_for_input()) {
			return std::nullopt;
		}
	}
}

std::optional<Resume> Server::on_frame(const Frame &F, Target &T)
{
	const bool Acks = !session_->no_ack();
	switch (F.kind) {
	case Frame::Ack:
	case Frame::Interrupt: return std::nullopt; // halted already
	case Frame::Nak:
		if (!last_sent_.empty()) {
			send_all(client_, last_sent_);
		}
		return std::nullopt;
	case Frame::BadChecksum:
		if (Acks) {
			send_all(client_, "-");
		}
		return std::nullopt;
	case Frame::TooLong:
		// Asking for it again would bring the same packet: it is taken, and refused.
		if (Acks) {
			send_all(client_, "+");
		}
		send_packet("E16");
		return std::nullopt;
	case Frame::Packet: break;
	}
	if (Acks) {
		send_all(client_, "+");
	}
	const Session::Answer A = session_->handle(F.data);
	for (const std::string &P : A.packets) {
		send_packet(P);
	}
	if (!A.resume) {
		return std::nullopt;
	}
	return resumed(*A.resume, T);
}

std::optional<Resume> Server::resumed(Resume R, Target &T)
{
	switch (R.kind) {
	case Resume::Continue:
	case Resume::Step:
		awaiting_ = true;
		if (ended_) {
			return Resume{Resume::Detach}; // the run is over: the client hears so at exited()
		}
		break;
	case Resume::Detach:
		T.remove_all();
		drop_client("client detached: the run goes on");
		break;
	case Resume::Kill: drop_client("client killed the run"); break;
	}
	return R;
}

} // namespace vb::gdb
