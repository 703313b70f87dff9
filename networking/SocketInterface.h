#pragma once

#include "core/Exception.h"
#include "core/InStream.h"
#include "core/OutStream.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A failure on a TCP connection. The kind lets users tell a connection that was stopped on
// purpose or closed by the peer from a real failure.
class MySocketExcep : public Veltra::Exception
{
public:
	enum ExcepType
	{
		ConnectFailed = 0,
		Interrupted = 1,      // the call was interrupted, or the socket was shut down under it
		NotASocket = 2,
		ConnectionClosed = 3, // the peer closed while more bytes were needed
		Other = 4,
		AddressNotAvailable = 5 // a listening address that is not one of this host's
	};

	MySocketExcep(const std::string& s_, ExcepType excep_type_ = Other)
	:	Veltra::Exception(s_), excep_type(excep_type_) {}

	ExcepType excepType() const { return excep_type; }

private:
	ExcepType excep_type;
};


// A connected byte stream in both directions. Operations throw MySocketExcep. One thread uses
// a connection at a time; only ungracefulShutdown may come from another thread.
class SocketInterface : public InStream, public OutStream, public ThreadSafeRefCounted
{
public:
	~SocketInterface() override {}

	// Shuts both directions and closes at once; a thread blocked on the socket returns.
	virtual void ungracefulShutdown() = 0;
	// Reads and discards until the peer closes its side.
	virtual void waitForGracefulDisconnect() = 0;
	// One receive of at most max_num_bytes; 0 when the peer has closed.
	virtual size_t readSomeBytes(void* buffer, size_t max_num_bytes) = 0;
	virtual void setNoDelayEnabled(bool enabled) = 0;
	virtual void enableTCPKeepAlive(float period_s) = 0;
	virtual void setAddressReuseEnabled(bool enabled) = 0;
	// Waits up to timeout_s for data or a closed peer.
	virtual bool readable(double timeout_s) = 0;

	// Lengths and counts announced by the peer, refused above max before the caller sizes
	// anything by them: MySocketExcep "<what> too large: N (at most M)", kind Other.
	uint32_t readUInt32AtMost(uint32_t max, const std::string& what);
	// A uint64 as two halves, low half first.
	uint64_t readUInt64AtMost(uint64_t max, const std::string& what);
};

typedef Reference<SocketInterface> SocketInterfaceRef;
