/*
 * Checks the filter image, its disk cache and the convolution step against one image built once
 * for the whole suite. SetUpTestSuite builds it into a temporary cache directory, and several
 * tests compare later builds with it byte for byte. Tests that overwrite the cached file or change
 * the shared filter have to leave both as they found them. Those that need another aperture or a
 * failing write use directories of their own. The last three drive applyDiffractionFilterImage
 * with hand-made pictures.
 */
#include "render/camera/PostProcessDiffraction.h"

#include "render/camera/Aperture.h"
#include "render/camera/DiffractionFilter.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"
#include "sdk/ApertureShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// A lens of radius 4.5 mm, 5 cm from a 36 x 30 mm sensor covering a 120 x 100 pixel buffer:
// one filter texel covers s = lambda H d / (4 r h) pixels, about 0.0065 at 700 nm, so the
// pattern spans some 27 pixels.
DiffractionImageGeometry baseGeometry()
{
	DiffractionImageGeometry g;
	g.buffer_width = 120;
	g.buffer_height = 100;
	g.sensor_width = 0.036;
	g.sensor_height = 0.030;
	g.sensor_to_lens_dist = 0.05;
	return g;
}
const double LENS_RADIUS = 0.0045;

bool hasLineStartingWith(const BufferedPrintOutput& out, const std::string& prefix)
{
	for(const std::string& l : out.lines)
		if(l.rfind(prefix, 0) == 0)
			return true;
	return false;
}

// The sizes are compared first, since memcmp reads as many pixels from b as a holds. The
// comparison is bitwise: a rebuild from the same inputs has to repeat each float exactly. A failed
// ASSERT leaves only this helper, not the calling test.
void expectSameImage(const Image& a, const Image& b)
{
	ASSERT_EQ(a.getWidth(), b.getWidth());
	ASSERT_EQ(a.getHeight(), b.getHeight());
	EXPECT_EQ(0, std::memcmp(a.getPixelData(), b.getPixelData(), a.numPixels() * sizeof(Colour3f)));
}

// One circular-aperture filter and its image, shared by the tests. Each computation of an
// image takes some seconds (32 resamplings of a 2048^2 map): the tests make few.
class PostProcessDiffractionTest : public ::testing::Test
{
protected:
	// Runs once before the first test. The task manager has to exist before the aperture that is
	// given it, and the filter and cache directory before the image. first_output keeps the
	// messages of this build, which a test reads later.
	static void SetUpTestSuite()
	{
		task_manager = new Veltra::TaskManager(3);
		filter = new DiffractionFilter(LENS_RADIUS, new CircularAperture(Reference<Map2D>(), *task_manager), false);
		cache = new TestUtils::TempDir("diffr_cache");
		image = createDiffractionFilterImage(*filter, baseGeometry(), false, cache->path(), first_output, *task_manager);
	}
	static void TearDownTestSuite()
	{
		// image and filter are static references, so they are released by hand here while the task
		// manager still exists.
		image = nullptr;
		filter = nullptr;
		delete cache;
		delete task_manager;
	}

	static std::string cachePath(const DiffractionImageGeometry& g = baseGeometry())
	{
		return diffractionFilterImageCachePath(cache->path(), diffractionFilterImageCacheKey(*filter, g));
	}

	static Veltra::TaskManager* task_manager;
	static Reference<DiffractionFilter> filter;
	static TestUtils::TempDir* cache;
	static BufferedPrintOutput first_output;
	static Reference<Image> image;
};

Veltra::TaskManager* PostProcessDiffractionTest::task_manager = nullptr;
Reference<DiffractionFilter> PostProcessDiffractionTest::filter;
TestUtils::TempDir* PostProcessDiffractionTest::cache = nullptr;
BufferedPrintOutput PostProcessDiffractionTest::first_output;
Reference<Image> PostProcessDiffractionTest::image;

} // namespace


TEST_F(PostProcessDiffractionTest, FilterImageIsNormalisedEvenAndCentred)
{
	const Image& im = *image;
	const size_t n = im.getWidth();
	ASSERT_EQ(im.getHeight(), n);
	EXPECT_EQ(n % 2, 0u);
	EXPECT_LE(n, 2048u);
	// The widest band (695 nm) covers 4096 s pixels.
	const DiffractionImageGeometry g = baseGeometry();
	// Corresponds to the code's formula with a padding factor of 2. s_max is about 0.00644, so the
	// expected value is about 28.4; the tolerance of 2 allows for rounding down and then up to an
	// even side, here 28.
	const double s_max = 695.15625e-9 * g.buffer_height * g.sensor_to_lens_dist / (4 * LENS_RADIUS * g.sensor_height);
	EXPECT_NEAR((double)n, 4096 * s_max + 2, 2.0);

	double sum[3] = { 0, 0, 0 };
	for(size_t i = 0; i < im.numPixels(); ++i)
	{
		const Colour3f& p = im.getPixelData()[i];
		sum[0] += p.r;
		sum[1] += p.g;
		sum[2] += p.b;
		EXPECT_GE(std::min(p.r, std::min(p.g, p.b)), 0.f);
	}
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(sum[c], 1.0, 1e-5) << c;

	// A circular aperture's pattern is centred on (n/2, n/2) and symmetric; the blue (Z) part
	// comes from short wavelengths and is more concentrated than the luminance (Y).
	const size_t c = n / 2;
	const float peak = im.getPixel(c, c).g;
	// k stops at c - 1, so c + k and c - k both stay inside. Row and column 0 have no mirror
	// partner in an image of even side and are left out: with n = 28, c is 14 and the pairs run
	// from (13, 15) to (1, 27).
	for(size_t k = 1; k < c; ++k)
	{
		EXPECT_LE(im.getPixel(c + k, c).g, peak);
		EXPECT_NEAR(im.getPixel(c + k, c).g, im.getPixel(c - k, c).g, 0.02f * peak) << k;
		EXPECT_NEAR(im.getPixel(c + k, c).g, im.getPixel(c, c - k).g, 0.02f * peak) << k;
	}
	EXPECT_GT(im.getPixel(c, c).b, im.getPixel(c, c).g);

	// Its messages.
	ASSERT_GE(first_output.lines.size(), 2u);
	EXPECT_EQ(first_output.lines.front(), "Creating diffraction filter image...");
	EXPECT_EQ(first_output.lines.back().rfind("\tDone.  (Elapsed: ", 0), 0u);
	EXPECT_EQ(first_output.lines.back().substr(first_output.lines.back().size() - 3), " s)");
}


TEST_F(PostProcessDiffractionTest, SecondBuildReadsTheCache)
{
	const std::string path = cachePath();
	ASSERT_TRUE(FileUtils::fileExists(path)) << path;
	BufferedPrintOutput out;
	expectSameImage(*createDiffractionFilterImage(*filter, baseGeometry(), false, cache->path(), out, *task_manager), *image);
	// Only the opening and the closing line: a cache file that could not be read would add an
	// error line between them.
	EXPECT_EQ(out.lines.size(), 2u);

	// A marked file comes back as it is: the image is read, not recomputed.
	std::string bytes = FileUtils::readEntireFile(path);
	const float marker = 123.f;
	// Byte 8 is the first pixel's red value, right after the two 4-byte header numbers.
	std::memcpy(&bytes[8], &marker, 4);
	FileUtils::writeEntireFile(path, bytes);
	const Reference<Image> read = createDiffractionFilterImage(*filter, baseGeometry(), false, cache->path(), out, *task_manager);
	EXPECT_EQ(read->getPixel(0, 0).r, marker);
	std::memcpy(&bytes[8], &image->getPixel(0, 0).r, 4); // leave no marked file for other tests
	FileUtils::writeEntireFile(path, bytes);
}


TEST_F(PostProcessDiffractionTest, KeyCoversEveryInput)
{
	const DiffractionImageGeometry base = baseGeometry();
	const uint32_t base_key = diffractionFilterImageCacheKey(*filter, base);
	EXPECT_EQ(diffractionFilterImageCacheKey(*filter, base), base_key);
	// One changed copy for each geometry field, plus the lens radius below; with the base key that
	// makes seven keys, compared in 21 pairs.
	std::vector<uint32_t> keys{ base_key };
	for(int k = 0; k < 5; ++k)
	{
		DiffractionImageGeometry g = base;
		switch(k)
		{
		case 0: g.buffer_width += 1; break;
		case 1: g.buffer_height += 1; break;
		case 2: g.sensor_width *= 1.0001; break;
		case 3: g.sensor_height *= 1.0001; break;
		case 4: g.sensor_to_lens_dist *= 1.0001; break;
		}
		keys.push_back(diffractionFilterImageCacheKey(*filter, g));
	}
	// The filter is shared by the suite, so its exact radius is kept and put back; even a rounding
	// difference would change the key.
	const double r = filter->lensRadius;
	filter->lensRadius = r * 1.0001;
	keys.push_back(diffractionFilterImageCacheKey(*filter, base));
	filter->lensRadius = r;
	for(size_t i = 0; i < keys.size(); ++i)
		for(size_t j = i + 1; j < keys.size(); ++j)
			EXPECT_NE(keys[i], keys[j]) << i << " " << j;

	// The name: decimal key without leading zeros.
	EXPECT_EQ(diffractionFilterImageCachePath("/c", 4294967295u), "/c/app_diffr_cache/app_diffr_4294967295.iad");
	EXPECT_EQ(diffractionFilterImageCachePath("/c", 7), "/c/app_diffr_cache/app_diffr_7.iad");
}


TEST_F(PostProcessDiffractionTest, StaleOrUnreadableCacheFilesAreRebuilt)
{
	const std::string path = cachePath();
	// Builds the 8 bytes that open a cache file: the version, then the side, in the machine's own
	// byte order.
	auto header = [](int32_t version, int32_t n) {
		std::string b(8, '\0');
		std::memcpy(&b[0], &version, 4);
		std::memcpy(&b[4], &n, 4);
		return b;
	};
	struct Case { std::string content; const char* message; };
	// Each entry passes the checks that come before the one it aims at. The first has all 2 * 2 *
	// 12 = 48 pixel bytes, so only its version is wrong; the second exceeds the limit of 2048 and
	// is refused before its missing pixels matter; the third has 100 of the 10800 pixel bytes a
	// side of 30 needs.
	const Case cases[] = {
		{ header(5, 2) + std::string(48, '\0'), "Old version" },
		{ header(6, 4096), "Invalid new_im_w: 4096" },
		{ header(6, 30) + std::string(100, '\0'), "Failed while reading from disk." },
	};
	for(const Case& c : cases)
	{
		FileUtils::writeEntireFile(path, c.content);
		BufferedPrintOutput out;
		const Reference<Image> im = createDiffractionFilterImage(*filter, baseGeometry(), false, cache->path(), out, *task_manager);
		// Opening line, read error, closing line: a fourth would mean the rewrite had failed.
		// ASSERT, because lines[1] is read next.
		ASSERT_EQ(out.lines.size(), 3u) << c.message;
		EXPECT_EQ(out.lines[1], std::string("Error reading cached ap diffr image from disk: ") + c.message);
		expectSameImage(*im, *image);
		// Rewritten in the current format.
		const std::string written = FileUtils::readEntireFile(path);
		EXPECT_EQ(written.substr(0, 8), header(6, (int32_t)image->getWidth()));
		EXPECT_EQ(written.size(), 8 + image->numPixels() * 12);
	}
}


TEST_F(PostProcessDiffractionTest, FailedWriteIsPrintedAndTheImageStillMade)
{
	TestUtils::TempDir dir;
	const std::string not_a_dir = dir.path() + "/plain_file";
	// A regular file stands where the cache directory should be, so creating app_diffr_cache
	// beneath it fails.
	FileUtils::writeEntireFile(not_a_dir, std::string("x"));
	BufferedPrintOutput out;
	const Reference<Image> im = createDiffractionFilterImage(*filter, baseGeometry(), false, not_a_dir, out, *task_manager);
	EXPECT_TRUE(hasLineStartingWith(out, "Error writing cached ap diffr image to disk: "));
	expectSameImage(*im, *image);
}


TEST_F(PostProcessDiffractionTest, BuildFillsTheHolderAndChecksTheAspectRatio)
{
	TestUtils::TempDir dir;
	PostProcessDiffractionInputs in;
	in.aperture = new Veltra::ApertureGenerated(6, 0.4, 100.0, 0.0);
	in.aperture_radius = LENS_RADIUS;
	in.sensor_width = 0.036;
	in.lens_sensor_distance = 0.05;
	in.cache_dir = dir.path();
	in.base_dir = dir.path();
	in.obstacle_map_path = "missing_obstacle.png";
	in.image_width = 0;
	in.image_height = 100;
	in.supersample_factor = 3;
	in.margin = 2;

	PostProcessDiffraction holder;
	BufferedPrintOutput out;
	testing::internal::CaptureStdout();
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { buildDiffractionFilterImage(holder, in, out, *task_manager); }),
		"aspect_ratio must be > 0.0");
	// The factor is stored before the checks and the image only after them, hence 3 beside a null
	// image.
	EXPECT_EQ(holder.supersample_factor, 3u);
	EXPECT_TRUE(holder.filter_image.isNull());

	// With a height of 0 the ratio is infinite or undefined: refused too.
	in.image_width = 120;
	in.image_height = 0;
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { buildDiffractionFilterImage(holder, in, out, *task_manager); }),
		"aspect_ratio must be > 0.0");

	// Lenses the camera refuses are refused with its texts.
	struct Case { double r, d, w; const char* message; };
	const Case cases[] = {
		{ 0, 0.05, 0.036, "lens_radius must be > 0.0" },
		{ LENS_RADIUS, -1, 0.036, "sensor_to_lens_dist must be > 0.0" },
		{ LENS_RADIUS, 0.05, 0, "sensor_width must be > 0.0" },
	};
	for(const Case& c : cases)
	{
		// The copied height is still 0, so getting the lens text also shows that the lens is
		// checked before the image size.
		PostProcessDiffractionInputs bad = in;
		bad.aperture_radius = c.r;
		bad.lens_sensor_distance = c.d;
		bad.sensor_width = c.w;
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { buildDiffractionFilterImage(holder, bad, out, *task_manager); }),
			c.message);
	}

	// A missing obstacle map is reported and left out.
	in.image_height = 96;
	buildDiffractionFilterImage(holder, in, out, *task_manager);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(printed.find("Failed to load obstacle map: "), std::string::npos) << printed;
	ASSERT_TRUE(holder.filter_image.nonNull());
	EXPECT_EQ(holder.filter_image->getWidth() % 2, 0u);
	// The buffer with its margins, 124 x 100, and the sensor that covers it give the key.
	DiffractionImageGeometry g;
	g.buffer_width = 124;
	g.buffer_height = 100;
	// Written with the same order of operations as the code under test, because the key hashes the
	// bytes of the doubles and a difference in the last bit would give another file name.
	g.sensor_width = 0.036 * 124 / 120;
	g.sensor_height = 100 * (0.036 * 96 / 120) / 96;
	g.sensor_to_lens_dist = 0.05;
	// Same parameters as the ApertureGenerated above and no obstacle map, as the missing one was
	// left out; equal patterns are needed for equal keys.
	const Reference<DiffractionFilter> hexagon =
		new DiffractionFilter(LENS_RADIUS, new GeneratedAperture(6, 0.4, 100.0, 0.0, Reference<Map2D>(), *task_manager), false);
	EXPECT_TRUE(FileUtils::fileExists(diffractionFilterImageCachePath(dir.path(), diffractionFilterImageCacheKey(*hexagon, g))));
	// Exactly one file: the refused inputs failed before anything was written.
	int iad = 0;
	for(const std::string& f : FileUtils::listDirectory(dir.path() + "/app_diffr_cache"))
		iad += f.rfind("app_diffr_", 0) == 0 ? 1 : 0;
	EXPECT_EQ(iad, 1);
}


TEST_F(PostProcessDiffractionTest, ApplyingSpreadsLightIntoTheFilterShape)
{
	PostProcessDiffraction holder;
	holder.filter_image = image;
	holder.supersample_factor = 1;
	const Image& f = *image;
	const int F = (int)f.getWidth();

	const size_t W = 96, H = 80;
	// Far enough from the borders for the whole filter to fit: a side of 28 reaches 14 pixels at
	// most, so no light is lost and the totals can be compared.
	const int px = 48, py = 40;
	Image4f src(W, H);
	src.zero();
	src.getPixel(px, py) = Colour4f(1, 2, 3, 0.7f);
	for(size_t y = 0; y < H; ++y)
		src.getPixel(5, y).x[3] = 0.25f;

	BufferedPrintOutput out;
	Image4f dst;
	applyDiffractionFilterImage(holder, src, dst, out, *task_manager);
	ASSERT_EQ(dst.getWidth(), W);
	ASSERT_EQ(dst.getHeight(), H);
	EXPECT_TRUE(out.lines.empty());

	// Totals kept; the light lies in the filter's shape, mirrored through its centre (F/2, F/2).
	double total[3] = { 0, 0, 0 };
	float max_err = 0;
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			const Colour4f& p = dst.getPixel(x, y);
			for(int c = 0; c < 3; ++c)
				total[c] += p.x[c];
			EXPECT_EQ(p.x[3], src.getPixel(x, y).x[3]);
			// The filter is read mirrored around (px, py). With F = 28, x = 50 gives u = 14 - 2 =
			// 12, and u stays within 0 to 27 for x from 35 to 62.
			const int u = F / 2 - ((int)x - px), v = F / 2 - ((int)y - py);
			const bool in_filter = u >= 0 && u < F && v >= 0 && v < F;
			const Colour3f expected = in_filter ? f.getPixel((size_t)u, (size_t)v) : Colour3f(0.f);
			max_err = std::max(max_err, std::fabs(p.x[0] - expected.r));
			max_err = std::max(max_err, std::fabs(p.x[1] - 2 * expected.g));
			max_err = std::max(max_err, std::fabs(p.x[2] - 3 * expected.b));
		}
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(total[c], c + 1.0, 1e-4) << c;
	EXPECT_LT(max_err, 1e-5f);

	// Black stays black.
	Image4f black(W, H);
	black.zero();
	// dst still holds the spread-out light, so this also shows that old contents are replaced.
	applyDiffractionFilterImage(holder, black, dst, out, *task_manager);
	for(size_t i = 0; i < dst.numPixels(); ++i)
		for(int c = 0; c < 4; ++c)
			ASSERT_NEAR(dst.getPixelData()[i].x[c], 0.f, 1e-7f);
}


TEST_F(PostProcessDiffractionTest, ReducedResolutionAgreesOnSmoothImages)
{
	const size_t W = 128, H = 96;
	Image4f src(W, H);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			// t stays between 0.7 and 1.3 and one sine wave takes about 126 pixels, several times
			// the filter's width, so blurring changes it little.
			const float t = 1.f + 0.3f * std::sin((float)x * 0.05f) * std::cos((float)y * 0.07f);
			src.getPixel(x, y) = Colour4f(t, 0.5f * t, 2.f - t, 1.f);
		}
	PostProcessDiffraction full, reduced;
	full.filter_image = reduced.filter_image = image;
	full.supersample_factor = 1;
	reduced.supersample_factor = 2;
	BufferedPrintOutput out;
	Image4f a, b;
	applyDiffractionFilterImage(full, src, a, out, *task_manager);
	applyDiffractionFilterImage(reduced, src, b, out, *task_manager);
	EXPECT_TRUE(out.lines.empty());
	// Away from the borders (where the filter reaches outside the image) both keep the smooth
	// image nearly as it is and agree.
	const size_t m = image->getWidth();
	// With a filter side of 28, x runs from 28 to 99 and y from 28 to 67. The bounds are unsigned,
	// so m has to stay below W and H.
	for(size_t y = m; y < H - m; ++y)
		for(size_t x = m; x < W - m; ++x)
			for(int c = 0; c < 3; ++c)
			{
				EXPECT_NEAR(a.getPixel(x, y).x[c], b.getPixel(x, y).x[c], 0.01f) << x << " " << y;
				EXPECT_NEAR(a.getPixel(x, y).x[c], src.getPixel(x, y).x[c], 0.02f) << x << " " << y;
			}
}


TEST_F(PostProcessDiffractionTest, FailureCopiesTheSourceAndPrints)
{
	PostProcessDiffraction empty; // no image built
	Image4f src(8, 6);
	for(size_t i = 0; i < src.numPixels(); ++i)
		src.getPixelData()[i] = Colour4f((float)i, 1, 2, 0.5f);
	// Another size than src, to show that dest is resized even when the filter step fails.
	Image4f dst(3, 3);
	dst.zero();
	BufferedPrintOutput out;
	testing::internal::CaptureStdout();
	applyDiffractionFilterImage(empty, src, dst, out, *task_manager);
	const std::string printed = testing::internal::GetCapturedStdout();
	ASSERT_EQ(out.lines.size(), 1u);
	EXPECT_EQ(out.lines[0].rfind("Error while performing aperture diffraction: ", 0), 0u);
	EXPECT_NE(printed.find(out.lines[0]), std::string::npos);
	ASSERT_EQ(dst.getWidth(), 8u);
	ASSERT_EQ(dst.getHeight(), 6u);
	EXPECT_EQ(0, std::memcmp(dst.getPixelData(), src.getPixelData(), src.numPixels() * sizeof(Colour4f)));
}
