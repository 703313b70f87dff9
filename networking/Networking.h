#pragma once

#include "core/Exception.h"
#include "core/Singleton.h"

#include <string>

// Failures of socket start-up, address conversion and host queries.
class NetworkingExcep : public Veltra::Exception
{
public:
	NetworkingExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Present while the process's socket layer is up: made by the first library initialisation,
// destroyed by the last library shutdown. Connecting sockets refuse to start without it.
// Linux needs no socket start-up, so the instance only marks the state and answers the host
// name.
class Networking : public Singleton<Networking>
{
public:
	Networking();
	~Networking();

	// The local host's name. Throws NetworkingExcep "gethostname failed: ...".
	const std::string getHostName();
};
