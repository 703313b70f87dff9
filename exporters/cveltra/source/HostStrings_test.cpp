// Text through the host's string type: random UTF-8 text (four-byte characters included) comes
// back byte for byte and the host sees its characters; empty, unconvertible and malformed text
// gives empty text.

#include "exporters/cveltra/source/HostStrings.h"

#include "sdk/VeltraString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

std::string utf8(char32_t c)
{
	std::string s;
	if(c < 0x80)
		s += (char)c;
	else if(c < 0x800)
		s += (char)(0xC0 | (c >> 6)), s += (char)(0x80 | (c & 0x3F));
	else if(c < 0x10000)
		s += (char)(0xE0 | (c >> 12)), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
	else
		s += (char)(0xF0 | (c >> 18)), s += (char)(0x80 | ((c >> 12) & 0x3F)), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
	return s;
}

// A character of 1 to 4 UTF-8 bytes, never zero and never a surrogate.
char32_t randomCharacter(std::mt19937& rng)
{
	const char32_t ranges[4][2] = { { 0x01, 0x7F }, { 0x80, 0x7FF }, { 0x800, 0xFFFF }, { 0x10000, 0x10FFFF } };
	const int bytes = std::uniform_int_distribution<int>(0, 3)(rng);
	for(;;)
	{
		const char32_t c = std::uniform_int_distribution<uint32_t>(ranges[bytes][0], ranges[bytes][1])(rng);
		if(c < 0xD800 || c > 0xDFFF)
			return c;
	}
}

} // namespace

TEST(HostStrings, RandomTextRoundTrips)
{
	std::mt19937 rng(217);
	for(int i = 0; i < 500; ++i)
	{
		std::u32string characters;
		std::string text;
		const int n = std::uniform_int_distribution<int>(1, 40)(rng);
		for(int k = 0; k < n; ++k)
		{
			const char32_t c = randomCharacter(rng);
			characters += c;
			text += utf8(c);
		}
		const fakehost::String host = toC4DString(text);
		ASSERT_EQ(host.characters(), characters) << text;
		EXPECT_EQ(toStdString(host), text);
		EXPECT_EQ(toStdString(fakehost::String(characters)), text);
		EXPECT_EQ(toC4DString(Veltra::String(text)), host);
	}
	// The edges of each length, and text that stops at its first zero.
	const std::u32string edges = { 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF };
	EXPECT_EQ(toStdString(fakehost::String(edges)).size(), 1u + 2 + 2 + 3 + 3 + 3 + 3 + 4 + 4);
	EXPECT_EQ(toC4DString(toStdString(fakehost::String(edges))).characters(), edges);
	EXPECT_EQ(toC4DString(std::string("ab\0cd", 5)).characters(), U"ab");
	EXPECT_EQ(toStdString(fakehost::String(U"ab\0cd")), "ab");
}

TEST(HostStrings, EmptyAndUnconvertibleTextGivesEmptyText)
{
	EXPECT_EQ(toStdString(fakehost::String()), "");
	EXPECT_TRUE(toC4DString(std::string()).empty());
	EXPECT_TRUE(toC4DString(Veltra::String()).empty());
	// Characters UTF-8 has no form for.
	for(const std::u32string& bad : { std::u32string(U"a") + (char32_t)0xD800, std::u32string(1, (char32_t)0xDFFF) + U"b",
			std::u32string(U"x") + (char32_t)0x110000 })
		EXPECT_EQ(toStdString(fakehost::String(bad)), "");
	// Bytes that are not UTF-8: a stray continuation byte, an overlong form, a sequence cut short
	// (alone and at the end), an encoded surrogate, a value past U+10FFFF, an impossible first byte.
	for(const char* bad : { "a\x80", "\xC0\x80", "\xE2\x82", "ok\xF0\x9F\x98", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xC3(" })
		EXPECT_TRUE(toC4DString(std::string(bad)).empty()) << bad;
}

TEST(HostStrings, FormatRealThroughTheHostsRoutine)
{
	const struct
	{
		double value;
		int32_t digits, fraction;
		bool exponent;
		char fill;
		const char* text;
	} cases[] = {
		{ 1, -1, 5, false, '0', "1.00000" },
		{ -6.5, -1, 5, false, '0', "-6.50000" },
		{ 12.25, 4, 2, false, '0', "0012.25" },
		{ -3.5, 3, 1, false, ' ', "-  3.5" },
		{ 123456.0, 2, 0, false, '0', "123456" },
		{ 1500, -1, 2, true, '0', "1.50e+03" },
		{ 0.1, -1, -1, false, '0', "0.1" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(toStdString(formatReal(c.value, c.digits, c.fraction, c.exponent, c.fill)), c.text) << c.value;
}
