#pragma once

#include "networking/MySocket.h"
#include "networking/NetworkClock.h"
#include "graphics/RenderChannels.h"
#include "core/MessageableThread.h"
#include "core/Mutex.h"
#include "core/ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class MasterBuffer;
class PrintOutput;
class ThreadMessageSink;
class UpdateNodeXMLMsg;


// What a render master serves to its render nodes. Pointers are not owned and outlive the
// listener.
struct ListenerConfig
{
	int32_t port = 7777;
	// Numeric address to listen on: "127.0.0.1" keeps the master to this host; "::" takes
	// every interface.
	std::string listenAddress = "127.0.0.1";
	// Nodes must prove they hold it before they get anything (see NetworkProtocol); empty: none.
	std::string networkSecret;
	int32_t maxConnections = 64; // served at once; more are refused
	std::string scenePath;           // the scene file written for the nodes
	uint64_t sceneKey = 0;           // its file checksum
	uint64_t sceneSequenceNumber = 0; // the master buffer's when the file was written
	MasterBuffer* masterBuffer = nullptr;
	int32_t renderSeed = 0;          // the master's own; each node gets it plus 1000 n
	std::set<std::string> servedFiles; // every file the scene file names
	bool waitForLastFrame = false;
	PrintOutput* printOutput = nullptr;
	ThreadMessageSink* messageSink = nullptr;
	NetworkClock* clock = nullptr;   // the schedules' time; null: the real clock
};


// The nodes' sample rates as their frames show them. From them the proxies of one listener
// time their frame requests so that the frames which take the master buffer to its halt sample
// count arrive when the nodes have rendered that count, not a schedule step later.
class HaltForecast
{
public:
	HaltForecast() = default;
	HaltForecast(const HaltForecast&) = delete;
	HaltForecast& operator=(const HaltForecast&) = delete;

	// A frame of samples from node, rendered between window_start and requested (clock times).
	void frameReceived(const void* node, double samples, double window_start, double requested);
	// The node's samples since its last frame were dropped at time now (a batch of edits); its
	// rate stays.
	void restarted(const void* node, double now);
	void forget(const void* node);

	// Seconds from now until node has rendered, since its last frame, its share of the samples
	// the master buffer lacks for its halt count: the lack over the nodes' combined rate, less
	// the time since the node's frame. Negative when it is overdue. When the nodes' frames were
	// asked for together this is when they hold the whole lack; when not, the earlier frames
	// shrink the lack and the later ones come sooner. Infinity when the buffer has no halt
	// count, has reached it, or the node's rate (or every rate) is unknown.
	double secondsToHalt(const void* node, MasterBuffer* mb, double now);

private:
	struct Node
	{
		double rate = 0;  // samples per second
		double since = 0; // time of the samples not yet received
	};
	Mutex mutex;
	std::map<const void*, Node> nodes;
};


// What the proxies of one listener share: each proxy reads a frame into its own buffer, so a
// node that stalls mid-frame holds up no other; merges go one at a time.
struct FrameReceiveBuffer
{
	Mutex mutex; // held for a merge only; taken before the master buffer's locks
	HaltForecast forecast;
};


// The master end of the conversation with one render node: serves the scene, its files and
// the master's edits, and merges the node's frames into the master buffer.
class ClientProxy : public MessageableThread
{
public:
	ClientProxy(const MySocketRef& socket, const ListenerConfig& config, FrameReceiveBuffer& receive_buffer, int32_t render_seed);

	void doRun() override;
	void kill() override { killRequested = true; }
	// After a kill, a proxy waiting between exchanges says goodbye (asking for the last frame
	// when told to); one still in the handshake, the scene, the files or a frame (unless the
	// last frame is waited for) is cut off by this, so that a silent or stalled node does not
	// hold up the master's stop.
	void cutOffIfBusy();

	void runProtocol(const std::string& address);
	// Serves one get-files request.
	void sendFiles();
	void getFrameFromSlave(const std::string& address, const std::string& description, const NetworkTimer& frame_timer);

	// The wait for messages in the steady loop: a tenth of a second, shorter when the halt comes
	// sooner (seconds_to_halt), so that the frame at the halt is asked for in time.
	static double loopWait(double seconds_to_halt);

	// The wait before the next frame request after an exchange of exchange_s seconds, and the
	// multiplier doubled (up to 10) for the one after.
	static double nextFrameInterval(double exchange_s, double& multiplier);

	const MySocketRef& getSocket() const { return socket; }

	// Frames whose data arrays would exceed this many floats cannot be a render buffer.
	static const uint64_t MAX_FRAME_FLOATS = 1ull << 32;
	// No node renders faster than this many samples a second: a frame claiming more samples
	// than that since the node's last frame (with a second's slack) is dropped.
	static constexpr double MAX_NODE_SAMPLES_PER_S = 1.0e11;

	// Why a frame received from a node must not be merged (empty when it may): a sample count
	// beyond what the node could have rendered in since_last_frame_s, or a value that is not
	// finite.
	static std::string frameFault(uint64_t front_samples, uint64_t region_samples, const RenderChannels& received, double since_last_frame_s);

private:
	void print(const std::string& line);
	// Waits until the node starts its answer: reading, parsing or loading before it answers is
	// not held to the transfer time limit.
	void awaitNode();
	void sendFile(const std::string& path, uint64_t size);
	void sendUpdateBatch();
	// Logs every mismatch of the frame with the master buffer; true when all match.
	bool frameMatchesMasterBuffer(uint32_t width, uint32_t height, uint32_t stride, uint64_t sequence_number);
	void skipBytes(uint64_t num_bytes);

	MySocketRef socket;
	ListenerConfig config; // servedFiles grows with the updates sent to this node
	NetworkClock& clock;
	FrameReceiveBuffer& receiveBuffer;
	RenderChannels received; // the frame being read; emptied after its merge
	int32_t renderSeed;
	std::vector<Reference<UpdateNodeXMLMsg>> pendingUpdates;
	double frameInterval;
	double frameMultiplier;
	double frameWindowStart; // clock time from which the node's next frame holds samples
	std::atomic<bool> betweenExchanges; // past the initial files, waiting for the next exchange
	std::atomic<bool> inSteadyLoop;
	std::atomic<bool> killRequested;
};


// Accepts render nodes on the master's port and starts a ClientProxy for each. Edits the
// driver hands over (addUpdateMessage, or an UpdateNodeXMLMsg on its own queue) go to every
// proxy, and are kept so that a node joining later reaches the current scene.
class ListenerThread : public MessageableThread
{
public:
	explicit ListenerThread(const ListenerConfig& config);
	~ListenerThread() override;

	void doRun() override;
	// Stops accepting: closes the listening socket.
	void kill() override;

	void addUpdateMessage(const ThreadMessageRef& msg);

	// The port listened on once listening (0 before); useful when the port given was 0.
	int32_t getListeningPort() const { return listeningPort.load(); }

	// How long stopping waits for proxies to finish their goodbye before cutting them off.
	static constexpr double PROXY_STOP_GRACE_S = 20.0;
	// How long stopping waits before it cuts off proxies that are not between exchanges.
	static constexpr double BUSY_PROXY_STOP_GRACE_S = 0.5;

private:
	void print(const std::string& line);
	void takeQueuedMessages();
	void handleQueuedMessage(const ThreadMessageRef& msg);
	void stopProxies();

	ListenerConfig config;
	NetworkClock& clock;
	MySocketRef socket;
	FrameReceiveBuffer receiveBuffer;
	ThreadManager proxies;
	Mutex proxyListMutex;
	std::vector<Reference<ClientProxy>> proxyList; // the running ones, and ended ones not yet dropped
	Mutex historyMutex;
	std::deque<ThreadMessageRef> history;
	std::atomic<bool> stop;
	std::atomic<int32_t> listeningPort;
};
