#pragma once

#include "networking/MySocket.h"
#include "networking/NetworkClock.h"
#include "graphics/RenderChannels.h"
#include "core/MessageableThread.h"
#include "core/Mutex.h"
#include "core/ThreadManager.h"
#include "core/Timer.h"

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
	// Connections held at once while their peers have not proved the secret (or, without one,
	// said hello); beyond it the one waiting longest is dropped for the newcomer.
	size_t maxPendingHandshakes = 512;
	std::string scenePath;           // the scene file written for the nodes
	uint64_t sceneKey = 0;           // its file checksum
	uint64_t sceneSequenceNumber = 0; // the master buffer's when the file was written
	MasterBuffer* masterBuffer = nullptr;
	int32_t renderSeed = 0;          // the master's own; each node gets it plus 1000 n
	std::set<std::string> servedFiles; // every file the scene file names
	bool waitForLastFrame = false;
	// False for a master that leaves the render to its nodes: when the last node served cannot
	// render the scene, the listener reports an ErrorMessage (its program ends with it).
	bool masterRenders = true;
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
	// A frame of node's asked for at requested was dropped: its rate stays as it was.
	void frameDropped(const void* node, double requested);
	void forget(const void* node);
	// The fastest rate of any node's frames with samples (not lowered by its empty ones); 0
	// before the first.
	double fastestRate();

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
		double fastest = 0; // the highest rate of its frames with samples
		double since = 0; // time of the samples not yet received
	};
	Mutex mutex;
	std::map<const void*, Node> nodes;
};


// Lines that any peer can cause, as often as it connects: of each kind at most maxLines in a
// period; the rest are counted, and their number is printed once the period is over, so that a
// peer reconnecting in a loop cannot fill the log.
class RateLimitedLines
{
public:
	RateLimitedLines(double period_s, int max_lines) : periodS(period_s), maxLines(max_lines) {}

	void print(PrintOutput* out, const std::string& kind, const std::string& line);
	// Prints the counts of the periods that are over.
	void flush(PrintOutput* out);

private:
	struct Kind
	{
		double start = 0;
		int printed = 0;
		uint64_t left_out = 0;
	};
	void flushKind(PrintOutput* out, const std::string& name, Kind& k, double now);
	Mutex mutex;
	double periodS;
	int maxLines;
	std::map<std::string, Kind> kinds;
};


// What the proxies of one listener share: each proxy reads a frame into its own buffer, so a
// node that stalls mid-frame holds up no other; merges go one at a time.
struct FrameReceiveBuffer
{
	Mutex mutex; // held for a merge only; taken before the master buffer's locks
	HaltForecast forecast;
	// Nodes past the handshake (and the secret's proof): only they count against
	// max_network_connections.
	std::atomic<int32_t> servedNodes{ 0 };
	RateLimitedLines peerLines{ 10.0, 10 };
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
	// Cuts off a peer that has not finished the handshake (and proved the secret) within
	// HANDSHAKE_TIME_LIMIT_S of its connection: however it trickles its bytes, it holds a
	// connection no longer.
	void cutOffIfHandshakeLate();
	bool handshakeFinished() const { return handshakeDone.load(); }
	// Still before the secret's proof (or, without a secret, the hello), neither cut off nor ended.
	bool awaitingAdmission() const { return !admitted.load() && !cutOff.load() && !ended.load(); }
	// Cuts off a peer still awaiting admission, to make room for a newer one; false when it was
	// admitted meanwhile.
	bool cutOffToMakeRoom();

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

	// From the connection to the end of the handshake and the secret's proof: a few hundred
	// bytes, so a peer that takes longer is not a node.
	static constexpr double HANDSHAKE_TIME_LIMIT_S = 10.0;

	// Frames whose data arrays would exceed this many floats cannot be a render buffer.
	static const uint64_t MAX_FRAME_FLOATS = 1ull << 32;
	// No node renders faster than this many samples a second: a frame claiming more samples
	// than that since the node's last frame (with a second's slack) is dropped.
	static constexpr double MAX_NODE_SAMPLES_PER_S = 1.0e11;
	// Once a rate is known (of a node's accepted frames, or the master's own), no frame may
	// claim more than this many times the fastest of them: a node much faster than every other
	// is far likelier to be broken than real.
	static constexpr double MAX_RATE_FACTOR = 100.0;

	// The most samples a second a frame may claim: MAX_RATE_FACTOR times the fastest known
	// rate, never beyond MAX_NODE_SAMPLES_PER_S; that alone when no rate is known.
	static double sampleRateBound(double fastest_known_rate);

	// Why a frame received from a node must not be merged (empty when it may): a sample count
	// beyond what the node could have rendered in since_last_frame_s at rate_bound samples a
	// second (with a second's slack), a value that is not finite, one beyond what an image
	// file holds (VliFile::MAX_PIXEL_VALUE), or a negative one where no render writes one
	// (signed_floats: per float of a pixel, whether it may be negative; none may when empty).
	static std::string frameFault(uint64_t front_samples, uint64_t region_samples, const RenderChannels& received, double since_last_frame_s,
		double rate_bound = MAX_NODE_SAMPLES_PER_S, const std::vector<char>& signed_floats = std::vector<char>());

	// No render thread, on any processor, renders more samples a second than this; a device's
	// render thread is declared by its node as many threads (see declaredThreads).
	static constexpr double MAX_SAMPLES_PER_THREAD_S = 1.0e8;
	// A node that declares no thread count counts as this many; no node counts as more than
	// MAX_DECLARED_THREADS.
	static const int64_t UNDECLARED_NODE_THREADS = 64;
	static const int64_t MAX_DECLARED_THREADS = 1 << 20;
	// The render threads a node's description declares: it ends with " (N render threads)" (or
	// "(1 render thread)").
	static int64_t declaredThreads(const std::string& description);
	// Why the samples a node claims in all (its merged frames' and this one's) are more than its
	// threads could render in since_joined_s, with a second's slack (empty when they are not).
	static std::string joinedSampleFault(double claimed_samples, int64_t threads, double since_joined_s);

	// A frame's per-sample mean (its sum over its samples) is refused when it departs from the
	// merged picture's by more than this factor either way: noise stays far inside it.
	static constexpr double MAX_MEAN_DEPARTURE = 1000.0;
	// Why a frame's mean departs too far from the merged picture's (empty when it does not, or
	// when the picture holds no samples or no light yet to compare with).
	static std::string meanDepartureFault(double frame_sum, double frame_samples, double merged_sum, double merged_samples);
	// The sum of the frame's floats that are not signed (see frameFault).
	static double unsignedSum(const AllocatorBackedVector<float, 16>& data, uint64_t stride, const std::vector<char>& signed_floats);
	// Per float of the buffer's pixels, whether a render may write a negative value there (the
	// geometric and material channels).
	static std::vector<char> signedFloats(const RenderChannels& layout);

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
	std::atomic<bool> handshakeDone;
	std::atomic<bool> handshakeTimedOut;
	std::atomic<bool> admitted; // past the secret's proof (or the hello)
	std::atomic<bool> cutOff;   // dropped to make room for a newer peer
	std::atomic<bool> ended;
	Mutex admissionMutex;       // admission and the cut-off to make room exclude each other
	bool holdsSlot;
	Timer sinceConnected;
	int64_t threads = UNDECLARED_NODE_THREADS; // as its description declares
	std::string nodeDescription;
	double joinedAt = 0;       // clock time of the end of its handshake
	double mergedSamples = 0;  // of its frames merged so far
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

	// Connections taken at once while their peers have not proved the secret (the default of
	// ListenerConfig::maxPendingHandshakes).
	static const size_t MAX_PENDING_HANDSHAKES = 512;
	// How long stopping waits for proxies to finish their goodbye before cutting them off.
	static constexpr double PROXY_STOP_GRACE_S = 20.0;
	// How long stopping waits before it cuts off proxies that are not between exchanges.
	static constexpr double BUSY_PROXY_STOP_GRACE_S = 0.5;

private:
	void print(const std::string& line);
	void takeQueuedMessages();
	void handleQueuedMessage(const ThreadMessageRef& msg);
	void stopProxies();
	void cutOffLateHandshakes();
	// Before a new connection is served: drops the peers waiting longest for admission while
	// they number maxPendingHandshakes or more.
	void makeRoomForAPeer();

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
