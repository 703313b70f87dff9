/*
 * Converts between code points and bytes. For output, utf8Length rates each character,
 * getCStringLen adds the ratings, and getCString writes only once that sum shows that the text
 * encodes and fits. setCString goes the other way, decoding strictly into a local string that
 * replaces the characters at the end, so a failed decode leaves the text empty.
 */
#include "exporters/cveltra/fakehost/HostString.h"

#include <cstring>

namespace fakehost
{

namespace
{

// The UTF-8 byte count of a character, or 0 when it has no encoding.
int utf8Length(char32_t c, StringEncoding encoding)
{
	if(encoding == STRINGENCODING_7BIT)
		return c < 0x80 ? 1 : 0;
	if(c < 0x80)
		return 1;
	if(c < 0x800)
		return 2;
	// Tested before the three-byte range, which would otherwise accept surrogates as ordinary
	// characters.
	if(c >= 0xD800 && c <= 0xDFFF)
		return 0;
	if(c < 0x10000)
		return 3;
	return c <= 0x10FFFF ? 4 : 0;
}

} // namespace

int32_t String::getCStringLen(StringEncoding encoding) const
{
	// Summed in 64 bits so that a length past INT32_MAX is seen and answered with -1.
	int64_t total = 0;
	for(char32_t c : chars)
	{
		const int n = utf8Length(c, encoding);
		if(n == 0)
			return -1;
		total += n;
	}
	return total > INT32_MAX ? -1 : (int32_t)total;
}

bool String::getCString(char* buffer, int32_t size, StringEncoding encoding) const
{
	const int32_t len = getCStringLen(encoding);
	if(len < 0 || !buffer || size < len + 1)
		return false;
	char* out = buffer;
	for(char32_t c : chars)
	{
		switch(utf8Length(c, encoding))
		{
		case 1: *out++ = (char)c; break;
		case 2:
			*out++ = (char)(0xC0 | (c >> 6));
			*out++ = (char)(0x80 | (c & 0x3F));
			break;
		case 3:
			*out++ = (char)(0xE0 | (c >> 12));
			*out++ = (char)(0x80 | ((c >> 6) & 0x3F));
			*out++ = (char)(0x80 | (c & 0x3F));
			break;
		// Only four-byte characters get here, since getCStringLen has already turned away those of
		// length 0.
		default:
			*out++ = (char)(0xF0 | (c >> 18));
			*out++ = (char)(0x80 | ((c >> 12) & 0x3F));
			*out++ = (char)(0x80 | ((c >> 6) & 0x3F));
			*out++ = (char)(0x80 | (c & 0x3F));
			break;
		}
	}
	*out = 0;
	return true;
}

bool String::setCString(const char* text, int32_t count, StringEncoding encoding)
{
	chars.clear();
	if(!text)
		return true;
	// An explicit count may take zero bytes into the text.
	const size_t n = count < 0 ? std::strlen(text) : (size_t)count;
	const unsigned char* s = (const unsigned char*)text;
	std::u32string out;
	for(size_t i = 0; i < n;)
	{
		const unsigned char b = s[i];
		int extra;
		char32_t c;
		char32_t minimum;
		if(b < 0x80)
		{
			out += (char32_t)b;
			++i;
			continue;
		}
		if(encoding == STRINGENCODING_7BIT)
			return false;
		if((b & 0xE0) == 0xC0)
			extra = 1, c = b & 0x1F, minimum = 0x80;
		else if((b & 0xF0) == 0xE0)
			extra = 2, c = b & 0x0F, minimum = 0x800;
		else if((b & 0xF8) == 0xF0)
			extra = 3, c = b & 0x07, minimum = 0x10000;
		else
			return false;
		// i + extra is the sequence's last byte: with n = 3, i = 1 and extra = 2 it is index 3,
		// one too far.
		if(i + extra >= n) // the sequence runs past the end
			return false;
		for(int k = 1; k <= extra; ++k)
		{
			if((s[i + k] & 0xC0) != 0x80)
				return false;
			// The bytes E2 82 AC start as 0x2, become 0x82, then 0x20AC.
			c = (c << 6) | (s[i + k] & 0x3F);
		}
		// Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
		if(c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
			return false;
		out += c;
		i += extra + 1;
	}
	chars = std::move(out);
	return true;
}

} // namespace fakehost
