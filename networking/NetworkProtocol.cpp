/*
 * Turns the network messages into socket writes and back, and runs both ends of the secret proof.
 * No state is kept here besides the position in the socket's stream, and fields carry no tags, so
 * a writer and its reader must agree on order and width and have to change together. The message
 * writers send their code themselves, while the readers named Body start after it, because the
 * caller has read it to choose them. A reader that throws part way leaves the rest of the message
 * unread, so the stream can't be picked up at the next message.
 */
#include "networking/NetworkProtocol.h"

#include "networking/MySocket.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace NetworkProtocol
{

// The answer is from the node's point of view: against version 16, a node at 15 gets
// VERSION_TOO_OLD and one at 17 gets VERSION_TOO_NEW.
int32_t versionAnswer(int32_t node_version)
{
	if(node_version == PROTOCOL_VERSION)
		return VERSION_ACCEPTED;
	return node_version < PROTOCOL_VERSION ? VERSION_TOO_OLD : VERSION_TOO_NEW;
}


namespace
{

typedef std::array<unsigned char, SECRET_CHALLENGE_BYTES> Challenge;
typedef std::array<unsigned char, 32> Answer; // SHA-256

Challenge randomChallenge()
{
	Challenge c;
	// RAND_bytes returns 1 on success; on any other result the array must not be used, as it may
	// hold uninitialised bytes.
	if(RAND_bytes(c.data(), (int)c.size()) != 1)
		throw MySocketExcep("Could not make a random challenge.", MySocketExcep::Other);
	return c;
}

// The answer of one side ("node" or "master": neither can pass for the other) to both challenges.
Answer secretAnswer(const std::string& secret, const char* side, const Challenge& node_challenge, const Challenge& master_challenge)
{
	// Both ends must build the same bytes: the label, the side, then the node's challenge before
	// the master's, whoever is computing. For "node" that is 19 + 32 + 32 = 83 bytes. The fixed
	// challenge sizes make separators between them unnecessary.
	std::string message = std::string("veltra network ") + side;
	message.append((const char*)node_challenge.data(), node_challenge.size());
	message.append((const char*)master_challenge.data(), master_challenge.size());
	Answer a;
	unsigned int len = (unsigned int)a.size();
	if(!HMAC(EVP_sha256(), secret.data(), (int)secret.size(), (const unsigned char*)message.data(), message.size(), a.data(), &len) || len != a.size())
		throw MySocketExcep("Could not compute the network secret's answer.", MySocketExcep::Other);
	return a;
}

// Reads what the master sends during the proof; its closing the connection instead means it
// refused.
template <class Bytes>
void readFromMaster(MySocket& socket, Bytes& bytes, const char* refusal)
{
	try
	{
		socket.readData(bytes.data(), bytes.size());
	}
	catch(MySocketExcep&)
	{
		// Replaces every socket failure, a timeout included, with the caller's text, so the
		// original reason is lost here.
		throw MySocketExcep(refusal, MySocketExcep::Other);
	}
}

bool sameAnswer(const Answer& a, const Answer& b)
{
	return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace


void proveSecretAsNode(MySocket& socket, const std::string& secret)
{
	const Challenge node_challenge = randomChallenge();
	socket.writeInt32(SECRET_HELLO);
	socket.writeData(node_challenge.data(), node_challenge.size());
	Challenge master_challenge;
	readFromMaster(socket, master_challenge, "The render master closed the connection before its part of the network secret's proof: it has no network secret set, or it could not take the connection.");
	// Needs both challenges, so it can't be computed before the master's has arrived.
	const Answer mine = secretAnswer(secret, "node", node_challenge, master_challenge);
	socket.writeData(mine.data(), mine.size());
	Answer theirs;
	// A master that finds the answer wrong sends nothing back, so a refusal shows up here as a
	// failed read and not as a message.
	readFromMaster(socket, theirs, "The render master refused the network secret.");
	// The expected value is computed with the side "master"; a peer that merely echoes the node's
	// answer therefore fails the comparison.
	if(!sameAnswer(theirs, secretAnswer(secret, "master", node_challenge, master_challenge)))
		throw MySocketExcep("The render master does not hold the network secret.", MySocketExcep::Other);
}


bool proveSecretAsMaster(MySocket& socket, const std::string& secret)
{
	Challenge node_challenge;
	socket.readData(node_challenge.data(), node_challenge.size());
	// A fresh challenge for each proof keeps an answer recorded from an earlier connection from
	// matching.
	const Challenge master_challenge = randomChallenge();
	socket.writeData(master_challenge.data(), master_challenge.size());
	Answer theirs;
	socket.readData(theirs.data(), theirs.size());
	// This check must stay ahead of computing and sending the master's own answer. A wrong answer
	// gives false, while a broken connection throws from the socket calls.
	if(!sameAnswer(theirs, secretAnswer(secret, "node", node_challenge, master_challenge)))
		return false;
	const Answer mine = secretAnswer(secret, "master", node_challenge, master_challenge);
	socket.writeData(mine.data(), mine.size());
	return true;
}


// The NUL is what ends the string for readNullTermString, so s must not contain one itself.
void writeString(MySocket& socket, const std::string& s)
{
	socket.writeData(s.c_str(), s.size() + 1); // with its NUL
}


void writeSceneInformation(MySocket& socket, const SceneInformation& info)
{
	socket.writeUInt64(info.sceneKey);
	socket.writeUInt64(info.sceneSequenceNumber);
	socket.writeInt32(info.renderSeed);
}


SceneInformation readSceneInformation(MySocket& socket)
{
	SceneInformation info;
	info.sceneKey = socket.readUInt64();
	info.sceneSequenceNumber = socket.readUInt64();
	info.renderSeed = socket.readInt32();
	return info;
}


void writeGetFilesRequest(MySocket& socket, const std::vector<FileRequestEntry>& entries)
{
	socket.writeInt32(GET_FILES);
	socket.writeUInt32((uint32_t)entries.size());
	for(const FileRequestEntry& e : entries)
	{
		writeString(socket, e.path);
		socket.writeUInt32(e.hasCopy);
		socket.writeUInt64(e.checksum);
	}
}


std::vector<FileRequestEntry> readGetFilesRequestBody(MySocket& socket)
{
	const uint32_t n = socket.readUInt32AtMost(MAX_FILE_REQUEST_ENTRIES, "Get-files entry count");
	// Grows as entries arrive, not by the announced count, and holds a bounded amount of text.
	std::vector<FileRequestEntry> entries;
	uint64_t path_bytes = 0;
	for(uint32_t i = 0; i < n; ++i)
	{
		FileRequestEntry e;
		e.path = socket.readNullTermString(MAX_PATH_LENGTH);
		path_bytes += e.path.size();
		// The entry and path limits alone would allow 100000 paths of 4096 bytes, about 410 MB;
		// this running total stops at 16 MiB, overshooting by one path at most.
		if(path_bytes > MAX_FILE_REQUEST_PATH_BYTES)
			throw MySocketExcep("Get-files request too large: its paths exceed " + std::to_string(MAX_FILE_REQUEST_PATH_BYTES) + " bytes.", MySocketExcep::Other);
		e.hasCopy = socket.readUInt32();
		e.checksum = socket.readUInt64();
		entries.push_back(std::move(e));
	}
	return entries;
}


void writeUpdateBatch(MySocket& socket, const UpdateBatch& batch)
{
	socket.writeInt32(NODE_UPDATES);
	socket.writeUInt64(batch.sceneSequenceNumber);
	socket.writeUInt64(batch.documents.size());
	for(const std::string& doc : batch.documents)
		writeString(socket, doc);
}


UpdateBatch readUpdateBatchBody(MySocket& socket)
{
	UpdateBatch batch;
	batch.sceneSequenceNumber = socket.readUInt64();
	const uint64_t n = socket.readUInt64AtMost(MAX_UPDATE_DOCUMENTS, "Update document count");
	for(uint64_t i = 0; i < n; ++i) // grows as documents arrive, not by the announced count
		batch.documents.push_back(socket.readNullTermString(MAX_DOCUMENT_LENGTH));
	return batch;
}


void writeFrameHeader(MySocket& socket, const FrameHeader& header)
{
	socket.writeInt32(FRAME_TRANSFER);
	socket.writeUInt64(header.frontSamples);
	socket.writeUInt64(header.regionSamples);
	// With counts 0 and 5 the sequence number follows; with 0 and 0 it is left out even if set,
	// and readFrameHeader then leaves it at 0.
	if(header.hasData())
		socket.writeUInt64(header.sceneSequenceNumber);
}


// NODE_FAILED must already have been read from the socket. The text may be 4000 bytes long on the
// wire, but the exception carries printableText's shortened form.
void throwNodeFailed(MySocket& socket)
{
	throw NodeFailedExcep(printableText(socket.readNullTermString(MAX_DESCRIPTION_LENGTH)));
}


std::string printableText(const std::string& text)
{
	size_t keep = text.size();
	if(keep > MAX_PRINTED_TEXT_BYTES)
	{
		keep = MAX_PRINTED_TEXT_BYTES;
		// text[keep] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx),
		// the cut would split a sequence, so it moves back to the lead byte. A three-byte
		// character starting at 299 moves the cut from 300 to 299 and is dropped whole.
		while(keep > 0 && ((unsigned char)text[keep] & 0xC0) == 0x80)
			--keep;
	}
	// Escaping comes after the cut, so the limit counts the peer's bytes and the result can be
	// longer than 300.
	const std::string escaped = StringUtils::escapeForMessage(std::string_view(text).substr(0, keep));
	std::string out;
	out.reserve(escaped.size());
	for(const char c : escaped)
	{
		if(c == '\n' || c == '\t')
			out += c == '\n' ? "\\x0A" : "\\x09";
		else
			out += c;
	}
	return keep < text.size() ? out + "..." : out;
}


FrameHeader readFrameHeader(MySocket& socket)
{
	const int32_t code = socket.readInt32();
	if(code == NODE_FAILED)
		throwNodeFailed(socket);
	if(code != FRAME_TRANSFER)
		throw MySocketExcep("Invalid message, expected frameTransferMessage", MySocketExcep::Other);
	FrameHeader header;
	header.frontSamples = socket.readUInt64();
	header.regionSamples = socket.readUInt64();
	if(header.hasData())
		header.sceneSequenceNumber = socket.readUInt64();
	return header;
}


uint64_t FrameSizes::floatsPerArray(uint64_t max_floats) const
{
	// Each factor is below 2^32, so the product of two cannot overflow; check before the third.
	const uint64_t pixels = (uint64_t)width * height;
	// Dividing the limit avoids the overflow that multiplying first could cause. With max_floats
	// 100 and stride 4 the bound is 25 pixels: 5 x 5 passes and gives 100 floats, 5 x 6 throws. A
	// zero stride skips the division and gives 0.
	if(stride != 0 && pixels > max_floats / stride)
		throw MySocketExcep("Frame size too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
			std::to_string(stride) + " floats (at most " + std::to_string(max_floats) + " floats)", MySocketExcep::Other);
	return pixels * stride;
}


void writeFrameSizes(MySocket& socket, const FrameSizes& sizes)
{
	socket.writeUInt32(sizes.version);
	socket.writeUInt32(sizes.width);
	socket.writeUInt32(sizes.height);
	socket.writeUInt32(sizes.stride);
	socket.writeUInt32(sizes.hasRegion);
}


FrameSizes readFrameSizes(MySocket& socket)
{
	FrameSizes sizes;
	sizes.version = socket.readUInt32();
	// Checked before the other fields are read, since another version might lay them out
	// differently.
	if(sizes.version != RENDER_CHANNELS_FRAME_VERSION)
		throw Veltra::Exception("Unhandled render channels network serialisation version " + std::to_string(sizes.version) +
			", expected " + std::to_string(RENDER_CHANNELS_FRAME_VERSION) + ".");
	sizes.width = socket.readUInt32();
	sizes.height = socket.readUInt32();
	sizes.stride = socket.readUInt32();
	sizes.hasRegion = socket.readUInt32();
	// Width, height and stride are returned as announced; floatsPerArray is what bounds them, so
	// call it before sizing an array.
	return sizes;
}


// The caller then calls readRemoteUpdateItem exactly this many times to reach the end of the
// message.
uint64_t readRemoteUpdateCount(MySocket& socket)
{
	return socket.readUInt64AtMost(MAX_REMOTE_UPDATE_DOCUMENTS, "Update document count");
}


std::string readRemoteUpdateItem(MySocket& socket)
{
	// The value is read and dropped because the document comes after it in the stream.
	socket.readUInt64();
	return socket.readNullTermString(MAX_DOCUMENT_LENGTH);
}


// Shares the code NODE_UPDATES with writeUpdateBatch but not its layout: there is no sequence
// number, and a value precedes each document. The readers of the two are not interchangeable.
void writeRemoteUpdates(MySocket& socket, const std::vector<std::string>& documents)
{
	socket.writeInt32(NODE_UPDATES);
	socket.writeUInt64(documents.size());
	for(const std::string& doc : documents)
	{
		// Fills the slot that readRemoteUpdateItem skips.
		socket.writeUInt64(0);
		writeString(socket, doc);
	}
}


std::string readResourceInvalidatedBody(MySocket& socket)
{
	return socket.readNullTermString(MAX_RESOURCE_PATH_LENGTH);
}


void writeResourceInvalidated(MySocket& socket, const std::string& path)
{
	socket.writeInt32(RESOURCE_INVALIDATED);
	writeString(socket, path);
}

} // namespace NetworkProtocol
