#include "code_coverage/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace vb {

const std::string &llvm_profdata_program()
{
	static const std::string Path = QMB_LLVM_PROFDATA;
	return Path;
}

const std::string &llvm_cov_program()
{
	static const std::string Path = QMB_LLVM_COV;
	return Path;
}

const std::string &genhtml_program()
{
	static const std::string Path = QMB_GENHTML;
	return Path;
}

namespace {

struct Pipe {
	int fd[2] = {-1, -1};
	Pipe()
	{
		if (::pipe2(fd, O_CLOEXEC) != 0) {
			throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
		}
	}
	~Pipe()
	{
		for (const int F : fd) {
			if (F >= 0) {
				::close(F);
			}
		}
	}
	void close_end(int End)
	{
		::close(fd[End]);
		fd[End] = -1;
	}
};

} // namespace

std::string run_tool(const std::vector<std::string> &Argv)
{
	if (Argv.empty() || Argv[0].empty()) {
		throw std::runtime_error("the program is missing (the build found none)");
	}
	Pipe Out, Err;
	posix_spawn_file_actions_t Actions;
	posix_spawn_file_actions_init(&Actions);
	posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_adddup2(&Actions, Out.fd[1], 1);
	posix_spawn_file_actions_adddup2(&Actions, Err.fd[1], 2);
	std::vector<char *> Args;
	for (const std::string &A : Argv) {
		Args.push_back(const_cast<char *>(A.c_str()));
	}
	Args.push_back(nullptr);
	pid_t Pid = -1;
	const int Spawned = ::posix_spawn(&Pid, Argv[0].c_str(), &Actions, nullptr, Args.data(), environ);
	posix_spawn_file_actions_destroy(&Actions);
	if (Spawned != 0) {
		throw std::runtime_error("cannot run " + Argv[0] + ": " + std::strerror(Spawned));
	}
	Out.close_end(1);
	Err.close_end(1);
	std::string Text[2];
	pollfd Fds[2] = {{Out.fd[0], POLLIN, 0}, {Err.fd[0], POLLIN, 0}};
	for (int Open = 2; Open > 0;) {
		if (::poll(Fds, 2, -1) < 0 && errno != EINTR) {
			break;
		}
		for (int i = 0; i < 2; ++i) {
			if (Fds[i].fd < 0 || Fds[i].revents == 0) {
				continue;
			}
			char Buf[65536];
			const ssize_t N = ::read(Fds[i].fd, Buf, sizeof Buf);
			if (N > 0) {
				Text[i].append(Buf, static_cast<size_t>(N));
			} else if (N == 0 || errno != EINTR) {
				Fds[i].fd = -1;
				--Open;
			}
		}
	}
	int Status = 0;
	while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
	}
	if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
		std::string Tail = Text[1].substr(Text[1].size() > 600 ? Text[1].size() - 600 : 0);
		while (!Tail.empty() && Tail.back() == '\n') {
			Tail.pop_back();
		}
		throw std::runtime_error(Argv[0] + (WIFEXITED(Status) ? " exited with status " + std::to_string(WEXITSTATUS(Status))
									: " was killed by signal " + std::to_string(WTERMSIG(Status))) +
					 (Tail.empty() ? "" : ": " + Tail));
	}
	return std::move(Text[0]);
}

} // namespace vb
