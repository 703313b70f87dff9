#include "render/camera/IESData.h"
#include "render/camera/IESDatum.h"

#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using TestUtils::messageOf;

namespace
{

const double pi = 3.14159265358979323846;
const float deg = (float)(pi / 180);

std::string join(const std::vector<float>& v)
{
	std::string s;
	for(size_t i = 0; i < v.size(); ++i)
	{
		char buf[64];
		snprintf(buf, sizeof(buf), "%s%.9g", i ? " " : "", v[i]);
		s += buf;
	}
	return s;
}

// An IES file in the usual layout. candela_of(h, v) gives the value for the angle indices.
struct Profile
{
	std::string lamps = "1";
	std::string lumens = "-1";
	std::string multiplier = "1.0";
	std::vector<float> vertical = { 0, 90, 180 };
	std::vector<float> horizontal = { 0 };
	std::function<float(size_t, size_t)> candela_of = [](size_t, size_t) { return 100.0f; };

	std::string text(const std::string& eol = "\n") const
	{
		std::string s = "IESNA:LM-63-2002" + eol + "[TEST] hand-written" + eol + "[MANUFAC] nobody" + eol + "TILT=NONE" + eol;
		s += lamps + " " + lumens + " " + multiplier + " " + std::to_string(vertical.size()) + " " + std::to_string(horizontal.size()) + " 1 2 0.5 0.6 0.2" + eol;
		s += "1.0 1.0 120" + eol;
		s += join(vertical) + eol;
		s += join(horizontal) + eol;
		for(size_t h = 0; h < horizontal.size(); ++h)
		{
			std::vector<float> row;
			for(size_t v = 0; v < vertical.size(); ++v)
				row.push_back(candela_of(h, v));
			s += join(row) + eol;
		}
		return s;
	}

	std::unique_ptr<IESDatum> parse() const { return IESDatum::fromText(text()); }
};

std::string parseError(const std::string& text)
{
	return messageOf<IESDatumExcep>([&] { IESDatum::fromText(text); });
}

void writeFile(const std::string& path, const std::string& contents)
{
	std::ofstream f(path, std::ios::binary);
	f << contents;
}

// A profile with structure in both angles, measured over the whole turn.
Profile shapedProfile()
{
	Profile p;
	p.vertical.clear();
	for(int v = 0; v <= 90; v += 5)
		p.vertical.push_back((float)v);
	p.vertical.push_back(120);
	p.vertical.push_back(180);
	p.horizontal = { 0, 45, 90, 135, 180, 225, 270, 315, 360 };
	const std::vector<float> vert = p.vertical, hor = p.horizontal;
	p.candela_of = [vert, hor](size_t h, size_t v) {
		const float t = vert[v] * deg, f = hor[h] * deg;
		return t >= 90 * deg ? 0.0f : 500.0f * std::cos(t) * (1.2f + std::cos(f)) * (0.3f + std::sin(2 * t));
	};
	return p;
}

Profile symmetricProfile()
{
	Profile p;
	p.vertical = { 0, 10, 20, 35, 50, 65, 80, 90 };
	p.candela_of = [](size_t, size_t v) { return 1000.0f / (1.0f + (float)v); };
	return p;
}

} // namespace


TEST(IESDatum, ReadsTheTablesAsWritten)
{
	Profile p;
	p.multiplier = "2.5";
	p.vertical = { 0, 22.5f, 45, 67.5f, 90 };
	p.horizontal = { 0, 90, 180 };
	p.candela_of = [](size_t h, size_t v) { return (float)(100 * h + v) + 0.25f; };
	for(const std::string eol : { "\n", "\r", "\r\n" })
	{
		SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF");
		const std::unique_ptr<IESDatum> d = IESDatum::fromText(p.text(eol));
		EXPECT_EQ(d->vertical_angles, p.vertical);
		EXPECT_EQ(d->horizontal_angles, p.horizontal);
		ASSERT_EQ(d->candela.getWidth(), 3u);
		ASSERT_EQ(d->candela.getHeight(), 5u);
		for(size_t h = 0; h < 3; ++h)
			for(size_t v = 0; v < 5; ++v)
				EXPECT_EQ(d->candela.elem(h, v), p.candela_of(h, v)); // the multiplier is not applied
	}

	// Reals with a float suffix or trailing text, tabs and extra blank space.
	const std::string odd =
		"IESNA91\nTILT=NONE\n1\t1000.0F 1.0f 2 1 1 1 0 0 0 trailing words\n1.0 1.0 100\n0  90f\n\n0\n 7.5f\t3x\n";
	const std::unique_ptr<IESDatum> d = IESDatum::fromText(odd);
	EXPECT_EQ(d->vertical_angles, (std::vector<float>{ 0, 90 }));
	EXPECT_EQ(d->candela.elem(0, 0), 7.5f);
	EXPECT_EQ(d->candela.elem(0, 1), 3.0f);
	EXPECT_FLOAT_EQ(d->luminous_flux, 1000.0f);
}

TEST(IESDatum, VerticalIndexStartsTheSearch)
{
	Profile p;
	p.vertical = { 0, 5, 10, 40, 90 };
	const std::unique_ptr<IESDatum> d = p.parse();
	for(int j = 0; j < 128; ++j)
	{
		const float target = (float)j * 90.0f / 128.0f;
		int expected = 0;
		while(expected < 4 && p.vertical[expected] < target)
			++expected;
		EXPECT_EQ(d->vertical_index[j], expected) << j;
	}
}

TEST(IESDatum, MalformedFilesGiveTheirMessages)
{
	const std::string header_end = "1 2 0.5 0.6 0.2\n1.0 1.0 120\n";
	const std::string padding(40, ' ');
	struct Case
	{
		std::string text;
		std::string message;
	};
	const std::vector<Case> cases = {
		{ "", "Parse error, first line empty" },
		{ " IESNA\nTILT=NONE\n", "Parse error, first line empty" },
		{ "\nIESNA\nTILT=NONE\n", "Parse error, first line empty" },
		{ "IESNA\n[TEST] x\n", "Parse error, failed to find 'TILT'" },
		{ "IESNA\ntilt=NONE\n1 -1 1 1 1 1 1 0 0 0\n", "Parse error, failed to find 'TILT'" },
		{ "IESNA\n  TILT=NONE\n1 -1 1 1 1 1 1 0 0 0\n", "Parse error, failed to find 'TILT'" },
		{ "IESNA\nTILTED=NONE\n", "Parse error, failed to find 'TILT'" },
		{ "IESNA\nTILT NONE\n", "Parse error, expected '='" },
		{ "IESNA\nTILT", "Parse error, expected '='" },
		// Each header field: junk, or the file ending just before it.
		{ "IESNA\nTILT=NONE\n", "Error parsing num_lamps" },
		{ "IESNA\nTILT=NONE\n-1 -1 1 3 1 1 ", "Error parsing num_lamps" },
		{ "IESNA\nTILT=NONE\n4294967296 -1 1 3 1 1 ", "Error parsing num_lamps" },
		{ "IESNA\nTILT=NONE\n1 x 1 3 1", "Error parsing lumens_per_lamp" },
		{ "IESNA\nTILT=NONE\n1", "Error parsing lumens_per_lamp" },
		{ "IESNA\nTILT=NONE\n1 -1 nan 3 1", "Error parsing candela_multiplier" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3.5 1", "Error parsing num_horizontal_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 x 1", "Error parsing num_vertical_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1", "Error parsing num_vertical_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 - 1", "Error parsing num_horizontal_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 C 2", "Error parsing photometric_type" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 +2", "Error parsing units_type" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 w", "Error parsing width" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0", "Error parsing length" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 \n", "Error parsing height" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n\n", "Error parsing ballast_factor" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 .", "Error parsing future_use" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 ", "Error parsing input_watts" },
		// The rest of the height's line is skipped: a number after it there is not the ballast.
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0 1 1 1\n", "Error parsing ballast_factor" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 2 " + header_end + "0 90 180\n0\n1 1 1\n", "Error: only photometric files of type C supported." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90\n" + padding, "Error parsing vertical angle" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 ?\n0\n1 1 1\n", "Error parsing vertical angle" },
		{ "IESNA\nTILT=NONE\n1 -1 1 0 1 1 " + header_end + "\n0\n\n", "Vertical angles empty." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "90 135 180\n0\n1 1 1\n", "Only IES files with vertical angles starting at 0 degrees supported." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 2 1 " + header_end + "0 90 180\n0\n" + padding, "Error parsing horizontal angle" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 0 1 " + header_end + "0 90 180\n\n", "Horizontal angles empty." },
		// The rest of the vertical angles' line is skipped, horizontal angles there included.
		{ "IESNA\nTILT=NONE\n1 -1 1 2 1 1 " + header_end + "0 90 0\n" + padding, "Error parsing horizontal angle" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 180\n0\n1 1\n", "Error parsing candela value." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 180\n0\n", "Error parsing candela value." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 180\n0\n1 1 oops\n", "Error parsing candela value." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 2 1 " + header_end + "0 90 180\n0 180\n1 1 1 2 2\n", "Error parsing candela value." },
		// Counts far beyond what the file can hold fail before anything is sized by them.
		{ "IESNA\nTILT=NONE\n1 -1 1 4294967295 1 1 " + header_end + "0\n0\n1\n", "Error parsing num_vertical_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 4294967295 1 " + header_end + "0 90 180\n0\n1 1 1\n", "Error parsing num_horizontal_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 100000 100000 1 " + header_end + "0\n0\n1\n", "Error parsing num_vertical_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 30 30 1 " + header_end + "0\n0\n1\n" + padding, "Error parsing num_horizontal_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 40 1 1 " + header_end + "0 90 180\n0\n1 1 1\n", "Error parsing num_vertical_angles" },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 40 1 " + header_end + "0 90 180\n0 1 2 3 4 5\n1 1 1\n", "Error parsing num_horizontal_angles" },
		// Values out of all measure, taken once without a word (the caller names the file).
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 180\n0\n1 -3e38 1\n",
			"Candela value -3e38 (horizontal angle 1, vertical angle 2) is out of range: candela values lie between 0 and 1e12." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 180\n0\n1 1 2e12\n",
			"Candela value 2000000000000 (horizontal angle 1, vertical angle 3) is out of range: candela values lie between 0 and 1e12." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 1 1 " + header_end + "0 90 3e38\n0\n1 1 1\n",
			"The vertical angle 3e38 is out of range: vertical angles lie between 0 and 180 degrees." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 2 1 " + header_end + "0 90 180\n0 3e38\n1 1 1 1 1 1\n",
			"The horizontal angle 3e38 is out of range: horizontal angles lie between 0 and 360 degrees." },
		{ "IESNA\nTILT=NONE\n1 -1 1 3 2 1 " + header_end + "0 90 180\n-90 0\n1 1 1 1 1 1\n",
			"The horizontal angle -90 is out of range: horizontal angles lie between 0 and 360 degrees." },
		// Within what the file could hold, a short list still ends in its own message.
		{ "IESNA\nTILT=NONE\n1 -1 1 3 3 1 " + header_end + "0 90 180\n0 1 2\n1 1 1 2 2 2 3 3\n", "Error parsing candela value." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(parseError(c.text), c.message) << c.text;

	// The same through the file reader, and a file that cannot be read.
	TestUtils::TempDir dir;
	writeFile(dir.file("bad.ies"), "IESNA\nTILT NONE\n");
	EXPECT_EQ(messageOf<IESDatumExcep>([&] { IESDatum d(dir.file("bad.ies")); }), "Parse error, expected '='");
	const std::string missing = messageOf<IESDatumExcep>([&] { IESDatum d(dir.file("missing.ies")); });
	EXPECT_EQ(missing.find("Excep"), std::string::npos) << missing; // no class names for the user
	EXPECT_NE(missing.find("missing.ies"), std::string::npos) << missing;
}

TEST(IESDatum, MutatedFilesParseOrFailCleanly)
{
	// Random edits of valid files (bytes changed, inserted, removed, the file cut short) must
	// either parse into usable tables or throw the parser's exception.
	const std::vector<std::string> seeds = { shapedProfile().text(), symmetricProfile().text("\r\n") };
	PCG32 rng(2024);
	int parsed = 0;
	const char alphabet[] = "0123456789 .-+eEfF\n\rTILT=x";
	for(int iter = 0; iter < 3000; ++iter)
	{
		std::string s = seeds[iter % seeds.size()];
		const int edits = 1 + (int)(rng.unitRandom() * 4);
		for(int e = 0; e < edits && !s.empty(); ++e)
		{
			const size_t pos = (size_t)(rng.unitRandom() * (float)s.size()) % s.size();
			const char c = alphabet[(size_t)(rng.unitRandom() * (sizeof(alphabet) - 1)) % (sizeof(alphabet) - 1)];
			switch((int)(rng.unitRandom() * 4))
			{
			case 0: s[pos] = c; break;
			case 1: s.insert(pos, 1, c); break;
			case 2: s.erase(pos, 1); break;
			default: s.resize(pos); break;
			}
		}
		try
		{
			const std::unique_ptr<IESDatum> d = IESDatum::fromText(s);
			++parsed;
			float pdf, intensity;
			for(float u : { 0.1f, 0.5f, 0.9f })
			{
				(void)d->getIntensity(u * 3.0f, u * 6.0f);
				const Vec4f dir = d->sampleDirection(Vec2f(u, 1 - u), pdf, intensity);
				(void)d->evalDirection(dir, pdf);
			}
		}
		catch(IESDatumExcep&)
		{}
	}
	EXPECT_GT(parsed, 100);
}

TEST(IESDatum, IntensityAtAndBetweenMeasuredAngles)
{
	// One plane: the same at every azimuth; past the last vertical angle the last value holds.
	Profile sym;
	sym.vertical = { 0, 30, 60, 90 };
	const float values[] = { 100, 80, 50, 10 };
	sym.candela_of = [&](size_t, size_t v) { return values[v]; };
	const std::unique_ptr<IESDatum> s = sym.parse();
	for(float phi : { 0.0f, 1.0f, 3.5f, 6.2f })
	{
		for(size_t v = 0; v < 4; ++v)
			EXPECT_FLOAT_EQ(s->getIntensity(sym.vertical[v] * deg, phi), values[v]);
		EXPECT_NEAR(s->getIntensity(45 * deg, phi), 65.0f, 1e-3f);
		EXPECT_NEAR(s->getIntensity(10 * deg, phi), 100.0f - 20.0f / 3, 1e-3f);
		EXPECT_FLOAT_EQ(s->getIntensity(120 * deg, phi), 10.0f);
		EXPECT_FLOAT_EQ(s->getIntensity(180 * deg, phi), 10.0f);
	}
	EXPECT_EQ(s->getIntensity(-0.1f, 0), 0.0f);
	EXPECT_EQ(s->getIntensity(std::nanf(""), 0), 0.0f);

	// Several planes over the full turn: bilinear; past the last vertical angle nothing.
	Profile full;
	full.vertical = { 0, 45, 90 };
	full.horizontal = { 0, 90, 180, 270, 360 };
	full.candela_of = [](size_t h, size_t v) { return (float)(10 * h + v + 1); };
	const std::unique_ptr<IESDatum> f = full.parse();
	for(size_t h = 0; h < 4; ++h)
		for(size_t v = 0; v < 2; ++v)
			EXPECT_NEAR(f->getIntensity(full.vertical[v] * deg, full.horizontal[h] * deg), full.candela_of(h, v), 1e-4f) << h << "," << v;
	// Half-way in both angles: the mean of the four corners.
	EXPECT_NEAR(f->getIntensity(22.5f * deg, 135 * deg), (11 + 12 + 21 + 22) / 4.0f, 1e-3f);
	EXPECT_NEAR(f->getIntensity(30 * deg, 300 * deg), (2.0f / 3 * 31 + 1.0f / 3 * 41) * (1.0f / 3) + (2.0f / 3 * 32 + 1.0f / 3 * 42) * (2.0f / 3), 1e-3f);
	EXPECT_EQ(f->getIntensity(91 * deg, 10 * deg), 0.0f);
	EXPECT_EQ(f->getIntensity(100 * deg, 10 * deg), 0.0f);
	// Exactly at the last measured angles: the file's values.
	EXPECT_NEAR(f->getIntensity(90 * deg, 0), 3.0f, 1e-3f);
	EXPECT_NEAR(f->getIntensity(0, 90 * deg), 11.0f, 1e-3f);

	// A profile that ends at 90 degrees of vertical angle: one plane keeps the 90-degree
	// value beyond it, several planes give 0.
	Profile to90_multi = full;
	to90_multi.candela_of = [](size_t, size_t) { return 5.0f; };
	EXPECT_EQ(to90_multi.parse()->getIntensity(120 * deg, 0.3f), 0.0f);
}

TEST(IESDatum, HalfAndQuarterProfilesAreMirrored)
{
	Profile quarter;
	quarter.vertical = { 0, 90, 180 };
	quarter.horizontal = { 0, 90 };
	quarter.candela_of = [](size_t h, size_t v) { return h == 0 ? 100.0f + (float)v : 10.0f + (float)v; };
	const std::unique_ptr<IESDatum> q = quarter.parse();
	const float t = 40 * deg;
	// 135 reads the 45-degree position, 300 the 60-degree one, 200 the 20-degree one.
	EXPECT_NEAR(q->getIntensity(t, 135 * deg), q->getIntensity(t, 45 * deg), 1e-3f);
	EXPECT_NEAR(q->getIntensity(t, 300 * deg), q->getIntensity(t, 60 * deg), 1e-3f);
	EXPECT_NEAR(q->getIntensity(t, 200 * deg), q->getIntensity(t, 20 * deg), 1e-3f);
	EXPECT_NEAR(q->getIntensity(0, 45 * deg), 55.0f, 1e-3f);
	EXPECT_NEAR(q->getIntensity(0, 300 * deg), 100.0f - 90.0f * 60 / 90, 1e-3f);

	Profile half = quarter;
	half.horizontal = { 0, 90, 180 };
	half.candela_of = [](size_t h, size_t) { return 100.0f * (float)(h + 1); };
	const std::unique_ptr<IESDatum> hp = half.parse();
	for(float phi : { 10.0f, 60.0f, 95.0f, 170.0f })
		EXPECT_NEAR(hp->getIntensity(t, (360 - phi) * deg), hp->getIntensity(t, phi * deg), 1e-2f) << phi;
	EXPECT_NEAR(hp->getIntensity(t, 225 * deg), 250.0f, 1e-2f);

	// Another last horizontal angle: no folding, nothing beyond it.
	Profile partial = quarter;
	partial.horizontal = { 0, 120 };
	EXPECT_EQ(partial.parse()->getIntensity(t, 200 * deg), 0.0f);
}

TEST(IESDatum, OneVerticalAngleProfiles)
{
	// The last vertical angle is 0 here; every direction must still be answered.
	Profile one;
	one.vertical = { 0 };
	one.candela_of = [](size_t, size_t) { return 42.0f; };
	const std::unique_ptr<IESDatum> d = one.parse();
	for(float theta : { 0.0f, 0.5f, 1.5f, 3.0f, 1e30f })
		EXPECT_EQ(d->getIntensity(theta, 1.0f), 42.0f);
	for(int j = 0; j < 128; ++j)
		EXPECT_EQ(d->vertical_index[j], 0);

	Profile one_multi = one;
	one_multi.horizontal = { 0, 180 };
	EXPECT_EQ(one_multi.parse()->getIntensity(0.5f, 1.0f), 0.0f);
}

TEST(IESDatum, LuminousFlux)
{
	// Lumens per lamp given: lamps x lumens.
	Profile rated;
	rated.lamps = "3";
	rated.lumens = "1250.5";
	EXPECT_FLOAT_EQ(rated.parse()->luminous_flux, 3 * 1250.5f);
	rated.lumens = "0";
	EXPECT_EQ(rated.parse()->luminous_flux, 0.0f);

	// Absolute photometry: the multiplier times the intensity integrated over the lower
	// hemisphere. The theta sum is a left Riemann sum of sin over [0, pi/2) in 512 steps,
	// which falls short of 1 by about pi/2048.
	const double riemann_sin = 1.0 - pi / 2048;
	Profile constant;
	constant.multiplier = "1.5";
	constant.candela_of = [](size_t, size_t) { return 200.0f; };
	EXPECT_NEAR(constant.parse()->luminous_flux, 2 * pi * 200 * 1.5 * riemann_sin, 2 * pi * 300 * 2e-4);
	Profile constant_planes = constant;
	constant_planes.horizontal = { 0, 60, 120, 180, 240, 300, 360 };
	EXPECT_NEAR(constant_planes.parse()->luminous_flux, 2 * pi * 200 * 1.5 * riemann_sin, 2 * pi * 300 * 2e-4);

	// I = peak cos(theta): pi x peak. sin cos vanishes at both ends, so the sum is accurate to
	// second order; the 1-degree table adds a linear-interpolation error below 1e-4.
	Profile cosine;
	cosine.vertical.clear();
	for(int v = 0; v <= 90; ++v)
		cosine.vertical.push_back((float)v);
	cosine.candela_of = [](size_t, size_t v) { return 800.0f * std::cos((float)v * deg); };
	EXPECT_NEAR(cosine.parse()->luminous_flux, pi * 800, pi * 800 * 2e-4);
	Profile cosine_planes = cosine;
	cosine_planes.horizontal = { 0, 90 };
	EXPECT_NEAR(cosine_planes.parse()->luminous_flux, pi * 800, pi * 800 * 2e-4);
}

TEST(IESDatum, SampledDirectionsFollowEvalDirectionsPdf)
{
	const int num_theta = 16, num_phi = 16; // test cells, each 4 x 4 cells of the sampling grid
	const int num_samples = 200000;
	for(const Profile& profile : { shapedProfile(), symmetricProfile() })
	{
		const std::unique_ptr<IESDatum> d = profile.parse();

		// The pdf times sin(theta) is constant on each sampling cell, so the midpoint rule on
		// the sampling grid integrates it exactly.
		std::vector<double> cell_prob(num_theta * num_phi, 0.0);
		double total = 0;
		for(int k = 0; k < 64; ++k)
			for(int l = 0; l < 64; ++l)
			{
				const float theta = (float)((k + 0.5) / 64 * pi / 2), phi = (float)((l + 0.5) / 64 * 2 * pi);
				const Vec4f dir(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta), 0);
				float pdf;
				d->evalDirection(dir, pdf);
				const double p = pdf * std::sin(theta) * (pi / 2 / 64) * (2 * pi / 64);
				cell_prob[(k / 4) * num_phi + l / 4] += p;
				total += p;
			}
		EXPECT_NEAR(total, 1.0, 1e-4);

		PCG32 rng(11);
		std::vector<double> observed(num_theta * num_phi, 0.0);
		int bad_pdf = 0, bad_intensity = 0, bad_dir = 0;
		for(int s = 0; s < num_samples; ++s)
		{
			const Vec2f u(rng.unitRandom(), rng.unitRandom());
			float pdf, intensity;
			const Vec4f dir = d->sampleDirection(u, pdf, intensity);
			const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
			if(!(std::fabs(len - 1) < 1e-5f && dir.z > 0 && dir.w == 0))
				++bad_dir;
			float eval_pdf;
			const float eval = d->evalDirection(dir, eval_pdf);
			// Near the pole acos(z) in float cannot recover theta well enough for 1 / sin(theta)
			// (z steps of 6e-8 against sin(theta) of 1e-3); elsewhere the densities agree.
			if(dir.z < 0.9999f && !(std::fabs(eval_pdf - pdf) <= 2e-3f * pdf))
				++bad_pdf;
			const float theta = std::acos(std::min(dir.z, 1.0f));
			float phi = std::atan2(dir.y, dir.x);
			if(phi < 0)
				phi += (float)(2 * pi);
			if(!(std::fabs(intensity - d->getIntensity(theta, phi)) <= 1e-3f * (1 + intensity)) ||
				!(std::fabs(eval * std::fabs(dir.z) - intensity) <= 2e-3f * (1 + intensity)))
				++bad_intensity;
			const int kt = std::min(num_theta - 1, (int)(theta / (pi / 2) * num_theta));
			const int kp = std::min(num_phi - 1, (int)(phi / (2 * pi) * num_phi));
			observed[kt * num_phi + kp] += 1;
		}
		EXPECT_EQ(bad_dir, 0);
		EXPECT_EQ(bad_pdf, 0);
		EXPECT_EQ(bad_intensity, 0);

		std::vector<double> expected(cell_prob.size());
		for(size_t i = 0; i < cell_prob.size(); ++i)
			expected[i] = cell_prob[i] * num_samples;
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
	}
}

TEST(IESData, ParsesEachPathOnceAndStoresNothingOnFailure)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("lamp.ies");
	writeFile(path, symmetricProfile().text());

	IESData data;
	const std::shared_ptr<const IESDatum> first = data.getOrLoad(path);
	ASSERT_TRUE(first);
	EXPECT_EQ(first->vertical_angles.size(), 8u);
	// The stored profile is returned; the file is not read again.
	writeFile(path, "garbage");
	EXPECT_EQ(data.getOrLoad(path), first);
	EXPECT_EQ(data.size(), 1u);

	const std::string bad = dir.file("bad.ies");
	writeFile(bad, " leading space");
	EXPECT_EQ(messageOf<IESDataExcep>([&] { data.getOrLoad(bad); }), "Parse error, first line empty");
	EXPECT_EQ(data.size(), 1u);
	// Nothing was stored for the failure: once mended, the file loads.
	writeFile(bad, shapedProfile().text());
	EXPECT_EQ(data.getOrLoad(bad)->horizontal_angles.size(), 9u);

	const std::string missing = messageOf<IESDataExcep>([&] { data.getOrLoad(dir.file("none.ies")); });
	EXPECT_EQ(missing.find("Excep"), std::string::npos) << missing;
	EXPECT_NE(missing.find("none.ies"), std::string::npos) << missing;
}

TEST(IESData, ProfilesLiveInTheSharedCache)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("lamp.ies");
	writeFile(path, symmetricProfile().text());

	SharedDataCache cache(dir.path());
	std::shared_ptr<const IESDatum> first;
	{
		IESData scene_a(cache);
		first = scene_a.getOrLoad(path);
	}
	EXPECT_EQ(cache.ies_profiles.size(), 1u);
	// A later scene over the same cache reads nothing again.
	writeFile(path, "garbage");
	IESData scene_b(cache);
	EXPECT_EQ(scene_b.getOrLoad(path), first);
}
