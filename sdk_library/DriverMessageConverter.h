#pragma once

#include "core/ThreadMessage.h"

namespace Veltra { class VeltraInterfaceImpl; }

// The sink of a renderer interface object's render main threads: turns each thread message a
// host needs into its SDK message and appends it to the interface's queue. Other messages,
// and statuses outside 0 to 3, are dropped. Runs on any posting thread; keeps no state.
class DriverMessageConverter : public ThreadMessageSink
{
public:
	explicit DriverMessageConverter(Veltra::VeltraInterfaceImpl* veltra_interface) : veltraInterface(veltra_interface) {}

	// Throws std::bad_alloc (nothing queued) when the SDK message cannot be built.
	void handleMessage(const ThreadMessageRef& msg) override;

	Veltra::VeltraInterfaceImpl* veltraInterface; // the owner
};
