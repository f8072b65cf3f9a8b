#include "cli/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vb {

namespace {

std::runtime_error failure(const std::string &What) { return std::runtime_error(What + ": " + std::strerror(errno)); }

bool is_port(const std::string &Digits)
{
	if (Digits.empty() || Digits.size() > 5 || Digits.find_first_not_of("0123456789") != std::string::npos) {
		return false;
	}
	return std::stoul(Digits) <= 65535;
}

sockaddr_un unix_address(const std::string &Path)
{
	sockaddr_un A = {};
	A.sun_family = AF_UNIX;
	std::memcpy(A.sun_path, Path.data(), Path.size());
	return A;
}

struct AddressList {
	addrinfo *first = nullptr;
	~AddressList() { freeaddrinfo(first); }
};

void resolve(const SocketName &Name, bool Passive, AddressList &List)
{
	addrinfo Hints = {};
	Hints.ai_socktype = SOCK_STREAM;
	Hints.ai_flags = AI_NUMERICSERV | (Passive ? AI_PASSIVE : 0);
	const int Error = getaddrinfo(Name.host.c_str(), Name.port.c_str(), &Hints, &List.first);
	if (Error != 0) {
		throw std::runtime_error("cannot resolve " + Name.host + ": " + gai_strerror(Error));
	}
}

std::string tcp_address(const sockaddr_storage &A)
{
	char Host[NI_MAXHOST];
	char Port[NI_MAXSERV];
	if (getnameinfo(reinterpret_cast<const sockaddr *>(&A), sizeof A, Host, sizeof Host, Port, sizeof Port,
			NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
		return "tcp:?";
	}
	return A.ss_family == AF_INET6 ? std::string("tcp:[") + Host + "]:" + Port : std::string("tcp:") + Host + ":" + Port;
}

// A unix path that holds a socket nobody answers on is left over from an earlier run.
bool stale_socket(const std::string &Path)
{
	struct stat St;
	if (::lstat(Path.c_str(), &St) != 0) {
		return false;
	}
	if (!S_ISSOCK(St.st_mode)) {
		throw std::runtime_error("cannot listen on " + Path + ": a file that is not a socket is there");
	}
	const int Probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const sockaddr_un A = unix_address(Path);
	const bool Answered = ::connect(Probe, reinterpret_cast<const sockaddr *>(&A), sizeof A) == 0;
	const int Why = errno;
	::close(Probe);
	if (Answered || Why != ECONNREFUSED) {
		throw std::runtime_error("cannot listen on " + Path + ": another program listens there");
	}
	return true;
}

} // namespace

std::optional<SocketName> socket_name(const std::string &Text, bool HostRequired)
{
	SocketName N;
	if (Text.rfind("unix:", 0) == 0) {
		N.unix_path = true;
		N.path = Text.substr(5);
		if (N.path.empty() || N.path.size() >= sizeof(sockaddr_un::sun_path)) {
			throw std::invalid_argument("a unix socket needs a path of 1 to " +
						    std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes");
		}
		return N;
	}
	if (Text.rfind("tcp:", 0) != 0) {
		return std::nullopt;
	}
	const std::string Rest = Text.substr(4);
	const size_t Colon = Rest.rfind(':');
	N.port = Colon == std::string::npos ? Rest : Rest.substr(Colon + 1);
	N.host = Colon == std::string::npos ? std::string() : Rest.substr(0, Colon);
	if (N.host.size() > 2 && N.host.front() == '[' && N.host.back() == ']') {
		N.host = N.host.substr(1, N.host.size() - 2);
	}
	if (!is_port(N.port) || (Colon != std::string::npos && N.host.empty())) {
		throw std::invalid_argument(HostRequired ? "give tcp:HOST:PORT" : "give tcp:PORT or tcp:HOST:PORT, PORT 0 to 65535");
	}
	if (N.host.empty() && HostRequired) {
		throw std::invalid_argument("give tcp:HOST:PORT");
	}
	if (N.host.empty()) {
		N.host = "127.0.0.1";
	}
	return N;
}

ListeningSocket::ListeningSocket(const SocketName &Name)
{
	if (Name.unix_path) {
		const bool Stale = stale_socket(Name.path);
		fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		const sockaddr_un A = unix_address(Name.path);
		// Whoever reaches the socket acts on the board (keys, a debugger): its owner only.
		const mode_t Mask = ::umask(0077);
		const bool Bound = fd_ >= 0 && !(Stale && ::unlink(Name.path.c_str()) != 0) &&
				   ::bind(fd_, reinterpret_cast<const sockaddr *>(&A), sizeof A) == 0;
		::umask(Mask);
		if (!Bound || ::listen(fd_, 1) != 0) {
			const std::runtime_error E = failure("cannot listen on " + Name.path);
			if (fd_ >= 0) {
				::close(fd_);
			}
			throw E;
		}
		struct stat St;
		if (::stat(Name.path.c_str(), &St) == 0) {
			dev_ = St.st_dev;
			ino_ = St.st_ino;
		}
		path_ = Name.path;
		address_ = "unix:" + Name.path;
		return;
	}
	AddressList List;
	resolve(Name, true, List);
	const addrinfo *A = List.first;
	fd_ = ::socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, A->ai_protocol);
	const int On = 1;
	if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On) != 0 ||
	    ::bind(fd_, A->ai_addr, A->ai_addrlen) != 0 || ::listen(fd_, 1) != 0) {
		const std::runtime_error E = failure("cannot listen on " + Name.host + " port " + Name.port);
		if (fd_ >= 0) {
			::close(fd_);
		}
		throw E;
	}
	sockaddr_storage Bound = {};
	socklen_t Len = sizeof Bound;
	static_cast<void>(::getsockname(fd_, reinterpret_cast<sockaddr *>(&Bound), &Len));
	address_ = tcp_address(Bound);
}

ListeningSocket::~ListeningSocket()
{
	::close(fd_);
	struct stat St;
	if (!path_.empty() && ::lstat(path_.c_str(), &St) == 0 && St.st_dev == dev_ && St.st_ino == ino_) {
		static_cast<void>(::unlink(path_.c_str()));
	}
}

int ListeningSocket::accept_client() const
{
	const int Fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
	if (Fd >= 0 && path_.empty()) {
		const int On = 1;
		static_cast<void>(::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On));
	}
	return Fd;
}

int connect_socket(const SocketName &Name, int TimeoutMs)
{
	AddressList List;
	resolve(Name, false, List);
	int Why = 0;
	for (const addrinfo *A = List.first; A != nullptr; A = A->ai_next) {
		const int Fd = ::socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, A->ai_protocol);
		if (Fd < 0) {
			Why = errno;
			continue;
		}
		int Error = ::connect(Fd, A->ai_addr, A->ai_addrlen) == 0 ? 0 : errno;
		if (Error == EINPROGRESS) {
			pollfd P{Fd, POLLOUT, 0};
			socklen_t Len = sizeof Error;
			Error = ::poll(&P, 1, TimeoutMs) == 1 && ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Len) == 0 ? Error
												      : ETIMEDOUT;
		}
		if (Error == 0) {
			const int On = 1;
			static_cast<void>(::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On));
			return Fd;
		}
		::close(Fd);
		Why = Error;
	}
	errno = Why;
	throw failure("cannot connect to " + Name.host + " port " + Name.port);
}

} // namespace vb
