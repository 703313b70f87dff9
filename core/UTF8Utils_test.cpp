#include "core/UTF8Utils.h"

#include "core/Exception.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <vector>

using TestUtils::messageOf;

namespace
{

// The bytes in a heap block of exactly their size, so that AddressSanitizer sees any read past the end.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Packs the bytes of a character by hand: first byte lowest.
uint32_t pack(const std::string& c)
{
	uint32_t v = 0;
	for(size_t i = 0; i < c.size(); ++i)
		v |= (uint32_t)(uint8_t)c[i] << (8 * i);
	return v;
}

} // namespace

TEST(UTF8Utils, ByteCountFromFirstByte)
{
	const std::pair<uint8_t, unsigned int> cases[] = {
		{ 0x00, 1 }, { 0x41, 1 }, { 0x7F, 1 },
		{ 0x80, 4 }, { 0xBF, 4 }, // continuation bytes announce nothing sensible; the rule gives 4
		{ 0xC0, 2 }, { 0xC3, 2 }, { 0xDF, 2 },
		{ 0xE0, 3 }, { 0xE2, 3 }, { 0xEF, 3 },
		{ 0xF0, 4 }, { 0xF4, 4 }, { 0xFF, 4 },
	};
	for(const auto& c : cases)
	{
		EXPECT_EQ(c.second, UTF8Utils::numBytesForChar(c.first)) << (int)c.first;
		EXPECT_EQ(c.second, UTF8Utils::numBytesForPackedChar(0xABCD0000u | c.first)) << (int)c.first; // high bytes ignored
	}
}

TEST(UTF8Utils, CharAtIndex)
{
	struct Case
	{
		std::string text;
		std::vector<std::string> chars; // the characters the stepping rule finds, in order
	};
	const Case cases[] = {
		{ "", {} },
		{ "abc", { "a", "b", "c" } },
		{ "h\xC3\xA9llo", { "h", "\xC3\xA9", "l", "l", "o" } },
		{ "\xE2\x82\xAC" "1", { "\xE2\x82\xAC", "1" } },
		{ "\xF0\x9F\x98\x80\xC3\xA9", { "\xF0\x9F\x98\x80", "\xC3\xA9" } },
		{ "a\x80" "bcd", { "a", "\x80" "bcd" } },    // a stray continuation byte swallows the next three
		{ "a\x80" "b", { "a" } },                    // ... and runs past the end here
		{ "ab\xE2\x82", { "a", "b" } },              // truncated 3-byte character
		{ "\xF0\x9F\x98", {} },                      // truncated 4-byte character
		{ "\xC3", {} },
	};
	for(const Case& c : cases)
	{
		const std::vector<uint8_t> text = bytes(c.text);
		for(uint64_t i = 0; i < c.chars.size() + 3; ++i)
		{
			if(i < c.chars.size())
			{
				EXPECT_EQ(pack(c.chars[i]), UTF8Utils::charAtIndex(text.data(), text.size(), i)) << c.text << " [" << i << "]";
				EXPECT_EQ(c.chars[i], UTF8Utils::charToString(UTF8Utils::charAtIndex(text.data(), text.size(), i)));
			}
			else
			{
				EXPECT_EQ("out of bounds", messageOf<Veltra::Exception>([&] { UTF8Utils::charAtIndex(text.data(), text.size(), i); }))
					<< c.text << " [" << i << "]";
				uint32_t untouched = 12345;
				EXPECT_FALSE(UTF8Utils::tryCharAtIndex(text.data(), text.size(), i, untouched));
				EXPECT_EQ(12345u, untouched);
			}
		}
		// A negative index seen as an unsigned count: far past every text.
		EXPECT_EQ("out of bounds", messageOf<Veltra::Exception>([&] { UTF8Utils::charAtIndex(text.data(), text.size(), (uint64_t)-1); }));
	}
}

TEST(UTF8Utils, CharToStringTakesTheAnnouncedBytes)
{
	EXPECT_EQ(std::string(1, '\0'), UTF8Utils::charToString(0));
	EXPECT_EQ("$", UTF8Utils::charToString(0x24));
	EXPECT_EQ("\xC3\xA9", UTF8Utils::charToString(0xFFFFA9C3u)); // bytes beyond the announced two are dropped
	EXPECT_EQ("\xE2\x82\xAC", UTF8Utils::charToString(0xAC82E2u));
	EXPECT_EQ("\xF0\x9F\x98\x80", UTF8Utils::charToString(0x80989FF0u));
}
