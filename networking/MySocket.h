#pragma once

#include "networking/IPAddress.h"
#include "networking/SocketInterface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class MySocket;
typedef Reference<MySocket> MySocketRef;

// A blocking TCP socket: a connection made by connecting or accepting, or a listener.
// Integers go big-endian; a uint64 as two big-endian halves, low half first. Sockets are
// dual stack where the host has IPv6: one socket reaches IPv4 peers too, which a listener then
// sees as IPv4-mapped IPv6 addresses. Every failure throws MySocketExcep; nothing is retried.
class MySocket : public SocketInterface
{
public:
	// No handle yet; for a listener, which then calls bindAndListen.
	MySocket();
	// Connects to host (a name or numeric address). Throws "Networking not inited or
	// destroyed." when the library is not started.
	MySocket(const std::string& hostname, int32_t port);
	// Shuts the sending side and waits (a second at most) for the peer to close its side when
	// connected.
	~MySocket() override;

	MySocket(const MySocket&) = delete;
	MySocket& operator=(const MySocket&) = delete;

	// Resolves hostname and connects to its first address only.
	void connect(const std::string& hostname, int32_t port);
	// hostname (may be empty) only names the peer in messages.
	void connectToAddress(const IPAddress& address, const std::string& hostname, int32_t port);

	// Listens on port (0: one the system chooses, see getLocalPort). bind_address is a numeric
	// address or name to listen on; the empty text listens on every interface, which only a
	// user's setting should ask for.
	void bindAndListen(int32_t port, const std::string& bind_address);
	// Waits for one connection. A listener stopped with ungracefulShutdown makes it fail with
	// kind Interrupted.
	MySocketRef acceptConnection();

	// The port the socket is bound to.
	int32_t getLocalPort() const;
	// The system's handle, -1 when there is none.
	int getSocketHandle() const { return sockethandle.load(); }
	const IPAddress& getOtherEndIPAddress() const { return otheraddr; }
	int32_t getOtherEndPort() const { return otherend_port; }

	// Bytes up to a NUL, which is consumed and not returned. Fails with "String too long" once
	// more than max_length bytes have come; the bytes after that stay unread.
	const std::string readNullTermString(size_t max_length);

	void writeUInt64(uint64_t x);
	uint64_t readUInt64();

	// InStream
	int32_t readInt32() override;
	uint32_t readUInt32() override;
	void readData(void* buf, uint64_t num_bytes) override;
	bool endOfStream() override { return false; }

	// OutStream
	void writeInt32(int32_t x) override;
	void writeUInt32(uint32_t x) override;
	void writeData(const void* data, uint64_t num_bytes) override;

	// SocketInterface
	void ungracefulShutdown() override;
	void waitForGracefulDisconnect() override;
	size_t readSomeBytes(void* buffer, size_t max_num_bytes) override;
	void setNoDelayEnabled(bool enabled) override;
	// Probes after period_s idle seconds (at least 1), then every second, 10 times.
	void enableTCPKeepAlive(float period_s) override;
	void setAddressReuseEnabled(bool enabled) override;
	bool readable(double timeout_s) override;
	// As readable, but the wait also ends (false) as soon as wake_fd (a descriptor that another
	// thread makes readable, such as an eventfd) is readable; wake_fd is not read.
	bool readableUnlessWoken(double timeout_s, int wake_fd);

	// Every receive and send from now on fails ("Read failed: timed out", "write failed: timed
	// out", kind Other) when it makes no progress for limit_s seconds; 0 lets them wait for ever.
	void setTimeLimit(double limit_s);

private:
	struct Accepted {};
	MySocket(Accepted, int handle, int family, const IPAddress& address, int32_t port);

	void createHandle(int family);
	void closeHandle();

	// Read by a thread blocked on the socket while another one shuts it down.
	std::atomic<int> sockethandle;
	int socket_family; // of the handle
	IPAddress otheraddr;
	int32_t otherend_port;
	bool connected;
	bool use_network_byte_order;
};
