#pragma once

// The stand-in host's scene file: nested chunks (a 16-bit id, a 32-bit length that counts the
// header and has its top bit set when the chunk holds chunks). A scene holds each object once,
// with its class, its references (as object numbers) and the data its Save wrote; loading makes
// every object through its class descriptor as "being loaded", runs its Load and then sets its
// references.

#include "exporters/max/fakehost/Animatable.h"

#include <string>
#include <vector>

namespace MaxSDK
{

// What an object's Save writes through.
class ISave
{
public:
	virtual ~ISave();
	virtual void BeginChunk(USHORT id) = 0;
	virtual void EndChunk() = 0;
	virtual IOResult Write(const void* buf, ULONG bytes, ULONG* written) = 0;
	// A string with its terminating zero, alone in the current chunk by habit.
	IOResult WriteWString(const MCHAR* text);
	IOResult WriteCString(const char* text) { return WriteWString(text); }
};

// What an object's Load reads through: the chunks of its data, in order.
class ILoad
{
public:
	virtual ~ILoad();
	// Enters the next chunk of the current level: IO_OK, or IO_END when there is none.
	virtual IOResult OpenChunk() = 0;
	virtual USHORT CurChunkID() = 0;
	// Bytes of the open chunk's data.
	virtual ULONG CurChunkLength() = 0;
	// Leaves the open chunk, skipping what was not read.
	virtual IOResult CloseChunk() = 0;
	// IO_ERROR when fewer than bytes remain in the open chunk.
	virtual IOResult Read(void* buf, ULONG bytes, ULONG* read) = 0;
	// The rest of the open chunk as a string (up to its terminating zero).
	virtual IOResult ReadWStringChunk(MSTR& text) = 0;
	IOResult ReadCStringChunk(MSTR& text) { return ReadWStringChunk(text); }
};

// Writes the objects and everything they reference. False with the reason in error.
bool saveSceneFile(const std::string& path, const std::vector<ReferenceTarget*>& roots, std::string& error);
// Reads a scene: the roots in their saved order (the caller owns them). False with the
// reason (file, object number, what is wrong) in error; then no object is left.
bool loadSceneFile(const std::string& path, std::vector<ReferenceTarget*>& roots, std::string& error);

} // namespace MaxSDK
