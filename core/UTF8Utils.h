#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Characters of UTF-8 texts packed into 32-bit values: the bytes of one character, the
// first byte in the lowest 8 bits, unused high bytes zero.
//
// The byte count of a character is read from its first byte alone and nothing else is
// validated, so malformed text is stepped over without throwing (a stray continuation
// byte counts as the first byte of a 4-byte character).
namespace UTF8Utils
{

// 1 below 0x80; 2 for 110xxxxx; 3 for 1110xxxx; otherwise 4.
inline unsigned int numBytesForChar(uint8_t first_byte)
{
	if(first_byte < 0x80)
		return 1;
	if((first_byte & 0xE0) == 0xC0)
		return 2;
	if((first_byte & 0xF0) == 0xE0)
		return 3;
	return 4;
}

// Byte count of a packed character, from its lowest byte.
inline unsigned int numBytesForPackedChar(uint32_t c) { return numBytesForChar((uint8_t)(c & 0xFF)); }

// Character number index (from 0) of the len bytes at data, stepping from byte 0 over index
// characters by the byte count each first byte announces. Returns false, leaving packed_out
// alone, when the end of the text comes before character index or that character runs past
// the end; never reads outside [data, data + len).
bool tryCharAtIndex(const uint8_t* data, size_t len, uint64_t index, uint32_t& packed_out);

// As tryCharAtIndex; throws Veltra::Exception "out of bounds" where that returns false.
uint32_t charAtIndex(const uint8_t* data, size_t len, uint64_t index);

// The bytes of a packed character, as many as its first byte announces.
std::string charToString(uint32_t packed_char);

} // namespace UTF8Utils
