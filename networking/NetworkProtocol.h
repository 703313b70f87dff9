#pragma once

#include "core/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

class MySocket;

// The conversation between a render master and its render nodes, and the messages a remote
// controller sends to the GUI. Integers use the socket's encoding; every length or count a
// peer announces is bounded before anything is sized by it (MySocketExcep, kind Other).
namespace NetworkProtocol
{

const int32_t PROTOCOL_VERSION = 16;

enum MessageCode : int32_t
{
	HELLO = 1337,
	VERSION_ACCEPTED = 0,
	VERSION_TOO_OLD = 1,
	VERSION_TOO_NEW = 2,
	// Master to node in place of its hello: it serves max_network_connections nodes already;
	// a NUL-terminated text of at most MAX_DESCRIPTION_LENGTH bytes follows, then it closes.
	MASTER_FULL = 1339,

	FILE_UP_TO_DATE = 2000,
	FILE_FOLLOWS = 2001,
	FILE_NOT_READABLE = 2002,
	FILE_NOT_SERVED = 2003,

	NO_OP = 3001,
	FRAME_TRANSFER = 3002,
	NODE_UPDATES = 3004,
	GET_FILES = 3006,
	FRAME_REQUEST = 3007,
	DISCONNECT = 3008,
	RESOURCE_INVALIDATED = 3009,
	// Node to master, in place of its next message, before it closes: it cannot render the
	// scene (or apply an update); a NUL-terminated text of at most MAX_DESCRIPTION_LENGTH
	// bytes says why.
	NODE_FAILED = 3010
};

// Limits on what a peer announces.
const size_t MAX_DESCRIPTION_LENGTH = 4000;
const size_t MAX_PATH_LENGTH = 4096;
const uint32_t MAX_FILE_REQUEST_ENTRIES = 100000;
const uint64_t MAX_FILE_REQUEST_PATH_BYTES = 16 << 20; // all paths of one request together
const uint64_t MAX_UPDATE_DOCUMENTS = 1000000;
const size_t MAX_DOCUMENT_LENGTH = 1000000;
const size_t MAX_RESOURCE_PATH_LENGTH = 1000000;
const uint64_t MAX_REMOTE_UPDATE_DOCUMENTS = 100000;
const uint32_t RENDER_CHANNELS_FRAME_VERSION = 2;
// A text from a peer is logged with at most this many of its bytes.
const size_t MAX_PRINTED_TEXT_BYTES = 300;

// A text from a peer made safe to log: control bytes (line feeds and tabs too) and bytes that
// are not UTF-8 become \xNN, and beyond MAX_PRINTED_TEXT_BYTES it is cut (never inside a
// UTF-8 sequence) with "..." where it was cut. A peer cannot forge a line or reach the terminal.
std::string printableText(const std::string& text);

// A receive or send inside a message that makes no progress for this long ends the connection:
// a peer that stalls or goes silent never holds the other end for good.
const double TRANSFER_TIME_LIMIT_S = 60.0;

// The master's answer to a node's protocol version.
int32_t versionAnswer(int32_t node_version);

// With a network secret set, a node opens the connection with SECRET_HELLO in place of HELLO and
// the two ends prove that they hold the secret before anything else goes: the node sends a
// random challenge, the master one of its own; the node answers first with the HMAC-SHA-256 of
// both under the secret, and only when that is right does the master answer with its own (a
// peer without the secret gets nothing but random bytes). The secret itself never travels;
// answers are compared in constant time. Then the handshake goes on with HELLO as without one.
const int32_t SECRET_HELLO = 1338;
const size_t SECRET_CHALLENGE_BYTES = 32;
// The node's side, from the start of the connection. Throws MySocketExcep (kind Other) when
// the master does not prove the secret.
void proveSecretAsNode(MySocket& socket, const std::string& secret);
// The master's side, after reading SECRET_HELLO. False, with nothing more sent, when the node's
// answer is wrong.
bool proveSecretAsMaster(MySocket& socket, const std::string& secret);

// Handshake step 6, master to node.
struct SceneInformation
{
	uint64_t sceneKey = 0;
	uint64_t sceneSequenceNumber = 0;
	int32_t renderSeed = 0;
};
void writeSceneInformation(MySocket& socket, const SceneInformation& info);
SceneInformation readSceneInformation(MySocket& socket);

// One entry of a get-files request.
struct FileRequestEntry
{
	std::string path;
	uint32_t hasCopy = 0;  // only 1 means the node holds a copy
	uint64_t checksum = 0; // of the node's copy, 0 without one
};
// The whole request, code included.
void writeGetFilesRequest(MySocket& socket, const std::vector<FileRequestEntry>& entries);
// The request after its code.
std::vector<FileRequestEntry> readGetFilesRequestBody(MySocket& socket);

// A node-updates batch from the master: the sequence number reached after its last document.
struct UpdateBatch
{
	uint64_t sceneSequenceNumber = 0;
	std::vector<std::string> documents;
};
// The whole batch, code included.
void writeUpdateBatch(MySocket& socket, const UpdateBatch& batch);
// The batch after its code.
UpdateBatch readUpdateBatchBody(MySocket& socket);

// The start of a frame transfer: sample counts, and the sequence number only when a count is
// not 0 (otherwise the frame ends after the counts).
struct FrameHeader
{
	uint64_t frontSamples = 0;
	uint64_t regionSamples = 0;
	uint64_t sceneSequenceNumber = 0;

	bool hasData() const { return frontSamples != 0 || regionSamples != 0; }
};
// A node's NODE_FAILED message, its text as the message.
class NodeFailedExcep : public Veltra::Exception
{
public:
	explicit NodeFailedExcep(const std::string& text) : Veltra::Exception(text) {}
};
// After NODE_FAILED: reads the text and throws it as NodeFailedExcep (made printable).
[[noreturn]] void throwNodeFailed(MySocket& socket);

// Code, counts and, with data, the sequence number; the render channels follow.
void writeFrameHeader(MySocket& socket, const FrameHeader& header);
// Reads the code (NODE_FAILED throws NodeFailedExcep; anything else but a frame transfer fails
// with "Invalid message, expected frameTransferMessage") and the header.
FrameHeader readFrameHeader(MySocket& socket);

// The sizes that open the render-channel serialisation of a frame.
struct FrameSizes
{
	uint32_t version = RENDER_CHANNELS_FRAME_VERSION;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t stride = 0; // floats per pixel
	uint32_t hasRegion = 0;

	// Floats of each data array; throws MySocketExcep when the count cannot be a frame
	// (it overflows or exceeds max_floats).
	uint64_t floatsPerArray(uint64_t max_floats) const;
};
void writeFrameSizes(MySocket& socket, const FrameSizes& sizes);
// Fails for a version other than 2 with the serialisation's own text.
FrameSizes readFrameSizes(MySocket& socket);

// Remote-control node updates (after the code): the count, then count items of a value and a
// document. Items are read one at a time, so that a reader holds one document at once.
uint64_t readRemoteUpdateCount(MySocket& socket);
// One item: the value (carried by the controller, not used) and the document.
std::string readRemoteUpdateItem(MySocket& socket);
void writeRemoteUpdates(MySocket& socket, const std::vector<std::string>& documents);
// Remote-control resource notice (after the code).
std::string readResourceInvalidatedBody(MySocket& socket);
void writeResourceInvalidated(MySocket& socket, const std::string& path);

void writeString(MySocket& socket, const std::string& s);

} // namespace NetworkProtocol
