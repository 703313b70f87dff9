/*
 * Checks the path and text helpers against fixed examples and, where the input space is large,
 * against results computed a second way. The path test compares resolveRelativePath with the
 * standard library's lexical normal form, and the Unicode test builds its expected UTF-8 and
 * UTF-16 from code points without calling the converters. Both random tests use a fixed seed, so a
 * failing case comes back on the next run. The directory test is the one that touches the disk,
 * inside a temporary directory.
 */
#include "exporters/cveltra/source/TextAndPathUtils.h"

#include "exporters/cveltra/source/RendererLauncher.h"

#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{

TEST(TextAndPathUtils, AbsoluteResolvedAndExtensions)
{
	const struct
	{
		const char* path;
		bool absolute;
	} absolute_cases[] = { { "", false }, { "x", false }, { "\\", false }, { "/", true }, { "/x", true }, { "\\x", true }, { "C:x", true },
		{ "C:\\tex.png", true }, { "tex/a.png", false }, { "..\\a", false }, { "x:", true } };
	for(const auto& c : absolute_cases)
		EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;

	EXPECT_EQ(resolvePath("/scenes", "tex/a.png"), "/scenes/tex/a.png");
	EXPECT_EQ(resolvePath("/scenes/", "a.png"), "/scenes/a.png");
	EXPECT_EQ(resolvePath("", "a.png"), "a.png");
	EXPECT_EQ(resolvePath("/scenes", "/abs/a.png"), "/abs/a.png");
	// A drive path wins over the directory just as one with a leading slash does.
	EXPECT_EQ(resolvePath("/scenes", "D:\\a.png"), "D:\\a.png");

	EXPECT_EQ(getFileExtension("archive.tar.gz"), "gz");
	EXPECT_EQ(getFileExtension("noextension"), "");
	EXPECT_EQ(getFileExtension("dir.d\\file"), "d\\file"); // the last dot, even in a directory name
	EXPECT_EQ(getFileExtension("trailing."), "");
}

// An independent normaliser: the standard library's lexical normal form of the joined path,
// without a trailing separator.
std::string normalised(const std::string& directory, std::string relative)
{
	// On POSIX systems std::filesystem takes a backslash as an ordinary character, so it must
	// become a slash first. The directory is not converted, so callers pass it with forward
	// slashes.
	std::replace(relative.begin(), relative.end(), '\\', '/');
	std::string n = std::filesystem::path(directory + "/" + relative).lexically_normal().string();
	// The normal form of "/root/a/.." is "/root/", while resolveRelativePath ends without a slash.
	// The length test keeps a bare "/" whole.
	while(n.size() > 1 && n.back() == '/')
		n.pop_back();
	return n;
}

TEST(TextAndPathUtils, ResolveRelativePath)
{
	EXPECT_EQ(resolveRelativePath("C:\\proj\\materials", "../textures/wood.png"), "C:/proj/textures/wood.png");
	EXPECT_EQ(resolveRelativePath("/proj/materials", "..\\textures\\wood.png"), "/proj/textures/wood.png");
	// Text before a ".." is kept, and each ".." goes up where it stands.
	EXPECT_EQ(resolveRelativePath("/proj/materials", "sub/../tex/./a.png"), "/proj/materials/tex/a.png");
	// The levels are proj, materials, a and b; three steps up leave proj, and c.png goes below it.
	EXPECT_EQ(resolveRelativePath("/proj/materials", "a/b/../../../c.png"), "/proj/c.png");
	// More steps than levels stop at the root.
	EXPECT_EQ(resolveRelativePath("/proj", "../../../x.png"), "/x.png");
	EXPECT_EQ(resolveRelativePath("C:\\proj", "..\\..\\x.png"), "C:/x.png");

	// Generated paths with mixed separators and "." and ".." anywhere agree with the normaliser.
	PCG32 rng(198);
	// The empty entry produces leading, trailing and doubled separators once the segments are
	// joined.
	const char* const segments[] = { "a", "b", "tex", "..", ".", "", "x y", "é" };
	for(int i = 0; i < 2000; ++i)
	{
		std::string directory = "/root";
		const int depth = (int)(rng.unitRandom() * 4);
		for(int d = 0; d < depth; ++d)
			directory += std::string("/") + "lvl" + std::to_string(d);
		std::string relative;
		const int count = 1 + (int)(rng.unitRandom() * 7);
		for(int s = 0; s < count; ++s)
		{
			if(s > 0)
				relative += rng.unitRandom() < 0.5 ? '/' : '\\';
			// The remainder keeps the index inside the table even for a draw of exactly 1.0.
			relative += segments[(int)(rng.unitRandom() * 8) % 8];
		}
		EXPECT_EQ(resolveRelativePath(directory, relative), normalised(directory, relative)) << directory << " + " << relative;
	}
}

TEST(TextAndPathUtils, ListDirectory)
{
	TestUtils::TempDir tmp{ "veltra_c4d_list" };
	std::vector<std::string> names = listDirectory(tmp.path());
	// The listing order is up to the system, so the names are sorted before comparing.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ ".", ".." }));
	FileUtils::writeEntireFile(tmp.file("a file"), std::string());
	FileUtils::createDir(tmp.file("sub"));
	names = listDirectory(tmp.path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ ".", "..", "a file", "sub" }));
	EXPECT_EQ(TestUtils::messageOf<WinUtils::VeltraUtilsExcep>([&] { listDirectory(tmp.file("absent")); }), "Failed to open dir '" + tmp.file("absent") + "'");
}

TEST(TextAndPathUtils, WordsNumbersAndReplacement)
{
	EXPECT_EQ(splitWords("  one\ttwo\nthree  four\r\n"), (std::vector<std::string>{ "one", "two", "three", "four" }));
	EXPECT_TRUE(splitWords(" \t\n").empty());
	EXPECT_EQ(intToHostText(-42), "-42");
	EXPECT_EQ(realToHostText(0.25), "0.250");
	// The double nearest to -1.0005 lies slightly closer to zero, so it rounds to -1.000 and not
	// to -1.001.
	EXPECT_EQ(realToHostText(-1.0005), "-1.000");

	std::string name = "a:b::c";
	replaceAll(name, ":", "_");
	EXPECT_EQ(name, "a_b__c");
	std::string path = "C:\\tex\\a.png";
	replaceAll(path, "\\", "/");
	EXPECT_EQ(path, "C:/tex/a.png");
	std::string again = "aabb";
	// "aabb" loses its middle "ab" and becomes "ab", which the search from position 0 then
	// removes.
	replaceAll(again, "ab", ""); // searched again from the start: the join of the rest is found too
	EXPECT_EQ(again, "");
	std::string holding = "x.y";
	// The match is at 1 and the next search starts at 1 + 2 = 3, on the "y", past both dots.
	replaceAll(holding, ".", ".."); // ends, though the replacement holds the search text
	EXPECT_EQ(holding, "x..y");
}

// Random valid text goes to UTF-16 and back unchanged; invalid input gives empty text.
TEST(TextAndPathUtils, WideTextRoundTrip)
{
	PCG32 rng(199);
	for(int i = 0; i < 500; ++i)
	{
		std::u32string code_points;
		const int len = (int)(rng.unitRandom() * 20);
		for(int k = 0; k < len; ++k)
		{
			const double range = rng.unitRandom();
			// The four ranges match the UTF-8 lengths of one to four bytes, so every branch of
			// both converters gets input.
			uint32_t c = range < 0.3 ? (uint32_t)(rng.unitRandom() * 0x80)
				: range < 0.6 ? 0x80 + (uint32_t)(rng.unitRandom() * (0x800 - 0x80))
				: range < 0.8 ? 0x800 + (uint32_t)(rng.unitRandom() * (0x10000 - 0x800))
							  : 0x10000 + (uint32_t)(rng.unitRandom() * (0x110000 - 0x10000));
			// Surrogate values are not characters and would turn the whole result empty; 0xE000 is
			// the first value behind them.
			if(c >= 0xD800 && c <= 0xDFFF)
				c = 0xE000;
			code_points += (char32_t)c;
		}
		// UTF-8 built independently, from the code points.
		std::string utf8;
		std::u16string utf16;
		for(char32_t c : code_points)
		{
			if(c < 0x80)
				utf8 += (char)c;
			else if(c < 0x800)
				utf8 += { (char)(0xC0 | (c >> 6)), (char)(0x80 | (c & 0x3F)) };
			else if(c < 0x10000)
				utf8 += { (char)(0xE0 | (c >> 12)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F)) };
			else
				utf8 += { (char)(0xF0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3F)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F)) };
			if(c < 0x10000)
				utf16 += (char16_t)c;
			else
				utf16 += { (char16_t)(0xD800 + ((c - 0x10000) >> 10)), (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)) };
		}
		// Each direction is compared with its own expected text, since a plain round trip would
		// hide two errors that cancel out.
		EXPECT_EQ(utf8ToWide(utf8), utf16);
		EXPECT_EQ(wideToUTF8(utf16), utf8);
	}
	// In order: an overlong "/", a sequence cut off after two of three bytes, a lone continuation
	// byte, the surrogate D800, the value 0x110000, a byte that starts no sequence, and 0x28 where
	// a continuation byte belongs. The leading "a" and "ok" show that valid text before the error
	// is dropped too.
	for(const std::string& bad : { std::string("\xC0\xAF"), std::string("a\xE2\x82"), std::string("\x80"), std::string("\xED\xA0\x80"),
			std::string("\xF4\x90\x80\x80"), std::string("\xFF"), std::string("ok\xE2\x28\xA1") })
		EXPECT_TRUE(utf8ToWide(bad).empty()) << bad;
	// A high half at the end, a low half alone, and a high half followed by an ordinary letter.
	for(const std::u16string& bad : { std::u16string(1, (char16_t)0xD800), std::u16string(1, (char16_t)0xDC00), std::u16string(u"a") + (char16_t)0xD83D + u"b" })
		EXPECT_TRUE(wideToUTF8(bad).empty());
}

} // namespace
