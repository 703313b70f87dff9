#pragma once

#include "render/integrators/RenderBuffer.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNode.h"
#include "core/Reference.h"
#include "core/SocketBufferOutStream.h"
#include "core/ThreadMessage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MySocket;
class PassDoneMessage;
class RenderThreadManager;
class VeltraDriver;


// Posted to the outer sink when a render node has applied a batch of the master's edits.
class NodesUpdatedMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "NodesUpdatedMessage"; }
};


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
class ClientRenderThread
{
public:
	// A batch of edits holds at most this many documents.
	static const uint64_t MAX_UPDATE_DOCUMENTS = 100000;

	// cache_dir: root of the node's caches (the settings choose it).
	ClientRenderThread(const std::string& program_dir, const std::string& app_data_dir, const std::string& cache_dir,
		ThreadMessageSink* outer_sink);
	~ClientRenderThread();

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
	// the same hold of the buffer locks; the socket is written after the locks are let go.
	void uploadFrame(MySocket& socket);

	// Accounts a finished pass of the render threads into the master buffer and queues the next.
	// A pass reported from before the current scene state (a batch restarted accumulation since)
	// is dropped.
	void accountPass(const PassDoneMessage& msg);

	std::string programDir;
	std::string appDataDir;
	std::string cacheDir;
	ThreadMessageSink* outerSink; // not owned
	SocketBufferOutStream frameBuffer; // network byte order
	Reference<Veltra::RenderBuffer> masterBufferHolder; // the current scene's buffers
	std::map<uint64_t, std::string> failedScenes; // scene key -> the error of its load
	Reference<Veltra::SceneNodeRoot> currentScene;

private:
	// Receives size bytes from the socket into a new temporary file beside path, in pieces,
	// after checking the free disk space (what names the data in messages); returns its path.
	std::string receiveToTemporaryFile(MySocket& socket, uint64_t size, const std::string& path, const std::string& what);
	// Renames the temporary file to path (replacing a file there); removes it on failure.
	void commitTemporaryFile(const std::string& temp_path, const std::string& path);
};
