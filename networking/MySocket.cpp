#include "networking/MySocket.h"

#include "networking/Networking.h"
#include "core/PlatformUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

const int INVALID_HANDLE = -1;

// Large transfers go in pieces of this size, so one system call never handles more.
const size_t MAX_CHUNK_SIZE = 8 * 1024 * 1024;

std::string errorText(int code)
{
	return PlatformUtils::getErrorStringForCode(code);
}

// How long the destructor waits for the peer to close its side.
const int CLOSE_WAIT_MS = 1000;

bool isTimeout(int code)
{
	return code == EAGAIN || code == EWOULDBLOCK;
}

// The text of a failed send or receive.
std::string transferErrorText(int code)
{
	return isTimeout(code) ? std::string("timed out") : errorText(code);
}

MySocketExcep::ExcepType kindForError(int code)
{
	if(code == EINTR)
		return MySocketExcep::Interrupted;
	if(code == ENOTSOCK || code == EBADF)
		return MySocketExcep::NotASocket;
	return MySocketExcep::Other;
}

// The text of a getaddrinfo failure code.
std::string resolveErrorText(int code, int err_no)
{
	if(code == EAI_SYSTEM)
		return errorText(err_no);
	return gai_strerror(code);
}

struct AddrInfoList
{
	addrinfo* list = nullptr;
	~AddrInfoList() { if(list) freeaddrinfo(list); }
};

} // namespace


MySocket::MySocket()
:	sockethandle(INVALID_HANDLE),
	socket_family(AF_UNSPEC),
	otherend_port(-1),
	connected(false),
	use_network_byte_order(true)
{}

MySocket::MySocket(const std::string& hostname, int32_t port)
:	MySocket()
{
	if(Networking::isNull())
		throw MySocketExcep("Networking not inited or destroyed.", MySocketExcep::Other);
	// On failure the destructor closes the handle that connect made (the delegated-to
	// constructor has finished, so it runs).
	connect(hostname, port);
}

MySocket::MySocket(Accepted, int handle, int family, const IPAddress& address, int32_t port)
:	sockethandle(handle),
	socket_family(family),
	otheraddr(address),
	otherend_port(port),
	connected(true),
	use_network_byte_order(true)
{}

MySocket::~MySocket()
{
	const int h = sockethandle.load();
	if(h != INVALID_HANDLE && connected)
	{
		// Let the peer read everything we sent before the connection goes; a peer that keeps
		// its side open (or keeps sending) is not waited for long.
		::shutdown(h, SHUT_WR);
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
		char buf[1024];
		for(;;)
		{
			const int left_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
			pollfd pfd{ h, POLLIN, 0 };
			if(left_ms <= 0 || ::poll(&pfd, 1, left_ms) <= 0 || ::recv(h, buf, sizeof(buf), MSG_DONTWAIT) <= 0)
				break;
		}
	}
	closeHandle();
}

void MySocket::createHandle(int family)
{
	int h = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if(h == INVALID_HANDLE && errno == EAFNOSUPPORT && family == AF_INET6)
	{
		family = AF_INET; // a host without IPv6
		h = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	}
	if(h == INVALID_HANDLE)
		throw MySocketExcep("Could not create a socket: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);

	if(family == AF_INET6)
	{
		// One socket for IPv4 and IPv6 peers. Where this is refused the socket still serves IPv6.
		const int v6_only = 0;
		setsockopt(h, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof(v6_only));
	}
	sockethandle.store(h);
	socket_family = family;
}

void MySocket::closeHandle()
{
	const int h = sockethandle.exchange(INVALID_HANDLE);
	if(h != INVALID_HANDLE)
		::close(h);
}

void MySocket::connect(const std::string& hostname, int32_t port)
{
	addrinfo hints;
	std::memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_protocol = IPPROTO_TCP;

	std::vector<IPAddress> addresses;
	{
		AddrInfoList results;
		const int res = getaddrinfo(hostname.c_str(), nullptr, &hints, &results.list);
		if(res != 0)
		{
			const NetworkingExcep e("Failed to resolve hostname '" + hostname + "': " + resolveErrorText(res, errno));
			throw MySocketExcep("DNS Lookup failed: " + e.what(), MySocketExcep::Other);
		}
		for(const addrinfo* p = results.list; p; p = p->ai_next)
			if(p->ai_addr)
				addresses.push_back(IPAddress(*p->ai_addr));
	}
	if(addresses.empty())
		throw MySocketExcep("could not lookup host IP with DNS", MySocketExcep::Other);

	// Only the first address is tried.
	connectToAddress(addresses[0], hostname, port);
}

void MySocket::connectToAddress(const IPAddress& address, const std::string& hostname, int32_t port)
{
	otheraddr = address;

	const auto connectFailed = [&](const std::string& error_text) {
		const std::string address_text = IPAddress::toStringWithPort(address, port);
		if(hostname.empty())
			return MySocketExcep("Could not connect to " + address_text + ": " + error_text, MySocketExcep::ConnectFailed);
		return MySocketExcep("Could not connect to '" + hostname + "' (" + address_text + "): " + error_text, MySocketExcep::ConnectFailed);
	};

	// A port that does not fit would otherwise be cut to 16 bits and reach another service.
	if(port < 0 || port > 65535)
		throw connectFailed("invalid port");

	if(sockethandle.load() == INVALID_HANDLE)
		createHandle(AF_INET6);

	static const unsigned char v4_mapped_prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };

	sockaddr_storage storage;
	std::memset(&storage, 0, sizeof(storage));
	socklen_t addr_len;
	if(socket_family == AF_INET6)
	{
		sockaddr_in6& a = (sockaddr_in6&)storage;
		a.sin6_family = AF_INET6;
		a.sin6_port = htons((uint16_t)port);
		if(address.getVersion() == IPAddress::Version_6)
			std::memcpy(&a.sin6_addr, address.getBytes(), 16);
		else
		{
			std::memcpy(&a.sin6_addr, v4_mapped_prefix, 12);
			std::memcpy((unsigned char*)&a.sin6_addr + 12, address.getBytes(), 4);
		}
		addr_len = sizeof(sockaddr_in6);
	}
	else
	{
		// An IPv4-only socket reaches IPv4 addresses, also when written IPv4-mapped.
		sockaddr_in& a = (sockaddr_in&)storage;
		a.sin_family = AF_INET;
		a.sin_port = htons((uint16_t)port);
		if(address.getVersion() == IPAddress::Version_4)
			std::memcpy(&a.sin_addr, address.getBytes(), 4);
		else if(std::memcmp(address.getBytes(), v4_mapped_prefix, 12) == 0)
			std::memcpy(&a.sin_addr, address.getBytes() + 12, 4);
		else
			throw connectFailed(errorText(EAFNOSUPPORT));
		addr_len = sizeof(sockaddr_in);
	}

	if(::connect(sockethandle.load(), (const sockaddr*)&storage, addr_len) != 0)
		throw connectFailed(PlatformUtils::getLastErrorString());

	otherend_port = port;
	connected = true;
}

void MySocket::bindAndListen(int32_t port, const std::string& bind_address)
{
	addrinfo hints;
	std::memset(&hints, 0, sizeof(hints));
	hints.ai_flags = AI_PASSIVE;
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;

	AddrInfoList results;
	const std::string service = std::to_string(port);
	const int res = getaddrinfo(bind_address.empty() ? nullptr : bind_address.c_str(), service.c_str(), &hints, &results.list);
	if(res != 0)
		throw MySocketExcep("getaddrinfo failed: " + resolveErrorText(res, errno),
			res == EAI_NONAME ? MySocketExcep::AddressNotAvailable : MySocketExcep::Other);
	if(!results.list)
		throw MySocketExcep("getaddrinfo did not return a result.", MySocketExcep::Other);

	// An IPv6 listener takes IPv4 clients as well.
	const addrinfo* chosen = results.list;
	for(const addrinfo* p = results.list; p; p = p->ai_next)
		if(p->ai_family == AF_INET6)
		{
			chosen = p;
			break;
		}

	closeHandle();
	connected = false;

	int h = ::socket(chosen->ai_family, chosen->ai_socktype | SOCK_CLOEXEC, chosen->ai_protocol);
	if(h == INVALID_HANDLE && errno == EAFNOSUPPORT)
	{
		// A host without IPv6: take the first address of another family.
		for(const addrinfo* p = results.list; p; p = p->ai_next)
			if(p->ai_family != chosen->ai_family)
			{
				chosen = p;
				h = ::socket(chosen->ai_family, chosen->ai_socktype | SOCK_CLOEXEC, chosen->ai_protocol);
				break;
			}
	}
	if(h == INVALID_HANDLE)
		throw MySocketExcep("Could not create a socket: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
	sockethandle.store(h);
	socket_family = chosen->ai_family;

	if(socket_family == AF_INET6)
	{
		const int v6_only = 0;
		setsockopt(h, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof(v6_only));
	}

	// A master restarted at once binds its port again, though connections of the ended one
	// linger in TIME_WAIT.
	const int reuse = 1;
	setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

	if(::bind(h, chosen->ai_addr, chosen->ai_addrlen) != 0)
	{
		const int err = errno;
		throw MySocketExcep("Failed to bind to address " + IPAddress(*chosen->ai_addr).toString() + ", port " +
			std::to_string(port) + ": " + errorText(err), err == EADDRNOTAVAIL ? MySocketExcep::AddressNotAvailable : MySocketExcep::Other);
	}

	if(::listen(h, 10) != 0)
		throw MySocketExcep("listen failed: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
}

MySocketRef MySocket::acceptConnection()
{
	sockaddr_storage addr; // 128 bytes
	socklen_t addr_len = sizeof(addr);
	std::memset(&addr, 0, sizeof(addr));

	const int new_handle = ::accept4(sockethandle.load(), (sockaddr*)&addr, &addr_len, SOCK_CLOEXEC);
	if(new_handle == INVALID_HANDLE)
	{
		const int err = errno;
		// ungracefulShutdown from another thread invalidates the handle before it wakes us:
		// the listener was stopped on purpose.
		const MySocketExcep::ExcepType kind = sockethandle.load() == INVALID_HANDLE ? MySocketExcep::Interrupted : kindForError(err);
		throw MySocketExcep("accept failed: " + errorText(err), kind);
	}

	int32_t port;
	if(addr.ss_family == AF_INET)
		port = ntohs(((const sockaddr_in&)addr).sin_port);
	else
		port = ntohs(((const sockaddr_in6&)addr).sin6_port);

	return MySocketRef(new MySocket(Accepted(), new_handle, addr.ss_family, IPAddress((const sockaddr&)addr), port));
}

int32_t MySocket::getLocalPort() const
{
	sockaddr_storage addr;
	socklen_t addr_len = sizeof(addr);
	if(::getsockname(sockethandle.load(), (sockaddr*)&addr, &addr_len) != 0)
		throw MySocketExcep("getsockname failed: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
	if(addr.ss_family == AF_INET)
		return ntohs(((const sockaddr_in&)addr).sin_port);
	return ntohs(((const sockaddr_in6&)addr).sin6_port);
}

void MySocket::writeData(const void* data, uint64_t num_bytes)
{
	const char* p = (const char*)data;
	while(num_bytes > 0)
	{
		const size_t chunk = (size_t)std::min<uint64_t>(num_bytes, MAX_CHUNK_SIZE);
		// MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of ending the process.
		const ssize_t sent = ::send(sockethandle.load(), p, chunk, MSG_NOSIGNAL);
		if(sent < 0 && errno == EINTR)
			continue; // a signal, or a stop and continue of the process: not a failure
		if(sent < 0)
		{
			const int err = errno;
			throw MySocketExcep("write failed: " + transferErrorText(err), kindForError(err));
		}
		p += sent;
		num_bytes -= (uint64_t)sent;
	}
}

void MySocket::readData(void* buf, uint64_t num_bytes)
{
	char* p = (char*)buf;
	while(num_bytes > 0)
	{
		const size_t chunk = (size_t)std::min<uint64_t>(num_bytes, MAX_CHUNK_SIZE);
		const ssize_t got = ::recv(sockethandle.load(), p, chunk, 0);
		if(got < 0 && errno == EINTR)
			continue; // a signal, or a stop and continue of the process (a time limit makes recv give up then)
		if(got < 0)
		{
			const int err = errno;
			throw MySocketExcep("Read failed: " + transferErrorText(err), kindForError(err));
		}
		if(got == 0)
			throw MySocketExcep("Connection Closed.", MySocketExcep::ConnectionClosed);
		p += got;
		num_bytes -= (uint64_t)got;
	}
}

size_t MySocket::readSomeBytes(void* buffer, size_t max_num_bytes)
{
	ssize_t got;
	do
		got = ::recv(sockethandle.load(), buffer, std::min(max_num_bytes, MAX_CHUNK_SIZE), 0);
	while(got < 0 && errno == EINTR);
	if(got < 0)
	{
		const int err = errno;
		throw MySocketExcep("Read failed: " + transferErrorText(err), kindForError(err));
	}
	return (size_t)got;
}

void MySocket::waitForGracefulDisconnect()
{
	char buf[1024];
	while(readSomeBytes(buf, sizeof(buf)) != 0)
	{}
}

const std::string MySocket::readNullTermString(size_t max_length)
{
	// Looks at what has arrived without taking it, then takes the bytes up to and with the NUL:
	// one call per piece rather than per byte, and the bytes after the string stay unread.
	std::string s;
	char piece[4096];
	while(true)
	{
		const ssize_t got = ::recv(sockethandle.load(), piece, sizeof(piece), MSG_PEEK);
		if(got < 0 && errno == EINTR)
			continue;
		if(got < 0)
		{
			const int err = errno;
			throw MySocketExcep("Read failed: " + transferErrorText(err), kindForError(err));
		}
		if(got == 0)
			throw MySocketExcep("Connection Closed.", MySocketExcep::ConnectionClosed);
		const char* nul = (const char*)std::memchr(piece, 0, (size_t)got);
		const size_t text = nul ? (size_t)(nul - piece) : (size_t)got;
		if(s.size() + text > max_length)
		{
			// Takes the text up to one byte past the limit, no further.
			readData(piece, max_length + 1 - s.size());
			throw MySocketExcep("String too long", MySocketExcep::Other);
		}
		readData(piece, nul ? text + 1 : text);
		s.append(piece, text);
		if(nul)
			return s;
	}
}

int32_t MySocket::readInt32()
{
	return (int32_t)readUInt32();
}

uint32_t MySocket::readUInt32()
{
	uint32_t x;
	readData(&x, 4);
	return use_network_byte_order ? ntohl(x) : x;
}

void MySocket::writeInt32(int32_t x)
{
	writeUInt32((uint32_t)x);
}

void MySocket::writeUInt32(uint32_t x)
{
	const uint32_t y = use_network_byte_order ? htonl(x) : x;
	writeData(&y, 4);
}

void MySocket::writeUInt64(uint64_t x)
{
	writeUInt32((uint32_t)(x & 0xFFFFFFFFu));
	writeUInt32((uint32_t)(x >> 32));
}

uint64_t MySocket::readUInt64()
{
	const uint64_t low = readUInt32();
	const uint64_t high = readUInt32();
	return low | (high << 32);
}

void MySocket::ungracefulShutdown()
{
	// Invalidate first, so that a thread woken in accept below sees the stop was on purpose.
	const int h = sockethandle.exchange(INVALID_HANDLE);
	if(h != INVALID_HANDLE)
	{
		::shutdown(h, SHUT_RDWR); // wakes threads blocked in accept or recv on it
		::close(h);
	}
}

void MySocket::setNoDelayEnabled(bool enabled)
{
	const int value = enabled ? 1 : 0;
	if(setsockopt(sockethandle.load(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
		throw MySocketExcep("setsockopt failed, error: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
}

void MySocket::enableTCPKeepAlive(float period_s)
{
	const int h = sockethandle.load();
	const int on = 1;
	const int idle_s = std::max(1, (int)std::min(period_s, 32767.f)); // the system takes whole seconds, 1 to 32767
	const int interval_s = 1;
	const int probe_count = 10;
	if(setsockopt(h, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
		setsockopt(h, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof(idle_s)) != 0 ||
		setsockopt(h, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof(interval_s)) != 0 ||
		setsockopt(h, IPPROTO_TCP, TCP_KEEPCNT, &probe_count, sizeof(probe_count)) != 0)
		throw MySocketExcep("WSAIoctl failed, error: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
}

void MySocket::setAddressReuseEnabled(bool enabled)
{
	const int value = enabled ? 1 : 0;
	if(setsockopt(sockethandle.load(), SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) != 0)
		throw MySocketExcep("setsockopt failed to set SO_REUSEADDR, error: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
}

bool MySocket::readable(double timeout_s)
{
	return readableUnlessWoken(timeout_s, -1);
}

bool MySocket::readableUnlessWoken(double timeout_s, int wake_fd)
{
	// Whole microseconds, as far as a time-out can sensibly go.
	const int64_t timeout_us = (int64_t)(std::clamp(timeout_s, 0.0, 1.0e9) * 1000000.0);
	timespec ts;
	ts.tv_sec = (time_t)(timeout_us / 1000000);
	ts.tv_nsec = (long)(timeout_us % 1000000) * 1000;

	pollfd fds[2];
	pollfd& pfd = fds[0];
	pfd.fd = sockethandle.load();
	if(pfd.fd == INVALID_HANDLE) // poll would skip it and wait the whole time
		throw MySocketExcep("select failed: " + errorText(EBADF), MySocketExcep::Other);
	pfd.events = POLLIN;
	pfd.revents = 0;
	fds[1].fd = wake_fd; // poll skips a negative descriptor
	fds[1].events = POLLIN;
	fds[1].revents = 0;
	const int res = ::ppoll(fds, wake_fd >= 0 ? 2 : 1, &ts, nullptr);
	if(res < 0)
		throw MySocketExcep("select failed: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
	if(res == 0 || pfd.revents == 0)
		return false;
	if(pfd.revents & POLLNVAL)
		throw MySocketExcep("select failed: " + errorText(EBADF), MySocketExcep::Other);
	if(pfd.revents & POLLERR)
	{
		// A pending error on the socket (a reset, for instance) fails with its text alone.
		int err = 0;
		socklen_t len = sizeof(err);
		if(getsockopt(pfd.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0)
			throw MySocketExcep(errorText(err), MySocketExcep::Other);
	}
	return true; // data, or a closed peer that the next read reports
}

void MySocket::setTimeLimit(double limit_s)
{
	const int64_t us = (int64_t)(std::clamp(limit_s, 0.0, 1.0e6) * 1000000.0);
	timeval tv;
	tv.tv_sec = (time_t)(us / 1000000);
	tv.tv_usec = (suseconds_t)(us % 1000000);
	const int h = sockethandle.load();
	if(setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 || setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0)
		throw MySocketExcep("setsockopt failed to set the time limits, error: " + PlatformUtils::getLastErrorString(), MySocketExcep::Other);
}
