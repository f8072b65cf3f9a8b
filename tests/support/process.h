// The tools run as programs of their own, for tests of how they end: standard streams
// redirected, a signal ignored from the start, a memory limit, signals while they are stopped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qt {

struct Streams {
	int out = -1;    // standard output's descriptor (-1: /dev/null)
	std::string err; // the file standard error goes to (empty: /dev/null)
	int in = -1;     // standard input's descriptor (-1: /dev/null)
};

// Starts Exe with Args; Ignored is a signal it inherits as ignored (0: none), DataLimit its
// memory limit (0: none).
inline pid_t spawn(const char *Exe, const std::vector<std::string> &Args, const Streams &S, int Ignored = 0, rlim_t DataLimit = 0)
{
	const pid_t Pid = ::fork();
	if (Pid == 0) {
		const int Null = ::open("/dev/null", O_RDWR);
		const int ErrFd = S.err.empty() ? Null : ::open(S.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		::dup2(S.in >= 0 ? S.in : Null, STDIN_FILENO);
		::dup2(S.out >= 0 ? S.out : Null, STDOUT_FILENO);
		::dup2(ErrFd, STDERR_FILENO);
		if (Ignored != 0) {
			::signal(Ignored, SIG_IGN);
		}
		if (DataLimit != 0) {
			const rlimit Limit{DataLimit, DataLimit};
			::setrlimit(RLIMIT_DATA, &Limit);
		}
		std::vector<char *> Argv{const_cast<char *>(Exe)};
		for (const std::string &A : Args) {
			Argv.push_back(const_cast<char *>(A.c_str()));
		}
		Argv.push_back(nullptr);
		::execv(Exe, Argv.data());
		::_exit(127);
	}
	return Pid;
}

// Its exit status, or 1000 + the signal that ended it.
inline int exit_status(pid_t Pid)
{
	int Raw = 0;
	::waitpid(Pid, &Raw, 0);
	return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 1000 + WTERMSIG(Raw);
}

// Stops it, and returns once it is stopped.
inline bool stop(pid_t Pid)
{
	int Raw = 0;
	return ::kill(Pid, SIGSTOP) == 0 && ::waitpid(Pid, &Raw, WUNTRACED) == Pid && WIFSTOPPED(Raw);
}

// The hidden files in Dir (".NAME.XXXXXX", a report not yet in place).
inline std::vector<std::string> hidden_files(const std::string &Dir)
{
	std::vector<std::string> Hidden;
	for (const auto &E : std::filesystem::directory_iterator(Dir)) {
		if (E.path().filename().string()[0] == '.') {
			Hidden.push_back(E.path().filename().string());
		}
	}
	return Hidden;
}

// The processes Pid started that are still there.
inline std::vector<pid_t> children(pid_t Pid)
{
	std::ifstream In("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/children");
	std::vector<pid_t> Found;
	for (pid_t Child; In >> Child;) {
		Found.push_back(Child);
	}
	return Found;
}

} // namespace qt
