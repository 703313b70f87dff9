#include "core/OutStream.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

void OutStream::writeStringLengthFirst(const std::string& s)
{
	// The count is 32 bits; a longer string would be written with a wrapped count that no
	// reader could make sense of.
	if(s.size() > (uint64_t)UINT32_MAX)
		throw Veltra::Exception("String too long to write (length=" + StringUtils::toString((uint64_t)s.size()) + ")");

	writeUInt32((uint32_t)s.size());
	if(!s.empty())
		writeData(s.data(), s.size());
}
