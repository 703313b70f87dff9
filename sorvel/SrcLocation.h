#pragma once

#include "sorvel/SourceBuffer.h"
#include <cstdint>
#include <string>

namespace Sorvel
{

// Where a construct starts in its source buffer. The buffer is not counted.
class SrcLocation
{
public:
	SrcLocation() : char_index(4000000000ULL), len(0), source_buffer(nullptr) {}
	SrcLocation(uint64_t char_index_, uint64_t len_, const SourceBuffer* buf) : char_index(char_index_), len(len_), source_buffer(buf) {}

	// Used for definitions the parser generates itself.
	static SrcLocation invalidLocation() { return SrcLocation(4000000000ULL, 0, nullptr); }

	uint64_t char_index;
	uint64_t len;
	const SourceBuffer* source_buffer;
};

// The counted form of a location, kept by exceptions so the buffer outlives the tree.
class BufferPosition
{
public:
	BufferPosition() : pos(0), len(0) {}
	BufferPosition(const SourceBufferRef& buffer_, uint64_t pos_, uint64_t len_) : buffer(buffer_), pos(pos_), len(len_) {}
	explicit BufferPosition(const SrcLocation& loc)
	:	buffer(const_cast<SourceBuffer*>(loc.source_buffer)), pos(loc.char_index), len(loc.len)
	{}

	SourceBufferRef buffer;
	uint64_t pos;
	uint64_t len;
};

// "\n<name>, line N:\n<line>\n<indent>^~~~" for the position.
std::string errorContext(const BufferPosition& pos);
// "Invalid Location" when the location has no buffer, else the position's context.
std::string errorContext(const SrcLocation& loc);

} // namespace Sorvel
