#include "render/camera/CameraToneMapper.h"
#include "render/camera/ColourSpaceConverter.h"

#include "graphics/Image4f.h"
#include "core/FileUtils.h"
#include "core/Matrix3d.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

typedef std::function<double(double)> Curve;

// A damaged file is named in its error.
std::string readError(const std::string& path)
{
	return "Failed to load camera response function from file \"" + path + "\": a number is missing or is no finite number: the file is damaged.";
}

// How a response file is spelled.
struct Format
{
	std::string line_end = "\n";
	std::string suffix;       // after every number: "", "f" or "F"
	std::string separator = " ";
	int numbers_per_line = 8;
	std::vector<std::string> header = { "curve", "graph", "I =" };
	std::string label = "B =";
};

// Where things end in the text of a response file, by (block, event).
typedef std::map<std::pair<int, std::string>, size_t> Offsets;

// A response file of three blocks whose 1024 irradiance values run over [i_begin, i_end]
// with brightness curve(I). number_override, when it names (block, index), replaces that
// value's text (index < 1024 an irradiance, else a brightness).
std::string responseText(const Curve curves[3], const Format& format = Format(), double i_begin = 0, double i_end = 1,
	Offsets* offsets = nullptr, int override_block = -1, int override_index = -1, const std::string& override_text = "")
{
	const int n = CameraToneMapper::FILE_CURVE_POINTS;
	std::string s;
	for(int b = 0; b < 3; ++b)
	{
		for(size_t h = 0; h < format.header.size(); ++h)
		{
			s += format.header[h] + format.line_end;
			if(offsets && h == 0)
				(*offsets)[{ b, "header" }] = s.size();
		}
		for(int k = 0; k < 2 * n; ++k)
		{
			const int j = k % n;
			const double irradiance = i_begin + (i_end - i_begin) * j / (n - 1);
			char buf[64];
			std::snprintf(buf, sizeof(buf), "%.6f", k < n ? irradiance : curves[b](irradiance));
			s += (b == override_block && k == override_index) ? override_text : buf + format.suffix;
			s += ((j + 1) % format.numbers_per_line == 0 || j == n - 1) ? format.line_end : format.separator;
			if(offsets && (k == 500 || k == n - 2 || k == n + 500 || k == 2 * n - 2))
				(*offsets)[{ b, std::to_string(k) }] = s.size();
			if(k == n - 1)
			{
				s += format.label + format.line_end;
				if(offsets)
					(*offsets)[{ b, "label" }] = s.size();
			}
		}
	}
	return s;
}

std::string writeFile(const TestUtils::TempDir& dir, const std::string& name, const std::string& text)
{
	const std::string path = dir.file(name);
	FileUtils::writeEntireFile(path, text);
	return path;
}

// The mapper with exposure s = 1: film_iso = 1 / 0.0045.
Reference<CameraToneMapper> unitMapper(const std::string& path)
{
	return new CameraToneMapper(0.0, 1.0 / 0.0045, path);
}

Colour4f mapOne(const ToneMapper& mapper, const Colour4f& in, const Matrix3d& m = Matrix3d::identity())
{
	ToneMapParams p(m);
	Image4f image(1, 1);
	image.getPixel(0, 0) = in;
	mapper.toneMap(p, image, 0, 0, 1, 1);
	return image.getPixel(0, 0);
}

const Curve identity = [](double x) { return x; };
const Curve identity_curves[3] = { identity, identity, identity };

} // namespace


TEST(CameraToneMapper, IdentityCurvesGiveTheSquare)
{
	TestUtils::TempDir dir;
	const Reference<CameraToneMapper> mapper = unitMapper(writeFile(dir, "identity.txt", responseText(identity_curves)));
	EXPECT_NEAR(mapper->getWhiteLevel(ToneMapParams()), 1.f, 1e-6);

	for(int c = 0; c < 3; ++c)
	{
		// Entry j is the response at j / 63; the ends exactly.
		EXPECT_EQ(mapper->getCurve(c)[0], 0.f);
		EXPECT_EQ(mapper->getCurve(c)[63], 1.f);
		for(int j = 0; j < CameraToneMapper::CURVE_SIZE; ++j)
			EXPECT_NEAR(mapper->getCurve(c)[j], j / 63.0, 1e-6) << j;
	}

	const float inputs[] = { 0.f, 0.2f, 0.5f, 0.77f, 1.f, 1.5f, 1e9f, -0.3f };
	for(float v : inputs)
	{
		const float clamped = std::min(std::max(v, 0.f), 1.f);
		const Colour4f out = mapOne(*mapper, Colour4f(v, v, v, 1.f));
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(out[c], clamped * clamped, 2e-6) << v;
	}

	// Exposure 2 with a hand matrix: 2 M (0.4, 0.2, 0.1) = (0.5, 0.3, 0.48) and
	// 2 M (1, 0.2, 0.5) = (1.1, -0.1, 2.2).
	const Matrix3d hand_matrix(0.5, 0.25, 0, 0, 1, -0.5, 0.1, 0, 2);
	const Reference<CameraToneMapper> doubled = new CameraToneMapper(1.0, 1.0 / 0.0045, dir.file("identity.txt"));
	const Colour4f a = mapOne(*doubled, Colour4f(0.4f, 0.2f, 0.1f, 0.7f), hand_matrix);
	const Colour4f b = mapOne(*doubled, Colour4f(1.f, 0.2f, 0.5f, 3.f), hand_matrix);
	const float expected[2][4] = { { 0.25f, 0.09f, 0.2304f, 0.7f }, { 1.f, 0.f, 1.f, 1.f } };
	for(int c = 0; c < 4; ++c)
	{
		EXPECT_NEAR(a[c], expected[0][c], 2e-6) << c;
		EXPECT_NEAR(b[c], expected[1][c], 2e-6) << c;
	}
}

TEST(CameraToneMapper, CurvesPerChannelAndTheirLookup)
{
	// Red, green and blue from the first, second and third block.
	const Curve curves[3] = { [](double x) { return x * x; }, [](double x) { return x / 2; }, [](double x) { return x / 4; } };
	TestUtils::TempDir dir;
	const Reference<CameraToneMapper> mapper = unitMapper(writeFile(dir, "rgb.txt", responseText(curves)));

	// Between entries the table is interpolated linearly, not the curve: at t = 10.5 red reads
	// (100 + 121) / 2 / 63^2 rather than 10.5^2 / 63^2.
	const float v = 10.5f / 63.f;
	const Colour4f out = mapOne(*mapper, Colour4f(v, v, v, 1.f));
	const double red = 110.5 / 3969.0;
	EXPECT_NEAR(out[0], red * red, 1e-8);
	EXPECT_NEAR(out[1], (v / 2) * (v / 2), 1e-7);
	EXPECT_NEAR(out[2], (v / 4) * (v / 4), 1e-7);
}

TEST(CameraToneMapper, ResponseIsZeroOutsideTheIrradianceRange)
{
	// Irradiance over [0.1, 0.5]: inputs at or below 0.1 and above 0.5 sample to 0.
	const Curve curves[3] = { identity, identity, identity };
	TestUtils::TempDir dir;
	const Reference<CameraToneMapper> mapper = unitMapper(writeFile(dir, "range.txt", responseText(curves, Format(), 0.1, 0.5)));
	for(int j = 0; j < CameraToneMapper::CURVE_SIZE; ++j)
	{
		const double x = j / 63.0;
		const float expected = (x <= 0.1 || x > 0.5) ? 0.f : (float)x;
		EXPECT_NEAR(mapper->getCurve(1)[j], expected, 1e-6) << j;
	}
}

TEST(CameraToneMapper, SpellingsOfTheFileReadAlike)
{
	const Curve curves[3] = { [](double x) { return std::sqrt(x); }, identity, [](double x) { return x * x; } };
	TestUtils::TempDir dir;
	const Reference<CameraToneMapper> plain = unitMapper(writeFile(dir, "plain.txt", responseText(curves)));

	std::vector<Format> formats(8);
	formats[0].suffix = "f";
	formats[1].suffix = "F";
	formats[2].line_end = "\r";
	formats[3].line_end = "\r\n";
	formats[4].separator = " \t  ";
	formats[5].numbers_per_line = 1;
	formats[6].numbers_per_line = 2000; // one line per value list
	// Header lines hold anything, numbers or nothing; the label line too. (Not an empty first
	// line: the blanks behind a block's last value are skipped, line ends included.)
	formats[7].header = { "7 8", "", "I = 4 5" };
	formats[7].label = "B = 0.5 0.25";
	formats[2].suffix = "F";
	formats[3].suffix = "f";

	for(size_t i = 0; i < formats.size(); ++i)
	{
		const std::string path = writeFile(dir, "variant" + std::to_string(i) + ".txt", responseText(curves, formats[i]) + "trailing text is not read\n");
		Reference<CameraToneMapper> mapper;
		ASSERT_EQ(TestUtils::messageOf<ToneMapperExcep>([&] { mapper = unitMapper(path); }), TestUtils::no_exception) << i;
		for(int c = 0; c < 3; ++c)
			EXPECT_EQ(std::memcmp(mapper->getCurve(c), plain->getCurve(c), CameraToneMapper::CURVE_SIZE * sizeof(float)), 0) << i << " curve " << c;
	}
}

TEST(CameraToneMapper, MalformedFilesFail)
{
	TestUtils::TempDir dir;
	Offsets offsets;
	const std::string full = responseText(identity_curves, Format(), 0, 1, &offsets);
	ASSERT_EQ(offsets.size(), 3u * 6u);

	// Cut short after each stage of each block.
	for(const auto& entry : offsets)
	{
		const std::string path = writeFile(dir, "cut.txt", full.substr(0, entry.second));
		EXPECT_EQ(TestUtils::messageOf<ToneMapperExcep>([&] { unitMapper(path); }), readError(path))
			<< "block " << entry.first.first << " after " << entry.first.second;
	}

	// A word, or a value that is no finite number, where a number belongs.
	struct Case { int block, index; const char* text; };
	const Case cases[] = {
		{ 0, 0, "abc" }, { 1, 700, "x1" }, { 2, 1024 + 3, "one" }, { 2, 2047, "-" },
		{ 0, 10, "nan" }, { 1, 1500, "inf" }, { 0, 1024, "1e999" },
	};
	for(const Case& c : cases)
	{
		const std::string path = writeFile(dir, "word.txt", responseText(identity_curves, Format(), 0, 1, nullptr, c.block, c.index, c.text));
		EXPECT_EQ(TestUtils::messageOf<ToneMapperExcep>([&] { unitMapper(path); }), readError(path)) << c.text;
	}

	const std::string empty = writeFile(dir, "empty.txt", "");
	EXPECT_EQ(TestUtils::messageOf<ToneMapperExcep>([&] { unitMapper(empty); }), readError(empty));
}

TEST(CameraToneMapper, MissingFileNamesThePath)
{
	TestUtils::TempDir dir;
	for(const std::string& path : { dir.file("no_such_file.txt"), dir.path() })
	{
		const std::string msg = TestUtils::messageOf<ToneMapperExcep>([&] { unitMapper(path); });
		const std::string prefix = "Failed to load camera response function from file \"" + path + "\": ";
		EXPECT_EQ(msg.substr(0, prefix.size()), prefix) << msg;
		EXPECT_GT(msg.size(), prefix.size()) << msg;
	}
	const std::string msg = TestUtils::messageOf<ToneMapperExcep>([&] { unitMapper(dir.file("no_such_file.txt")); });
	EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
}

TEST(CameraToneMapper, DefaultFileLoadsWithIncreasingCurves)
{
	// Generated into the programs' data directory; the tests run beside it.
	const CameraToneMapper mapper(0.0, 200.0, "data/camera_response_functions/dscs315.txt");
	for(int c = 0; c < 3; ++c)
	{
		const float* curve = mapper.getCurve(c);
		EXPECT_EQ(curve[0], 0.f) << c;
		EXPECT_NEAR(curve[CameraToneMapper::CURVE_SIZE - 1], 1.f, 1e-6) << c;
		for(int j = 1; j < CameraToneMapper::CURVE_SIZE; ++j)
			EXPECT_GT(curve[j], curve[j - 1]) << "curve " << c << " entry " << j;
	}
}


TEST(CameraToneMapper, EveryShippedResponseKeepsAGreyNeutral)
{
	// A grey card lit by the scene's white, white-balanced to D65, is equal in red, green and
	// blue before the curves; every response file must show it grey at every exposure.
	const std::string dir = "data/camera_response_functions";
	std::vector<std::string> names = FileUtils::listDirectory(dir);
	names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.size() < 4 || n.substr(n.size() - 4) != ".txt"; }), names.end());
	ASSERT_GT(names.size(), 1u);
	ASSERT_NE(std::find(names.begin(), names.end(), "dscs315.txt"), names.end());

	const char* const whites[] = { "E", "D65", "A" };
	const double exposures[] = { 0.05, 0.18, 0.5, 0.9 };
	for(const std::string& name : names)
	{
		const Reference<CameraToneMapper> mapper = unitMapper(dir + "/" + name);
		for(const char* white : whites)
		{
			const Chromaticity w = ColourSpaceConverter::getWhitePoint(white);
			const ColourSpaceConverter converter(w.x, w.y, 0.31273, 0.32902);
			for(double y : exposures)
			{
				const Colour4f xyz((float)(y * w.x / w.y), (float)y, (float)(y * (1 - w.x - w.y) / w.y), 1.f);
				const Colour4f out = mapOne(*mapper, xyz, converter.combined);
				// Stored squared: the display values are the square roots.
				const float r = std::sqrt(out[0]), g = std::sqrt(out[1]), b = std::sqrt(out[2]);
				const float lo = std::min(r, std::min(g, b)), hi = std::max(r, std::max(g, b));
				EXPECT_GT(lo, 0.f) << name << " " << white << " " << y;
				EXPECT_LE(hi, 1.02f * lo) << name << " under " << white << " at " << y << ": " << r << " " << g << " " << b;
			}
		}
	}
}
