#pragma once

#include "core/ArgumentParser.h"
#include "core/Reference.h"
#include "core/ThreadManager.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"

#include <string>

#include "render/spectral/SharedDataCache.h"


// Runs a program as a render node ("-n s"): reads the settings, makes the cache directories,
// starts the node's render thread and, without "-h" and with broadcasting on, the discovery
// thread, then relays render-control messages to them and their messages to the owner until
// the owner sends a KillThreadMessage.
class NetworkClientDriver : public ThreadMessageSink
{
public:
	NetworkClientDriver(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args,
		ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* outer_sink, const Reference<SharedDataCache>& data_cache);
	~NetworkClientDriver() override;

	NetworkClientDriver(const NetworkClientDriver&) = delete;
	NetworkClientDriver& operator=(const NetworkClientDriver&) = delete;

	// 0 after a normal end, 1 when the settings cannot be read (nothing started then).
	int run();

	// Passes the message on to the outer sink; called on the node's threads.
	void handleMessage(const ThreadMessageRef& msg) override;

	// The node's threads (for tests).
	ThreadManager& getThreadManager() { return renderThreadManager; }

private:
	std::string programDir;
	std::string appDataDir;
	ArgumentParser args;
	Reference<SharedDataCache> dataCache;
	ThreadSafeQueue<ThreadMessageRef>* incomingQueue; // not owned
	ThreadMessageSink* outerSink;                      // not owned
	ThreadManager renderThreadManager;                 // last: its threads post to the sink
};
