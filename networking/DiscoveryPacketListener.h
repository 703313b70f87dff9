#pragma once

#include "networking/MasterDiscovery.h"
#include "networking/UDPSocket.h"
#include "core/MessageableThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

class PrintOutput;

// The master's discovery thread: answers each slave's request with the master's TCP port and
// the request's id, sent from the port the request went to, to the request's address at the
// reply port the request names. Takes requests on the
// configured port at the master's listen address only, so a master is found only where it
// serves slaves. Set-up failures are printed and leave the thread idle until its
// KillThreadMessage.
class DiscoveryPacketListener : public MessageableThread
{
public:
	static constexpr double MESSAGE_WAIT_S = 0.2;

	// master_port: the TCP port sent in replies. print_output must outlive the thread and
	// accept calls from it.
	DiscoveryPacketListener(int32_t master_port, PrintOutput& print_output, const DiscoveryConfig& config);
	~DiscoveryPacketListener() override;

	void doRun() override;

	// The port requests are taken on once bound (useful when the configured one was 0); 0
	// before, and when it could not be bound.
	int32_t getListeningPort() const { return listeningPort.load(); }

private:
	void setUpSockets();
	void handleRequest(const UDPSocket::ReceiveBuffer& buffer, size_t num_bytes, const IPAddress& sender);

	int32_t masterPort;
	PrintOutput& printOutput;
	DiscoveryConfig config;
	std::unique_ptr<UDPSocket> listenSocket; // null when it could not be set up; replies leave from it
	std::atomic<int32_t> listeningPort;
};
