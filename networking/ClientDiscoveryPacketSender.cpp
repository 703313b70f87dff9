#include "networking/ClientDiscoveryPacketSender.h"

#include "networking/Networking.h"
#include "networking/Packet.h"
#include "core/Clock.h"
#include "core/ThreadManager.h"

#include <random>

ClientDiscoveryPacketSender::ClientDiscoveryPacketSender(ThreadMessageSink& message_sink, const DiscoveryConfig& config_)
:	clock(&Clock::getCurTimeRealSec),
	messageSink(message_sink),
	config(config_)
{}

ClientDiscoveryPacketSender::~ClientDiscoveryPacketSender() {}

void ClientDiscoveryPacketSender::postLogMessage(const std::string& text)
{
	messageSink.handleMessage(new LogMessage(text + "\n"));
}

void ClientDiscoveryPacketSender::error(const std::string& text)
{
	messageSink.handleMessage(new ErrorMessage(text));
}

IPAddress ClientDiscoveryPacketSender::replyBindAddress(const IPAddress& broadcast_address, const DiscoveryConfig& config)
{
	// This host only, unless the setting opens the program to other hosts (or only this host is
	// asked anyway).
	bool loopback_setting = true;
	try
	{
		const IPAddress listen = config.listenIPv4Address();
		loopback_setting = listen.getVersion() == IPAddress::Version_6 ? config.listenAddress == "::1" : listen.getBytes()[0] == 127;
	}
	catch(NetworkingExcep&)
	{} // no address: the safe reading
	if(broadcast_address.getBytes()[0] == 127 || loopback_setting)
		return IPAddress("127.0.0.1");
	// Replies are taken only where the requests go out, not on every interface.
	try
	{
		return UDPSocket::localAddressTowards(broadcast_address, config.port);
	}
	catch(UDPSocketExcep&)
	{
		return IPAddress(); // every interface, as when the system names no route
	}
}


bool ClientDiscoveryPacketSender::setUpSockets()
{
	// The address is checked once: a request could never be sent to a wrong one.
	try
	{
		broadcastAddress = IPAddress(config.broadcastAddress);
	}
	catch(NetworkingExcep& e)
	{
		error("NetworkingExcep: " + e.what());
		return false;
	}
	if(broadcastAddress.getVersion() != IPAddress::Version_4)
	{
		error("NetworkingExcep: the discovery broadcast address '" + config.broadcastAddress + "' is not an IPv4 address");
		return false;
	}
	const IPAddress reply_address = replyBindAddress(broadcastAddress, config);

	try
	{
		replySocket.reset();
		replySocket.reset(new UDPSocket());
		replySocket->setBlocking(false);
	}
	catch(UDPSocketExcep& e)
	{
		// A socket that would block on reads must not be polled: without one the thread can
		// receive nothing, so it ends.
		postLogMessage("UDPSocketExcep: " + e.what());
		replySocket.reset();
		return false;
	}

	postLogMessage("ClientDiscoveryPacketSender thread started.");

	int32_t port = config.firstReplyPort;
	for(int attempts = 0;; ++attempts, ++port)
	{
		if(attempts == MasterDiscovery::NUM_REPLY_PORTS || port > 65535)
		{
			error("Failed to bind ClientDiscoveryPacketSender UDP listen socket to a port.");
			return false;
		}
		try
		{
			replySocket->bindToPort((uint16_t)port, reply_address);
			postLogMessage("\tListening on port " + std::to_string(port));
			break;
		}
		catch(UDPSocketExcep& e)
		{
			postLogMessage("UDPSocketExcep: " + e.what());
		}
	}

	try
	{
		broadcastSocket.reset();
		broadcastSocket.reset(new UDPSocket());
		broadcastSocket->enableBroadcast();
	}
	catch(UDPSocketExcep& e)
	{
		error("UDPSocketExcep: " + e.what());
		return false;
	}
	return true;
}

void ClientDiscoveryPacketSender::handleReply(const UDPSocket::ReceiveBuffer& buffer, size_t num_bytes, const IPAddress& sender)
{
	Packet packet(buffer.data(), num_bytes);
	if(packet.readInt32() != MasterDiscovery::REPLY_MAGIC)
		throw UDPSocketExcep("Protocol error.");
	const int32_t master_port = packet.readInt32();
	// A port that names no TCP port would be cut to 16 bits by the connect.
	if(master_port < 1 || master_port > 65535)
		throw UDPSocketExcep("Protocol error: invalid master port " + std::to_string(master_port) + ".");
	uint64_t id = 0;
	if(num_bytes >= MasterDiscovery::SIZE_WITH_ID)
	{
		id = (uint64_t)(uint32_t)packet.readInt32() << 32;
		id |= (uint32_t)packet.readInt32();
	}
	if(id == 0 || (id != requestIDs[0] && id != requestIDs[1]))
		throw UDPSocketExcep("Ignored a reply from " + sender.toString() + " that answers no request of ours.");

	ThreadManager* manager = getThreadManager();
	if(manager)
		manager->enqueueMessage(new MasterDiscoveredMessage(sender.toString(), master_port));
}

void ClientDiscoveryPacketSender::doRun()
{
	if(!setUpSockets())
		return;

	std::random_device random_device; // request ids a third party cannot guess
	const double start_time = clock();
	double last_request_time = -10000000.0; // the first request goes at once

	bool killed = false;
	while(!killed)
	{
		try
		{
			// One reading per iteration: a later one, taken after the send, would count the
			// interval from whenever the thread got the processor back.
			const double time = clock() - start_time;
			if(time - last_request_time >= REQUEST_INTERVAL_S)
			{
				// A failed send waits for the next interval too: retrying at once would skip
				// the queue wait below and spin, logging a line each time.
				last_request_time = time;
				requestIDs[1] = requestIDs[0];
				do
					requestIDs[0] = ((uint64_t)random_device() << 32) | random_device();
				while(requestIDs[0] == 0);
				Packet request;
				request.writeInt32(MasterDiscovery::REQUEST_MAGIC);
				request.writeInt32((int32_t)replySocket->getBoundPort());
				request.writeInt32((int32_t)(uint32_t)(requestIDs[0] >> 32));
				request.writeInt32((int32_t)(uint32_t)requestIDs[0]);
				broadcastSocket->sendPacket(request, broadcastAddress, config.port);
			}

			ThreadMessageRef msg;
			if(getMessageQueue().dequeueWithTimeout(MESSAGE_WAIT_S, msg) && dynamic_cast<KillThreadMessage*>(msg.getPointer()))
				killed = true;

			UDPSocket::ReceiveBuffer buffer;
			IPAddress sender;
			int32_t sender_port = 0;
			const size_t num_bytes = replySocket->readPacket(buffer, sender, sender_port);
			if(num_bytes > 0)
				handleReply(buffer, num_bytes, sender);
		}
		catch(UDPSocketExcep& e)
		{
			postLogMessage("UDPSocketExcep: " + e.what());
		}
		catch(NetworkingExcep& e)
		{
			postLogMessage("NetworkingExcep: " + e.what());
		}
	}
}
