// The GDB remote server of a run: one client at a time on a listening socket (a second one is
// accepted and closed at once, with a line on the log), its packets answered by a Session
// while the core is halted. While the core runs, a thread of its own watches the client for
// the interrupt byte and the listener for a new client, and asks the engine to halt
// (Debugger::halt_wanted); the core's state is only ever touched on the run's own thread.
//
// What a client's leaving does: detach (D) and a client that goes away leave the run to
// go on as without a debugger, its breakpoints and watchpoints removed, and the listener
// takes the next client; kill (k) ends the run where it is, as an interrupted run.
//
// The run's end: a client waiting for the core hears how the run ended (console output),
// and for an end told as a signal, the core is served once more for a look. The packet
// that says the program is gone waits for the process's exit status (exited()).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gdb/packet.h"
#include "gdb/session.h"
#include "gdb/target.h"
#include "cli/sockets.h"

namespace vb::gdb {

class Server final : public Debugger {
public:
	// Listens at Where (throws std::runtime_error when it cannot); with Wait the core is
	// held at its first instruction until a client resumes it. Log takes the server's lines.
	Server(const SocketName &Where, bool Wait, std::FILE *Log);
	~Server();
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;

	const std::string &address() const { return listener_.address(); }
	// Called often while the core is halted (it may throw to end the run: a signal came).
	std::function<void()> on_idle;
	// Called as the core goes on after a halt (the pace of virtual time starts afresh).
	std::function<void()> on_resume;

	Resume halted(const StopReason &Why, Target &T) override;
	// The process's exit status, once the run is over and its reports are written: a client
	// that waits to hear of the program's end is told (W or X) and let go.
	void exited(int Status);
	const std::atomic<bool> &halt_wanted() const override { return halt_wanted_; }
	bool hold_at_start() const override { return wait_; }

private:
	Resume serve_halt(const StopReason &Why, Target &T);
	void start_watching();
	void stop_watching();
	void watch(); // the watcher thread
	void take_client(int Fd);
	void refuse(int Fd);
	void drop_client(const char *Why);
	bool send_packet(const std::string &Data);
	// Waits for bytes from the client (or a client); false when it went away.
	bool wait_for_input();
	std::optional<Resume> serve(Target &T);
	std::optional<Resume> on_frame(const Frame &F, Target &T);
	std::optional<Resume> resumed(Resume R, Target &T);

	ListeningSocket listener_;
	bool wait_;
	std::FILE *log_;
	int client_ = -1;
	bool fresh_ = false;    // the client has not been told of a halt yet
	bool awaiting_ = false; // the client resumed the core and waits for its stop reply
	std::unique_ptr<Session> session_;
	PacketReader reader_{kPacketSize};
	std::string last_sent_; // the last packet, for a '-'
	std::string unread_;    // bytes the watcher read while the core ran
	std::optional<StopReason> ended_; // the run is over: the client's next resume waits for exited()

	std::atomic<bool> halt_wanted_{false};
	std::thread watcher_;
	int wake_[2] = {-1, -1}; // a pipe that ends the watcher
	bool gone_ = false;      // the watcher saw the client leave
};

} // namespace vb::gdb
