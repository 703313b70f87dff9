#pragma once

// For tests: a connected pair of sockets on this host.

#include "networking/MySocket.h"

#include <string>

// A listener on a port chosen by the system, a client connected to it and the accepted end.
struct LoopbackConnection
{
	LoopbackConnection(const std::string& listen_address = "127.0.0.1", const std::string& connect_host = "127.0.0.1")
	{
		listener = new MySocket();
		listener->bindAndListen(0, listen_address);
		port = listener->getLocalPort();
		client = new MySocket(connect_host, port); // completes in the backlog, before accept
		server = listener->acceptConnection();
	}
	// Both ends belong to this thread, so the graceful close of one would wait for ever on
	// the other: drop the accepted end at once first.
	~LoopbackConnection()
	{
		if(server)
			server->ungracefulShutdown();
	}

	MySocketRef listener;
	MySocketRef client;
	MySocketRef server;
	int32_t port = 0;
};
