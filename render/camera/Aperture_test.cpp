#include "render/camera/Aperture.h"

#include "core/ChiSquareTestUtils.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace
{

const double PI = 3.14159265358979323846;

class ApertureTest : public ::testing::Test
{
protected:
	Veltra::TaskManager task_manager{2};
};

// A square single-channel float map of a constant value.
Reference<Map2D> constantMap(size_t size, float value)
{
	Reference<ImageMapFloat> map = new ImageMapFloat(size, size, 1);
	for(size_t i = 0; i < map->numElements(); ++i)
		map->getData()[i] = value;
	return map;
}

// Greyscale PNG whose pixel (x, y) is inside(x, y) ? 255 : 0.
void writeGreyPNG(const std::string& path, int w, int h, const std::function<bool(int, int)>& inside)
{
	std::vector<uint8_t> pixels(w * h);
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
			pixels[x + y * w] = inside(x, y) ? 255 : 0;
	PNGCodec::write(pixels.data(), w, h, 1, std::map<std::string, std::string>(), path);
}

// The p-value of aperture sample positions against the uniform density on the disk of the
// given radius about the centre: equal-area polar cells (rings of equal r^2 width times
// equal angular sectors) each expect the same count.
double diskUniformityPValue(const Aperture& aperture, float radius, int num_samples, uint64_t seed)
{
	const int rings = 8, sectors = 16;
	std::vector<double> observed(rings * sectors, 0.0);
	PCG32 rng(seed);
	for(int i = 0; i < num_samples; ++i)
	{
		ApertureSample s;
		aperture.sample(Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		const double dx = s.pos.x - 0.5, dy = s.pos.y - 0.5;
		const double r2 = (dx * dx + dy * dy) / ((double)radius * radius);
		double phi = std::atan2(dy, dx);
		if(phi < 0)
			phi += 2 * PI;
		const int ring = std::min(rings - 1, (int)(r2 * rings));
		const int sector = std::min(sectors - 1, (int)(phi / (2 * PI) * sectors));
		observed[ring * sectors + sector] += 1;
	}
	const std::vector<double> expected(rings * sectors, (double)num_samples / (rings * sectors));
	return TestUtils::chiSquarePValue(observed, expected);
}

} // namespace


TEST_F(ApertureTest, CircularSamplesAreUniformOverTheHalfRadiusDisk)
{
	const CircularAperture aperture(Reference<Map2D>(), task_manager);
	EXPECT_TRUE(aperture.isRadiallySymmetric());

	PCG32 rng(7);
	for(int i = 0; i < 2000; ++i)
	{
		ApertureSample s;
		aperture.sample(Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		EXPECT_LE(std::hypot(s.pos.x - 0.5f, s.pos.y - 0.5f), 0.5f + 1e-6f);
		EXPECT_FLOAT_EQ(s.area, (float)(PI / 4));
		EXPECT_EQ(s.transmission, 1.f);
	}
	EXPECT_GT(diskUniformityPValue(aperture, 0.5f, 64000, 11), 1e-3);
}


// The lens point is Shirley and Chiu's concentric map of the lens sample (here in double
// precision with the library's sine and cosine) onto the half-radius disk about (0.5, 0.5),
// within float rounding, over a grid that holds every octant, the diagonals and the axes.
TEST_F(ApertureTest, CircularSampleIsTheConcentricMap)
{
	const CircularAperture aperture(Reference<Map2D>(), task_manager);
	const int n = 257;
	double max_err = 0;
	for(int i = 0; i < n; ++i)
		for(int j = 0; j < n; ++j)
		{
			const float u = (float)i / (n - 1) * 0.9999999f, v = (float)j / (n - 1) * 0.9999999f;
			const double a = 2.0 * u - 1, b = 2.0 * v - 1;
			double r = 0, phi = 0;
			if(std::fabs(a) > std::fabs(b))
			{
				r = a;
				phi = b / a * PI / 4;
			}
			else if(b != 0)
			{
				r = b;
				phi = PI / 2 - a / b * PI / 4;
			}
			ApertureSample s;
			aperture.sample(Vec2f(u, v), s);
			max_err = std::max(max_err, std::fabs(s.pos.x - (0.5 + 0.5 * r * std::cos(phi))));
			max_err = std::max(max_err, std::fabs(s.pos.y - (0.5 + 0.5 * r * std::sin(phi))));
		}
	EXPECT_LT(max_err, 2e-7);
	ApertureSample centre;
	aperture.sample(Vec2f(0.5f, 0.5f), centre);
	EXPECT_EQ(centre.pos.x, 0.5f);
	EXPECT_EQ(centre.pos.y, 0.5f);
}


TEST_F(ApertureTest, CircularImageIsTheDiskAndAnObstacleMapScalesTransmission)
{
	const CircularAperture plain(Reference<Map2D>(), task_manager);
	const Reference<ImageMapFloat> im = plain.makeApertureImage();
	ASSERT_EQ(im->width, 2048u);
	ASSERT_EQ(im->height, 2048u);
	EXPECT_EQ(im->getPixel(1024, 1024)[0], 1.f);
	EXPECT_EQ(im->getPixel(0, 0)[0], 0.f);
	EXPECT_EQ(im->getPixel(2047, 2047)[0], 0.f);
	// The rim is at sqrt(0.249) = 0.49900 of the width, not 0.5: the pixel on the horizontal
	// centre line 0.4995 out is dark, one at 0.4985 is lit.
	EXPECT_EQ(im->getPixel(1024 + 1023, 1024)[0], 0.f);
	EXPECT_GT(im->getPixel(1024 + 1020, 1024)[0], 0.f);

	// Mean transmission of the image equals the disk's share of the square.
	double sum = 0;
	for(size_t i = 0; i < im->numElements(); ++i)
		sum += im->getData()[i];
	EXPECT_NEAR(sum / im->numElements(), PI * 0.249, 1e-3);

	const CircularAperture dusty(constantMap(32, 0.25f), task_manager);
	EXPECT_FALSE(dusty.isRadiallySymmetric());
	ApertureSample s;
	dusty.sample(Vec2f(0.3f, 0.6f), s);
	EXPECT_NEAR(s.transmission, 0.25f, 1e-5);
	EXPECT_EQ(dusty.getApertureMap()->width, 256u);
}


TEST_F(ApertureTest, GeneratedChecksInOrder)
{
	using TestUtils::messageOf;
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { GeneratedAperture(2, 0.0, 0.3, 0.0, Reference<Map2D>(), task_manager); }),
		"num_blades must be >= 3");
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { GeneratedAperture(3, 0.0, 0.3, 0.0, Reference<Map2D>(), task_manager); }),
		"blade_offset must be > 0");
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { GeneratedAperture(5, -0.1, 0.3, 0.0, Reference<Map2D>(), task_manager); }),
		"blade_offset must be > 0");
	// A radius past all use left no opening: a black picture.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { GeneratedAperture(5, 0.3, 1e30, 0.0, Reference<Map2D>(), task_manager); }),
		"blade_curvature_radius must be <= 1e6 (it is 1e30; larger radii give straight blades as well)");
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { GeneratedAperture(5, 0.3, std::nan(""), 0.0, Reference<Map2D>(), task_manager); }),
		"blade_curvature_radius must be <= 1e6 (it is NaN; larger radii give straight blades as well)");
}

// Straight blades however large the radius: a regular polygon, its opening the same for every
// radius from 1e4 up to the largest taken.
TEST_F(ApertureTest, GeneratedWithHugeCurvatureRadiusIsAPolygon)
{
	const GeneratedAperture reference(6, 0.4, 1e4, 0.0, Reference<Map2D>(), task_manager);
	for(const double radius : { 1e5, 1e6 })
	{
		const GeneratedAperture aperture(6, 0.4, radius, 0.0, Reference<Map2D>(), task_manager);
		int open = 0;
		for(int y = 0; y < 64; ++y)
			for(int x = 0; x < 64; ++x)
			{
				const Vec2f p(((float)x + 0.5f) / 64.f, ((float)y + 0.5f) / 64.f);
				EXPECT_EQ(aperture.isInsideBlades(p), reference.isInsideBlades(p)) << radius << " at " << x << ", " << y;
				open += aperture.isInsideBlades(p) ? 1 : 0;
			}
		// A hexagon of inradius 0.4 covers 2 sqrt(3) 0.4^2 of the unit square.
		EXPECT_NEAR(open / (64.0 * 64.0), 2 * std::sqrt(3.0) * 0.16, 0.02) << radius;
	}
}


TEST_F(ApertureTest, GeneratedWithCurvatureRadiusEqualToOffsetIsACircle)
{
	const float a = 0.35f;
	const GeneratedAperture aperture(7, a, a, 0.4, Reference<Map2D>(), task_manager);
	EXPECT_NEAR(aperture.boundRadius, a, 1e-6);
	EXPECT_NEAR(aperture.boundArea, PI * a * a, 1e-6);

	PCG32 rng(3);
	for(int i = 0; i < 4000; ++i)
	{
		ApertureSample s;
		aperture.sample(Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		EXPECT_LE(std::hypot(s.pos.x - 0.5f, s.pos.y - 0.5f), a + 1e-5f);
		EXPECT_EQ(s.area, aperture.boundArea);
		// Strictly inside the circle (away from float rounding at the rim) lets light through.
		if(std::hypot(s.pos.x - 0.5f, s.pos.y - 0.5f) < a - 1e-4f)
		{
			EXPECT_EQ(s.transmission, 1.f);
		}
	}
	EXPECT_GT(diskUniformityPValue(aperture, aperture.boundRadius, 64000, 5), 1e-3);
}


TEST_F(ApertureTest, GeneratedHexagonBoundTendsToItsCornerDistance)
{
	const double a = 0.3;
	const double corner = a / std::cos(PI / 6);
	double last_error = 1;
	for(double R : { 0.4, 1.0, 10.0, 1000.0 })
	{
		const GeneratedAperture aperture(6, a, R, 0.0, Reference<Map2D>(), task_manager);
		const double error = corner - aperture.boundRadius;
		EXPECT_GE(error, -1e-6) << R; // curved blades cut the corner
		EXPECT_LT(error, last_error) << R;
		last_error = error;
	}
	EXPECT_LT(last_error, 1e-4);

	// A corner beyond the unit square's inscribed circle is capped.
	const GeneratedAperture wide(6, 0.45, 1000.0, 0.0, Reference<Map2D>(), task_manager);
	EXPECT_EQ(wide.boundRadius, 0.5f);
}


TEST_F(ApertureTest, GeneratedHexagonLetsLightThroughExactlyInsideThePolygon)
{
	// Start angle 0.2: blade k faces the direction 0.2 + k pi / 3 at inradius a.
	const double a = 0.3, start = 0.2;
	const GeneratedAperture aperture(6, a, 1000.0, start, Reference<Map2D>(), task_manager);
	EXPECT_FALSE(aperture.isRadiallySymmetric());

	PCG32 rng(9);
	const int n = 40000;
	int lit = 0;
	for(int i = 0; i < n; ++i)
	{
		ApertureSample s;
		aperture.sample(Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		double max_dist = -1;
		for(int k = 0; k < 6; ++k)
		{
			const double th = start + k * PI / 3;
			max_dist = std::max(max_dist, (s.pos.x - 0.5) * std::cos(th) + (s.pos.y - 0.5) * std::sin(th));
		}
		if(s.transmission > 0)
			++lit;
		if(std::fabs(max_dist - a) > 1e-4) // clear of the (very slightly curved) edges
		{
			EXPECT_EQ(s.transmission, max_dist < a ? 1.f : 0.f);
		}
	}
	// The hexagon's share of the bounding disk: 2 sqrt(3) a^2 / (pi (a / cos 30)^2).
	const double share = 2 * std::sqrt(3.0) * a * a / (PI * a * a / 0.75);
	EXPECT_NEAR((double)lit / n, share, 0.01);

	// The map shows the same polygon: its mean is the hexagon's share of the unit square.
	const Reference<ImageMapFloat> map = aperture.getApertureMap();
	double sum = 0;
	for(size_t i = 0; i < map->numElements(); ++i)
		sum += map->getData()[i];
	EXPECT_NEAR(sum / map->numElements(), 2 * std::sqrt(3.0) * a * a, 0.01);
}


TEST_F(ApertureTest, ImageApertureErrors)
{
	using TestUtils::messageOf;
	TestUtils::TempDir dir;
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { ImageAperture("", "", Reference<Map2D>(), task_manager); }), "No image path set.");

	const std::string oblong = dir.file("oblong.png");
	writeGreyPNG(oblong, 3, 5, [](int, int) { return true; });
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { ImageAperture("", oblong, Reference<Map2D>(), task_manager); }),
		"Aperture image width and height must be the same.");

	// A reader's failure arrives as the core exception with the reader's text.
	const std::string missing = dir.file("missing.png");
	const std::string message = messageOf<Veltra::Exception>([&] { ImageAperture("", missing, Reference<Map2D>(), task_manager); });
	EXPECT_NE(message, TestUtils::no_exception);
	EXPECT_FALSE(message.empty());
}


TEST_F(ApertureTest, ImageApertureSamplesTheDiskThatHoldsItsOpening)
{
	TestUtils::TempDir dir;
	const int N = 64;
	const std::string path = dir.file("round.png");
	// Pixels within 0.25 of the image centre (in image widths) are open.
	writeGreyPNG(path, N, N, [&](int x, int y) { return std::hypot(x - N / 2, y - N / 2) <= 0.25 * N; });

	const ImageAperture aperture("", path, Reference<Map2D>(), task_manager);
	ASSERT_TRUE(aperture.sampleDisk);
	EXPECT_NEAR(aperture.diskRadius, 0.25f, 1e-6);
	EXPECT_NEAR(aperture.diskArea, PI * 0.0625, 1e-6);

	PCG32 rng(1);
	for(int i = 0; i < 1000; ++i)
	{
		ApertureSample s;
		aperture.sample(Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		EXPECT_LE(std::hypot(s.pos.x - 0.5f, s.pos.y - 0.5f), 0.25f + 1e-6f);
		EXPECT_EQ(s.area, aperture.diskArea);
		EXPECT_GE(s.transmission, -0.1f); // the Mitchell filter may ring slightly
	}
	EXPECT_GT(diskUniformityPValue(aperture, aperture.diskRadius, 64000, 2), 1e-3);

	ApertureSample centre;
	aperture.sample(Vec2f(0.5f, 0.5f), centre);
	EXPECT_NEAR(centre.transmission, 1.f, 0.02f);

	const Reference<ImageMapFloat> im = aperture.makeApertureImage();
	EXPECT_EQ(im->getPixel(1024, 1024)[0], 1.f);
	EXPECT_EQ(im->getPixel(10, 10)[0], 0.f);
}


TEST_F(ApertureTest, ImageApertureOpenAtACornerSamplesTheWholeSquare)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("corner.png");
	writeGreyPNG(path, 16, 16, [](int x, int y) { return (x == 0 && y == 0) || (x == 8 && y == 8); });

	const ImageAperture aperture("", path, Reference<Map2D>(), task_manager);
	EXPECT_FALSE(aperture.sampleDisk);
	ApertureSample s;
	aperture.sample(Vec2f(0.1f, 0.9f), s);
	EXPECT_EQ(s.area, 1.f);
	EXPECT_EQ(s.pos.x, 0.1f);
	EXPECT_EQ(s.pos.y, 0.9f);
}
