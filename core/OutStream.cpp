#include "core/OutStream.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

#include <cstring>

uint32_t OutStream::stringLengthPrefix(uint64_t length)
{
	// The count is 32 bits; a longer string would be written with a wrapped count that no
	// reader could make sense of.
	if(length > (uint64_t)UINT32_MAX)
		throw Veltra::Exception("String too long to write (length=" + StringUtils::toString(length) + ")");
	return (uint32_t)length;
}

void OutStream::writeStringLengthFirst(const std::string& s)
{
	writeUInt32(stringLengthPrefix(s.size()));
	if(!s.empty())
		writeData(s.data(), s.size());
}


void OutStream::appendBytes(std::vector<unsigned char>& buf, const void* data, size_t num_bytes)
{
	if(num_bytes == 0)
		return;
	const size_t old_size = buf.size();
	buf.resize(old_size + num_bytes);
	std::memcpy(buf.data() + old_size, data, num_bytes);
}
