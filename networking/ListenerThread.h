#pragma once

#include "networking/MySocket.h"
#include "networking/NetworkClock.h"
#include "graphics/RenderChannels.h"
#include "core/MessageableThread.h"
#include "core/Mutex.h"
#include "core/ThreadManager.h"
#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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


// What a frame's light adds up to: the sum of its floats that are not signed (see
// ClientProxy::signedFloats), the sum over its pixels of the square of each pixel's such sum,
// and its samples. From them follow the mean per sample and a bound on that mean's noise.
struct FrameStatistics
{
	double sum = 0;
	double squares = 0;
	double samples = 0;

	bool empty() const { return !(samples > 0); }
	double mean() const { return sum / samples; }
	// The standard deviation of the mean per sample is at most this: each pixel's variance is at
	// most the mean of its square. Never below the truth, so honest noise stays inside it.
	double noiseBound() const { return samples > 0 ? std::sqrt(std::max(squares, 0.0)) / samples : 0.0; }
	void add(const FrameStatistics& o) { sum += o.sum; squares += o.squares; samples += o.samples; }
};


// A render of the scene that no node made (the master's own small probe render), by which the
// nodes' frames are judged.
class FrameReference
{
public:
	virtual ~FrameReference() = default;
	// The reference's statistics for the buffer's scene epoch (read under the master buffer's
	// locks); false while there is none for that epoch (not yet rendered, or failed).
	virtual bool statistics(uint64_t scene_epoch, const std::vector<char>& signed_floats, FrameStatistics& out) = 0;
};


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
	// Besides the master's own samples (when it renders), what the nodes' frames are judged by;
	// null: nothing else. A frame is merged only once there is something to judge it by.
	FrameReference* reference = nullptr;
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
	// Whether a frame of node's has shown its rate (one with samples).
	bool knowsRate(const void* node);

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
	// What the nodes' merged frames added to the master buffer (under mutex), in its scene epoch
	// mergedEpoch: the rest of the buffer is the master's own.
	FrameStatistics merged;
	uint64_t mergedEpoch = 0;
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
	// Asks for, reads, judges and merges one frame; true when it held data.
	bool getFrameFromSlave(const std::string& address, const std::string& description, const NetworkTimer& frame_timer);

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
	// No node renders faster than this many samples a second, however many threads it declares.
	static constexpr double MAX_NODE_SAMPLES_PER_S = 1.0e11;

	// Why a frame received from a node must not be merged (empty when it may): a sample count
	// beyond what the node could have rendered in since_last_frame_s at rate_bound samples a
	// second (with a second's slack), a value that is not finite, one beyond what an image
	// file holds (VliFile::MAX_PIXEL_VALUE), or a negative one where no render writes one
	// (signed_floats: per float of a pixel, whether it may be negative; none may when empty).
	static std::string frameFault(uint64_t front_samples, uint64_t region_samples, const RenderChannels& received, double since_last_frame_s,
		double rate_bound = MAX_NODE_SAMPLES_PER_S, const std::vector<char>& signed_floats = std::vector<char>());

	// No render thread, on any device, renders more samples a second than this (the emptiest
	// scene on the fastest processor); a graphics device is declared by its node as many threads
	// (see declaredThreads).
	static constexpr double MAX_SAMPLES_PER_THREAD_S = 2.0e7;
	// A node that declares no thread count counts as this many; no node counts as more than
	// MAX_DECLARED_THREADS.
	static const int64_t UNDECLARED_NODE_THREADS = 64;
	static const int64_t MAX_DECLARED_THREADS = 1 << 20;
	// The render threads a node's description declares: it ends with " (N render threads)" (or
	// "(1 render thread)").
	static int64_t declaredThreads(const std::string& description);
	// The most samples a second a node declaring threads renders: its own bound, which no other
	// node's frames change.
	static double nodeRateBound(int64_t threads);
	// Why the samples a node claims in all (its merged frames' and this one's) are more than its
	// threads could render in since_joined_s, with a second's slack (empty when they are not).
	static std::string joinedSampleFault(double claimed_samples, int64_t threads, double since_joined_s);

	// A frame's mean per sample may depart from the reference's by this factor either way
	// (renders of one scene on different devices, a probe's coarse sampling), beyond which it
	// must also depart by more than MEAN_NOISE_BOUNDS times the noise bound of the two.
	static constexpr double MEAN_DEVICE_FACTOR = 2.0;
	static constexpr double MEAN_NOISE_BOUNDS = 4.0;
	// Why a frame's mean per sample departs from the reference's beyond what noise allows
	// (empty when it does not, or when either holds no samples).
	static std::string meanDepartureFault(const FrameStatistics& frame, const FrameStatistics& reference);
	// The statistics of a buffer's front data of the given stride (see FrameStatistics).
	static FrameStatistics frameStatistics(const AllocatorBackedVector<float, 16>& data, uint64_t stride, const std::vector<char>& signed_floats, double samples);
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
	// What no node made in the master buffer's current epoch: the reference's statistics and,
	// in a master that renders, those of its own samples. Empty while there is neither. The
	// caller holds the master buffer's locks.
	FrameStatistics referenceStatistics(const std::vector<char>& signed_floats);
	// Waits until there is something to judge the frame by; empty when the proxy is stopped first.
	FrameStatistics awaitReference(const std::vector<char>& signed_floats);
	// A line any peer can cause as often as it connects (see RateLimitedLines).
	void printPeerLine(const std::string& kind, const std::string& line);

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
	uint64_t dataFrames = 0; // of the node's frames, those that held data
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
