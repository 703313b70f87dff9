/*
 * Checks the cache against real image files and the painted pictures against a second
 * implementation of the value curve. The cache tests write their files into an Environment and
 * take the cache instance after building it; the number of images in its texture server tells
 * whether a request caused a load. The curve tests need no files: they wrap chosen values in a map
 * one pixel high and compare each painted byte with the expected one.
 */
#include "qt/editors/ThumbnailCache.h"

#include "qt/testsupport/TextureTestImages.h"
#include "graphics/ImageMap.h"
#include "core/FileUtils.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace TextureTest;

namespace
{

// Another way of writing the path of the same file: through a sub-folder and back, with
// backslashes.
std::string otherSpelling(Environment& env, const std::string& name)
{
	// Makes the detour run through a folder that exists; the test lets the helper be called
	// repeatedly in one environment.
	if(!FileUtils::fileExists(env.file("sub")))
		FileUtils::createDir(env.file("sub"));
	std::string p = env.file("sub/../" + name);
	// Changes the separators of the whole path, so "sub/../grey.png" ends as "sub\..\grey.png" and
	// differs as a string from the key's other spellings.
	for(char& c : p)
		if(c == '/')
			c = '\\';
	return p;
}

// One kind of image file with the facts its thumbnails must report.
struct ImageCase
{
	const char* name;
	// Gets the environment as well as the path because the compressed case writes through the
	// texture server.
	std::function<void(Environment&, const std::string&)> write;
	int channels, bits;
	// Size of the decoded map in memory, not of the file on disk.
	uint64_t total_bytes;
	float gamma;
	bool is_linear;
	QImage::Format format;
};

} // namespace


TEST(ThumbnailCache, OneLoadCachesTheIconAndPreviewTheHundredPixelEntryIsSeparate)
{
	// A 2:1 image smaller than the preview, so the expected sizes 20 x 10 and 300 x 150 cover both
	// shrinking and enlarging with the aspect ratio kept.
	const uint32_t W = 40, H = 20;
	// The image has 800 pixels: 800 bytes in grey, 2400 in 8-bit RGB, 4800 in 16-bit RGB and 9600
	// in float RGB. The compressed map takes just 400 bytes, yet must still report 3 channels of 8
	// bits.
	const std::vector<ImageCase> cases = {
		{ "grey.png", [](Environment&, const std::string& p) { writePNG8(p, W, H, 1, [](uint32_t x, uint32_t, uint32_t) { return (uint8_t)(x * 6); }); },
			1, 8, W * H, 2.2f, false, QImage::Format_Grayscale8 },
		{ "rgb.png", [](Environment&, const std::string& p) { writeFlatPNG(p, W, H, 200, 100, 50); }, 3, 8, W * H * 3, 2.2f, false, QImage::Format_RGB888 },
		{ "rgba.png", [](Environment&, const std::string& p) { writePNG8(p, W, H, 4, [](uint32_t, uint32_t, uint32_t c) { return (uint8_t)(40 + c * 50); }); },
			4, 8, W * H * 4, 2.2f, false, QImage::Format_RGB888 },
		{ "rgb16.png", [](Environment&, const std::string& p) { writePNG16(p, W, H); }, 3, 16, W * H * 6, 2.2f, false, QImage::Format_RGB888 },
		{ "float.exr", [](Environment&, const std::string& p) { writeEXR(p, W, H, 0.5f); }, 3, 32, W * H * 12, 1.f, true, QImage::Format_RGB888 },
		// 10 x 5 blocks of 8 bytes.
		{ "dxt.png", [](Environment& env, const std::string& p) { writeDXT(p, W, H, env.server()); }, 3, 8, 10 * 5 * 8, 2.2f, false, QImage::Format_RGB888 },
	};
	for(const ImageCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		Environment env;
		const std::string path = env.file(c.name);
		c.write(env, path);
		ThumbnailCache& cache = ThumbnailCache::getInstance();

		TextureThumbnail* icon = cache.getSizedThumbnail(path, 20);
		ASSERT_TRUE(icon != nullptr);
		ASSERT_TRUE(icon->map.nonNull());
		EXPECT_EQ(icon->size, 20);
		EXPECT_EQ(icon->map->mapWidth(), 20u);
		EXPECT_EQ(icon->map->mapHeight(), 10u);
		EXPECT_EQ(cache.numEntries(), 2u) << "the 300-pixel entry is made with the icon";
		// The facts are those of the full image for both sizes.
		EXPECT_EQ(icon->width, (int)W);
		EXPECT_EQ(icon->height, (int)H);
		EXPECT_EQ(icon->num_channels, c.channels);
		EXPECT_EQ(icon->bits_per_channel, c.bits);
		EXPECT_EQ(icon->total_bytes, c.total_bytes);
		EXPECT_FLOAT_EQ(icon->gamma, c.gamma);
		EXPECT_EQ(icon->is_linear, c.is_linear);
		EXPECT_EQ(icon->toQImage().format(), c.format);

		// Emptying the renderer's texture cache shows any later load: the texture server
		// fills again.
		env.server().clear();
		// Asking by the other spelling also proves that both spellings lead to one key; a plain
		// string key would miss here and load again.
		TextureThumbnail* preview = cache.getSizedThumbnail(otherSpelling(env, c.name), 300);
		ASSERT_TRUE(preview != nullptr);
		EXPECT_EQ(env.server().size(), 0u) << "the 300-pixel entry came from the first load";
		EXPECT_EQ(preview->size, 300);
		EXPECT_EQ(preview->map->mapWidth(), 300u);
		EXPECT_EQ(preview->map->mapHeight(), 150u);
		EXPECT_EQ(preview->width, (int)W);
		EXPECT_EQ(preview->total_bytes, c.total_bytes);
		EXPECT_EQ(preview->is_linear, c.is_linear);
		// Compares addresses, not contents: callers may hold on to the pointer while other sizes
		// are requested.
		EXPECT_EQ(cache.getSizedThumbnail(path, 20), icon);

		TextureThumbnail* hundred = cache.getThumbnail(path);
		ASSERT_TRUE(hundred != nullptr);
		EXPECT_EQ(hundred->size, 100);
		EXPECT_EQ(hundred->map->mapWidth(), 100u);
		EXPECT_EQ(hundred->num_channels, c.channels);
		EXPECT_EQ(env.server().size(), 1u) << "the 100-pixel picture is a load of its own";
		EXPECT_EQ(cache.numEntries(), 3u);
		EXPECT_EQ(cache.getThumbnail(otherSpelling(env, c.name)), hundred);
		EXPECT_EQ(cache.getSizedThumbnail(path, 300), preview) << "earlier entries stay where they were";

		// The pointers icon, preview and hundred are invalid after this.
		cache.clear();
		EXPECT_EQ(cache.numEntries(), 0u);
	}
}

// Fills all sizes from a red file, repaints the file blue, and expects red until the removal and
// blue after it.
TEST(ThumbnailCache, RemovedThumbnailsShowTheChangedFile)
{
	Environment env;
	const std::string path = env.file("changing.png");
	writeFlatPNG(path, 8, 8, 255, 0, 0);
	ThumbnailCache& cache = ThumbnailCache::getInstance();
	ASSERT_TRUE(cache.getSizedThumbnail(path, 20) != nullptr);
	ASSERT_TRUE(cache.getThumbnail(path) != nullptr);
	EXPECT_EQ(cache.getSizedThumbnail(path, 300)->toQImage().pixelColor(0, 0), QColor(255, 0, 0));

	writeFlatPNG(path, 8, 8, 0, 0, 255);
	EXPECT_EQ(cache.getSizedThumbnail(path, 300)->toQImage().pixelColor(0, 0), QColor(255, 0, 0)) << "cached until removed";

	// Removal has to resolve its path as the lookups do, or this spelling would leave the old
	// entries in place.
	cache.removeThumbnails(otherSpelling(env, "changing.png"));
	EXPECT_EQ(cache.numEntries(), 0u) << "every size goes";
	// Both requests finish before the loop body starts, so the first pointer must also outlive the
	// insertion made by the second.
	for(TextureThumbnail* t : { cache.getSizedThumbnail(path, 300), cache.getThumbnail(path) })
	{
		ASSERT_TRUE(t != nullptr);
		EXPECT_EQ(t->toQImage().pixelColor(3, 3), QColor(0, 0, 255));
	}

	// Paths that resolve to nothing remove nothing.
	cache.removeThumbnails(env.file("missing.png"));
	cache.removeThumbnails("");
	// The 300-pixel request brought its 20-pixel partner back, which with the 100-pixel entry
	// makes three.
	EXPECT_EQ(cache.numEntries(), 3u);
}

TEST(ThumbnailCache, MissingAndUndecodableFilesGiveNullAndCacheNothing)
{
	Environment env;
	ThumbnailCache& cache = ThumbnailCache::getInstance();
	FileUtils::writeEntireFile(env.file("broken.png"), std::string("not a PNG"));
	FileUtils::writeEntireFile(env.file("notes.txt"), std::string("text"));
	// Covers a path without a file, a PNG name with other content, a file that is no image, a
	// folder and an empty path.
	for(const std::string& path : { env.file("missing.png"), env.file("broken.png"), env.file("notes.txt"), env.dir.path(), std::string() })
	{
		SCOPED_TRACE(path);
		EXPECT_NO_THROW({
			EXPECT_TRUE(cache.getSizedThumbnail(path, 20) == nullptr);
			EXPECT_TRUE(cache.getSizedThumbnail(path, 300) == nullptr);
			EXPECT_TRUE(cache.getThumbnail(path) == nullptr);
		});
		EXPECT_EQ(cache.numEntries(), 0u);
	}
	// Nothing was remembered: once the file is good, it shows.
	writeFlatPNG(env.file("broken.png"), 4, 4, 10, 20, 30);
	// Same path as the failed attempt above, so a remembered failure would show here.
	EXPECT_TRUE(cache.getSizedThumbnail(env.file("broken.png"), 20) != nullptr);
	// Only the two sizes of the pair are made this way.
	EXPECT_TRUE(cache.getSizedThumbnail(env.file("broken.png"), 100) == nullptr);
	// The icon and its preview; the refused size 100 added nothing.
	EXPECT_EQ(cache.numEntries(), 2u);
}


namespace
{

// The value curve, written out on its own: e = v^exponent, ((a e + b) e + c)^(1/2.2) in 8
// bits, truncated, clamped, NaN black.
int curve(float v, float exponent, float a, float b, float c)
{
	const float e = powf(v, exponent);
	const float r = powf((a * e + b) * e + c, 0.45454547f) * 255.f;
	// Tested before the conversion to int, since a negative base under a fractional power yields
	// NaN. Zero and anything below share the result 0.
	if(std::isnan(r) || r <= 0.f)
		return 0;
	return r >= 255.f ? 255 : (int)std::trunc(r);
}

// Builds a map one pixel high from interleaved values, so the count must be a multiple of the
// channels: 27 values in 3 channels give 9 pixels. The size and source facts keep their defaults
// because toQImage() reads only the map and is_linear.
TextureThumbnail thumbnailOf(const std::vector<float>& values, size_t channels, bool is_linear)
{
	TextureThumbnail t;
	Reference<ImageMapFloat> map = new ImageMapFloat(values.size() / channels, 1, channels);
	for(size_t i = 0; i < values.size(); ++i)
		map->getData()[i] = values[i];
	t.map = map;
	t.is_linear = is_linear;
	return t;
}

} // namespace

TEST(TextureThumbnail, PicturePixelsFollowTheTexturesValueCurve)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Includes values above 1, a NaN and a negative one. The last is NaN under the power 2.2 but
	// stays a number under the exponent 1.
	const std::vector<float> values = { 0.f, 0.2f, 0.5f, 0.73f, 1.f, 1.5f, -0.25f, nan, 4.f };
	struct Case
	{
		const char* name;
		bool with_texture;
		double a, b, c;
		bool exponent_set;
		double exponent;
		bool is_linear;
	};
	// In the last row the input 0.2 gives (-2 * 0.2 + 1) * 0.2 = 0.12, painted as 97, while 1
	// gives -1 and so black. The row with the unset exponent stores 3.0 precisely so that using it
	// by mistake would change the picture.
	const Case cases[] = {
		{ "no texture, gamma source", false, 0, 1, 0, false, 0, false },
		{ "no texture, linear source", false, 0, 1, 0, false, 0, true },
		{ "quadratic with own exponent", true, 0.5, 0.25, 0.1, true, 1.8, false },
		{ "own exponent on a linear source", true, 0, 1, 0, true, 2.2, true },
		{ "unset exponent is not used", true, 0, 0.8, 0.05, false, 3.0, false },
		{ "all zero is black", true, 0, 0, 0, false, 2.2, false },
		{ "scaled above 1", true, 0, 3, 0, false, 2.2, true },
		{ "negative offset", true, 0, 1, -0.3, false, 2.2, false },
		{ "negative quadratic", true, -2, 1, 0, true, 1.0, true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Stays null for the rows without a texture, whose a, b and c spell out the default curve
		// for the expected values.
		UITextureRef tex;
		if(c.with_texture)
		{
			tex = new UITexture();
			tex->a = c.a;
			tex->b = c.b;
			tex->c = c.c;
			tex->exponentSet = c.exponent_set;
			tex->exponent = c.exponent;
		}
		const float exponent = c.exponent_set ? (float)c.exponent : (c.is_linear ? 1.f : 2.2f);

		// Colour: three channels per texel, shifted so each channel sees another value.
		std::vector<float> rgb;
		// The shift wraps around: the first pixel is 0, 0.2, 0.5 and the last is 4, 0, 0.2.
		// Swapped channels would therefore be noticed.
		for(size_t i = 0; i < values.size(); ++i)
			rgb.insert(rgb.end(), { values[i], values[(i + 1) % values.size()], values[(i + 2) % values.size()] });
		const QImage colour = thumbnailOf(rgb, 3, c.is_linear).toQImage(tex);
		ASSERT_EQ(colour.format(), QImage::Format_RGB888);
		ASSERT_EQ(colour.width(), (int)values.size());
		for(size_t i = 0; i < values.size(); ++i)
		{
			const QColor px = colour.pixelColor((int)i, 0);
			EXPECT_EQ(px.red(), curve(rgb[i * 3], exponent, (float)c.a, (float)c.b, (float)c.c)) << i;
			EXPECT_EQ(px.green(), curve(rgb[i * 3 + 1], exponent, (float)c.a, (float)c.b, (float)c.c)) << i;
			EXPECT_EQ(px.blue(), curve(rgb[i * 3 + 2], exponent, (float)c.a, (float)c.b, (float)c.c)) << i;
			EXPECT_EQ(px.alpha(), 255);
		}

		const QImage grey = thumbnailOf(values, 1, c.is_linear).toQImage(tex);
		ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
		for(size_t i = 0; i < values.size(); ++i)
			EXPECT_EQ((int)grey.constScanLine(0)[i], curve(values[i], exponent, (float)c.a, (float)c.b, (float)c.c)) << i;
	}
	// Spot checks of the table by hand.
	UITextureRef zero = new UITexture();
	zero->b = 0;
	EXPECT_EQ(thumbnailOf({ 1.f }, 1, false).toQImage(zero).constScanLine(0)[0], 0);
	// The input 2 comes back from the curve as 2, which would be 510 and is held at 255.
	EXPECT_EQ(thumbnailOf({ 2.f }, 1, false).toQImage().constScanLine(0)[0], 255);
	EXPECT_EQ(thumbnailOf({ nan }, 1, false).toQImage().constScanLine(0)[0], 0);
}

// Decoding and encoding cancel only up to float rounding, and truncation turns a result just under
// v into v - 1. A null texture has to give the same bytes as no argument.
TEST(TextureThumbnail, DefaultCurveGivesEightBitValuesBackUpToTruncation)
{
	std::vector<float> values;
	for(int v = 0; v < 256; ++v)
		values.push_back(v / 255.f);
	const QImage image = thumbnailOf(values, 1, false).toQImage();
	const QImage with_null = thumbnailOf(values, 1, false).toQImage(UITextureRef());
	for(int v = 0; v < 256; ++v)
	{
		const int out = image.constScanLine(0)[v];
		EXPECT_TRUE(out == v || out == v - 1) << v << " gave " << out;
		EXPECT_EQ(with_null.constScanLine(0)[v], out);
	}
	// Powers of 1 are exactly 1, so white may not lose a step.
	EXPECT_EQ(image.constScanLine(0)[255], 255);

	// A default thumbnail has no map and must paint as a null image.
	TextureThumbnail empty;
	EXPECT_TRUE(empty.toQImage().isNull());
	EXPECT_EQ(empty.toQImage().size(), QSize(0, 0));
}
