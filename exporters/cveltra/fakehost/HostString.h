#pragma once

// The stand-in host's text type: Unicode characters (code points), converted to and from byte
// encodings only on request, as the host's own string type is.

#include <cstdint>
#include <string>

namespace fakehost
{

enum StringEncoding : int32_t
{
	STRINGENCODING_7BIT = 0,
	STRINGENCODING_UTF8 = 2
};

class String
{
public:
	String() = default;
	explicit String(std::u32string characters) : chars(std::move(characters)) {}

	const std::u32string& characters() const { return chars; }
	int64_t length() const { return (int64_t)chars.size(); }
	bool empty() const { return chars.empty(); }

	// The byte count of the text in that encoding, without a terminating zero; -1 when a
	// character cannot be encoded (a surrogate or a value past U+10FFFF; past 0x7F in 7-bit).
	int32_t getCStringLen(StringEncoding encoding) const;
	// Writes the text and a terminating zero into the size bytes at buffer; false (buffer
	// untouched) when a character cannot be encoded or the text and its zero do not fit.
	bool getCString(char* buffer, int32_t size, StringEncoding encoding) const;
	// Sets the text from count bytes (-1: up to the first zero byte); false, leaving the string
	// empty, when the bytes are not well-formed in that encoding.
	bool setCString(const char* text, int32_t count, StringEncoding encoding);

	bool operator==(const String& other) const = default;

private:
	std::u32string chars;
};

} // namespace fakehost
