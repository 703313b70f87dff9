#pragma once

#include "sdk/RenderBuffer.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNode.h"
#include "core/ArgumentParser.h"
#include "core/MessageableThread.h"
#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/ShouldCancelCallback.h"
#include "core/SocketBufferOutStream.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <vector>

class MySocket;
namespace NetworkProtocol { struct SceneInformation; }
class MasterBuffer;
class PassDoneMessage;
class RenderThreadManager;
#include "render/spectral/SharedDataCache.h"
class VeltraDriver;


// Posted to the outer sink when a render node has applied a batch of the master's edits.
class NodesUpdatedMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "NodesUpdatedMessage"; }
};


// The render threads' sink of a node: each message is queued for the node's thread (which
// acts on the ends of passes), the thread is woken through wake_fd (an eventfd; none when
// negative) and the message is passed on to the outer sink.
class ClientRenderThreadMessageSink : public ThreadMessageSink
{
public:
	ClientRenderThreadMessageSink(ThreadSafeQueue<ThreadMessageRef>* render_queue, ThreadMessageSink* outer_sink, int wake_fd = -1)
	:	renderQueue(render_queue), outerSink(outer_sink), wakeFd(wake_fd) {}
	void handleMessage(const ThreadMessageRef& msg) override;

private:
	ThreadSafeQueue<ThreadMessageRef>* renderQueue; // not owned
	ThreadMessageSink* outerSink;                   // not owned
	int wakeFd;                                     // not owned
};

// A node's scene load and world build are never cancelled.
class ClientRenderThreadShouldCancelBuildCallback : public ShouldCancelCallback
{
public:
	bool shouldCancel() override { return false; }
};


// The thread that makes a program a render node, cycle after cycle until it is killed: it
// waits for a master (given with "-h", or announced by discovery), connects and shakes hands,
// receives the scene and its files, builds and renders it, serves the master's edits and frame
// requests, and after a disconnect or a failure tears the render down and starts again.
//
// The connection work of a render node: it receives the master's scene into its cache, fetches
// the files the scene's nodes name, applies the master's batches of edits, answers frame
// requests with the samples taken since the last frame, and accounts each finished pass into
// its master buffer. Everything runs on the node's own thread, over the connection of the
// current cycle; reports go to the outer sink as log lines.
//
// Whatever the master sends, files are only written below the node's scene cache
// ("client_network_cache" under the cache directory), under names made from a hash of the
// master's path; sizes are checked against the free disk space before anything is written,
// data goes to disk in pieces, and every file appears under its name only once complete.
class ClientRenderThread : public MessageableThread
{
public:
	static const int32_t CLIENT_PROTOCOL_VERSION = 16;
	// Pause after a failed cycle before the next attempt.
	static const int RETRY_DELAY_MS = 5000;

	// A batch of edits holds at most this many documents.
	static const uint64_t MAX_UPDATE_DOCUMENTS = 100000;

	// cache_dir: root of the node's caches (the settings choose it).
	ClientRenderThread(const std::string& program_dir, const std::string& app_data_dir, const std::string& cache_dir,
		ThreadMessageSink* outer_sink);
	// A node as the driver makes it: the settings choose the cache directory and whether the GPU
	// may be used; unreadable settings are logged and the defaults kept. data_cache: the shared
	// data the drivers load through (a new one per cycle when null).
	ClientRenderThread(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args,
		ThreadMessageSink* outer_sink, const Reference<SharedDataCache>& data_cache);
	~ClientRenderThread() override;

	void doRun() override;
	// Cuts the current connection, so that a read or write waiting on a silent or stalling
	// master ends at once and the thread takes its kill message.
	void kill() override;

	// Takes every waiting message without blocking: a master announcement sets the master (the
	// last one wins). False at a KillThreadMessage (messages behind it stay queued).
	bool pollMessages();

	ClientRenderThread(const ClientRenderThread&) = delete;
	ClientRenderThread& operator=(const ClientRenderThread&) = delete;

	// A LogMessage of text and a line end to the outer sink.
	void postLogMessage(const std::string& text);

	// The local file name for a master's path: the path's XXH64 in decimal, ".", and the letters
	// and digits of its extension (at most 16); "empty" for the empty path.
	static std::string cacheFilenameForPath(const std::string& path);

	// Where the scene of a key is kept.
	std::string sceneFilePath(uint64_t scene_key) const;

	// The scene answer of the handshake: 1 when the cache holds the key's scene (nothing is
	// read), else 0 and the scene is received into the cache. Returns the scene file's path.
	// Throws Veltra::Exception ("Invalid scene_file_size" for an empty scene).
	std::string receiveScene(MySocket& socket, uint64_t scene_key);

	// One get-files exchange: the whole request (paths as given, with the local copies' flags and
	// checksums), then one answer per path, downloaded into dir. Every path gets its local path
	// in mapping, whatever its answer. Throws Veltra::Exception for a denied file, an unknown
	// answer or a failed write.
	void GetFiles(MySocket& socket, const std::vector<std::string>& paths, PathMapping& mapping, const std::string& dir);

	// Collects the files the nodes (and their descendants) name, fetches them in one exchange
	// (also when there are none) into the scene file's directory, then points the nodes at the
	// local copies, loads their data and binds their references. Throws Veltra::Exception.
	void downloadNodeDependencies(MySocket& socket, const std::vector<Veltra::SceneNodeRef>& nodes, const std::string& scene_path);

	// Reads and applies one batch of edits (its code already read): renders are paused, each
	// document's nodes are parsed (a broken document is logged and skipped), merged into the
	// graph, their files fetched, the driver updated, accumulation restarted at the batch's
	// sequence number, and renders resumed.
	void handleNodeUpdates(MySocket& socket, RenderThreadManager& render_thread_manager, const std::string& scene_path,
		VeltraDriver& driver, const Reference<Veltra::SceneNodeRoot>& scene_root);

	// Answers one frame request: the samples added since the last frame, which are emptied in
	// the same hold of the buffer locks; the socket is written after the locks are let go, in
	// pieces, with the passes the render threads finish meanwhile accounted between them.
	// True when the render threads held at the halt may go on (they are to be told so).
	bool uploadFrame(MySocket& socket);

	// Accounts every pass the render threads have reported finished (other reports are dropped).
	void accountFinishedPasses();

	// The sink the node's render threads report to.
	ThreadMessageSink& getRenderSink() { return renderSink; }

	// The frame data goes out in pieces of this many bytes.
	static const size_t UPLOAD_PIECE_BYTES = 1 << 18;

	// Accounts a finished pass of the render threads into the master buffer and queues the next.
	// A pass reported from before the current scene state (a batch restarted accumulation since)
	// is dropped.
	void accountPass(const PassDoneMessage& msg);

	int retryDelayMs; // RETRY_DELAY_MS; tests shorten it
	std::string masterHost; // empty while no master is known
	int32_t masterPort;
	bool allowGPU;
	std::string networkSecret; // the network_secret setting; empty: none
	ArgumentParser args;

	std::string programDir;
	std::string appDataDir;
	std::string cacheDir;
	ThreadMessageSink* outerSink; // not owned
	SocketBufferOutStream frameBuffer; // network byte order
	Reference<Veltra::RenderBuffer> masterBufferHolder; // the current scene's buffers
	std::map<uint64_t, std::string> failedScenes; // scene key -> the error of its load

	// A node renders no more samples for a scene state than its halt asks for (the master ends
	// the render with them): the render threads hold there, keeping their samples, until the
	// master takes the frame. A master that asks again once it has them all gets another halt's
	// worth. Both on the node's thread; samplesSent counts the frames' samples of this state.
	double haltSamplesPerPixel = 0; // the scene's halt; 0 or less: none
	double samplesSent = 0;
	// Under the buffer locks: sets the front sample count at which the render threads hold (none
	// without a halt, and for a render of regions) and lifts a hold below it.
	void armHalt(MasterBuffer& mb);
	Reference<Veltra::SceneNodeRoot> currentScene;

private:
	// Steps of one cycle from connecting on; throws on every failure. False when a kill ended it.
	bool runConnection(uint64_t& scene_key);
	// The cycle's steps after the handshake: the scene, its files, the render and the master's
	// requests.
	bool renderScene(const Reference<MySocket>& socket, const NetworkProtocol::SceneInformation& info);
	// Inside a catch: sends the master the failure's text (NODE_FAILED), ignoring a failed send.
	void tellMasterOfFailure(MySocket& socket);
	// Logs a failed cycle and remembers the scene key with its error.
	void cycleFailed(const std::string& line, const std::string& error, uint64_t scene_key);
	// The pause after a failed cycle; false when a kill arrived during it.
	bool backOff();

	// The connection of the current cycle, or null; guarded by connectionMutex.
	void setConnection(const Reference<MySocket>& socket);
	bool killed() const { return killRequested.load(); }

	// The process's OpenCL set-up, begun when the thread starts so that it overlaps the wait for
	// the master, the connection and the downloads instead of delaying the render's start.
	std::future<void> openclSetUp;

	Mutex connectionMutex;
	Reference<MySocket> connection;
	std::atomic<bool> killRequested{ false };

	// Readable once the render threads have reported something since the last drain, so that
	// the wait for the master ends at a pass end (a bucketed pass waits for its successor).
	int wakeFd;
	ThreadSafeQueue<ThreadMessageRef> renderMessages;
	ClientRenderThreadMessageSink renderSink;
	Reference<SharedDataCache> dataCache;

	// Receives size bytes from the socket into a new temporary file beside path, in pieces,
	// after checking the free disk space (what names the data in messages); returns its path.
	std::string receiveToTemporaryFile(MySocket& socket, uint64_t size, const std::string& path, const std::string& what);
	// Renames the temporary file to path (replacing a file there); removes it on failure.
	void commitTemporaryFile(const std::string& temp_path, const std::string& path);
};
