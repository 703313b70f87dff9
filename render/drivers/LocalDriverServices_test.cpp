/*
 * Runs the default factory's listener thread against a real loopback socket: the test waits for
 * the bound port, connects to it as a node would, then kills the thread. Networking has to be up
 * before the first socket and stay up until the last one is gone.
 */
#include "render/drivers/LocalDriverServices.h"

#include "networking/ListenerThread.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "core/PrintOutput.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

class QuietOutput : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};

} // namespace


// The default factory's listener serves on the address the driver hands it and stops on kill.
TEST(NetworkMasterThreadFactory, ListenerListensOnTheGivenAddress)
{
	Networking::createInstance();
	{
		QuietOutput out;
		MasterListenerArgs args;
		// Port 0 lets the system pick a free port, so a busy one cannot fail the test.
		args.port = 0;
		args.listenAddress = "127.0.0.1";
		args.printOutput = &out;
		Reference<NetworkMasterThreadFactory> factory = new NetworkMasterThreadFactory();
		MessageableThreadRef thread = factory->makeListenerThread(args);
		ListenerThread* listener = dynamic_cast<ListenerThread*>(thread.getPointer());
		ASSERT_NE(listener, nullptr);

		ThreadManager threads;
		threads.addThread(thread);
		const auto start = std::chrono::steady_clock::now();
		// The port reads 0 until the listener has bound its socket on its own thread.
		while(listener->getListeningPort() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_NE(listener->getListeningPort(), 0);

		MySocketRef node = new MySocket("127.0.0.1", listener->getListeningPort());
		EXPECT_NE(node->getSocketHandle(), -1);
		node->ungracefulShutdown();
		threads.killThreadsBlocking();
	}
	Networking::destroyInstance();
}
