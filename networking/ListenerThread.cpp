#include "networking/ListenerThread.h"

#include "networking/NetworkMessages.h"
#include "networking/NetworkProtocol.h"
#include "render/integrators/MasterBuffer.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "core/FileChecksum.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "scene_io/VliFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <chrono>

using namespace NetworkProtocol;

namespace
{

const size_t TRANSFER_CHUNK_BYTES = 1 << 16;
const double UPDATE_BATCH_PERIOD_S = 0.5;
const double FIRST_FRAME_INTERVAL_S = 2.0;
// While a node's frames are empty (a few bytes each) and its rate unknown, they are asked for this
// often: the first with samples comes soon after the node starts rendering, so a short render's
// halt is not overshot by the wait.
const double FIRST_RATE_FRAME_S = 0.1;
// The first frame with samples holds those of a window in which the node began rendering, so
// its rate reads low: the next comes this soon, to read the rate of a whole window.
const double SECOND_RATE_FRAME_S = 0.25;
// How often a frame waiting for something to judge it by looks again.
const double REFERENCE_POLL_S = 0.02;
const double MAX_FRAME_INTERVAL_S = 1200.0;
const double MAX_FRAME_MULTIPLIER = 10.0;
const double BIND_RETRY_LIMIT_S = 60.0;
const double LOOP_WAIT_S = 0.1;
const double MIN_LOOP_WAIT_S = 0.005;
const double ACCEPT_RETRY_DELAY_S = 0.2;

struct FileCloser
{
	void operator()(FILE* f) const { if(f) std::fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> FileHandle;

// The size of a regular file, or false when there is none at path.
bool regularFileSize(const std::string& path, uint64_t& size_out)
{
	std::error_code ec;
	if(!std::filesystem::is_regular_file(path, ec))
		return false;
	size_out = std::filesystem::file_size(path, ec);
	return !ec;
}

// Whether only this host can reach a listener on the address.
// A node told that the master is full: nothing more to say or log.
struct TurnedAway {};

// Whether the address, written as a numeric IPv4 or IPv6 address (digits and dots, or with a
// colon), is not a valid one, such as 999.1.1.1. Host names are left to the resolver.
bool isMalformedNumericAddress(const std::string& address)
{
	const bool looks_numeric = !address.empty() &&
		(address.find(':') != std::string::npos || address.find_first_not_of("0123456789.") == std::string::npos);
	unsigned char bytes[sizeof(in6_addr)];
	return looks_numeric && inet_pton(AF_INET, address.c_str(), bytes) != 1 && inet_pton(AF_INET6, address.c_str(), bytes) != 1;
}

bool isLoopbackAddress(const std::string& address)
{
	return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0;
}

} // namespace


// ---------------------------------------------------------------------------------------------
// HaltForecast

void HaltForecast::frameReceived(const void* node, double samples, double window_start, double requested)
{
	const double window = requested - window_start;
	Lock lock(mutex);
	Node& n = nodes[node];
	if(window > 0)
		n.rate = std::max(samples, 0.0) / window;
	n.since = requested;
}


void HaltForecast::restarted(const void* node, double now)
{
	Lock lock(mutex);
	const auto it = nodes.find(node);
	if(it != nodes.end())
		it->second.since = now;
}


void HaltForecast::frameDropped(const void* node, double requested)
{
	Lock lock(mutex);
	nodes[node].since = requested;
}


bool HaltForecast::knowsRate(const void* node)
{
	Lock lock(mutex);
	const auto it = nodes.find(node);
	return it != nodes.end() && it->second.rate > 0;
}


void HaltForecast::forget(const void* node)
{
	Lock lock(mutex);
	nodes.erase(node);
}


double HaltForecast::secondsToHalt(const void* node, MasterBuffer* mb, double now)
{
	const double none = std::numeric_limits<double>::infinity();
	if(!mb)
		return none;
	double lack;
	{
		Lock lock(mb->layoutLock);
		const double target = mb->haltSamplesPerPixel * (double)mb->imageWidth * (double)mb->imageHeight;
		if(mb->haltSamplesPerPixel <= 0 || target <= 0 || mb->frontSamples >= target || mb->haltReached.load())
			return none;
		lack = target - mb->frontSamples;
	}
	Lock lock(mutex);
	const auto self = nodes.find(node);
	if(self == nodes.end() || !(self->second.rate > 0))
		return none;
	double rate = 0;
	for(const auto& entry : nodes)
		rate += entry.second.rate;
	return lack / rate - std::max(now - self->second.since, 0.0);
}


// ---------------------------------------------------------------------------------------------
// RateLimitedLines

void RateLimitedLines::flushKind(PrintOutput* out, const std::string& name, Kind& k, double now)
{
	if(now - k.start < periodS)
		return;
	if(k.left_out > 0 && out)
		out->print("Render Master Server: " + StringUtils::toString(k.left_out) + " more lines of " + name + " left out of the log in the last " +
			StringUtils::doubleToStringDecimals(now - k.start, 0) + " s.");
	k = Kind();
	k.start = now;
}


void RateLimitedLines::print(PrintOutput* out, const std::string& kind, const std::string& line)
{
	Lock lock(mutex);
	const double now = Clock::getCurTimeRealSec();
	auto it = kinds.find(kind);
	if(it == kinds.end())
	{
		it = kinds.emplace(kind, Kind()).first;
		it->second.start = now;
	}
	flushKind(out, kind, it->second, now);
	if(it->second.printed < maxLines)
	{
		++it->second.printed;
		if(out)
			out->print(line);
	}
	else
		++it->second.left_out;
}


void RateLimitedLines::flush(PrintOutput* out)
{
	Lock lock(mutex);
	const double now = Clock::getCurTimeRealSec();
	for(auto& entry : kinds)
		flushKind(out, entry.first, entry.second, now);
}


// ---------------------------------------------------------------------------------------------
// ClientProxy

ClientProxy::ClientProxy(const MySocketRef& socket_, const ListenerConfig& config_, FrameReceiveBuffer& receive_buffer, int32_t render_seed)
:	socket(socket_), config(config_), clock(NetworkClock::orReal(config_.clock)), receiveBuffer(receive_buffer), renderSeed(render_seed),
	frameInterval(FIRST_FRAME_INTERVAL_S), frameMultiplier(1.0), frameWindowStart(0.0), betweenExchanges(false), inSteadyLoop(false), killRequested(false),
	handshakeDone(false), handshakeTimedOut(false), admitted(false), cutOff(false), ended(false), holdsSlot(false)
{}


bool ClientProxy::cutOffToMakeRoom()
{
	Lock lock(admissionMutex);
	if(admitted.load() || cutOff.load())
		return false;
	cutOff = true;
	socket->ungracefulShutdown();
	return true;
}


void ClientProxy::cutOffIfHandshakeLate()
{
	if(handshakeDone.load() || handshakeTimedOut.load() || sinceConnected.elapsed() < HANDSHAKE_TIME_LIMIT_S)
		return;
	handshakeTimedOut = true;
	socket->ungracefulShutdown();
}


void ClientProxy::awaitNode()
{
	// However long the node takes (a large scene, programs to build); a stop cuts the wait.
	while(!socket->readable(1.0))
	{}
}


void ClientProxy::cutOffIfBusy()
{
	if(betweenExchanges.load() || (inSteadyLoop.load() && config.waitForLastFrame))
		return; // it takes its kill in the steady loop
	socket->ungracefulShutdown();
}


void ClientProxy::print(const std::string& line)
{
	if(config.printOutput)
		config.printOutput->print(line);
}


void ClientProxy::printPeerLine(const std::string& kind, const std::string& line)
{
	receiveBuffer.peerLines.print(config.printOutput, kind, line);
}


double ClientProxy::loopWait(double seconds_to_halt)
{
	return std::clamp(seconds_to_halt, MIN_LOOP_WAIT_S, LOOP_WAIT_S);
}


double ClientProxy::nextFrameInterval(double exchange_s, double& multiplier)
{
	const double interval = std::clamp(exchange_s * multiplier, FIRST_FRAME_INTERVAL_S, MAX_FRAME_INTERVAL_S);
	multiplier = std::min(2.0 * multiplier, MAX_FRAME_MULTIPLIER);
	return interval;
}


void ClientProxy::doRun()
{
	const std::string address = IPAddress::toStringWithPort(socket->getOtherEndIPAddress(), socket->getOtherEndPort());
	bool graceful = false;
	std::string failure; // the node's reason when it could not render the scene
	// Until the handshake is done, whatever happens is the peer's doing, as often as it
	// connects: those lines are rate limited.
	// After it, a node holding the secret can still send nonsense as often as it connects: those
	// lines are rate limited too.
	const auto printFailure = [&](const std::string& line) {
		printPeerLine(handshakeDone.load() ? "dropped connections" : "refused connections", line);
	};
	try
	{
		runProtocol(address);
		graceful = true;
	}
	catch(TurnedAway&)
	{
		graceful = true; // the node reads the refusal, then the close
	}
	catch(MySocketExcep& e)
	{
		if(handshakeTimedOut.load())
			printFailure("Render Master Server: dropped the connection from " + address + ": it did not finish the handshake within " +
				StringUtils::doubleToStringDecimals(HANDSHAKE_TIME_LIMIT_S, 0) + " s.");
		else if(cutOff.load())
		{} // the listener said why
		else
		{
			if(e.excepType() == MySocketExcep::Other)
				printFailure("ClientProxy: MySocketExcep: " + std::string(e.what()));
			printFailure("Dropping connection to slave.");
		}
	}
	catch(NodeFailedExcep& e)
	{
		failure = e.what();
		printPeerLine("failed nodes", "Slave " + address + " could not render the scene: " + failure);
		printPeerLine("dropped connections", "Slave disconnected.");
	}
	catch(Veltra::Exception& e)
	{
		printPeerLine("dropped connections", "Slave disconnected.");
	}
	catch(std::bad_alloc&)
	{
		print("ClientProxy: out of memory.");
		print("Dropping connection to slave.");
	}
	// After a failure the node may still be connected; do not wait for it to close.
	if(!graceful)
		socket->ungracefulShutdown();
	// A master that does not render must not wait for ever when no node can render its scene.
	if(holdsSlot && --receiveBuffer.servedNodes == 0 && !failure.empty() && !config.masterRenders && config.messageSink)
		config.messageSink->handleMessage(new ErrorMessage("Render Master Server: no render node can render the scene, and this master does not render it "
			"itself. The last node, " + address + " (" + nodeDescription + "), could not render it: " + failure));

	receiveBuffer.forecast.forget(this);
	ended = true;
	if(config.messageSink)
		config.messageSink->handleMessage(new ClientDisconnectedMessage(address));
}


void ClientProxy::runProtocol(const std::string& address)
{
	socket->enableTCPKeepAlive(5.0f);
	// Fields go out as they are written, so a request or an answer in several writes does not
	// wait for the node's delayed acknowledgement.
	socket->setNoDelayEnabled(true);
	NetworkTimer since_last_batch(clock);

	// Handshake.
	const int32_t first = socket->readInt32();
	if(!config.networkSecret.empty())
	{
		if(first != SECRET_HELLO)
			throw MySocketExcep("Refused the connection: it did not present the network secret.", MySocketExcep::Other);
		if(!proveSecretAsMaster(*socket, config.networkSecret))
			throw MySocketExcep("Refused the connection: it does not hold the network secret.", MySocketExcep::Other);
		if(socket->readInt32() != HELLO)
			throw MySocketExcep("protocol error.", MySocketExcep::Other);
	}
	else if(first != HELLO)
		throw MySocketExcep("protocol error.", MySocketExcep::Other);
	{
		// A peer proved this far is no longer one the listener may drop to make room.
		Lock lock(admissionMutex);
		if(cutOff.load())
			throw MySocketExcep("cut off to make room.", MySocketExcep::Other);
		admitted = true;
	}
	// Only a peer that has come this far (proving the secret when one is set) takes one of the
	// places; one turned away is told why.
	const int32_t max_nodes = std::max(config.maxConnections, 1);
	if(++receiveBuffer.servedNodes > max_nodes)
	{
		--receiveBuffer.servedNodes;
		receiveBuffer.peerLines.print(config.printOutput, "refused connections", "Render Master Server: refused the node at " + address + ": " +
			StringUtils::toString((int64_t)max_nodes) + " nodes are served already (max_network_connections).");
		socket->writeInt32(MASTER_FULL);
		writeString(*socket, "The render master serves " + StringUtils::toString((int64_t)max_nodes) +
			" nodes already (max_network_connections in its settings).");
		throw TurnedAway();
	}
	holdsSlot = true;
	socket->writeInt32(HELLO);
	const int32_t version = socket->readInt32();
	socket->writeInt32(versionAnswer(version));
	const std::string declared = socket->readNullTermString(MAX_DESCRIPTION_LENGTH);
	threads = declaredThreads(declared);
	// Logged, shown and handed on only as printable text.
	const std::string description = printableText(declared);
	nodeDescription = description;
	joinedAt = clock.now();
	handshakeDone = true;
	if(config.messageSink)
		config.messageSink->handleMessage(new ClientConnectedMessage(address, description, 0.0f));

	// Scene.
	writeSceneInformation(*socket, { config.sceneKey, config.sceneSequenceNumber, renderSeed });
	if(socket->readInt32() == 0)
	{
		uint64_t size = 0;
		if(!regularFileSize(config.scenePath, size) || size == 0)
			throw Veltra::Exception("Could not open scene file '" + config.scenePath + "'.");
		printPeerLine("sent scenes", "Sending packed scene '" + config.scenePath + "' to slave (" + StringUtils::toString(size) + " B)...");
		socket->writeUInt64(size);
		sendFile(config.scenePath, size);
	}
	sendFiles();

	NetworkTimer frame_timer(clock);
	frameInterval = FIRST_RATE_FRAME_S;
	frameMultiplier = 1.0;
	frameWindowStart = clock.now();

	inSteadyLoop = true;
	betweenExchanges = true;
	for(;;)
	{
		bool leave = false;
		ThreadMessageRef msg;
		if(clock.waitForMessage(getMessageQueue(), loopWait(receiveBuffer.forecast.secondsToHalt(this, config.masterBuffer, clock.now())), msg))
		{
			do
			{
				if(dynamic_cast<KillThreadMessage*>(msg.getPointer()))
					leave = true;
				else if(UpdateNodeXMLMsg* update = dynamic_cast<UpdateNodeXMLMsg*>(msg.getPointer()))
					pendingUpdates.push_back(Reference<UpdateNodeXMLMsg>(update));
			}
			while(getMessageQueue().dequeueWithTimeout(0.0, msg));
		}
		if(leave)
			break;

		// A kill from now on cuts an exchange off; one that came before is taken here.
		betweenExchanges = false;
		if(killRequested)
			break;

		// Between exchanges a node says nothing, unless it gives up (or has gone).
		if(socket->readable(0.0))
		{
			if(socket->readInt32() == NODE_FAILED)
				throwNodeFailed(*socket);
			throw MySocketExcep("protocol error.", MySocketExcep::Other);
		}

		if(!pendingUpdates.empty() && since_last_batch.elapsed() > UPDATE_BATCH_PERIOD_S)
		{
			sendUpdateBatch();
			frame_timer.reset();
			frameInterval = receiveBuffer.forecast.knowsRate(this) ? FIRST_FRAME_INTERVAL_S : FIRST_RATE_FRAME_S;
			frameMultiplier = 1.0;
			pendingUpdates.clear();
			since_last_batch.reset();
			// The node dropped what it had rendered before the batch.
			frameWindowStart = clock.now();
			receiveBuffer.forecast.restarted(this, frameWindowStart);
		}

		// Besides the schedule, a frame is asked for once the node should hold its share of the
		// samples that end the render, so that the last frames arrive at the halt.
		if(frame_timer.elapsed() > frameInterval || receiveBuffer.forecast.secondsToHalt(this, config.masterBuffer, clock.now()) <= 0.0)
		{
			NetworkTimer exchange(clock);
			const bool with_data = getFrameFromSlave(address, description, frame_timer);
			dataFrames += with_data ? 1 : 0;
			if(dataFrames == 1 && with_data)
				frameInterval = SECOND_RATE_FRAME_S;
			else if(with_data || receiveBuffer.forecast.knowsRate(this))
				frameInterval = nextFrameInterval(exchange.elapsed(), frameMultiplier);
			else
				frameInterval = FIRST_RATE_FRAME_S;
			frame_timer.reset();
		}
		betweenExchanges = true;
	}

	if(config.waitForLastFrame)
	{
		print("Telling client to send last frame...");
		getFrameFromSlave(address, description, frame_timer);
	}
	else
		print("Not waiting for last frame, stopping immediately.");
	socket->writeInt32(DISCONNECT);
	socket->waitForGracefulDisconnect();
	print("Slave disconnected.");
}


void ClientProxy::sendUpdateBatch()
{
	UpdateBatch batch;
	batch.sceneSequenceNumber = pendingUpdates.back()->sceneRevision;
	for(const Reference<UpdateNodeXMLMsg>& update : pendingUpdates)
	{
		config.servedFiles.insert(update->files.begin(), update->files.end());
		batch.documents.push_back(update->xml);
	}
	writeUpdateBatch(*socket, batch);
	sendFiles();
}


void ClientProxy::sendFiles()
{
	awaitNode();
	const int32_t code = socket->readInt32();
	if(code == NODE_FAILED)
		throwNodeFailed(*socket);
	if(code != GET_FILES)
		throw Veltra::Exception("Expected get files msg.");
	const std::vector<FileRequestEntry> entries = readGetFilesRequestBody(*socket);

	for(const FileRequestEntry& e : entries)
	{
		// Only files this node was told about are ever opened for it, matched byte for byte.
		if(config.servedFiles.count(e.path) == 0)
		{
			socket->writeUInt32(FILE_NOT_SERVED);
			continue;
		}
		uint64_t size = 0;
		if(!regularFileSize(e.path, size))
		{
			socket->writeUInt32(FILE_NOT_READABLE);
			continue;
		}
		// An empty file has no checksum; it is simply sent.
		if(e.hasCopy == 1 && size > 0 && FileChecksum::fileChecksum(e.path) == e.checksum)
		{
			socket->writeUInt32(FILE_UP_TO_DATE);
			continue;
		}
		printPeerLine("sent files", "Sending file '" + e.path + "'...");
		socket->writeUInt32(FILE_FOLLOWS);
		socket->writeUInt64(size);
		sendFile(e.path, size);
	}
}


void ClientProxy::sendFile(const std::string& path, uint64_t size)
{
	// In chunks: a large file need not fit in memory.
	FileHandle f(std::fopen(path.c_str(), "rb"));
	if(!f)
		throw Veltra::Exception("Could not open file '" + path + "' for reading.");
	std::vector<char> chunk(std::min<uint64_t>(size, TRANSFER_CHUNK_BYTES));
	uint64_t sent = 0;
	while(sent < size)
	{
		const size_t n = (size_t)std::min<uint64_t>(size - sent, chunk.size());
		if(std::fread(chunk.data(), 1, n, f.get()) != n)
			throw Veltra::Exception("File '" + path + "' changed while being sent.");
		socket->writeData(chunk.data(), n);
		sent += n;
	}
}


bool ClientProxy::frameMatchesMasterBuffer(uint32_t width, uint32_t height, uint32_t stride, uint64_t sequence_number)
{
	if(!config.masterBuffer)
	{
		printPeerLine("discarded frames", "WARNING: Discarded received frame, as there is no buffer to add it to.");
		return false;
	}
	MasterBuffer& mb = *config.masterBuffer;
	BufferLock lock(mb);
	bool match = true;
	if(width != mb.channels.width)
	{
		printPeerLine("discarded frames", "WARNING: Discarded received frame, as incoming buffer width " + StringUtils::toString(width) +
			" does not match current buffer width " + StringUtils::toString(mb.channels.width) + ".");
		match = false;
	}
	if(height != mb.channels.height)
	{
		printPeerLine("discarded frames", "WARNING: Discarded received frame, as incoming buffer height " + StringUtils::toString(height) +
			" does not match current buffer height " + StringUtils::toString(mb.channels.height) + ".");
		match = false;
	}
	if(stride != mb.channels.stride)
	{
		printPeerLine("discarded frames", "WARNING: Discarded received frame, as pixel strides do not match.");
		match = false;
	}
	if(sequence_number != mb.sceneEpoch)
	{
		printPeerLine("discarded frames", "WARNING: Discarded received frame, as incoming scene sequence number " + StringUtils::toString(sequence_number) +
			" does not match current scene sequence number " + StringUtils::toString(mb.sceneEpoch) + ".");
		match = false;
	}
	return match;
}


FrameStatistics ClientProxy::referenceStatistics(const std::vector<char>& signed_floats)
{
	MasterBuffer& mb = *config.masterBuffer;
	FrameStatistics out;
	if(config.reference)
		config.reference->statistics(mb.sceneEpoch, signed_floats, out);
	if(config.masterRenders)
	{
		// The nodes' merged frames taken out of the buffer leave the master's own samples. Their
		// squares are not kept apart: the buffer's, scaled to the master's share, stand in.
		FrameStatistics own = frameStatistics(mb.channels.frontData, mb.channels.stride, signed_floats, mb.frontSamples);
		if(receiveBuffer.mergedEpoch == mb.sceneEpoch && receiveBuffer.merged.samples <= own.samples && !own.empty())
		{
			const double share = (own.samples - receiveBuffer.merged.samples) / own.samples;
			own.sum -= receiveBuffer.merged.sum;
			own.samples -= receiveBuffer.merged.samples;
			own.squares *= share * share;
		}
		if(!own.empty())
			out.add(own);
	}
	return out;
}


FrameStatistics ClientProxy::awaitReference(const std::vector<char>& signed_floats)
{
	for(;;)
	{
		{
			Lock receive_lock(receiveBuffer.mutex);
			BufferLock lock(*config.masterBuffer);
			const FrameStatistics reference = referenceStatistics(signed_floats);
			if(!reference.empty())
				return reference;
		}
		if(killRequested)
			return FrameStatistics();
		std::this_thread::sleep_for(std::chrono::duration<double>(REFERENCE_POLL_S));
	}
}


void ClientProxy::skipBytes(uint64_t num_bytes)
{
	std::vector<char> chunk(std::min<uint64_t>(num_bytes, TRANSFER_CHUNK_BYTES));
	while(num_bytes > 0)
	{
		const size_t n = (size_t)std::min<uint64_t>(num_bytes, chunk.size());
		socket->readData(chunk.data(), n);
		num_bytes -= n;
	}
}


double ClientProxy::nodeRateBound(int64_t threads)
{
	return std::min(MAX_NODE_SAMPLES_PER_S, (double)std::max<int64_t>(threads, 1) * MAX_SAMPLES_PER_THREAD_S);
}


std::string ClientProxy::frameFault(uint64_t front_samples, uint64_t region_samples, const RenderChannels& frame, double since_last_frame_s, double rate_bound,
	const std::vector<char>& signed_floats)
{
	const double most = std::min(rate_bound, MAX_NODE_SAMPLES_PER_S) * (std::max(since_last_frame_s, 0.0) + 1.0);
	const uint64_t samples = std::max(front_samples, region_samples);
	if((double)samples > most)
		return "its sample count " + StringUtils::toString(samples) + " is more than a node renders in " +
			StringUtils::doubleToStringDecimals(since_last_frame_s, 1) + " s (at most " + StringUtils::doubleToString(most) + ").";
	for(const AllocatorBackedVector<float, 16>* data : { &frame.frontData, &frame.regionData })
	{
		const float* v = data->data();
		for(size_t i = 0, n = data->size(); i < n; ++i)
		{
			if(!std::isfinite(v[i]))
				return "it holds values that are not finite.";
			if(std::fabs(v[i]) > VliFile::MAX_PIXEL_VALUE)
				return "it holds the value " + StringUtils::floatToString(v[i]) + ", beyond the largest value an image file holds (1e30).";
		}
		// Light, alpha and masks are sums of non-negative values.
		const uint64_t stride = frame.stride;
		for(size_t i = 0, n = data->size(); i < n; ++i)
			if(v[i] < 0 && !(stride > 0 && i % stride < signed_floats.size() && signed_floats[i % stride]))
				return "it holds the negative value " + StringUtils::floatToString(v[i]) + " where a render writes none (float " +
					StringUtils::toString((uint64_t)(stride > 0 ? i % stride : 0)) + " of a pixel).";
	}
	return std::string();
}


int64_t ClientProxy::declaredThreads(const std::string& description)
{
	for(const char* ending : { " render threads)", " render thread)" })
	{
		const size_t e = std::strlen(ending);
		if(description.size() <= e || description.compare(description.size() - e, e, ending) != 0)
			continue;
		const size_t open = description.rfind(" (", description.size() - e);
		if(open == std::string::npos)
			return UNDECLARED_NODE_THREADS;
		const std::string digits = description.substr(open + 2, description.size() - e - open - 2);
		if(digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
			return UNDECLARED_NODE_THREADS;
		return std::clamp<int64_t>(std::stoll(digits), 1, MAX_DECLARED_THREADS);
	}
	return UNDECLARED_NODE_THREADS;
}


std::string ClientProxy::joinedSampleFault(double claimed_samples, int64_t threads, double since_joined_s)
{
	const double most = nodeRateBound(threads) * (std::max(since_joined_s, 0.0) + 1.0);
	if(!(claimed_samples <= most))
		return "its samples, " + StringUtils::doubleToString(claimed_samples) + " since it joined " + StringUtils::doubleToStringDecimals(since_joined_s, 1) +
			" s ago, are more than its " + StringUtils::toString(threads) + " render threads render in that time (at most " + StringUtils::doubleToString(most) + ").";
	return std::string();
}


std::string ClientProxy::meanDepartureFault(const FrameStatistics& frame, const FrameStatistics& reference)
{
	if(frame.empty() || reference.empty())
		return std::string();
	const double m = frame.mean(), r = reference.mean();
	const double noise = std::hypot(frame.noiseBound(), reference.noiseBound());
	const double slack = MEAN_NOISE_BOUNDS * noise;
	if(m > r * MEAN_DEVICE_FACTOR + slack || m < r / MEAN_DEVICE_FACTOR - slack || !std::isfinite(m))
		return "its mean per sample " + StringUtils::doubleToString(m) + " departs from " + StringUtils::doubleToString(r) +
			", that of the master's own render of the scene, beyond what noise allows (at most " + StringUtils::doubleToString(MEAN_DEVICE_FACTOR) +
			" times either way, give or take " + StringUtils::doubleToString(slack) + ").";
	return std::string();
}


FrameStatistics ClientProxy::frameStatistics(const AllocatorBackedVector<float, 16>& data, uint64_t stride, const std::vector<char>& signed_floats, double samples)
{
	FrameStatistics st;
	st.samples = samples;
	if(stride == 0)
		return st;
	const float* v = data.data();
	for(size_t p = 0, n = data.size(); p + stride <= n; p += stride)
	{
		double pixel = 0;
		for(size_t k = 0; k < stride; ++k)
			if(!(k < signed_floats.size() && signed_floats[k]))
				pixel += v[p + k];
		st.sum += pixel;
		st.squares += pixel * pixel;
	}
	return st;
}


std::vector<char> ClientProxy::signedFloats(const RenderChannels& layout)
{
	std::vector<char> flags((size_t)layout.stride, 0);
	for(const RenderChannel& c : layout.allChannels)
		if(c.type == RenderChannelType_Auxiliary && c.isPresent())
			for(int32_t k = 0; k < c.numComponents; ++k)
				if((size_t)(c.offset + k) < flags.size())
					flags[(size_t)(c.offset + k)] = 1;
	return flags;
}


bool ClientProxy::getFrameFromSlave(const std::string& address, const std::string& description, const NetworkTimer& frame_timer)
{
	const double requested = clock.now();
	socket->writeInt32(FRAME_REQUEST);
	awaitNode();
	const FrameHeader header = readFrameHeader(*socket);
	const double window_start = frameWindowStart;
	frameWindowStart = requested;
	if(!header.hasData())
		receiveBuffer.forecast.frameReceived(this, 0.0, window_start, requested);

	if(header.hasData())
	{
		print("Receiving frame from " + address + " :");
		Timer transfer_timer;

		const FrameSizes sizes = readFrameSizes(*socket);
		const uint64_t floats = sizes.floatsPerArray(MAX_FRAME_FLOATS); // an impossible frame ends the connection
		const uint64_t num_arrays = sizes.hasRegion == 1 ? 2 : 1;
		const uint64_t num_bytes = floats * sizeof(float) * num_arrays;

		// Compared before any float is read: a frame of another size is skipped, never stored.
		bool match = frameMatchesMasterBuffer(sizes.width, sizes.height, sizes.stride, header.sceneSequenceNumber);
		if(match)
		{
			received.width = sizes.width;
			received.height = sizes.height;
			received.stride = sizes.stride;
			received.frontData.resizeNoCopy(floats);
			socket->readData(received.frontData.data(), floats * sizeof(float));
			received.regionData.resizeNoCopy(sizes.hasRegion == 1 ? floats : 0);
			if(sizes.hasRegion == 1)
				socket->readData(received.regionData.data(), floats * sizeof(float));
		}
		else
			skipBytes(num_bytes);
		const double transfer_s = transfer_timer.elapsed();

		FrameStatistics frame_stats;
		if(match)
		{
			// Judged by nothing another node's frames set: the node's own declared threads bound its
			// samples, and what no node made (the master's own render) the light they carry.
			std::vector<char> signed_floats;
			{
				BufferLock lock(*config.masterBuffer);
				signed_floats = signedFloats(config.masterBuffer->channels);
			}
			const double claimed = (double)std::max(header.frontSamples, header.regionSamples);
			std::string fault = frameFault(header.frontSamples, header.regionSamples, received, frame_timer.elapsed(), nodeRateBound(threads), signed_floats);
			if(fault.empty())
				fault = joinedSampleFault(mergedSamples + claimed, threads, clock.now() - joinedAt);
			if(fault.empty() && header.frontSamples > 0)
			{
				frame_stats = frameStatistics(received.frontData, received.stride, signed_floats, (double)header.frontSamples);
				// Samples that could not be judged never count towards the halt: the frame waits.
				const FrameStatistics reference = awaitReference(signed_floats);
				fault = reference.empty() ? "the master stopped before it had a render of its own of the scene to judge it by."
					: meanDepartureFault(frame_stats, reference);
			}
			if(!fault.empty())
			{
				printPeerLine("discarded frames", "WARNING: Discarded received frame from " + address + " (" + description + "), as " + fault);
				match = false;
			}
		}
		// Counted as this node's before the merge: meanwhile the other proxies forecast the halt a
		// little late, never early. A dropped frame leaves the node's rate as it was.
		if(match)
			receiveBuffer.forecast.frameReceived(this, (double)header.frontSamples, window_start, requested);
		else
			receiveBuffer.forecast.frameDropped(this, requested);

		Timer lock_timer;
		Lock receive_lock(receiveBuffer.mutex);
		const double lock_wait = lock_timer.elapsed();

		std::string line = "\tFrame received. ";
		if(lock_wait > 0.0001)
			line += "lock wait time: " + StringUtils::doubleToStringDecimals(lock_wait, 2) + " s, ";
		line += StringUtils::formatByteSize(num_bytes) + ", transfer time: " + StringUtils::doubleToStringDecimals(transfer_s, 2) +
			" s, throughput: " + StringUtils::doubleToStringDecimals(transfer_s > 0 ? num_bytes * 0.000001 / transfer_s : 0.0, 2) + " MB/s";
		print(line);

		// The master may have changed size or scene during the read: check again under the merge's locks.
		if(match && frameMatchesMasterBuffer(sizes.width, sizes.height, sizes.stride, header.sceneSequenceNumber))
		{
			MasterBuffer& mb = *config.masterBuffer;
			BufferLock lock(mb);
			// The merged sums stay within what an image file holds, so the render's own saved
			// picture reads back.
			std::string fault;
			for(const auto& arrays : { std::make_pair(&mb.channels.frontData, &received.frontData), std::make_pair(&mb.channels.regionData, &received.regionData) })
			{
				const float* a = arrays.first->data();
				const float* b = arrays.second->data();
				for(size_t i = 0, n = std::min(arrays.first->size(), arrays.second->size()); i < n && fault.empty(); ++i)
				{
					const float sum = a[i] + b[i];
					if(!std::isfinite(sum) || std::fabs(sum) > VliFile::MAX_PIXEL_VALUE)
						fault = "merged, it would make the value " + StringUtils::floatToString(sum) + ", beyond the largest value an image file holds (1e30).";
				}
			}
			if(!fault.empty())
				printPeerLine("discarded frames", "WARNING: Discarded received frame from " + address + " (" + description + "), as " + fault);
			else
			{
				mb.channels.addFrom(received);
				mergedSamples += (double)std::max(header.frontSamples, header.regionSamples);
				if(receiveBuffer.mergedEpoch != mb.sceneEpoch || receiveBuffer.merged.samples > mb.frontSamples)
				{
					receiveBuffer.merged = FrameStatistics();
					receiveBuffer.mergedEpoch = mb.sceneEpoch;
				}
				receiveBuffer.merged.add(frame_stats);
				mb.frontSamples += (double)header.frontSamples;
				mb.regionSamples += (double)header.regionSamples;
				// Frames count towards a sample-count halt as a render thread's batch does, so a render
				// done by nodes alone ends too.
				const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
				if(mb.haltSamplesPerPixel > 0 && pixels > 0 && !mb.haltReached.load() && mb.frontSamples / pixels >= mb.haltSamplesPerPixel)
				{
					mb.haltReached = true;
					mb.haltCondition.notifyAll();
				}
			}
		}
		// The frame's memory is not held between frames.
		received.frontData.clearAndFreeMem();
		received.regionData.clearAndFreeMem();
	}

	if(config.messageSink)
	{
		const double elapsed = frame_timer.elapsed();
		const double samples = (double)std::max(header.frontSamples, header.regionSamples);
		config.messageSink->handleMessage(new ClientConnectedMessage(address, description, elapsed > 0 ? (float)(samples / elapsed) : 0.0f));
	}
	return header.hasData();
}


// ---------------------------------------------------------------------------------------------
// ListenerThread

ListenerThread::ListenerThread(const ListenerConfig& config_)
:	config(config_), clock(NetworkClock::orReal(config_.clock)), socket(new MySocket()), stop(false), listeningPort(0)
{}


ListenerThread::~ListenerThread()
{
	stopProxies();
}


void ListenerThread::print(const std::string& line)
{
	if(config.printOutput)
		config.printOutput->print(line);
}


void ListenerThread::kill()
{
	stop = true;
	socket->ungracefulShutdown();
}


void ListenerThread::addUpdateMessage(const ThreadMessageRef& msg)
{
	{
		Lock lock(historyMutex);
		history.push_back(msg);
	}
	proxies.enqueueMessage(msg);
}


void ListenerThread::takeQueuedMessages()
{
	ThreadMessageRef msg;
	while(getMessageQueue().dequeueWithTimeout(0.0, msg))
		handleQueuedMessage(msg);
}


void ListenerThread::handleQueuedMessage(const ThreadMessageRef& msg)
{
	if(dynamic_cast<KillThreadMessage*>(msg.getPointer()))
		stop = true;
	else if(dynamic_cast<UpdateNodeXMLMsg*>(msg.getPointer()))
		addUpdateMessage(msg);
}


void ListenerThread::cutOffLateHandshakes()
{
	Lock lock(proxyListMutex);
	for(const Reference<ClientProxy>& p : proxyList)
		p->cutOffIfHandshakeLate();
}


void ListenerThread::makeRoomForAPeer()
{
	// Peers not yet admitted hold no place of a node, but each holds a thread and a handle until
	// its deadline. Beyond the limit the one waiting longest goes: idle peers, however many,
	// cannot keep out a node that proves the secret at once, while a node's own handshake takes
	// far less time than the limit's worth of newer connections.
	const size_t limit = std::max<size_t>(config.maxPendingHandshakes, 1);
	Lock lock(proxyListMutex);
	std::vector<ClientProxy*> waiting; // oldest first
	for(const Reference<ClientProxy>& p : proxyList)
		if(p->awaitingAdmission())
			waiting.push_back(p.getPointer());
	for(size_t i = 0; i + limit <= waiting.size(); ++i)
	{
		const MySocketRef& s = waiting[i]->getSocket();
		const std::string address = IPAddress::toStringWithPort(s->getOtherEndIPAddress(), s->getOtherEndPort());
		if(waiting[i]->cutOffToMakeRoom())
			receiveBuffer.peerLines.print(config.printOutput, "refused connections", "Render Master Server: dropped the connection from " + address +
				" to make room: " + StringUtils::toString((uint64_t)waiting.size()) + " connections are waiting to prove the network secret or say hello.");
	}
}


void ListenerThread::stopProxies()
{
	// Proxies say goodbye on their kill message (perhaps with a last frame); one whose node does
	// not answer in time is cut off so that stopping never hangs on a peer.
	proxies.killThreadsNonBlocking();
	Timer grace;
	bool busy_cut = false;
	while(proxies.getNumThreads() > 0 && grace.elapsed() < PROXY_STOP_GRACE_S)
	{
		if(!busy_cut && grace.elapsed() >= BUSY_PROXY_STOP_GRACE_S)
		{
			Lock lock(proxyListMutex);
			for(const Reference<ClientProxy>& p : proxyList)
				p->cutOffIfBusy();
			busy_cut = true;
		}
		ThreadMessageRef ignored;
		getMessageQueue().dequeueWithTimeout(0.05, ignored);
	}
	{
		Lock lock(proxyListMutex);
		if(proxies.getNumThreads() > 0)
			for(const Reference<ClientProxy>& p : proxyList)
				p->getSocket()->ungracefulShutdown();
	}
	proxies.killThreadsBlocking();
	Lock lock(proxyListMutex);
	proxyList.clear();
}


void ListenerThread::doRun()
{
	if(socket.isNull())
		return;

	int32_t seed = config.renderSeed + 1000;
	NetworkTimer retry_timer(clock);
	const std::string port_text = StringUtils::toString(config.port);
	// A port in use may come free; an address that is not this host's never does.
	const auto refuseAddress = [&](const std::string& why) {
		// The error ends the master's program, which shows it.
		const std::string error = "Render Master Server: cannot listen on network_listen_address '" + printableText(config.listenAddress) + "': " + why;
		if(config.messageSink)
			config.messageSink->handleMessage(new ErrorMessage(error));
		else
			print(error);
	};
	if(isMalformedNumericAddress(config.listenAddress))
	{
		refuseAddress("it is not a valid IPv4 or IPv6 address (such as 127.0.0.1, 0.0.0.0 or ::).");
		return;
	}
	for(;;)
	{
		print("Starting Render Master Server on port " + port_text + ".");
		try
		{
			socket->bindAndListen(config.port, config.listenAddress);
			print("Render Master Server listening on address " + config.listenAddress + ".");
			if(config.networkSecret.empty() && !isLoopbackAddress(config.listenAddress))
				print("WARNING: No network secret is set: any host that reaches address " + config.listenAddress +
					" can fetch the scene and its files and send frames. Set network_secret in the settings of the master and its nodes.");
			break;
		}
		catch(MySocketExcep& e)
		{
			if(e.excepType() == MySocketExcep::AddressNotAvailable)
			{
				refuseAddress("it is not an address of this host (" + std::string(e.what()) + ").");
				return;
			}
			print("Render Master Server failed to bind to port " + port_text + ": " + e.what() + ", retrying... (elapsed: " +
				StringUtils::doubleToStringDecimals(retry_timer.elapsed(), 1) + " s)");
			takeQueuedMessages();
			if(stop)
				return;
			// The half-second pause, cut short by a message (a kill, for instance).
			ThreadMessageRef msg;
			if(clock.waitForMessage(getMessageQueue(), 0.5, msg))
				handleQueuedMessage(msg);
			takeQueuedMessages();
			if(stop)
				return;
			if(retry_timer.elapsed() > BIND_RETRY_LIMIT_S)
			{
				const std::string error = "Render Master Server: Failed to listen and bind to port " + port_text;
				print(error);
				// The master cannot serve a node: its program ends with the error.
				if(config.messageSink)
					config.messageSink->handleMessage(new ErrorMessage(error));
				return;
			}
		}
	}
	if(stop) // killed while binding: the bind may have made a new handle after the kill closed the old one
	{
		socket->ungracefulShutdown();
		return;
	}
	listeningPort = socket->getLocalPort();

	while(!stop)
	{
		takeQueuedMessages();
		cutOffLateHandshakes();
		receiveBuffer.peerLines.flush(config.printOutput);
		MySocketRef connection;
		try
		{
			if(stop || !socket->readable(0.1))
				continue;
			connection = socket->acceptConnection();
		}
		catch(MySocketExcep& e)
		{
			// A listener stopped on purpose fails its wait; that is no error.
			if(stop)
				break;
			// Out of descriptors, a connection reset before it was taken, ...: the listener goes on
			// once the cause has passed.
			print("Render Master Server: " + std::string(e.what()) + ", retrying...");
			ThreadMessageRef msg;
			if(clock.waitForMessage(getMessageQueue(), ACCEPT_RETRY_DELAY_S, msg))
				handleQueuedMessage(msg);
			continue;
		}
		{
			const std::string address = IPAddress::toStringWithPort(connection->getOtherEndIPAddress(), connection->getOtherEndPort());
			makeRoomForAPeer();
			receiveBuffer.peerLines.print(config.printOutput, "connections", "Network slave connected from " + address);
			connection->setTimeLimit(TRANSFER_TIME_LIMIT_S);

			Reference<ClientProxy> proxy = new ClientProxy(connection, config, receiveBuffer, seed);
			{
				Lock lock(proxyListMutex);
				// Proxies that have ended are held here alone: drop them, so connections that come and
				// go do not keep their handles until the listener stops.
				proxyList.erase(std::remove_if(proxyList.begin(), proxyList.end(),
					[](const Reference<ClientProxy>& p) { return p->getRefCount() == 1; }), proxyList.end());
				proxyList.push_back(proxy);
			}
			{
				// Under the history lock, so an edit added meanwhile comes after the history (at worst twice).
				Lock lock(historyMutex);
				for(const ThreadMessageRef& m : history)
					proxy->getMessageQueue().enqueue(m);
				proxies.addThread(proxy);
			}
			seed += 1000;
		}
	}

	stopProxies();
	print("Render Master Server terminated.");
}
