#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/BackgroundGPUTasks.h"
#include "render/drivers/NonNetworkDriver.h"
#include "render/drivers/PassBookkeeping.h"
#include "render/spectral/SharedDataCache.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "networking/HostnameAndPort.h"
#include "networking/MasterDiscovery.h"
#include "networking/Networking.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLGPUProgramBuilder.h"
#include "opencl/OpenCLMicroKernelPathTracer.h"
#include "scene_io/Settings.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneParserExcep.h"
#include "core/PlatformUtils.h"
#include "render/drivers/VeltraDriver.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThread.h"
#include "render/integrators/RenderThreadMessages.h"
#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileChecksum.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <pugixml.hpp>
#include <xxhash.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

using namespace NetworkProtocol;

namespace
{

const uint64_t CACHE_NAME_SEED = 0x13EC8B7036160A1Bull;
const size_t MAX_CACHE_NAME_EXTENSION = 16;
const size_t RECEIVE_CHUNK_BYTES = 1 << 20;

struct FileCloser
{
	void operator()(FILE* f) const { if(f) std::fclose(f); }
};

// A name beside path that no other writer uses (other threads, other processes on the same
// cache), so that a file only ever appears under path complete.
std::string temporaryPathFor(const std::string& path)
{
	static std::atomic<uint64_t> counter{ 0 };
	return path + "." + StringUtils::toString((uint64_t)::getpid()) + "-" + StringUtils::toString(counter++) + ".part";
}

// The size of the local copy, 0 when there is none (or it cannot be read).
uint64_t localFileSize(const std::string& path)
{
	std::error_code ec;
	const std::string os_path = FileUtils::toOSPath(path);
	if(!std::filesystem::is_regular_file(os_path, ec))
		return 0;
	const uint64_t size = std::filesystem::file_size(os_path, ec);
	return ec ? 0 : size;
}

// Throws when size bytes would not fit on the disk holding dir.
void checkFreeSpace(const std::string& dir, uint64_t size, const std::string& what)
{
	std::error_code ec;
	const std::filesystem::space_info space = std::filesystem::space(FileUtils::toOSPath(dir.empty() ? std::string(".") : dir), ec);
	if(ec)
		throw Veltra::Exception("Could not read the free disk space of '" + dir + "' for " + what + ": " + ec.message());
	if(size > (uint64_t)space.available)
		throw Veltra::Exception("Refusing " + what + " of " + StringUtils::toString(size) + " B: only " +
			StringUtils::toString((uint64_t)space.available) + " B free on the disk of '" + dir + "'.");
}

// The first element child of node, or null.
pugi::xml_node firstElement(pugi::xml_node node)
{
	for(pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
		if(child.type() == pugi::node_element)
			return child;
	return pugi::xml_node();
}

// The node thread's wake-up descriptor; -1 when the system gives none (the thread then notices
// pass ends at its next look at the master's connection, a tenth of a second later at most).
int makeWakeFd()
{
	return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Empties the wake-up descriptor's count.
void clearWake(int wake_fd)
{
	uint64_t count;
	if(wake_fd >= 0)
		[[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof(count));
}

void removeTemporaryFile(const std::string& temp_path)
{
	std::error_code ec;
	std::filesystem::remove(FileUtils::toOSPath(temp_path), ec);
}

} // namespace


void ClientRenderThreadMessageSink::handleMessage(const ThreadMessageRef& msg)
{
	renderQueue->enqueue(msg);
	if(wakeFd >= 0)
	{
		const uint64_t one = 1;
		// A full counter (never in practice) still leaves the descriptor readable.
		[[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
	}
	if(outerSink)
		outerSink->handleMessage(msg);
}


ClientRenderThread::ClientRenderThread(const std::string& program_dir, const std::string& app_data_dir, const std::string& cache_dir,
	ThreadMessageSink* outer_sink)
:	retryDelayMs(RETRY_DELAY_MS), masterPort(0), allowGPU(true), args(std::vector<std::string>{ "veltra" }, ArgumentParser::SyntaxMap()),
	programDir(program_dir), appDataDir(app_data_dir), cacheDir(cache_dir), outerSink(outer_sink), frameBuffer(/*use_network_byte_order=*/true),
	wakeFd(makeWakeFd()), renderSink(&renderMessages, outer_sink, wakeFd)
{}


ClientRenderThread::ClientRenderThread(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args_,
	ThreadMessageSink* outer_sink, const Reference<SharedDataCache>& data_cache)
:	retryDelayMs(RETRY_DELAY_MS), masterPort(0), allowGPU(true), args(args_),
	programDir(program_dir), appDataDir(app_data_dir), cacheDir(FileUtils::join(app_data_dir, "cache")), outerSink(outer_sink),
	frameBuffer(/*use_network_byte_order=*/true), wakeFd(makeWakeFd()), renderSink(&renderMessages, outer_sink, wakeFd), dataCache(data_cache)
{
	try
	{
		const Settings settings = Settings::load(program_dir, app_data_dir);
		cacheDir = settings.getCacheDirectory(app_data_dir);
		allowGPU = settings.allow_gpu_as_slave;
		networkSecret = settings.network_secret;
	}
	catch(Veltra::Exception& e)
	{
		if(outerSink)
			outerSink->handleMessage(new LogMessage("Error parsing settings: " + e.what() + "\n"));
	}
}


ClientRenderThread::~ClientRenderThread()
{
	if(wakeFd >= 0)
		::close(wakeFd);
}


void ClientRenderThread::kill()
{
	Lock lock(connectionMutex);
	killRequested = true;
	if(connection.nonNull())
		connection->ungracefulShutdown();
}


void ClientRenderThread::setConnection(const Reference<MySocket>& socket)
{
	Lock lock(connectionMutex);
	connection = socket;
	if(killRequested && connection.nonNull())
		connection->ungracefulShutdown(); // killed while connecting
}


void ClientRenderThread::postLogMessage(const std::string& text)
{
	if(outerSink)
		outerSink->handleMessage(new LogMessage(text + "\n"));
}


std::string ClientRenderThread::cacheFilenameForPath(const std::string& path)
{
	if(path.empty())
		return "empty";
	// Only letters and digits of the extension: the master's text never reaches the file
	// system beyond them.
	std::string extension;
	for(char c : FileUtils::getExtension(path))
		if(((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && extension.size() < MAX_CACHE_NAME_EXTENSION)
			extension += c;
	return StringUtils::toString((uint64_t)XXH64(path.data(), path.size(), CACHE_NAME_SEED)) + "." + extension;
}


std::string ClientRenderThread::sceneFilePath(uint64_t scene_key) const
{
	return FileUtils::join(cacheDir, "client_network_cache/" + StringUtils::toString(scene_key) + ".vls");
}


std::string ClientRenderThread::receiveToTemporaryFile(MySocket& socket, uint64_t size, const std::string& path, const std::string& what)
{
	FileUtils::createDirsForPath(path);
	checkFreeSpace(FileUtils::getDirectory(path), size, what);

	const std::string temp_path = temporaryPathFor(path);
	try
	{
		std::unique_ptr<FILE, FileCloser> f(std::fopen(FileUtils::toOSPath(temp_path).c_str(), "wb"));
		if(!f)
			throw FileUtils::FileUtilsExcep("Failed to open file '" + temp_path + "' for writing.");
		std::vector<char> chunk((size_t)std::min<uint64_t>(size, RECEIVE_CHUNK_BYTES));
		for(uint64_t done = 0; done < size;)
		{
			const size_t n = (size_t)std::min<uint64_t>(size - done, chunk.size());
			socket.readData(chunk.data(), n);
			if(std::fwrite(chunk.data(), 1, n, f.get()) != n)
				throw FileUtils::FileUtilsExcep("Failed to write to file '" + temp_path + "'.");
			done += n;
		}
		if(std::fclose(f.release()) != 0)
			throw FileUtils::FileUtilsExcep("Failed to write to file '" + temp_path + "'.");
	}
	catch(...)
	{
		removeTemporaryFile(temp_path);
		throw;
	}
	return temp_path;
}


void ClientRenderThread::commitTemporaryFile(const std::string& temp_path, const std::string& path)
{
	try
	{
		FileUtils::moveFile(temp_path, path);
	}
	catch(...)
	{
		removeTemporaryFile(temp_path);
		throw;
	}
}


std::string ClientRenderThread::receiveScene(MySocket& socket, uint64_t scene_key)
{
	const std::string path = sceneFilePath(scene_key);
	if(FileUtils::fileExists(path))
	{
		postLogMessage("Scene already present on slave.");
		socket.writeInt32(1);
		return path;
	}

	socket.writeInt32(0);
	const uint64_t size = socket.readUInt64();
	if(size == 0)
		throw Veltra::Exception("Invalid scene_file_size");

	postLogMessage("Transferring scene from master (" + StringUtils::toString(size) + " B)...");
	try
	{
		// To disk as it arrives; the scene appears under its key only once complete.
		const std::string temp_path = receiveToTemporaryFile(socket, size, path, "the scene");
		postLogMessage("\tDone.");
		postLogMessage("Saving scene to '" + path + "'...");
		commitTemporaryFile(temp_path, path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	postLogMessage("\tDone.");
	return path;
}


void ClientRenderThread::GetFiles(MySocket& socket, const std::vector<std::string>& paths, PathMapping& mapping, const std::string& dir)
{
	postLogMessage("Downloading dependencies.  num files to get: " + StringUtils::toString((uint64_t)paths.size()));

	std::vector<FileRequestEntry> request(paths.size());
	std::vector<std::string> local_paths(paths.size());
	for(size_t i = 0; i < paths.size(); ++i)
	{
		local_paths[i] = FileUtils::join(dir, cacheFilenameForPath(paths[i]));
		mapping.insert(Veltra::String(paths[i]), Veltra::String(local_paths[i]));

		request[i].path = paths[i];
		// An empty copy has no checksum; it is announced as none, so the master sends the file.
		if(localFileSize(local_paths[i]) > 0)
		{
			try
			{
				request[i].checksum = FileChecksum::fileChecksum(local_paths[i]);
				request[i].hasCopy = 1;
			}
			catch(Veltra::Exception&)
			{
				request[i].checksum = 0; // unreadable: fetched again
			}
		}
	}
	// The whole request goes out before the first answer is read.
	writeGetFilesRequest(socket, request);

	for(size_t i = 0; i < paths.size(); ++i)
	{
		const std::string& path = paths[i];
		const int32_t answer = socket.readInt32();
		if(answer == FILE_FOLLOWS)
		{
			const uint64_t size = socket.readUInt64();
			postLogMessage("\tDownloading file '" + path + "', size: " + StringUtils::toString(size) + " B");
			try
			{
				// An empty file is written too, so that no older file of the name stands for it.
				commitTemporaryFile(receiveToTemporaryFile(socket, size, local_paths[i], "the file '" + path + "'"), local_paths[i]);
			}
			catch(FileUtils::FileUtilsExcep& e)
			{
				throw Veltra::Exception("Error while saving file '" + local_paths[i] + "': " + e.what());
			}
			postLogMessage("\t\tDone.");
		}
		else if(answer == FILE_UP_TO_DATE)
			postLogMessage("\tFile '" + path + "' is up-to-date.");
		else if(answer == FILE_NOT_READABLE)
			postLogMessage("\tWarning: Server could not open file '" + path + "' for reading, can't download.");
		else if(answer == FILE_NOT_SERVED)
			throw Veltra::Exception("Server denied access to file '" + path + "'.");
		else
			throw Veltra::Exception("GetFiles: Unknown protocol message " + StringUtils::toString(answer));
	}

	postLogMessage("Done downloading node dependencies.");
}


void ClientRenderThread::downloadNodeDependencies(MySocket& socket, const std::vector<Veltra::SceneNodeRef>& nodes, const std::string& scene_path)
{
	try
	{
		const Veltra::String scene_path_s(scene_path);
		std::vector<Veltra::SceneNode*> raw_nodes;
		for(const Veltra::SceneNodeRef& node : nodes)
			if(node.nonNull())
				raw_nodes.push_back(node.getPointer());

		std::set<std::string> unique_paths; // ascending byte order, each once
		std::set<std::string> own_paths;    // read where they are
		{
			SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
			collect.scene_path = scene_path_s;
			for(const Veltra::SceneNodeRef& node : nodes)
				if(node.nonNull())
					node->traverse(collect);
			// A table the parser found is named absolutely; one it did not stays as written.
			for(const Veltra::PhongMaterial* phong : complexIORMaterials(raw_nodes))
				if(phong->nk_data.str()[0] == '/')
					collect.dependency_paths.push_back(phong->nk_data);
			// The program's own data files (and complex-IOR tables) are read from this node's copy,
			// never fetched.
			std::vector<std::string> own_dirs;
			for(const char* sub : { "data", "nkdata" })
			{
				const std::string d = FileUtils::join(programDir, sub);
				if(FileUtils::fileExists(d))
					own_dirs.push_back(FileUtils::getCanonicalName(d));
			}
			for(size_t i = 0; i < collect.dependency_paths.size(); ++i)
			{
				const std::string p = collect.dependency_paths[i].str();
				bool own = false;
				if(!p.empty() && p[0] == '/' && FileUtils::fileExists(p))
				{
					const std::string canonical = FileUtils::getCanonicalName(p);
					for(const std::string& d : own_dirs)
						own = own || FileUtils::isInsideDirectory(d, canonical);
				}
				if(!own)
					unique_paths.insert(p);
				else
					own_paths.insert(p);
			}
		}
		const std::vector<std::string> paths(unique_paths.begin(), unique_paths.end());

		const std::string dir = FileUtils::getDirectory(scene_path);
		PathMapping mapping;
		GetFiles(socket, paths, mapping, dir);

		// A node met twice in one pass (shared by two others) already names its local copy.
		PathMapping rewrite_mapping = mapping;
		for(const std::string& p : own_paths)
			rewrite_mapping.insert(Veltra::String(p), Veltra::String(p));
		for(const std::string& p : paths)
		{
			const Veltra::String local = PathMapping::getNewPath(mapping, Veltra::String(p));
			if(!rewrite_mapping.contains(local))
				rewrite_mapping.insert(local, local);
		}

		// One rewriting pass for all nodes (it only reads the mapping): a copy of the mapping per
		// node would make a large batch with many files quadratic.
		SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
		rewrite.scene_path = scene_path_s;
		rewrite.scene_dir = Veltra::String(dir);
		rewrite.path_mapping = rewrite_mapping;
		// A complex-IOR table is named by its local copy as other files are; the generic path
		// visit leaves it alone, since elsewhere a relative table name means the program's own.
		for(Veltra::PhongMaterial* phong : complexIORMaterials(raw_nodes))
			if(rewrite_mapping.contains(phong->nk_data))
				phong->nk_data = PathMapping::getNewPath(rewrite_mapping, phong->nk_data);
		for(const Veltra::SceneNodeRef& node : nodes)
		{
			if(node.isNull())
				continue;
			node->traverse(rewrite);

			SceneNodeVisitContext load(SceneNodeVisitContext::Kind_LoadData);
			load.scene_path = scene_path_s;
			load.scene_dir = Veltra::String(dir);
			node->traverse(load);

			SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
			bind.scene_path = scene_path_s;
			bind.scene_dir = Veltra::String(dir);
			node->traverse(bind);
		}
	}
	catch(Veltra::VeltraException& e)
	{
		throw Veltra::Exception(e.what());
	}
}


void ClientRenderThread::handleNodeUpdates(MySocket& socket, RenderThreadManager& render_thread_manager, const std::string& scene_path,
	VeltraDriver& driver, const Reference<Veltra::SceneNodeRoot>& scene_root)
{
	failedScenes.clear();

	const uint64_t sequence_number = socket.readUInt64();
	const uint64_t num_documents = socket.readUInt64AtMost(MAX_UPDATE_DOCUMENTS, "Update document count");

	render_thread_manager.pauseAndWait();

	std::vector<Veltra::SceneNodeRef> updated;
	const ScenePathContext path_context{ FileUtils::getDirectory(scene_path), programDir };
	for(uint64_t d = 0; d < num_documents; ++d)
	{
		if(killed())
			throw Veltra::Exception("Stopped while reading updates.");
		const std::string text = socket.readNullTermString(MAX_DOCUMENT_LENGTH);
		try
		{
			pugi::xml_document doc;
			if(!doc.load_buffer(text.data(), text.size()))
				throw Veltra::Exception("Error parsing XML");
			const pugi::xml_node top = firstElement(doc);
			if(!top)
				throw Veltra::Exception("doc.first_child() was NULL");

			SceneParser parser;
			uint32_t dirty_flags = 0;
			for(pugi::xml_node child = firstElement(top); child; child = child.next_sibling())
			{
				if(child.type() != pugi::node_element)
					continue;
				if(std::string(child.name()) == "dirty_flags")
				{
					const std::string flags_text = child.child_value();
					try
					{
						dirty_flags = (uint32_t)StringUtils::stringToUInt64(flags_text); // the low 32 bits
					}
					catch(StringUtilsExcep& e)
					{
						throw Veltra::Exception("Invalid dirty_flags '" + flags_text + "': " + e.what());
					}
					continue;
				}
				const pugi::xml_node element = firstElement(child);
				if(!element)
					throw Veltra::Exception("Element '" + std::string(child.name()) + "' of an update holds no scene element.");
				Veltra::SceneNodeRef node = parser.parseSceneElement(element, path_context);
				if(node.nonNull())
				{
					node->setDirtyFlags(dirty_flags);
					updated.push_back(node);
				}
			}
		}
		catch(Veltra::Exception& e) // the parser's, the scene elements' and our own
		{
			conPrint(e.what());
			postLogMessage(e.what());
		}
	}

	Veltra::Vector<Veltra::SceneNodeRef> merged;
	for(const Veltra::SceneNodeRef& node : updated)
		merged.push_back(node);
	{
		Lock lock(scene_root->mutex);
		// Earlier edits are applied already: only this batch's nodes count as changed.
		scene_root->clearChangedNodes();
		scene_root->finalise(merged);
	}

	std::vector<Veltra::SceneNodeRef> download;
	for(const Veltra::SceneNodeRef& node : updated)
		if(node->getRoot() == scene_root.getPointer())
			download.push_back(node);
	downloadNodeDependencies(socket, download, scene_path);

	{
		Lock lock(scene_root->mutex);
		for(const Veltra::SceneNodeRef& node : download)
			scene_root->addChangedNode(node);
	}
	// A stop is heeded between the nodes of a large batch too.
	struct StopCallback : public ShouldCancelCallback
	{
		explicit StopCallback(const ClientRenderThread& t) : thread(t) {}
		bool shouldCancel() override { return thread.killed(); }
		const ClientRenderThread& thread;
	} stop(*this);
	int32_t world_update_flags = 0;
	try
	{
		driver.applySceneUpdates(world_update_flags, *scene_root, /*restart_render_timer=*/true, &stop);
	}
	catch(Veltra::CancelledException&)
	{
		throw Veltra::Exception("Stopped while applying updates.");
	}

	MasterBuffer& mb = *masterBufferHolder->masterBuffer;
	{
		BufferLock lock(mb);
		mb.sceneEpoch = sequence_number;
		mb.clearFront();
		mb.clearBack();
		mb.samplesAtLastPass = 0;
		mb.resetProgressive();
		mb.bucketSize = mb.bucketed ? 1024 : 32;

		if(driver.settings.renderRegionsEnabled())
		{
			postLogMessage("Doing region render.");
			std::vector<RenderChannelInfo::Region> regions;
			for(const RendererRenderRegion& r : driver.settings.render_regions)
				regions.push_back({ r.x1, r.y1, r.x2, r.y2 });
			mb.channels.regionDataPresent = true;
			mb.setRenderRegions(regions);
			mb.startRegionBuffer();
		}
		else
			mb.channels.regionDataPresent = false;
		haltSamplesPerPixel = driver.settings.halt_samples_per_pixel;
		samplesSent = 0;
		armHalt(mb);
	}
	// Buckets left over from the interrupted pass would be rendered from the new scene and
	// counted as a whole pass: the next pass starts over.
	if(mb.bucketed)
	{
		mb.clearBucketQueue();
		mb.fillBucketQueue();
	}

	render_thread_manager.getThreadManager().enqueueMessage(render_thread_manager.reset_and_resume_message);

	if(outerSink)
		outerSink->handleMessage(new NodesUpdatedMessage());
}


void ClientRenderThread::armHalt(MasterBuffer& mb)
{
	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	if(haltSamplesPerPixel <= 0 || pixels <= 0 || mb.channels.regionDataPresent)
	{
		mb.haltSamplesPerPixel = 0;
		mb.haltReached = false;
		return;
	}
	double left = haltSamplesPerPixel * pixels - samplesSent;
	if(left <= 0)
	{
		samplesSent = 0;
		left = haltSamplesPerPixel * pixels;
	}
	mb.haltSamplesPerPixel = left / pixels;
	mb.haltReached = mb.frontSamples >= left;
}


bool ClientRenderThread::uploadFrame(MySocket& socket)
{
	postLogMessage("Uploading frame:");
	Timer timer;

	FrameHeader header;
	bool go_on = false;
	{
		MasterBuffer& mb = *masterBufferHolder->masterBuffer;
		BufferLock lock(mb);
		RenderChannels& ch = mb.channels;
		header.frontSamples = (uint64_t)mb.frontSamples;
		header.regionSamples = (uint64_t)mb.regionSamples;
		header.sceneSequenceNumber = mb.sceneEpoch;

		frameBuffer.buf.clear();
		frameBuffer.buf.reserve((ch.frontData.size() + ch.regionData.size()) * sizeof(float) + 100000);
		ch.writeFrameData(frameBuffer);

		const bool region_render = ch.regionDataPresent;
		if(header.frontSamples != 0)
		{
			mb.clearFront();
			if(!region_render)
				mb.samplesAtLastPass = 0;
		}
		if(header.regionSamples != 0)
		{
			// Only the region buffer and its count: the pass the render threads are filling
			// stays, since its samples will be counted when it ends.
			if(ch.regionData.size() == 0)
				ch.regionData.resizeNoCopy(ch.frontData.size());
			std::memset(ch.regionData.data(), 0, ch.regionData.size() * sizeof(float));
			mb.regionSamples = 0;
			mb.lastPassSamplesPerPixelRegion = 0;
			if(region_render)
				mb.samplesAtLastPass = 0;
		}
		if(!region_render)
			samplesSent += (double)header.frontSamples;
		const bool held = mb.haltReached.load();
		armHalt(mb);
		go_on = held && !mb.haltReached.load();
	}

	writeFrameHeader(socket, header);
	if(header.hasData())
	{
		// A bucketed pass that ends during a slow upload gets its successor queued at once.
		const uint8_t* data = frameBuffer.buf.data();
		for(size_t sent = 0, size = frameBuffer.buf.size(); sent < size;)
		{
			const size_t n = std::min(size - sent, UPLOAD_PIECE_BYTES);
			socket.writeData(data + sent, n);
			sent += n;
			accountFinishedPasses();
		}
	}

	postLogMessage("\tFrame uploaded. (" + StringUtils::formatByteSize(frameBuffer.buf.size()) + ", transfer time: " +
		StringUtils::doubleToStringDecimals(timer.elapsed(), 2) + " s)");
	return go_on;
}


void ClientRenderThread::accountFinishedPasses()
{
	clearWake(wakeFd); // before the drain: a report queued after it wakes the next wait
	ThreadMessageRef msg;
	while(renderMessages.dequeueWithTimeout(0, msg))
		if(const PassDoneMessage* pass = dynamic_cast<const PassDoneMessage*>(msg.getPointer()))
			accountPass(*pass);
}


void ClientRenderThread::accountPass(const PassDoneMessage& msg)
{
	if(masterBufferHolder.isNull() || !masterBufferHolder->masterBuffer)
		return;
	MasterBuffer& mb = *masterBufferHolder->masterBuffer;
	// A pass that ended before a batch of edits restarted the accumulation: the pass now in the
	// back data is the new scene's, not yet whole. Only this thread changes the sequence number.
	if(msg.scene_epoch != mb.sceneEpoch)
		return;
	PassBookkeeping::bookNodePass(mb);
	// Bucketed render threads count no halt of their own: they hold at the pass that reaches it.
	BufferLock lock(mb);
	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	if(mb.haltSamplesPerPixel > 0 && pixels > 0 && !mb.channels.regionDataPresent && mb.frontSamples / pixels >= mb.haltSamplesPerPixel)
		mb.haltReached = true;
}


bool ClientRenderThread::pollMessages()
{
	ThreadSafeQueue<ThreadMessageRef>& queue = getMessageQueue();
	ThreadMessageRef msg;
	while(queue.dequeueWithTimeout(0, msg))
	{
		if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
			return false;
		if(const MasterDiscoveredMessage* found = dynamic_cast<const MasterDiscoveredMessage*>(msg.getPointer()))
		{
			masterHost = found->address;
			masterPort = found->port;
		}
	}
	return true;
}


namespace
{

// "host - processor brand", or "[Unknown]" when either cannot be had.
std::string nodeDescription()
{
	try
	{
		PlatformUtils::CPUInfo info;
		PlatformUtils::getCPUInfo(info);
		info.proc_brand[48] = 0;
		if(Networking::isNull())
			return "[Unknown]";
		return Networking::getInstance().getHostName() + " - " + std::string(info.proc_brand);
	}
	catch(Veltra::Exception&)
	{
		return "[Unknown]";
	}
}

// The master bounds a node's sample counts by the render threads it declares: its processors
// (more threads than those render no more), and a graphics device counting as this many.
const int64_t THREADS_PER_GPU_DEVICE = 64;

// The description with the render threads the node declares: " (N render threads)".
std::string withDeclaredThreads(const std::string& description, bool allow_gpu, std::future<void>& opencl_set_up)
{
	int64_t threads = (int64_t)std::max<size_t>(1, Veltra::TaskManager::getNumUsableProcessors());
	if(allow_gpu)
	{
		// Devices not yet known (the OpenCL set-up still runs) count as one.
		size_t devices = 1;
		if(opencl_set_up.valid() && opencl_set_up.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
		{
			OpenCL* const opencl = getGlobalOpenCL();
			devices = opencl ? opencl->devices.size() : 0;
		}
		threads += THREADS_PER_GPU_DEVICE * (int64_t)devices;
	}
	return description + " (" + StringUtils::toString(threads) + (threads == 1 ? " render thread)" : " render threads)");
}

void setBool(Veltra::OptionalBool& setting, bool value) { setting.set(value); }

// Stops the render threads before the driver and the buffers they use go.
struct RenderThreadsStopper
{
	RenderThreadManager& threads;
	~RenderThreadsStopper() { threads.stop(); }
};

} // namespace


bool ClientRenderThread::runConnection(uint64_t& scene_key)
{
	postLogMessage("Attempting to connect to render master at " + masterHost + ", port " + StringUtils::toString(masterPort) + "...");
	MySocketRef socket = new MySocket(masterHost, masterPort);
	setConnection(socket);
	struct ConnectionForgetter
	{
		ClientRenderThread& thread;
		~ConnectionForgetter() { thread.setConnection(MySocketRef()); }
	} forget{ *this };
	socket->enableTCPKeepAlive(5.0f);
	// Messages are written a field at a time and each is answered before the next: without this
	// every exchange would wait for the master's delayed acknowledgement (tens of milliseconds).
	socket->setNoDelayEnabled(true);
	// Inside a message the master must keep sending and reading; between messages it may be
	// quiet as long as it likes.
	socket->setTimeLimit(TRANSFER_TIME_LIMIT_S);
	postLogMessage("Connected to render master.");

	if(!networkSecret.empty())
		proveSecretAsNode(*socket, networkSecret);

	socket->writeInt32(HELLO);
	const int32_t hello = socket->readInt32();
	if(hello == MASTER_FULL)
		throw MySocketExcep("The render master at " + masterHost + ", port " + StringUtils::toString(masterPort) + " refused this node: " +
			socket->readNullTermString(MAX_DESCRIPTION_LENGTH), MySocketExcep::Other);
	if(hello != HELLO)
		throw MySocketExcep("Invalid hello response", MySocketExcep::Other);
	socket->writeInt32(CLIENT_PROTOCOL_VERSION);
	const int32_t answer = socket->readInt32();
	if(answer == VERSION_TOO_OLD || answer == VERSION_TOO_NEW)
		throw MySocketExcep(std::string("Server doesn't accept protocol version, client protocol ") + (answer == VERSION_TOO_OLD ? "too old" : "too new") +
			".  (client protocol version: " + StringUtils::toString(CLIENT_PROTOCOL_VERSION) + ")", MySocketExcep::Other);
	if(answer != VERSION_ACCEPTED)
		throw MySocketExcep("Unknown protocol acceptance response from server: " + StringUtils::toString(answer), MySocketExcep::Other);

	writeString(*socket, withDeclaredThreads(nodeDescription(), allowGPU, openclSetUp));

	const SceneInformation info = readSceneInformation(*socket);
	scene_key = info.sceneKey;

	try
	{
		return renderScene(socket, info);
	}
	catch(MySocketExcep&)
	{
		throw; // the connection failed: nothing can be told
	}
	catch(...)
	{
		// The master is told why its scene is not rendered here, and logs it.
		if(!killed())
			tellMasterOfFailure(*socket);
		throw;
	}
}


bool ClientRenderThread::renderScene(const MySocketRef& socket, const SceneInformation& info)
{
	const uint64_t scene_key = info.sceneKey;
	const auto failed = failedScenes.find(scene_key);
	if(failed != failedScenes.end())
		throw Veltra::Exception("Already failed loading this scene before, abandoning load.  Previous error message: " + failed->second);

	const std::string scene_path = receiveScene(*socket, scene_key);
	const Settings settings = Settings::load(programDir, appDataDir);

	Reference<Veltra::SceneNodeRoot> root;
	{
		SceneParser parser;
		root = parser.parseSceneFile(scene_path, FileUtils::getDirectory(scene_path), programDir, "");
	}
	Veltra::SceneNodeRenderSettings* rs = root->getRenderSettingsPtr();
	if(!rs)
		throw Veltra::Exception("render settings node not found.");
	// The master lays its buffer out for the scene's renderer: frames must match it whatever
	// this node renders on.
	const bool master_gpu_layout = rs->gpu.value;
	if(!allowGPU)
		setBool(rs->gpu, false);
	rs->image_save_period.set(100000000.0);
	setBool(rs->save_images_on_close, false);
	setBool(rs->write_aperture_preview, false);
	setBool(rs->low_res_first_passes, false); // every pass at full resolution
	if(!rs->use_double_buffering.value)
	{
		setBool(rs->use_double_buffering, true);
		postLogMessage("NOTE: Forcing use_double_buffering to true.");
	}

	downloadNodeDependencies(*socket, { Veltra::SceneNodeRef(root.getPointer()) }, scene_path);

	// The devices the settings select, in every cycle whatever the scene asks for. A scene
	// rendered on the CPU alone does not wait for them (the OpenCL set-up may take a while):
	// they are chosen, and reported, once its render threads run.
	std::vector<Reference<OpenCLDevice>> devices;
	const auto selectDevices = [&] {
		OpenCL* const opencl = getGlobalOpenCL();
		if(opencl)
		{
			try
			{
				devices = opencl->getSelectedDevices(settings.selected_opencl_devices);
			}
			catch(Veltra::Exception& e)
			{
				if(outerSink)
					outerSink->handleMessage(new ErrorMessage("Failed selecting OpenCL devices: " + e.what()));
				devices.clear();
			}
		}
		if(devices.empty())
		{
			if(!opencl)
				postLogMessage("Disabling GPU rendering: Failed to initialise OpenCL: " + getGlobalOpenCLErrorMessage());
			else if(opencl->devices.empty())
				postLogMessage("Disabling GPU rendering: No OpenCL devices found.");
			else
				postLogMessage("Disabling GPU rendering: No OpenCL devices selected.");
			setBool(rs->gpu, false);
		}
	};
	const bool devices_first = rs->gpu.value;
	if(devices_first)
		selectDevices();

	masterBufferHolder = new Veltra::RenderBuffer(root, master_gpu_layout);
	if(!masterBufferHolder->masterBuffer)
		throw Veltra::Exception("Memory allocation failed");
	MasterBuffer& mb = *masterBufferHolder->masterBuffer;
	mb.sceneEpoch = info.sceneSequenceNumber;

	const Reference<SharedDataCache> data_cache = dataCache.nonNull() ? dataCache : new SharedDataCache(programDir);
	Reference<VeltraDriver> driver = new VeltraDriver(programDir, appDataDir, scene_path, cacheDir, masterBufferHolder.getPointer(), data_cache, outerSink);
	driver->initialise(args);
	// A received scene reads only what was fetched beside it.
	driver->confineSceneFiles(FileUtils::getDirectory(scene_path));
	ClientRenderThreadShouldCancelBuildCallback never;
	{
		Lock lock(root->mutex);
		uint64_t change_counter = 0;
		driver->loadScene(root, change_counter, never);
	}
	int32_t seed_out = 0;
	driver->initRendering(&info.renderSeed, &seed_out, rs->merging.value, never);
	root->clearChangedNodes();
	currentScene = root;

	{
		ThreadMessageRef stale; // reports of an earlier cycle's threads
		while(renderMessages.dequeueWithTimeout(0, stale))
		{}
	}
	RenderThreadManager threads;
	RenderThreadsStopper stopper{ threads };
	threads.setPathsAndSink(programDir, appDataDir, &renderSink);
	threads.setGPUPathTracerFactory(new OpenCLGPUPathTracerFactory());

	// The selected devices' programs for this scene, a render thread per device listed; they
	// and their contexts and caches last for the cycle.
	std::vector<GPUDeviceEntry> render_devices;
	if(driver->settings.gpu)
	{
		const VeltraDriver* const d = driver.getPointer();
		const Reference<GPUProgramBuilder> builder = new OpenCLGPUProgramBuilder([d]() -> World* { return d->world.get(); });
		render_devices = gpuDeviceEntries(devices);
		std::unique_ptr<Veltra::TaskManager> build_tasks;
		std::vector<GPUDeviceEntry> each_device;
		buildDevicePrograms(render_devices, builder, &renderSink, build_tasks, each_device);
		render_devices = renderThreadDevices(render_devices);
	}
	{
		const PassBookkeeping::MarginScale scale = PassBookkeeping::computeMarginScale(mb);
		if(driver->world->camera)
			driver->world->camera->scaleSensor(scale.x, scale.y);
		BufferLock lock(mb);
		mb.numRenderThreads = driver->settings.num_threads;
		haltSamplesPerPixel = driver->settings.halt_samples_per_pixel;
		samplesSent = 0;
		armHalt(mb);
	}
	threads.start(*driver->world, driver->settings.num_threads, render_devices, (uint32_t)seed_out, driver->settings, mb, *driver);
	if(!devices_first)
		selectDevices();

	bool disconnected = false;
	while(!disconnected)
	{
		{
			ThreadSafeQueue<ThreadMessageRef>& queue = getMessageQueue();
			ThreadMessageRef msg;
			while(queue.dequeueWithTimeout(0, msg))
				if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
				{
					threads.stop();
					socket->ungracefulShutdown(); // the master's connection may stay open
					return false;
				}
		}

		// Woken early by the render threads' reports, so that a pass end is accounted (and the
		// next bucketed pass queued) at once.
		if(socket->readableUnlessWoken(0.1, wakeFd))
		{
			const int32_t code = socket->readInt32();
			if(code == NODE_UPDATES)
				handleNodeUpdates(*socket, threads, scene_path, *driver, root);
			else if(code == FRAME_REQUEST)
			{
				if(uploadFrame(*socket))
					threads.getThreadManager().enqueueMessage(new RenderControlMessage(RenderControlMessage::Resume));
			}
			else if(code == DISCONNECT)
			{
				driver->print("Received Disconnect message.");
				disconnected = true;
			}
			// Anything else (the keep-alive no-op included) changes nothing.
		}

		accountFinishedPasses();
	}
	return true;
}


void ClientRenderThread::tellMasterOfFailure(MySocket& socket)
{
	std::string text;
	try
	{
		throw;
	}
	catch(Veltra::SceneParserExcep& e) { text = e.what(); }
	catch(Veltra::VeltraException& e) { text = e.what(); }
	catch(Veltra::Exception& e) { text = e.what(); }
	catch(std::bad_alloc&) { text = "Memory allocation failed"; }
	catch(std::exception& e) { text = e.what(); }
	catch(...) { text = "Unknown error"; }
	try
	{
		socket.writeInt32(NODE_FAILED);
		writeString(socket, text.substr(0, MAX_DESCRIPTION_LENGTH));
	}
	catch(MySocketExcep&)
	{} // the connection goes anyway
}


void ClientRenderThread::cycleFailed(const std::string& line, const std::string& error, uint64_t scene_key)
{
	postLogMessage(line);
	postLogMessage("Connection to render master terminated.");
	masterHost.clear();
	failedScenes.emplace(scene_key, error); // the first error of a key stays
}


bool ClientRenderThread::backOff()
{
	// A kill during the pause ends the thread at once; other messages keep their turn.
	std::vector<ThreadMessageRef> kept;
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryDelayMs);
	bool killed = false;
	for(;;)
	{
		const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
		ThreadMessageRef msg;
		if(left <= 0 || !getMessageQueue().dequeueWithTimeout(left, msg))
			break;
		if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
		{
			killed = true;
			break;
		}
		kept.push_back(msg);
	}
	for(const ThreadMessageRef& msg : kept)
		getMessageQueue().enqueue(msg);
	return !killed;
}


void ClientRenderThread::doRun()
{
	// The scene's devices are chosen after its files have come (getGlobalOpenCL waits for this).
	openclSetUp = std::async(std::launch::async, [] { getGlobalOpenCL(); });
	struct SetUpWaiter // whichever way the thread ends, the set-up is over by then
	{
		std::future<void>& setUp;
		~SetUpWaiter() { setUp.wait(); }
	} waiter{ openclSetUp };
	for(;;)
	{
		const HostnameAndPort master = getMasterHostnameAndPort(args);
		masterHost = master.hostname;
		masterPort = master.port;
		postLogMessage("Waiting for a render master.");

		if(masterHost.empty())
		{
			ThreadMessageRef msg;
			getMessageQueue().dequeue(msg);
			if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
				return;
			if(const MasterDiscoveredMessage* found = dynamic_cast<const MasterDiscoveredMessage*>(msg.getPointer()))
			{
				masterHost = found->address;
				masterPort = found->port;
			}
		}
		if(!pollMessages())
			return;
		if(masterHost.empty())
			continue;

		uint64_t scene_key = 0;
		try
		{
			if(!runConnection(scene_key))
				return; // killed while rendering
			masterHost.clear(); // the master said goodbye: the next cycle at once
			continue;
		}
		catch(...)
		{
			// The kill cut the connection: what failed after it is no error of the cycle.
			if(killed())
				return;
			try
			{
				throw;
			}
			catch(MySocketExcep& e)
			{
				postLogMessage("Connection Exception: " + e.what());
				if(e.excepType() != MySocketExcep::ConnectFailed)
					postLogMessage("Connection to render master terminated.");
				masterHost.clear();
			}
			catch(Veltra::SceneParserExcep& e)
			{
				cycleFailed("Scene Parser Exception: " + e.what(), e.what(), scene_key);
			}
			catch(Veltra::VeltraException& e)
			{
				cycleFailed("Error: " + e.what(), e.what(), scene_key);
			}
			catch(Veltra::Exception& e)
			{
				cycleFailed("Veltra Exception: " + e.what(), e.what(), scene_key);
			}
			catch(std::bad_alloc&)
			{
				cycleFailed("Veltra Driver Exception: Memory allocation failed.", "Memory allocation failed", scene_key);
			}
			catch(std::exception& e)
			{
				// Any other failure ends this cycle like a load error, not the program.
				cycleFailed("Error: " + std::string(e.what()), e.what(), scene_key);
			}
		}
		if(!backOff())
			return;
	}
}
