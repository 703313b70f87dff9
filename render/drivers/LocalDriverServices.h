#pragma once

// Services the local render driver uses from libraries that sit above it or are not built yet:
// the host's tone mapper and the master side of network rendering. Each is a small interface the
// driver owns; the library that provides the service implements it. Where no implementation is
// lent, the driver runs without the service. The GPU program builder's interface lives with the
// GPU path tracer's, below the OpenCL library that implements both.

#include "render/integrators/GPUProgramBuilder.h"
#include "core/MessageableThread.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class FrameReference;
class MasterBuffer;
class PrintOutput;
class Settings;
class ThreadMessageSink;


// The host's tone mapper, asked to refresh its picture after a pass.
class DriverToneMapper
{
public:
	virtual ~DriverToneMapper() {}

	// Queues a tone map of the current buffer; returns at once. A newer request supersedes a
	// waiting one.
	virtual void updateAsync() = 0;
	// Tone-maps the current buffer and returns when done (the driver clears the buffer next).
	virtual void updateAndWait() = 0;
};


// What a master's listener thread serves to the network render nodes.
struct MasterListenerArgs
{
	int32_t port = 7777;
	std::string listenAddress = "127.0.0.1"; // the network_listen_address setting
	std::string networkSecret;   // the network_secret setting; empty: none
	int32_t maxConnections = 64; // the max_network_connections setting
	std::string scenePath;       // the scene file written for the nodes
	uint64_t sceneChecksum = 0;
	uint64_t sceneRevision = 0;  // scene change counter when the file was written
	MasterBuffer* masterBuffer = nullptr; // where the nodes' frames are added
	int32_t seed = 1;
	int32_t superSampleFactor = 1;
	std::set<std::string> sceneFiles; // asset files the scene names
	bool waitForSlaveFramesOnStop = false;
	bool masterRenders = true; // false: the nodes alone render ("-n m")
	FrameReference* reference = nullptr; // what the nodes' frames are judged by besides the master's own samples
	PrintOutput* printOutput = nullptr;
	ThreadMessageSink* messageSink = nullptr;
	std::function<double()> renderTimeElapsed; // seconds
};

// Makes the master-side network threads. Each is started by the driver's thread manager and
// ends on a KillThreadMessage.
class MasterNetworkThreadFactory : public ThreadSafeRefCounted
{
public:
	virtual ~MasterNetworkThreadFactory() {}

	virtual MessageableThreadRef makeListenerThread(const MasterListenerArgs& args) = 0;
	// Answers the nodes' discovery broadcasts with the master's port; the discovery settings
	// and the listen address say where.
	virtual MessageableThreadRef makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output) = 0;
};

// Threads that only wait for their kill message: a master that serves no nodes.
class IdleNetworkThreadFactory : public MasterNetworkThreadFactory
{
public:
	MessageableThreadRef makeListenerThread(const MasterListenerArgs& args) override;
	MessageableThreadRef makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output) override;
};

// The default: a listener that serves the scene to render nodes over TCP and merges their
// frames, and the answers to their discovery requests.
class NetworkMasterThreadFactory : public MasterNetworkThreadFactory
{
public:
	MessageableThreadRef makeListenerThread(const MasterListenerArgs& args) override;
	MessageableThreadRef makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output) override;
};
