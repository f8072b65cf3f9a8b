#include "coverage/workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/interruptions.h"
#include "coverage/json_read.h"
#include "coverage/record_json.h"
#include "scenario/scenario.h"

namespace vb::coverage {

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
	pid_t pid = -1;
	int fd = -1;
	size_t job = 0;
	std::string out;
	Clock::time_point started;
	bool killed = false; // by the host-time limit
};

void write_all(int Fd, const std::string &Text)
{
	size_t Done = 0;
	while (Done < Text.size()) {
		const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
		if (N < 0 && errno == EINTR) {
			continue;
		}
		if (N <= 0) {
			return;
		}
		Done += static_cast<size_t>(N);
	}
}

// In the child: run, hand the result over, and leave without running this process's
// destructors or flushing its streams (they belong to the parent). A signal ends the child as
// it would end the program, and the child never outlives the parent, however that ends.
[[noreturn]] void child(const Job &J, const Firmware &Fw, int Fd, pid_t Parent)
{
	Interruptions::release();
	if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != Parent) {
		::_exit(1);
	}
	RunResult R;
	try {
		if (!J.code_record.empty()) {
			Fw.code->record_into(J.code_record);
		}
		R = run_scenario(J.scenario, J.name, Fw, J.options);
	} catch (const ScenarioError &E) {
		R.outcome = Outcome::Error;
		R.stop = E.text();
	} catch (const std::exception &E) {
		R.outcome = Outcome::Error;
		R.stop = std::string("the run threw: ") + E.what();
	}
	write_all(Fd, result_json(R));
	::close(Fd);
	::_exit(0);
}

Worker start(const Job &J, size_t Index, const Firmware &Fw)
{
	int Pipe[2];
	if (::pipe(Pipe) != 0) {
		throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
	}
	const pid_t Parent = ::getpid();
	const pid_t Pid = ::fork();
	if (Pid < 0) {
		throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
	}
	if (Pid == 0) {
		::close(Pipe[0]);
		child(J, Fw, Pipe[1], Parent);
	}
	::close(Pipe[1]);
	return Worker{Pid, Pipe[0], Index, {}, Clock::now()};
}

int reap(pid_t Pid)
{
	int Status = 0;
	while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
	}
	return Status;
}

// Ends every worker still running, and waits until each has ended.
void stop(std::vector<Worker> &Running)
{
	for (const Worker &W : Running) {
		::kill(W.pid, SIGKILL);
	}
	for (const Worker &W : Running) {
		::close(W.fd);
		static_cast<void>(reap(W.pid));
	}
	Running.clear();
}

RunResult finish(Worker &W, double Limit)
{
	::close(W.fd);
	const int Status = reap(W.pid);
	RunResult R;
	if (W.killed) {
		R.outcome = Outcome::TimedOut;
		char Text[64];
		std::snprintf(Text, sizeof Text, "no end within %g s of host time (--fault-timeout)", Limit);
		R.stop = Text;
		R.host_seconds = std::chrono::duration<double>(Clock::now() - W.started).count();
	} else if (WIFSIGNALED(Status)) {
		R.stop = "the worker was killed by signal " + std::to_string(WTERMSIG(Status)) + " (" + strsignal(WTERMSIG(Status)) + ")";
	} else if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
		R.stop = "the worker exited with status " + std::to_string(WEXITSTATUS(Status));
	} else if (!result_from_json(W.out, R)) {
		R = RunResult{};
		R.stop = "the worker's result cannot be read";
	}
	return R;
}

} // namespace

bool run_jobs(const std::vector<Job> &Jobs, unsigned Parallel, const Firmware &Fw, double Limit,
	      const std::function<void(size_t, const RunResult &)> &Done)
{
	std::fflush(nullptr); // nothing buffered may be written twice by a child
	const auto LimitSpan = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Limit));
	std::vector<Worker> Running;
	size_t Next = 0;
	while (Next < Jobs.size() || !Running.empty()) {
		if (Interruptions::caught() != 0) {
			stop(Running);
			return false;
		}
		while (Next < Jobs.size() && Running.size() < std::max(1U, Parallel)) {
			Running.push_back(start(Jobs[Next], Next, Fw));
			++Next;
		}
		// A worker past its limit is killed; its pipe then ends like any other.
		const Clock::time_point Now = Clock::now();
		Clock::time_point Due = Clock::time_point::max();
		std::vector<pollfd> Fds;
		for (Worker &W : Running) {
			if (!W.killed && Now - W.started >= LimitSpan) {
				::kill(W.pid, SIGKILL);
				W.killed = true;
			}
			Due = W.killed ? Due : std::min(Due, W.started + LimitSpan);
			Fds.push_back(pollfd{W.fd, POLLIN, 0});
		}
		const auto Wait = Due == Clock::time_point::max()
					  ? -1
					  : static_cast<int>(std::clamp<long long>(
						    std::chrono::ceil<std::chrono::milliseconds>(Due - Now).count(), 0, 60000));
		const int Ready = Interruptions::poll(Fds.data(), Fds.size(), Wait);
		if (Ready < 0) {
			if (errno == EINTR) {
				continue;
			}
			throw std::runtime_error(std::string("cannot wait for the workers: ") + std::strerror(errno));
		}
		for (size_t i = Running.size(); i-- > 0;) {
			if (Fds[i].revents == 0) {
				continue;
			}
			char Buf[65536];
			const ssize_t N = ::read(Running[i].fd, Buf, sizeof Buf);
			if (N > 0) {
				Running[i].out.append(Buf, static_cast<size_t>(N));
				continue;
			}
			if (N < 0 && errno == EINTR) {
				continue;
			}
			Worker W = std::move(Running[i]);
			Running.erase(Running.begin() + static_cast<long>(i));
			Done(W.job, finish(W, Limit));
		}
	}
	// A signal while the last ones ran may have ended them (Ctrl-C reaches every worker).
	return Interruptions::caught() == 0;
}

} // namespace vb::coverage
