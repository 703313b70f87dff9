/*
 * Answers discovery datagrams over one UDP socket, all from the listener's own thread. doRun calls
 * setUpSockets once, then loops: a timed wait on the message queue, then one non-blocking read
 * whose datagram goes to handleRequest. A datagram that handleRequest rejects by throwing costs
 * one printed line and the loop goes on.
 */
#include "networking/DiscoveryPacketListener.h"

#include "networking/Networking.h"
#include "networking/Packet.h"
#include "core/ConPrint.h"
#include "core/PrintOutput.h"

DiscoveryPacketListener::DiscoveryPacketListener(int32_t master_port, PrintOutput& print_output, const DiscoveryConfig& config_)
:	masterPort(master_port),
	printOutput(print_output),
	config(config_),
	listeningPort(0)
{}

DiscoveryPacketListener::~DiscoveryPacketListener() {}

void DiscoveryPacketListener::setUpSockets()
{
	IPAddress address;
	try
	{
		address = config.listenIPv4Address();
	}
	catch(NetworkingExcep& e)
	{
		printOutput.print("NetworkingExcep: " + e.what());
		return;
	}

	// A socket that failed any step is dropped, so that it is never read while it could
	// block or take requests from elsewhere.
	try
	{
		listenSocket.reset();
		listenSocket.reset(new UDPSocket());
		listenSocket->setBlocking(false);
		// Checked before the cast below, which would wrap: 65537 would bind port 1. 0 passes and
		// lets the system choose a port, so listeningPort is read back from the socket.
		if(config.port < 0 || config.port > 65535)
			throw UDPSocketExcep("Error binding socket to port " + std::to_string(config.port) + ": invalid port");
		listenSocket->bindToPort((uint16_t)config.port, address);
		listeningPort = listenSocket->getBoundPort();
	}
	catch(UDPSocketExcep& e)
	{
		printOutput.print("UDPSocketExcep: " + e.what());
		listenSocket.reset();
	}
}

void DiscoveryPacketListener::handleRequest(const UDPSocket::ReceiveBuffer& buffer, size_t num_bytes, const IPAddress& sender)
{
	Packet packet(buffer.data(), num_bytes);
	if(packet.readInt32() != MasterDiscovery::REQUEST_MAGIC)
		throw UDPSocketExcep("Protocol error.");
	// The slave sends from one socket and listens on another, so the reply port comes from the
	// request and not from the datagram's source port.
	const int32_t reply_port = packet.readInt32();
	if(reply_port < 1 || reply_port > 65535)
		throw UDPSocketExcep("Protocol error: invalid reply port " + std::to_string(reply_port) + ".");

	conPrint("Got discovery packet from " + IPAddress::toStringWithPort(sender, reply_port) + ", replying...");

	Packet reply;
	reply.writeInt32(MasterDiscovery::REPLY_MAGIC);
	reply.writeInt32(masterPort);
	// The two halves are echoed in the order they came. A shorter request gets only the magic and
	// the port.
	if(num_bytes >= MasterDiscovery::SIZE_WITH_ID) // the request's id, for the slave to match
	{
		reply.writeInt32(packet.readInt32());
		reply.writeInt32(packet.readInt32());
	}
	// From the port the request went to, so that the reply comes from where the slave asked.
	listenSocket->sendPacket(reply, sender, reply_port);
}

void DiscoveryPacketListener::doRun()
{
	printOutput.print("Master Discovery Listener started.");
	setUpSockets();
	const bool serving = listenSocket != nullptr;

	bool killed = false;
	while(!killed)
	{
		try
		{
			ThreadMessageRef msg;
			// This wait paces the loop, since the read below returns at once when nothing has
			// come.
			if(getMessageQueue().dequeueWithTimeout(MESSAGE_WAIT_S, msg) && dynamic_cast<KillThreadMessage*>(msg.getPointer()))
				killed = true;

			// The loop condition is still tested after continue, so a kill message just taken ends
			// an idle thread too.
			if(!serving)
				continue;
			UDPSocket::ReceiveBuffer buffer;
			IPAddress sender;
			int32_t sender_port = 0;
			const size_t num_bytes = listenSocket->readPacket(buffer, sender, sender_port);
			if(num_bytes > 0)
				handleRequest(buffer, num_bytes, sender);
		}
		catch(UDPSocketExcep& e)
		{
			printOutput.print("UDPSocketExcep: " + e.what());
		}
		catch(NetworkingExcep& e)
		{
			printOutput.print("NetworkingExcep: " + e.what());
		}
	}

	printOutput.print("Master Discovery Listener terminated.");
}
