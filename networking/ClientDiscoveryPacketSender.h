#pragma once

#include "networking/MasterDiscovery.h"
#include "networking/UDPSocket.h"
#include "core/MessageableThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ThreadMessageSink;

// The slave's discovery thread. Binds the first free reply port, then sends a request to the
// broadcast address at once and again every REQUEST_INTERVAL_S for as long as it runs. Each
// reply becomes a MasterDiscoveredMessage posted to every thread of its ThreadManager (the
// slave's render thread among them); its log lines and errors go to the message sink. Ends on
// a KillThreadMessage, or early with an ErrorMessage when it cannot set up its sockets.
//
// The reply socket takes replies on loopback only unless the settings' network_listen_address
// opens the program to other hosts; then on the local address the requests go out on (loopback
// still when the broadcast address is a loopback one, a slave that only asks this host). A reply
// counts only when it carries the id of one of the last two requests: other datagrams to the
// port are logged and dropped.
class ClientDiscoveryPacketSender : public MessageableThread
{
public:
	static constexpr double REQUEST_INTERVAL_S = 5.0;
	static constexpr double MESSAGE_WAIT_S = 0.3;

	// message_sink must outlive the thread and accept calls from it.
	ClientDiscoveryPacketSender(ThreadMessageSink& message_sink, const DiscoveryConfig& config);
	~ClientDiscoveryPacketSender() override;

	void doRun() override;

	// The address the reply port is bound to for requests to the (IPv4) broadcast address.
	static IPAddress replyBindAddress(const IPAddress& broadcast_address, const DiscoveryConfig& config);

	// Posts a LogMessage with the text and a line end to the message sink.
	void postLogMessage(const std::string& text);

	// Seconds of a monotonic clock, read once per iteration; tests set their own before the
	// thread starts.
	std::function<double()> clock;

private:
	void error(const std::string& text);
	// Sets up both sockets; false when the thread must end.
	bool setUpSockets();
	void handleReply(const UDPSocket::ReceiveBuffer& buffer, size_t num_bytes, const IPAddress& sender);

	ThreadMessageSink& messageSink;
	DiscoveryConfig config;
	IPAddress broadcastAddress;
	std::unique_ptr<UDPSocket> replySocket;
	std::unique_ptr<UDPSocket> broadcastSocket;
	uint64_t requestIDs[2] = { 0, 0 }; // of the last request, then of the one before; 0: none
};
