#include "core/StringUtils.h"

#include "core/Exception.h"
#include "core/StoredCodeConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace StringUtils;

namespace
{

// Runs f and returns the message of the StringUtilsExcep it throws; fails the test when
// nothing is thrown.
template <class F>
std::string excepMessage(F f)
{
	try
	{
		f();
	}
	catch(const StringUtilsExcep& e)
	{
		return e.what();
	}
	ADD_FAILURE() << "no StringUtilsExcep thrown";
	return std::string();
}

const double inf = std::numeric_limits<double>::infinity();
const float finf = std::numeric_limits<float>::infinity();
const double nan_d = std::numeric_limits<double>::quiet_NaN();

} // namespace


//---------------------------------------------------------------------------------------
// Whitespace, splitting, replacing
//---------------------------------------------------------------------------------------

TEST(StringUtils, WhitespaceStripping)
{
	struct Case { std::string in, head, tail, both, none; };
	const Case cases[] = {
		{ "", "", "", "", "" },
		{ "\t\n\r ", "", "", "", "" },
		{ "\t a b \r\n", "a b \r\n", "\t a b", "a b", "ab" },
		{ "a b\tc\r\nd", "a b\tc\r\nd", "a b\tc\r\nd", "a b\tc\r\nd", "abcd" },
		// Vertical tab, form feed and high bytes are not whitespace.
		{ "\va\f", "\va\f", "\va\f", "\va\f", "\va\f" },
		{ " \xA0x\xA0 ", "\xA0x\xA0 ", " \xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE("input '" + c.in + "'");
		EXPECT_EQ(stripHeadWhitespace(c.in), c.head);
		EXPECT_EQ(stripTailWhitespace(c.in), c.tail);
		EXPECT_EQ(stripWhitespace(c.in), c.both);
		EXPECT_EQ(removeAllWhitespace(c.in), c.none);
	}
}

TEST(StringUtils, SplitKeepsEmptyPiecesAndJoinInverts)
{
	struct Case { std::string in; std::vector<std::string> pieces; };
	const Case cases[] = {
		{ "", { "" } },
		{ ",", { "", "" } },
		{ "a,,b", { "a", "", "b" } },
		{ "a,b,", { "a", "b", "" } },
		{ ",a", { "", "a" } },
		{ "abc", { "abc" } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE("input '" + c.in + "'");
		EXPECT_EQ(split(c.in, ','), c.pieces);
		EXPECT_EQ(join(c.pieces, ","), c.in);
	}

	EXPECT_EQ(join({}, ", "), "");
	EXPECT_EQ(join({ "a" }, ", "), "a");
	EXPECT_EQ(join({ "..", "..", "b" }, "\\"), "..\\..\\b");
}

TEST(StringUtils, ReplaceAll)
{
	struct Case { std::string s, target, replacement, expected; };
	const Case cases[] = {
		{ "x.y.z", ".", "::", "x::y::z" },
		{ "x.y.z", "?", "::", "x.y.z" },
		{ "aaa", "aa", "b", "ba" },                // no overlapping matches
		{ "aaaa", "a", "aa", "aaaaaaaa" },         // replacement text is not searched again
		{ "abcabc", "abc", "", "" },
		{ "", "a", "b", "" },
		{ "abc", "", "X", "abc" },                 // empty target: unchanged, no endless loop
	};
	for(const Case& c : cases)
		EXPECT_EQ(replaceAll(c.s, c.target, c.replacement), c.expected) << c.s << " / " << c.target;
}

TEST(StringUtils, PrefixesSuffixesCaseAndPadding)
{
	EXPECT_TRUE(startsWith("abc", ""));
	EXPECT_TRUE(startsWith("abc", "ab"));
	EXPECT_TRUE(startsWith("abc", "abc"));
	EXPECT_FALSE(startsWith("abc", "abcd"));
	EXPECT_FALSE(startsWith("abc", "b"));
	EXPECT_TRUE(startsWith(std::string("a\0b", 3), std::string("a\0", 2)));

	EXPECT_EQ(removePrefix("prefix_rest", "prefix_"), "rest");
	EXPECT_EQ(removePrefix("rest", "prefix_"), "rest");
	EXPECT_EQ(removeSuffix("file.txt", ".txt"), "file");
	EXPECT_EQ(removeSuffix("txt", ".txt"), "txt");
	EXPECT_EQ(removeSuffix("file.txt", ""), "file.txt");
	EXPECT_EQ(removeSuffix(".txt", ".txt"), "");

	EXPECT_EQ(toLowerCase("AbZ@[`{09\xC3\x89"), "abz@[`{09\xC3\x89");

	EXPECT_EQ(leftPad("7", '0', 3), "007");
	EXPECT_EQ(leftPad("1234", '0', 3), "1234");
	EXPECT_EQ(leftPad("12", '0', 5), "00012");
	EXPECT_EQ(leftPad("", '0', 0), "");
	EXPECT_EQ(rightPad("ab", ' ', 5), "ab   ");
	EXPECT_EQ(rightPad("abcdef", ' ', 5), "abcdef");
}

TEST(StringUtils, PositionsInText)
{
	const std::string text = "ab\ncd";
	struct Case { uint64_t index, line, column; };
	const Case cases[] = {
		{ 0, 0, 0 }, { 1, 0, 1 }, { 2, 0, 2 }, { 3, 1, 0 }, { 4, 1, 1 },
		{ 5, 0, 0 }, { 1000, 0, 0 }, // at or past the end
	};
	for(const Case& c : cases)
	{
		uint64_t line = 99, column = 99;
		getPosition(text, c.index, line, column);
		EXPECT_EQ(line, c.line) << "index " << c.index;
		EXPECT_EQ(column, c.column) << "index " << c.index;
	}

	EXPECT_EQ(getLineFromPos(text, 0), "ab");
	EXPECT_EQ(getLineFromPos(text, 1), "b");
	EXPECT_EQ(getLineFromPos(text, 2), "");
	EXPECT_EQ(getLineFromPos(text, 3), "cd");
	EXPECT_EQ(getLineFromPos(text, 5), "");
	EXPECT_EQ(getLineFromPos(text, 99), "");
}

TEST(StringUtils, QuoteSourceLine)
{
	const std::string long_line = std::string(300, 'a') + "X" + std::string(300, 'b');
	const std::string e_acute = "\xC3\xA9"; // two bytes, one column
	struct Case { std::string text; uint64_t offset; std::string line; std::string caret_indent; };
	const Case cases[] = {
		{ "ab\ncd\nef", 4, "cd", " " },
		{ "ab\ncd", 2, "ab", "  " },                                   // on the line feed: after the line
		{ "abc", 3, "abc", "   " },                                     // the end of the text
		{ "abc", 99, "abc", "   " },                                    // past it: the end
		{ "\ta\tb", 3, "\ta\tb", "\t \t" },                              // tabs stay, so the caret lines up
		{ std::string("a\0b", 3), 2, "a\\x00b", "     " },               // NUL and other control bytes escaped
		{ "a\x1b[2Jb", 5, "a\\x1B[2Jb", "        " },
		{ "a\xFF" "b\xC3", 2, "a\\xFFb\\xC3", "     " },                    // bytes that are not UTF-8
		{ "x" + e_acute + "y", 3, "x" + e_acute + "y", "  " },
		// Long lines: 100 bytes around the offset, "..." where cut.
		{ long_line, 300, "..." + std::string(50, 'a') + "X" + std::string(49, 'b') + "...", std::string(53, ' ') },
		{ long_line, 0, std::string(100, 'a') + "...", "" },
		{ long_line, 601, "..." + std::string(100, 'b'), std::string(103, ' ') },
		// A cut never splits a UTF-8 sequence.
		{ "a" + e_acute + std::string(200, 'z'), 52, "..." + std::string(99, 'z') + "...", std::string(52, ' ') },
	};
	EXPECT_EQ(escapeForMessage(std::string("tab\tline\nnul\0del\x7F cr\r", 21)), "tab\tline\nnul\\x00del\\x7F cr\\x0D");
	EXPECT_EQ(escapeForMessage("ok " + e_acute + " \xE2\x82"), "ok " + e_acute + " \\xE2\\x82"); // a cut-off sequence is escaped
	for(const Case& c : cases)
	{
		const QuotedSourceLine q = quoteSourceLine(c.text, c.offset);
		EXPECT_EQ(q.line, c.line) << "offset " << c.offset;
		EXPECT_EQ(q.caret_indent, c.caret_indent) << "offset " << c.offset;
	}
}

TEST(StringUtils, PathExtensions)
{
	struct Case { std::string path, extension, without; };
	const Case cases[] = {
		{ "scene.vls", "vls", "scene" },
		{ "archive.tar.gz", "gz", "archive.tar" },
		{ "dir.x2/file", "x2/file", "dir" },  // separators are not considered
		{ "file.", "", "file" },
		{ "file", "", "file" },
		{ ".vls", "vls", "" },
		{ "", "", "" },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(FileUtils::getExtension(c.path), c.extension) << c.path;
		EXPECT_EQ(FileUtils::removeExtension(c.path), c.without) << c.path;
	}

	struct ExtCase { std::string path, ext; bool expected; };
	const ExtCase ext_cases[] = {
		{ "a/B.VLS", "vls", true },
		{ ".vls", "vls", true },
		{ "scene.Vls", "VLS", true },
		{ "vls", "vls", false },     // no dot
		{ "scenevls", "vls", false },
		{ "scene.vlsx", "vls", false },
		{ "scene.vl", "vls", false },
		{ "", "", false },
		{ "scene.", "", true },
	};
	for(const ExtCase& c : ext_cases)
		EXPECT_EQ(FileUtils::hasExtension(c.path, c.ext), c.expected) << c.path << " / " << c.ext;
}

//---------------------------------------------------------------------------------------
// Encodings
//---------------------------------------------------------------------------------------

TEST(StringUtils, UTF8ToWide)
{
	struct Case { std::string utf8; std::u16string wide; };
	const Case cases[] = {
		{ "", u"" },
		{ "abc", u"abc" },
		{ "\xC3\xA9", u"\u00E9" },
		{ "\xE2\x82\xAC", u"\u20AC" },
		{ "\xF0\x9F\x98\x80", u"\U0001F600" },            // surrogate pair
		{ "\xF4\x8F\xBF\xBF", u"\U0010FFFF" },
		{ "\xFF", u"\uFFFD" },
		{ "a\x80z", u"a\uFFFDz" },                         // stray continuation byte
		{ "\xE2\x82" "A", u"\uFFFD" "A" },                 // truncated sequence, then a valid byte
		{ "\xE2\x82", u"\uFFFD" },                         // truncated at the end
		{ "\xC0\xAF", u"\uFFFD\uFFFD" },                   // overlong
		{ "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD" },         // overlong
		{ "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" },         // encoded surrogate
		{ "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
		{ std::string("a\0b", 3), std::u16string(u"a\0b", 3) },
	};
	for(const Case& c : cases)
	{
		const std::u16string got = UTF8ToWide(c.utf8);
		EXPECT_EQ(got, c.wide) << "input of " << c.utf8.size() << " bytes";
	}
}

TEST(StringUtils, WideToUTF8)
{
	struct Case { std::u16string wide; std::string utf8; };
	const Case cases[] = {
		{ u"", "" },
		{ u"abc", "abc" },
		{ u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC" },
		{ u"\U0001F600", "\xF0\x9F\x98\x80" },
		{ std::u16string(1, (char16_t)0xD83D), "\xEF\xBF\xBD" },               // lone high surrogate
		{ std::u16string(1, (char16_t)0xDE00) + u"x", "\xEF\xBF\xBDx" },       // lone low surrogate
		{ std::u16string{ (char16_t)0xDE00, (char16_t)0xD83D }, "\xEF\xBF\xBD\xEF\xBF\xBD" }, // reversed pair
	};
	for(const Case& c : cases)
		EXPECT_EQ(wideToUTF8(c.wide), c.utf8);

	// Every scalar value survives the round trip.
	std::string all;
	for(uint32_t cp : { 0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu })
	{
		std::u16string w;
		if(cp < 0x10000)
			w.push_back((char16_t)cp);
		else
		{
			w.push_back((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
			w.push_back((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
		}
		EXPECT_EQ(UTF8ToWide(wideToUTF8(w)), w) << "code point " << cp;
	}
}

TEST(StringUtils, EncodingsOnRandomInput)
{
	std::mt19937 rng(3);
	for(int iter = 0; iter < 2000; ++iter)
	{
		// Any scalar values survive UTF-16 -> UTF-8 -> UTF-16.
		std::u16string w;
		const int len = (int)(rng() % 12);
		for(int i = 0; i < len; ++i)
		{
			uint32_t cp = rng() % 0x110000;
			if(cp >= 0xD800 && cp <= 0xDFFF)
				cp = 'x';
			if(cp < 0x10000)
				w.push_back((char16_t)cp);
			else
			{
				w.push_back((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
				w.push_back((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
			}
		}
		ASSERT_EQ(UTF8ToWide(wideToUTF8(w)), w);

		// Arbitrary bytes give well-formed UTF-16 that converts back and forth unchanged.
		std::string bytes;
		for(int i = 0; i < len; ++i)
			bytes.push_back((char)(rng() & 0xFF));
		const std::u16string decoded = UTF8ToWide(bytes);
		ASSERT_LE(decoded.size(), bytes.size());
		for(size_t i = 0; i < decoded.size(); ++i)
		{
			const char16_t u = decoded[i];
			if(u >= 0xD800 && u <= 0xDBFF)
			{
				ASSERT_LT(i + 1, decoded.size());
				ASSERT_TRUE(decoded[i + 1] >= 0xDC00 && decoded[i + 1] <= 0xDFFF);
				++i;
			}
			else
				ASSERT_FALSE(u >= 0xDC00 && u <= 0xDFFF);
		}
		ASSERT_EQ(UTF8ToWide(wideToUTF8(decoded)), decoded);
	}
}

TEST(StringUtils, AppendIndented)
{
	struct Case { std::string text; int num_tabs; std::string appended; };
	const Case cases[] = {
		{ "a\nb\n", 2, "\t\ta\n\t\tb\n" },   // nothing behind the final line feed
		{ "a\nb", 1, "\ta\n\tb" },
		{ "\n\n", 1, "\t\n\t\n" },
		{ "", 3, "" },                       // not even the tabs
		{ "a\nb", 0, "a\nb" },
		{ "a\nb", -2, "a\nb" },
	};
	for(const Case& c : cases)
	{
		std::string out = "x";
		appendIndented(out, c.text, c.num_tabs);
		EXPECT_EQ(out, "x" + c.appended) << "tabs " << c.num_tabs;
	}
}

//---------------------------------------------------------------------------------------
// Integers
//---------------------------------------------------------------------------------------

TEST(StringUtils, NumDecimalDigitsAtEveryPowerOfTen)
{
	EXPECT_EQ(numDecimalDigits((uint32_t)0), 1);
	EXPECT_EQ(numDecimalDigits((uint64_t)0), 1);
	uint64_t p = 10;
	for(int digits = 1; digits < 20; ++digits, p *= 10)
	{
		EXPECT_EQ(numDecimalDigits(p - 1), digits) << p - 1;
		EXPECT_EQ(numDecimalDigits(p), digits + 1) << p;
		if(p <= 0xFFFFFFFFull)
		{
			EXPECT_EQ(numDecimalDigits((uint32_t)(p - 1)), digits) << p - 1;
			EXPECT_EQ(numDecimalDigits((uint32_t)p), digits + 1) << p;
		}
	}
	EXPECT_EQ(numDecimalDigits((uint32_t)4294967295u), 10);
	EXPECT_EQ(numDecimalDigits((uint64_t)18446744073709551615ull), 20);
}

TEST(StringUtils, IntegersToDecimal)
{
	EXPECT_EQ(toString((int32_t)0), "0");
	EXPECT_EQ(toString((int32_t)-1), "-1");
	EXPECT_EQ(toString((int32_t)2147483647), "2147483647");
	EXPECT_EQ(toString(std::numeric_limits<int32_t>::min()), "-2147483648");
	EXPECT_EQ(toString((int64_t)-1234567890123ll), "-1234567890123");
	EXPECT_EQ(toString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
	EXPECT_EQ(toString(std::numeric_limits<int64_t>::max()), "9223372036854775807");
	EXPECT_EQ(toString((uint32_t)4294967295u), "4294967295");
	EXPECT_EQ(toString((uint64_t)18446744073709551615ull), "18446744073709551615");
	EXPECT_EQ(toString((unsigned long long)100), "100");
	EXPECT_EQ(toString((long long)-100), "-100");
	EXPECT_EQ(uint32ToDecimal(0), "0");
	EXPECT_EQ(uint32ToDecimal(1000000), "1000000");
	EXPECT_EQ(uint64ToDecimal(10000000000000000000ull), "10000000000000000000");
	EXPECT_EQ(boolToString(true), "true");
	EXPECT_EQ(boolToString(false), "false");

	// Agrees with the C library across the range.
	std::mt19937_64 rng(1);
	for(int i = 0; i < 2000; ++i)
	{
		const uint64_t v = rng() >> (rng() % 64);
		char buf[32];
		std::snprintf(buf, sizeof(buf), "%llu", (unsigned long long)v);
		ASSERT_EQ(uint64ToDecimal(v), buf);
		std::snprintf(buf, sizeof(buf), "%lld", (long long)(int64_t)v);
		ASSERT_EQ(toString((int64_t)v), buf);
		std::snprintf(buf, sizeof(buf), "%d", (int32_t)(uint32_t)v);
		ASSERT_EQ(toString((int32_t)(uint32_t)v), buf);
	}
}

//---------------------------------------------------------------------------------------
// Hexadecimal
//---------------------------------------------------------------------------------------

TEST(StringUtils, HexFormatting)
{
	EXPECT_EQ(toHexString(0), "0");
	EXPECT_EQ(toHexString(255), "FF");
	EXPECT_EQ(toHexString(0x10), "10");
	EXPECT_EQ(toHexString(0xFFFFFFFFFFFFFFFFull), "FFFFFFFFFFFFFFFF");

	EXPECT_EQ(intToHexChar(0), '0');
	EXPECT_EQ(intToHexChar(10), 'A');
	EXPECT_EQ(intToHexChar(15), 'F');
	EXPECT_EQ(excepMessage([] { intToHexChar(16); }), "value out of range.");
	EXPECT_EQ(excepMessage([] { intToHexChar(-1); }), "value out of range.");

	EXPECT_EQ(hexCharToUInt('9'), 9u);
	EXPECT_EQ(hexCharToUInt('a'), 10u);
	EXPECT_EQ(hexCharToUInt('F'), 15u);
	EXPECT_EQ(excepMessage([] { hexCharToUInt('g'); }), "Character g is not a valid hex character.");
}

TEST(StringUtils, HexParsing)
{
	struct Case { std::string s; uint64_t value; std::string error32, error64; };
	const Case cases[] = {
		{ "ff", 255, "", "" },
		{ "FF", 255, "", "" },
		{ "0", 0, "", "" },
		{ "DeadBeef", 0xDEADBEEF, "", "" },
		{ "123456789", 0x123456789ull, "Failed to convert '123456789', string was too long.", "" },
		{ "FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull, "Failed to convert 'FFFFFFFFFFFFFFFF', string was too long.", "" },
		{ "10000000000000000", 0,
			"Failed to convert '10000000000000000', string was too long.",
			"Failed to convert '10000000000000000', string was too long." },
		{ "", 0, "Failed to convert '', string was empty.", "Failed to convert '', string was empty." },
		{ "0x1", 0, "Invalid character 'x'.", "Invalid character 'x'." },
		{ "1g", 0, "Invalid character 'g'.", "Invalid character 'g'." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE("input '" + c.s + "'");
		if(c.error32.empty())
			EXPECT_EQ(hexStringToUInt32(c.s), (uint32_t)c.value);
		else
			EXPECT_EQ(excepMessage([&] { hexStringToUInt32(c.s); }), c.error32);
		if(c.error64.empty())
			EXPECT_EQ(hexStringToUInt64(c.s), c.value);
		else
			EXPECT_EQ(excepMessage([&] { hexStringToUInt64(c.s); }), c.error64);
	}
}

TEST(StringUtils, HexToBinary)
{
	EXPECT_EQ(convertHexToBinary("0aFF"), (std::vector<unsigned char>{ 0x0A, 0xFF }));
	EXPECT_TRUE(convertHexToBinary("").empty());
	EXPECT_EQ(excepMessage([] { convertHexToBinary("abc"); }), "Hex string must have an even number of hex chars.");
	EXPECT_EQ(excepMessage([] { convertHexToBinary("0z"); }), "Character z is not a valid hex character.");
}

//---------------------------------------------------------------------------------------
// Floating point to text
//---------------------------------------------------------------------------------------

TEST(StringUtils, ShortestDoubleText)
{
	struct Case { double x; const char* text; };
	const Case cases[] = {
		{ 0.0, "0" },
		{ -0.0, "0" },
		{ 1.0, "1" },
		{ -2.5, "-2.5" },
		{ 0.1, "0.1" },
		{ 0.000001, "0.000001" },
		{ 0.0000001, "1e-7" },
		{ 1.5e-7, "1.5e-7" },
		{ 123456789012345680000.0, "123456789012345680000" },
		{ 1e20, "100000000000000000000" },
		{ 1e21, "1e21" },
		{ 1.5e21, "1.5e21" },
		{ -1e100, "-1e100" },
		{ 5e-324, "5e-324" },
		{ 1.7976931348623157e308, "1.7976931348623157e308" },
		{ inf, "Inf" },
		{ -inf, "-Inf" },
		{ nan_d, "NaN" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(doubleToString(c.x), c.text);
}

TEST(StringUtils, ShortestFloatText)
{
	struct Case { float x; const char* text; };
	const Case cases[] = {
		{ 0.0f, "0" },
		{ -0.0f, "0" },
		{ 0.1f, "0.1" },                // shortest for the float, not the double 0.10000000149...
		{ 1.0f / 3.0f, "0.33333334" },
		{ 16777216.0f, "16777216" },
		{ 1e-7f, "1e-7" },
		{ 3.4028235e38f, "3.4028235e38" },
		{ finf, "Inf" },
		{ -finf, "-Inf" },
		{ std::numeric_limits<float>::quiet_NaN(), "NaN" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(floatToString(c.x), c.text);
}

TEST(StringUtils, ShortestTextReadsBackExactly)
{
	std::mt19937_64 rng(7);
	for(int i = 0; i < 20000; ++i)
	{
		uint64_t bits = rng();
		double d;
		std::memcpy(&d, &bits, sizeof(d));
		if(!std::isfinite(d))
			continue;
		const std::string t = doubleToString(d);
		ASSERT_EQ(std::strtod(t.c_str(), nullptr), d) << t;
		const float f = (float)d;
		if(std::isfinite(f))
		{
			ASSERT_EQ(stringToFloat(floatToString(f)), f) << floatToString(f);
		}
	}
}

TEST(StringUtils, FixedAndScientificNotation)
{
	EXPECT_EQ(doubleToStringDecimals(3.14159265358979, 3), "3.142");
	EXPECT_EQ(doubleToStringDecimals(3.14159265358979, 0), "3");
	EXPECT_EQ(doubleToStringDecimals(-0.5, 2), "-0.50");
	EXPECT_EQ(doubleToStringDecimals(2.5, -3), "2");   // a negative count means no decimals
	EXPECT_EQ(doubleToStringDecimals(inf, 2), "inf");

	// Texts longer than any small buffer come back whole.
	const std::string big = doubleToStringDecimals(1e300, 2);
	char expected[512];
	std::snprintf(expected, sizeof(expected), "%1.2f", 1e300);
	EXPECT_EQ(big, expected);
	EXPECT_EQ(big.size(), 304u);
	EXPECT_EQ(doubleToStringDecimals(-1.7976931348623157e308, 1).size(), 312u);
	EXPECT_EQ(doubleToStringDecimals(1.0, 200), "1." + std::string(200, '0'));

	EXPECT_EQ(doubleToStringScientific(1.0), "1.0000000E+00");
	EXPECT_EQ(doubleToStringScientific(-12345.678), "-1.2345678E+04");
	EXPECT_EQ(doubleToStringScientific(1e-300), "1.0000000E-300");
	EXPECT_EQ(doubleToStringScientific(0.0), "0.0000000E+00");
}

TEST(StringUtils, SignificantFigures)
{
	struct Case { double x; int n; const char* text; };
	const Case cases[] = {
		{ 1.5, 3, "1.50" },
		{ 1234.5, 3, "1230" },
		{ 0.000123456, 3, "0.000123" },
		{ 1e20, 3, "1.00e20" },
		// Up to ten padding zeros on either side before the exponential form takes over.
		{ 1e12, 3, "1000000000000" },
		{ 1e13, 3, "1.00e13" },
		{ 1.23e-10, 3, "0.000000000123" },
		{ 1.23e-11, 3, "1.23e-11" },
		{ 0.0, 3, "0" },
		{ -0.0, 3, "0" },
		{ -2.0, 2, "-2.0" },
		{ 7.77, 0, "8" },                   // clamped up to one digit
		{ 7.77, -5, "8" },
		{ inf, 3, "Inf" },
		{ -inf, 3, "-Inf" },
		{ nan_d, 3, "NaN" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(doubleToStringSigFigs(c.x, c.n), c.text) << c.x << " / " << c.n;

	EXPECT_EQ(doubleToStringSigFigs(1.0 / 3.0, 500), doubleToStringSigFigs(1.0 / 3.0, 120));
	EXPECT_EQ(doubleToStringSigFigs(1.0 / 3.0, 120).size(), 122u);
	// The widest texts: 120 digits behind the most leading or trailing padding zeros, and
	// with a three-digit exponent.
	const std::string leading = doubleToStringSigFigs(-1.2345e-10, 120);
	EXPECT_EQ(leading.size(), 132u);
	EXPECT_EQ(leading.substr(0, 16), "-0.0000000001234");
	const std::string trailing = doubleToStringSigFigs(-1.5e129, 120);
	EXPECT_EQ(trailing.size(), 131u);
	EXPECT_EQ(trailing.substr(trailing.size() - 10), std::string(10, '0'));
	EXPECT_EQ(doubleToStringSigFigs(-1.7976931348623157e308, 120).size(), 126u);
}

TEST(StringUtils, SourceLiterals)
{
	struct FloatCase { float x; const char* text; };
	const FloatCase float_cases[] = {
		{ 2.0f, "2.f" }, { 0.5f, "0.5f" }, { 1e-7f, "1e-7f" }, { 0.0f, "0.f" }, { -0.0f, "0.f" },
		{ 1e30f, "1e30f" }, { finf, "Inf" }, { -finf, "-Inf" }, { std::numeric_limits<float>::quiet_NaN(), "NaN" },
	};
	for(const FloatCase& c : float_cases)
		EXPECT_EQ(floatLiteralString(c.x), c.text);

	struct DoubleCase { double x; const char* text; };
	const DoubleCase double_cases[] = {
		{ 2.0, "2." }, { 0.5, "0.5" }, { 1e-7, "1e-7" }, { 0.0, "0." }, { -3.0, "-3." },
		{ 1e21, "1e21" }, { inf, "Inf" }, { -inf, "-Inf" }, { nan_d, "NaN" },
	};
	for(const DoubleCase& c : double_cases)
		EXPECT_EQ(doubleLiteralString(c.x), c.text);
}

//---------------------------------------------------------------------------------------
// Other texts
//---------------------------------------------------------------------------------------

TEST(StringUtils, ByteSizes)
{
	struct Case { uint64_t n; const char* text; };
	const Case cases[] = {
		{ 0, "0 B" },
		{ 512, "512 B" },
		{ 1023, "1023 B" },
		{ 1024, "1.000 KB" },
		{ 1048575, "1023.999 KB" },
		{ 1048576, "1.000 MB" },
		{ 1572864, "1.500 MB" },
		{ (1ull << 30) - 1, "1024.000 MB" },   // single-precision rounding
		{ 1ull << 31, "2.000 GB" },
		{ 5ull << 40, "5120.000 GB" },
		{ 0xFFFFFFFFFFFFFFFFull, "17179869184.000 GB" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(formatByteSize(c.n), c.text) << c.n;
}

TEST(StringUtils, SecondsAsHoursMinutesSeconds)
{
	struct Case { int32_t s; const char* text; };
	const Case cases[] = {
		{ 0, "0 s" },
		{ 59, "59 s" },
		{ 60, "1 m, 0 s" },
		{ 3725, "1 h, 2 m, 5 s" },
		{ 3605, "1 h, 5 s" },        // no zero-minutes part
		{ 3600, "1 h, 0 s" },
		{ -10, "0 s" },
		{ 90061, "25 h, 1 m, 1 s" }, // hours are not wrapped into days
		{ 2147483647, "596523 h, 14 m, 7 s" },
		{ -2147483647 - 1, "0 s" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(formatSecondsHMS(c.s), c.text) << c.s;
}

//---------------------------------------------------------------------------------------
// Text to numbers
//---------------------------------------------------------------------------------------

TEST(StringUtils, StringToFloat)
{
	struct Case { std::string s; float value; };
	const Case good[] = {
		{ "1.5", 1.5f }, { "-2", -2.0f }, { "+3", 3.0f }, { "1e3", 1000.0f }, { "2E-2", 0.02f },
		{ "0.1", 0.1f }, { "1.", 1.0f }, { ".5", 0.5f }, { "-0", -0.0f },
		{ "1e50", finf }, { "-1e50", -finf },   // beyond the float range: infinity, not an error
		{ "1e-50", 0.0f },
	};
	for(const Case& c : good)
		EXPECT_EQ(stringToFloat(c.s), c.value) << c.s;
	EXPECT_TRUE(std::signbit(stringToFloat("-0")));

	const std::string bad[] = {
		"", " 1.5", "1.5 ", "1.5f", "abc", "0x10", "inf", "Inf", "nan", "NaN", "1e", "--1", "1.5.2", ".", "+",
		std::string("1\0" "2", 3),
	};
	for(const std::string& s : bad)
		EXPECT_EQ(excepMessage([&] { stringToFloat(s); }), "Failed to convert '" + s + "' to a float.") << s;
}

TEST(StringUtils, StringToDouble)
{
	struct Case { std::string s; double value; };
	const Case good[] = {
		{ "0.1", 0.1 }, { "-2", -2.0 }, { "+3", 3.0 }, { "1e300", 1e300 }, { "2E-2", 0.02 }, { "1.", 1.0 }, { ".5", 0.5 },
		{ "1e400", std::numeric_limits<double>::infinity() }, // beyond the double range: infinity, not an error
		{ "0.30000000000000004", 0.30000000000000004 },
	};
	for(const Case& c : good)
		EXPECT_EQ(stringToDouble(c.s), c.value) << c.s;
	EXPECT_TRUE(std::signbit(stringToDouble("-0")));

	const std::string bad[] = { "", " 1.5", "1.5 ", "1.5f", "1.5x", "0x10", "inf", "nan", "1e", ".", std::string("1\0" "2", 3) };
	for(const std::string& s : bad)
		EXPECT_EQ(excepMessage([&] { stringToDouble(s); }), "Failed to convert '" + s + "' to a double.") << s;
}

TEST(StringUtils, StringToInt)
{
	struct Case { std::string s; int value; };
	const Case good[] = {
		{ "42", 42 }, { "  42xyz", 42 }, { "-17", -17 }, { "+5", 5 }, { "\t\n7", 7 }, { "0012", 12 },
		{ "2147483647", 2147483647 }, { "-2147483648", -2147483647 - 1 },
		{ "2147483648", 2147483647 }, { "-2147483649", -2147483647 - 1 },        // clamped
		{ "99999999999999999999999", 2147483647 }, { "-99999999999999999999999", -2147483647 - 1 },
		{ "12.9", 12 }, { "0x1F", 0 },
	};
	for(const Case& c : good)
		EXPECT_EQ(stringToInt(c.s), c.value) << c.s;

	for(const std::string s : { "xyz", "", "  ", "-", "+x", "- 1" })
		EXPECT_EQ(excepMessage([&] { stringToInt(s); }), "Failed to convert '" + s + "' to an int.") << s;
}

TEST(StringUtils, StringToUInt64)
{
	struct Case { std::string s; uint64_t value; };
	const Case good[] = {
		{ "", 0 },
		{ "0", 0 },
		{ "18446744073709551615", 18446744073709551615ull },
		{ std::string(23, '0') + "1", 1 },
		{ "00000000000000000000018446744073709551615", 18446744073709551615ull },
		{ "10000000000000000000", 10000000000000000000ull },
		{ "007", 7 },
	};
	for(const Case& c : good)
		EXPECT_EQ(stringToUInt64(c.s), c.value) << c.s;

	struct Bad { std::string s; std::string message_tail; };
	const Bad bad[] = {
		{ "18446744073709551616", "Value is too large." },    // one past the largest value
		{ "20000000000000000000", "Value is too large." },
		{ "99999999999999999999", "Value is too large." },
		{ "100000000000000000000", "Value is too large." },   // a non-zero 21st digit
		{ "12a45", "Invalid character 'a'" },
		{ "-5", "Invalid character '-'" },
		{ " 5", "Invalid character ' '" },
		{ "1x2y", "Invalid character 'y'" },                   // the last bad character is met first
		// Examined from the right: the overflow is met before the bad character and vice versa.
		{ "x99999999999999999999", "Value is too large." },
		{ "99999999999999999999x", "Invalid character 'x'" },
	};
	for(const Bad& c : bad)
		EXPECT_EQ(excepMessage([&] { stringToUInt64(c.s); }), "Failed to convert '" + c.s + "' to an uint64: " + c.message_tail) << c.s;
}

//---------------------------------------------------------------------------------------
// Scrambled texts
//---------------------------------------------------------------------------------------

namespace
{

std::string decoded(const std::vector<uint32_t>& words)
{
	std::string s = "previous contents";
	decodeScrambledString(words.data(), (uint32_t)words.size(), s);
	return s;
}

std::string decodeError(const std::vector<uint32_t>& words)
{
	try
	{
		std::string s;
		decodeScrambledString(words.empty() ? nullptr : words.data(), (uint32_t)words.size(), s);
	}
	catch(const Veltra::Exception& e)
	{
		return e.what();
	}
	return "<no exception>";
}

} // namespace

TEST(StringUtils, ScrambledTextsRoundTrip)
{
	// Every length up to 64 (all padding cases, several words), including bytes 0 and 0xFF.
	std::string text;
	for(uint32_t n = 0; n <= 64; ++n)
	{
		std::vector<uint32_t> words;
		encodeScrambledString(text.data(), n, words);
		ASSERT_EQ(words.size(), (n + 3) / 4 + 1);
		EXPECT_EQ(decoded(words), text);
		text.push_back((char)(n * 37 + (n % 3 == 0 ? 0 : 0xC0)));
	}

	std::mt19937 rng(29);
	for(int iter = 0; iter < 500; ++iter)
	{
		std::string s(rng() % 300, '\0');
		for(char& c : s)
			c = (char)(rng() & 0xFF);
		std::vector<uint32_t> words;
		encodeScrambledString(s.data(), (uint32_t)s.size(), words);
		EXPECT_EQ(decoded(words), s);
	}

	// The text is not stored in the clear.
	const std::string plain = "def main() : 1234";
	std::vector<uint32_t> words;
	encodeScrambledString(plain.data(), (uint32_t)plain.size(), words);
	const std::string raw((const char*)words.data(), plain.size());
	EXPECT_EQ(raw.find("def"), std::string::npos);
	EXPECT_EQ(raw.find("main"), std::string::npos);
}

TEST(StringUtils, ScrambledLengthWordMustFitTheData)
{
	EXPECT_EQ(decodeError({}), "String decode error");

	const std::string s = "sixteen bytes!!!";
	for(uint32_t n : { 0u, 1u, 5u, 16u })
	{
		std::vector<uint32_t> words;
		encodeScrambledString(s.data(), n, words);
		// The length word behind fewer data words than it needs.
		for(size_t keep = 0; keep + 1 < words.size(); ++keep)
		{
			std::vector<uint32_t> cut(words.begin(), words.begin() + keep);
			cut.push_back(words.back());
			EXPECT_EQ(decodeError(cut), "String decode error") << n << " " << keep;
		}
	}

	// A length word claiming far more than any data, behind arrays of several sizes.
	for(uint32_t claimed : { 0xFFFFFFFFu, 0xFFFFFFFDu, 0x80000000u, 4001u })
		for(size_t num_data_words : { 0, 1, 1000 })
		{
			std::vector<uint32_t> words(num_data_words, 0x12345678u);
			words.push_back((claimed ^ StoredCodeConstants::scramble_mask) + StoredCodeConstants::scramble_add);
			EXPECT_EQ(decodeError(words), "String decode error") << claimed << " " << num_data_words;
		}
}
