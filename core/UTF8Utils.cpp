#include "core/UTF8Utils.h"

#include "core/Exception.h"

namespace UTF8Utils
{

bool tryCharAtIndex(const uint8_t* data, size_t len, uint64_t index, uint32_t& packed_out)
{
	size_t pos = 0;
	// Each step advances at least one byte, so even an index near 2^64 ends at the text's end.
	for(uint64_t i = 0; i < index; ++i)
	{
		if(pos >= len)
			return false;
		pos += numBytesForChar(data[pos]); // pos < len, so no wrap-around
	}
	if(pos >= len)
		return false;

	const unsigned int n = numBytesForChar(data[pos]);
	if(n > len - pos)
		return false;

	uint32_t packed = 0;
	for(unsigned int b = 0; b < n; ++b)
		packed |= (uint32_t)data[pos + b] << (8 * b);
	packed_out = packed;
	return true;
}

uint32_t charAtIndex(const uint8_t* data, size_t len, uint64_t index)
{
	uint32_t packed;
	if(!tryCharAtIndex(data, len, index, packed))
		throw Veltra::Exception("out of bounds");
	return packed;
}

std::string charToString(uint32_t packed_char)
{
	const unsigned int n = numBytesForPackedChar(packed_char);
	std::string s(n, '\0');
	for(unsigned int b = 0; b < n; ++b)
		s[b] = (char)((packed_char >> (8 * b)) & 0xFF);
	return s;
}

} // namespace UTF8Utils
