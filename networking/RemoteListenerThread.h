#pragma once

#include "networking/MySocket.h"
#include "networking/NetworkClock.h"
#include "core/MessageableThread.h"
#include "core/ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <string>

class ThreadMessageSink;


// Accepts remote controllers and starts a RemoteWorkerThread for each, which posts what its
// controller sends (RemoteNodeUpdatedMessage, RemoteResourceInvalidatedMessage, LogMessage) to
// the sink. A port held by another program is retried silently for a minute.
class RemoteListenerThread : public MessageableThread
{
public:
	static const int32_t DEFAULT_PORT = 7800;

	// The three paths go to every worker (see RemoteWorkerThread). listen_address is a numeric
	// address, the network_listen_address setting: the loopback address keeps remote control to
	// programs on this machine. clock null: the real one.
	RemoteListenerThread(const std::string& first_path, const std::string& second_path, const std::string& third_path,
		ThreadMessageSink* sink, int32_t port = DEFAULT_PORT, const std::string& listen_address = "127.0.0.1",
		NetworkClock* clock = nullptr);
	// Ends the remaining workers and waits for them.
	~RemoteListenerThread() override;

	void doRun() override;
	// Stops accepting: closes the listening socket.
	void kill() override;

	// The port listened on once listening (0 before); useful when the port given was 0.
	int32_t getListeningPort() const { return listeningPort.load(); }

	static constexpr double BIND_RETRY_PERIOD_S = 0.5;
	static constexpr double BIND_RETRY_LIMIT_S = 60.0;

private:
	std::string firstPath, secondPath, thirdPath;
	ThreadMessageSink* sink;
	int32_t port;
	std::string listenAddress;
	NetworkClock& clock;
	MySocketRef socket;
	ThreadManager workers;
	std::atomic<bool> stop;
	std::atomic<int32_t> listeningPort;
};
