#include "core/InStream.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

#include <cstring>

std::string InStream::readStringLengthFirst(uint64_t max_length)
{
	const uint32_t length = readUInt32();
	if(length > max_length)
		throw Veltra::Exception("String length too long (length=" + StringUtils::toString(length) + ")");

	std::string s(length, '\0');
	if(length > 0)
		readData(&s[0], length);
	return s;
}


void InStream::readFromBytes(const void* data, uint64_t size, uint64_t& read_index, void* dest, uint64_t num_bytes,
	const char* past_end_message)
{
	if(num_bytes == 0)
		return;
	// A count from a file or the network may be anything: compare it with what is left rather
	// than adding it to the index, which could wrap round.
	if(read_index > size || num_bytes > size - read_index)
		throw Veltra::Exception(past_end_message);
	std::memcpy(dest, (const unsigned char*)data + read_index, (size_t)num_bytes);
	read_index += num_bytes;
}
