#pragma once

// For tests of datagrams and master discovery: free loopback ports, receiving on a socket, a
// recording message sink, and threads that stand beside a discovery sender in its manager.

#include "networking/MasterDiscovery.h"
#include "networking/UDPSocket.h"
#include "core/TestUtils.h"
#include "core/MessageableThread.h"
#include "core/Mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace DiscoveryTest
{

using TestUtils::waitUntil;

struct Datagram
{
	std::vector<unsigned char> bytes;
	IPAddress sender;
	int32_t senderPort = -1;
};

// The next datagram that reaches the socket; none within the bound fails the test.
inline Datagram receive(UDPSocket& s)
{
	Datagram d;
	UDPSocket::ReceiveBuffer buffer;
	size_t n = 0;
	EXPECT_TRUE(waitUntil([&] { n = s.readPacket(buffer, d.sender, d.senderPort); return n > 0; }));
	d.bytes.assign(buffer.begin(), buffer.begin() + n);
	return d;
}


// The first of num consecutive UDP ports that are free on loopback now; 0 when none was found.
inline int32_t freePortRange(int32_t num)
{
	std::mt19937 rng(std::random_device{}());
	for(int attempt = 0; attempt < 200; ++attempt)
	{
		const int32_t base = 20000 + (int32_t)(rng() % 40000);
		try
		{
			std::vector<std::unique_ptr<UDPSocket>> probes;
			for(int32_t p = base; p < base + num; ++p)
			{
				probes.emplace_back(new UDPSocket());
				probes.back()->bindToPort((uint16_t)p, IPAddress("127.0.0.1"));
			}
			return base;
		}
		catch(UDPSocketExcep&)
		{}
	}
	return 0;
}

// Keeps every message it is handed.
class RecordingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override { Lock l(mutex); messages.push_back(msg); }

	// The texts of the messages of type T (LogMessage or ErrorMessage).
	template <class T> std::vector<std::string> texts()
	{
		Lock l(mutex);
		std::vector<std::string> t;
		for(const ThreadMessageRef& m : messages)
			if(T* p = dynamic_cast<T*>(m.getPointer()))
				t.push_back(p->msg);
		return t;
	}
	std::vector<std::string> logs() { return texts<LogMessage>(); }
	std::vector<std::string> errors() { return texts<ErrorMessage>(); }
	size_t countLog(const std::string& text)
	{
		size_t n = 0;
		for(const std::string& s : logs())
			n += s == text;
		return n;
	}

	Mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

// A thread of the slave's manager beside the sender: keeps the masters announced to it.
class DiscoveryPeer : public MessageableThread
{
public:
	void doRun() override
	{
		for(;;)
		{
			ThreadMessageRef msg;
			getMessageQueue().dequeue(msg);
			if(dynamic_cast<KillThreadMessage*>(msg.getPointer()))
				return;
			if(MasterDiscoveredMessage* m = dynamic_cast<MasterDiscoveredMessage*>(msg.getPointer()))
			{
				Lock l(mutex);
				masters.push_back(m->address + ":" + std::to_string(m->port));
			}
		}
	}

	std::vector<std::string> discovered()
	{
		Lock l(mutex);
		return masters;
	}

	Mutex mutex;
	std::vector<std::string> masters; // "address:port"
};

} // namespace DiscoveryTest
