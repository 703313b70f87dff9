#include "core/InStream.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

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
