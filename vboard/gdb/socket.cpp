#include "gdb/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vb::gdb {

namespace {

bool all_digits(const std::string &Text)
{
	return !Text.empty() && Text.size() <= 5 && Text.find_first_not_of("0123456789") == std::string::npos &&
	       std::stoul(Text) <= 65535;
}

std::runtime_error system_error(const std::string &What)
{
	return std::runtime_error(What + ": " + std::strerror(errno));
}

// Whether a unix socket at Path answers (a run still using it).
bool answers(const sockaddr_un &Addr)
{
	const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (Fd < 0) {
		return false;
	}
	const bool Live = ::connect(Fd, reinterpret_cast<const sockaddr *>(&Addr), sizeof Addr) == 0;
	::close(Fd);
	return Live;
}

std::string name_of(const sockaddr_storage &S)
{
	char Host[INET6_ADDRSTRLEN] = "?";
	unsigned Port = 0;
	if (S.ss_family == AF_INET) {
		const auto &A = reinterpret_cast<const sockaddr_in &>(S);
		::inet_ntop(AF_INET, &A.sin_addr, Host, sizeof Host);
		Port = ntohs(A.sin_port);
	} else if (S.ss_family == AF_INET6) {
		const auto &A = reinterpret_cast<const sockaddr_in6 &>(S);
		::inet_ntop(AF_INET6, &A.sin6_addr, Host, sizeof Host);
		Port = ntohs(A.sin6_port);
		return "[" + std::string(Host) + "]:" + std::to_string(Port);
	} else {
		return "a local socket";
	}
	return std::string(Host) + ":" + std::to_string(Port);
}

} // namespace

Endpoint parse_endpoint(const std::string &Text)
{
	if (Text.rfind("unix:", 0) == 0) {
		const std::string Path = Text.substr(5);
		if (Path.empty() || Path.size() >= sizeof(sockaddr_un{}.sun_path)) {
			throw std::invalid_argument("a unix socket needs a path of 1 to " +
						    std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes");
		}
		return Endpoint{Endpoint::Unix, {}, {}, Path};
	}
	if (Text.rfind("tcp:", 0) == 0) {
		const std::string Rest = Text.substr(4);
		const size_t Colon = Rest.rfind(':');
		std::string Host = Colon == std::string::npos ? "" : Rest.substr(0, Colon);
		const std::string Port = Colon == std::string::npos ? Rest : Rest.substr(Colon + 1);
		if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') {
			Host = Host.substr(1, Host.size() - 2);
		}
		if (!all_digits(Port) || (Colon != std::string::npos && Host.empty())) {
			throw std::invalid_argument("give tcp:PORT or tcp:HOST:PORT with a port from 0 to 65535");
		}
		return Endpoint{Endpoint::Tcp, Host, Port, {}};
	}
	throw std::invalid_argument("give tcp:PORT, tcp:HOST:PORT or unix:PATH");
}

Listener::Listener(const Endpoint &Where)
{
	if (Where.kind == Endpoint::Unix) {
		sockaddr_un Addr{};
		Addr.sun_family = AF_UNIX;
		std::memcpy(Addr.sun_path, Where.path.c_str(), Where.path.size());
		struct stat St{};
		if (::lstat(Where.path.c_str(), &St) == 0) {
			if (!S_ISSOCK(St.st_mode)) {
				throw std::runtime_error(Where.path + " exists and is not a socket");
			}
			if (answers(Addr)) {
				throw std::runtime_error(Where.path + " is in use by another program");
			}
			::unlink(Where.path.c_str());
		}
		fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd_ < 0) {
			throw system_error("socket");
		}
		// Whoever reaches the socket controls the run: its owner only.
		const mode_t Old = ::umask(0077);
		const int Bound = ::bind(fd_, reinterpret_cast<const sockaddr *>(&Addr), sizeof Addr);
		::umask(Old);
		if (Bound != 0 || ::listen(fd_, 4) != 0) {
			const std::runtime_error E = system_error(Where.path);
			::close(fd_);
			throw E;
		}
		unlink_ = Where.path;
		address_ = "unix:" + Where.path;
		return;
	}
	addrinfo Hints{};
	Hints.ai_family = AF_UNSPEC;
	Hints.ai_socktype = SOCK_STREAM;
	Hints.ai_flags = Where.host.empty() ? 0 : AI_PASSIVE;
	addrinfo *Found = nullptr;
	const char *Host = Where.host.empty() ? "127.0.0.1" : Where.host.c_str();
	if (const int Err = ::getaddrinfo(Host, Where.port.c_str(), &Hints, &Found); Err != 0) {
		throw std::runtime_error(std::string(Host) + ": " + ::gai_strerror(Err));
	}
	std::string Why = "no address";
	for (addrinfo *A = Found; A != nullptr && fd_ < 0; A = A->ai_next) {
		fd_ = ::socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC, A->ai_protocol);
		if (fd_ < 0) {
			continue;
		}
		const int One = 1;
		::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
		if (::bind(fd_, A->ai_addr, A->ai_addrlen) != 0 || ::listen(fd_, 4) != 0) {
			Why = std::strerror(errno);
			::close(fd_);
			fd_ = -1;
		}
	}
	::freeaddrinfo(Found);
	if (fd_ < 0) {
		throw std::runtime_error(std::string(Host) + " port " + Where.port + ": " + Why);
	}
	sockaddr_storage Bound{};
	socklen_t Len = sizeof Bound;
	::getsockname(fd_, reinterpret_cast<sockaddr *>(&Bound), &Len);
	address_ = "tcp:" + name_of(Bound);
}

Listener::~Listener()
{
	if (fd_ >= 0) {
		::close(fd_);
	}
	if (!unlink_.empty()) {
		::unlink(unlink_.c_str());
	}
}

int Listener::accept(std::string &Peer) const
{
	sockaddr_storage From{};
	socklen_t Len = sizeof From;
	const int Fd = ::accept4(fd_, reinterpret_cast<sockaddr *>(&From), &Len, SOCK_CLOEXEC);
	if (Fd < 0) {
		return -1;
	}
	if (From.ss_family == AF_INET || From.ss_family == AF_INET6) {
		const int One = 1;
		::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One); // packets are small and answered at once
	}
	Peer = name_of(From);
	return Fd;
}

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

} // namespace vb::gdb
