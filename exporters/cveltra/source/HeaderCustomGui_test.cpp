// The header custom GUI through the stand-in host: registered as the plug-in's start does,
// shown for a text parameter, its picture area drawn off-screen and read back as pixels.

#include "exporters/cveltra/source/HeaderCustomGui.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/VeltraSDK.h"

#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/LibTIFF.h"
#include "graphics/TIFFCodec.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{

using fakehost::ColourRGB;

const ColourRGB background{ 200, 120, 40 }; // interface colour 1000
const ColourRGB highlight{ 20, 60, 240 }; // interface colour 1007

// The test pictures' colours and alpha: every pixel differs from its neighbours, and the alpha
// runs through 0, 64, 128 and 255 along each row (shifted by the row).
uint8_t testRed(int x, int y) { return (uint8_t)(x * 5 + y * 3); }
uint8_t testGreen(int x, int y) { return (uint8_t)(255 - x * 2 - y); }
uint8_t testBlue(int x, int y) { return (uint8_t)(x * y); }
uint8_t testAlpha(int x, int y)
{
	static const uint8_t steps[] = { 0, 64, 128, 255 };
	return steps[(x + y) % 4];
}

void writePicture(const std::string& path, int width, int height, bool alpha,
	const std::function<ColourRGB(int, int)>& colour = [](int x, int y) { return ColourRGB{ testRed(x, y), testGreen(x, y), testBlue(x, y) }; })
{
	ImageMapUInt8 map(width, height, alpha ? 4 : 3);
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < width; ++x)
		{
			uint8_t* p = map.getPixel(x, y);
			const ColourRGB c = colour(x, y);
			p[0] = (uint8_t)c.r;
			p[1] = (uint8_t)c.g;
			p[2] = (uint8_t)c.b;
			if(alpha)
				p[3] = testAlpha(x, y);
		}
	TIFFCodec::write(map, path);
}

ColourRGB pixel(const fakehost::Bitmap& bitmap, int x, int y)
{
	uint8_t r, g, b;
	bitmap.getPixel(x, y, r, g, b);
	return { r, g, b };
}

// The background the header draws under its picture: colour 1000, with the gradient from
// colour 1007 at the left edge over the left 60 % of the rows between the two top and the two
// bottom rows.
ColourRGB expectedBackground(int x, int y, int width, int height, const ColourRGB& c1 = background, const ColourRGB& c2 = highlight)
{
	const int n = (int)(width * 0.6);
	if(height - 2 <= 2 || y < 2 || y >= height - 2 || x >= n)
		return c1;
	const float d = (float)x / (float)n;
	const auto mix = [d](int a, int b) { return (int)(a * (1 - d) + b * d); };
	return { mix(c2.r, c1.r), mix(c2.g, c1.g), mix(c2.b, c1.b) };
}

// Where the picture is opaque the area shows it, where it is transparent the background.
void expectPictureOverBackground(const fakehost::Bitmap& screen, const fakehost::AlphaBitmap& picture, int height, const ColourRGB& c1,
	const ColourRGB& c2)
{
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < screen.width; ++x)
		{
			const uint8_t alpha = picture.getAlpha(x, y);
			if(alpha == 0)
			{
				ASSERT_EQ(pixel(screen, x, y), expectedBackground(x, y, screen.width, height, c1, c2)) << x << ", " << y;
			}
			else if(alpha == 255)
			{
				ASSERT_EQ(pixel(screen, x, y), pixel(picture, x, y)) << x << ", " << y;
			}
		}
}

std::string describe(const ColourRGB& c)
{
	return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

class HeaderCustomGuiTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::resetImageState();
		fakehost::setInterfaceColour(fakehost::COLOUR_BACKGROUND, background);
		fakehost::setInterfaceColour(fakehost::COLOUR_BACKGROUND_HIGHLIGHT, highlight);
		saved_rt = rtEdition;
		rtEdition = false;
		std::filesystem::create_directories(tmp.file("res"));
		fakehost::state().pluginDirectory = tmp.path();
		ASSERT_TRUE(registerHeaderCustomGui());
	}
	void TearDown() override
	{
		fakehost::resetInterfaceColours();
		rtEdition = saved_rt;
	}

	std::string picturePath(const std::string& name = "cveltraHeader.tif") const { return tmp.file("res/" + name); }

	// The GUI for a text parameter in a panel of that width; the area then given that height.
	std::unique_ptr<fakehost::ShownCustomGui> show(int width, int height = 25, const fakehost::TriStateValue& value = {})
	{
		std::string error;
		std::unique_ptr<fakehost::ShownCustomGui> gui = fakehost::showCustomGui(HEADER_GUI_ID, fakehost::DTYPE_STRING, {}, value, width, error);
		EXPECT_TRUE(gui) << error;
		if(gui && height != 25)
			gui->resize(HEADER_USER_AREA_ID, width, height);
		return gui;
	}

	static fakehost::UserArea& area(const fakehost::ShownCustomGui& gui) { return *gui.userArea(HEADER_USER_AREA_ID); }

	// The screen shows nothing drawn since the area got its size.
	static void expectBlank(const fakehost::UserArea& a)
	{
		for(int y = 0; y < a.getHeight(); ++y)
			for(int x = 0; x < a.getWidth(); ++x)
				ASSERT_EQ(pixel(a.screen(), x, y), fakehost::USER_AREA_BLANK) << x << ", " << y;
	}

	TestUtils::TempDir tmp{ "header_gui" };
	bool saved_rt = false;
};

} // namespace

// The registration: the function library goes in first, then the GUI with its data object.
TEST_F(HeaderCustomGuiTest, Registration)
{
	EXPECT_EQ(fakehost::state().libraries, (std::vector<std::vector<int64_t>>{ { 1024271, 1000, 264 } }));
	const fakehost::Registration* r = fakehost::findRegistration(fakehost::KIND_CUSTOM_GUI, HEADER_GUI_ID);
	ASSERT_TRUE(r);
	EXPECT_EQ(r->describe(), "kind 18, id 1024271, name \"My String GUI\", info 536870912");
	fakehost::CustomGuiData* data = fakehost::findCustomGui(HEADER_GUI_ID);
	ASSERT_TRUE(data);
	EXPECT_EQ(data->id(), 1024271);
	EXPECT_EQ(data->resourceSymbol(), "CVELTRA_HEADER_GUI");
	EXPECT_EQ(data->resourceDataTypes(), std::vector<int32_t>{ 130 });

	// Only text parameters take it.
	std::string error;
	EXPECT_FALSE(fakehost::showCustomGui(HEADER_GUI_ID, fakehost::DTYPE_LONG, {}, {}, 100, error));
	EXPECT_NE(error.find("data type 15"), std::string::npos) << error;

	// A refused library registers nothing; a refused registration is the answer.
	fakehost::state().reset();
	fakehost::state().refuseLibraries = true;
	EXPECT_FALSE(registerHeaderCustomGui());
	EXPECT_TRUE(fakehost::state().registrations.empty());
	fakehost::state().reset();
	fakehost::state().rejectIds = { HEADER_GUI_ID };
	EXPECT_FALSE(registerHeaderCustomGui());
	EXPECT_EQ(fakehost::state().libraries.size(), 1u);
	EXPECT_FALSE(fakehost::findCustomGui(HEADER_GUI_ID));
}

// The layout, the text passed through, the settings kept, the host's defaults and the redraw.
TEST_F(HeaderCustomGuiTest, LayoutAndData)
{
	writePicture(picturePath(), 40, 25, true);
	fakehost::Container settings;
	settings.set(fakehost::DESC_NAME, std::string("Header"));
	std::string error;
	auto gui = fakehost::showCustomGui(HEADER_GUI_ID, fakehost::DTYPE_STRING, settings, { std::string("abc"), true }, 120, error);
	ASSERT_TRUE(gui) << error;
	auto& dialog = static_cast<HeaderCustomGui&>(gui->dialog());
	ASSERT_EQ(dialog.userAreas.size(), 1u);
	const fakehost::CustomGuiDialog::UserAreaElement& e = dialog.userAreas[0];
	EXPECT_EQ(std::vector<int32_t>({ e.id, e.flags, e.width, e.height }), std::vector<int32_t>({ 1000, 56, 15, 0 }));
	EXPECT_TRUE(dialog.parameterSettings().sameContents(settings));
	EXPECT_EQ(dialog.getData(), fakehost::Value(std::string("abc")));
	EXPECT_FALSE(dialog.valueUnambiguous());
	EXPECT_TRUE(dialog.setData({ std::string("second"), false }));
	EXPECT_EQ(dialog.getData(), fakehost::Value(std::string("second")));
	EXPECT_TRUE(dialog.valueUnambiguous());

	// The area: the panel's width, the minimum height, drawn once off-screen with a 24-bit
	// bitmap of its size.
	fakehost::UserArea& a = area(*gui);
	EXPECT_EQ(a.getWidth(), 120);
	EXPECT_EQ(a.getHeight(), 25);
	EXPECT_EQ(a.drawMessages, 1);
	EXPECT_EQ(a.offScreenDraws, 1);
	EXPECT_EQ(a.bitmapsDrawn, 1);
	EXPECT_EQ(fakehost::imageState().creations.back(), (std::vector<int32_t>{ 120, 25, 24 }));
	gui->redraw();
	EXPECT_EQ(a.drawMessages, 2);
	EXPECT_EQ(a.bitmapsDrawn, 2);

	// Everything else keeps the host's defaults.
	EXPECT_TRUE(dialog.initValues());
	EXPECT_TRUE(dialog.coreMessage(1, {}));
	EXPECT_TRUE(dialog.command(1000, {}));
	EXPECT_TRUE(dialog.askClose());
	EXPECT_TRUE(dialog.message(7, {}));
	EXPECT_EQ(dialog.baseMessages, 1);

	// A GUI not handed a value yet holds the default text.
	HeaderCustomGui fresh({});
	EXPECT_EQ(fresh.getData(), fakehost::Value(std::string("[default")));
}

// The drawn pixels: the picture's top rows blended over the gradient by their alpha where the
// picture reaches, the gradient alone beyond it; nothing at all unless the picture has alpha and
// its height is a multiple of the area's.
TEST_F(HeaderCustomGuiTest, DrawnPixels)
{
	struct Case
	{
		const char* name;
		int pictureWidth, pictureHeight;
		bool alpha;
		int areaWidth, areaHeight;
		bool drawn;
	};
	const Case cases[] = {
		{ "100 high in 25", 40, 100, true, 60, 25, true },
		{ "100 high in 50", 40, 100, true, 60, 50, true },
		{ "100 high in 4: no gradient rows", 40, 100, true, 60, 4, true },
		{ "50 high in 25: its top half", 40, 50, true, 60, 25, true },
		{ "wider than the area", 80, 25, true, 30, 25, true },
		{ "75 high in 50", 40, 75, true, 60, 50, false },
		{ "25 high in 50", 40, 25, true, 60, 50, false },
		{ "no alpha", 40, 100, false, 60, 25, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writePicture(picturePath(), c.pictureWidth, c.pictureHeight, c.alpha);
		auto gui = show(c.areaWidth, c.areaHeight);
		ASSERT_TRUE(gui);
		const fakehost::UserArea& a = area(*gui);
		ASSERT_EQ(a.getWidth(), c.areaWidth);
		ASSERT_EQ(a.getHeight(), c.areaHeight);
		// Shown at the minimum height first, then given the case's.
		const bool drawn_at_25 = c.alpha && c.pictureHeight % 25 == 0 && c.areaHeight != 25;
		EXPECT_EQ(a.bitmapsDrawn, (drawn_at_25 ? 1 : 0) + (c.drawn ? 1 : 0));
		if(!c.drawn)
		{
			expectBlank(a);
			continue;
		}
		for(int y = 0; y < c.areaHeight; ++y)
			for(int x = 0; x < c.areaWidth; ++x)
			{
				const ColourRGB under = expectedBackground(x, y, c.areaWidth, c.areaHeight);
				ColourRGB want = under;
				if(x < c.pictureWidth)
				{
					const int alpha = testAlpha(x, y);
					if(alpha == 255)
						want = { testRed(x, y), testGreen(x, y), testBlue(x, y) };
					else if(alpha != 0)
					{
						const float k = alpha / 255.f;
						want = { (int)(testRed(x, y) * k + under.r * (1 - k)), (int)(testGreen(x, y) * k + under.g * (1 - k)),
							(int)(testBlue(x, y) * k + under.b * (1 - k)) };
					}
				}
				const ColourRGB got = pixel(a.screen(), x, y);
				// Transparent and opaque pixels are exact; blends may differ by the last digit.
				ASSERT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 3)
					<< x << ", " << y << ": " << describe(got) << " for " << describe(want);
				if(x >= c.pictureWidth || testAlpha(x, y) == 0 || testAlpha(x, y) == 255)
				{
					ASSERT_EQ(got, want) << x << ", " << y;
				}
			}
		// The gradient's ends: colour 1007 at the left edge of the inner rows, reaching colour 1000.
		if(c.areaHeight > 4 && c.areaWidth >= 40)
		{
			EXPECT_EQ(expectedBackground(0, 2, c.areaWidth, c.areaHeight), highlight);
			EXPECT_EQ(pixel(a.screen(), c.areaWidth - 1, c.areaHeight / 2), background);
		}
	}
}

// Without its picture file the GUI still shows, 25 pixels high, and draws nothing.
TEST_F(HeaderCustomGuiTest, MissingPicture)
{
	auto gui = show(80);
	ASSERT_TRUE(gui);
	const fakehost::UserArea& a = area(*gui);
	EXPECT_EQ(a.getHeight(), 25);
	EXPECT_EQ(a.drawMessages, 1);
	EXPECT_EQ(a.bitmapsDrawn, 0);
	expectBlank(a);
	// Nor in an area with no height.
	gui->resize(HEADER_USER_AREA_ID, 80, 0);
	expectBlank(a);

	// A file that is no picture loads as none.
	{
		std::ofstream(picturePath()) << "not a TIFF file";
	}
	auto damaged = show(80);
	ASSERT_TRUE(damaged);
	EXPECT_EQ(area(*damaged).bitmapsDrawn, 0);
	expectBlank(area(*damaged));
}

// The RT edition shows its own picture.
TEST_F(HeaderCustomGuiTest, EditionPicture)
{
	const ColourRGB normal{ 10, 200, 30 }, rt{ 250, 5, 90 };
	const auto opaque = [](ColourRGB c) { return [c](int, int) { return c; }; };
	writePicture(picturePath(), 10, 25, true, opaque(normal));
	writePicture(picturePath("cveltraHeaderRT.tif"), 10, 25, true, opaque(rt));
	for(bool edition : { false, true })
	{
		rtEdition = edition;
		auto gui = show(50);
		ASSERT_TRUE(gui);
		// Column 3 of row 0 has alpha 255.
		EXPECT_EQ(pixel(area(*gui).screen(), 3, 0), edition ? rt : normal) << edition;
	}
}

// The shipped pictures: alpha, heights a multiple of 25, transparent and opaque parts; the
// renderer's as the GUI shows it.
TEST_F(HeaderCustomGuiTest, ShippedPictures)
{
	const std::string res = std::string(VELTRA_PLUGIN_BUILD_DIR) + "/res/";
	fakehost::AlphaBitmap pictures[2];
	for(int i = 0; i < 2; ++i)
	{
		const std::string path = res + (i == 0 ? "cveltraHeader.tif" : "cveltraHeaderRT.tif");
		SCOPED_TRACE(path);
		fakehost::AlphaBitmap& p = pictures[i];
		ASSERT_TRUE(fakehost::loadAlphaBitmap(path, p));
		ASSERT_TRUE(p.hasAlpha());
		EXPECT_GT(p.height, 0);
		EXPECT_EQ(p.height % 25, 0);
		EXPECT_EQ(p.getAlpha(0, 0), 0);
		int opaque = 0, transparent = 0;
		for(int y = 0; y < p.height; ++y)
			for(int x = 0; x < p.width; ++x)
			{
				opaque += p.getAlpha(x, y) == 255;
				transparent += p.getAlpha(x, y) == 0;
			}
		EXPECT_GT(opaque, p.width * p.height / 10);
		EXPECT_GT(transparent, p.width * p.height / 10);
	}
	EXPECT_NE(pictures[0].pixels, pictures[1].pixels);

	std::filesystem::copy_file(res + "cveltraHeader.tif", picturePath());
	const fakehost::AlphaBitmap& p = pictures[0];
	auto gui = show(p.width + 20);
	ASSERT_TRUE(gui);
	expectPictureOverBackground(area(*gui).screen(), p, 25, background, highlight);
}

// The built plug-in in the runner shows its header in the host's own colours.
TEST_F(HeaderCustomGuiTest, ThroughTheRunner)
{
	fakehost::AlphaBitmap picture;
	ASSERT_TRUE(fakehost::loadAlphaBitmap(std::string(VELTRA_PLUGIN_BUILD_DIR) + "/res/cveltraHeader.tif", picture));
	std::filesystem::create_directories(tmp.file("config/Veltra Renderer"));
	const std::string png = tmp.file("header.png");
	const int width = picture.width + 40;
	const CommandResult r = runCommand("XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + VELTRA_C4DSIM_PATH + "' --custom-gui 1024271 " +
		std::to_string(width) + " 25 '" + png + "' '" + VELTRA_PLUGIN_PATH + "' 2>&1");
	ASSERT_EQ(r.status, 0) << r.text;
	const std::string size = std::to_string(width) + "x25";
	EXPECT_NE(r.text.find("Custom GUI 1024271 user area 1000: minimum " + size + ", shown " + size + ", bitmaps drawn 1, off-screen draws 1"),
		std::string::npos)
		<< r.text;
	EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Custom GUI 1024271 value: s header"), r.lines.end()) << r.text;
	std::unique_ptr<fakehost::Bitmap> shown = fakehost::loadBitmapFile(png);
	ASSERT_TRUE(shown);
	ASSERT_EQ(shown->width, width);
	ASSERT_EQ(shown->height, 25);
	fakehost::resetInterfaceColours();
	expectPictureOverBackground(*shown, picture, 25, fakehost::interfaceColour(1000), fakehost::interfaceColour(1007));
}

// The host's picture loading keeps a TIFF file's alpha (grey or RGB); other files and TIFF
// files without alpha load without it; a file it cannot read leaves the bitmap empty.
TEST_F(HeaderCustomGuiTest, AlphaBitmapsFromFiles)
{
	fakehost::AlphaBitmap b;
	ImageMapUInt8 grey(3, 2, 2);
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 3; ++x)
		{
			grey.getPixel(x, y)[0] = (uint8_t)(10 * x + y);
			grey.getPixel(x, y)[1] = testAlpha(x, y);
		}
	TIFFCodec::write(grey, tmp.file("grey.TIFF"));
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("grey.TIFF"), b));
	ASSERT_EQ(std::vector<int>({ b.width, b.height, b.hasAlpha() }), std::vector<int>({ 3, 2, 1 }));
	EXPECT_EQ(pixel(b, 2, 1), (ColourRGB{ 21, 21, 21 }));
	EXPECT_EQ(b.getAlpha(2, 1), testAlpha(2, 1));
	EXPECT_EQ(b.getAlpha(3, 0), 0);

	writePicture(tmp.file("rgb.tif"), 4, 3, false);
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("rgb.tif"), b));
	EXPECT_FALSE(b.hasAlpha());
	EXPECT_EQ(pixel(b, 3, 2), (ColourRGB{ testRed(3, 2), testGreen(3, 2), testBlue(3, 2) }));

	fakehost::Bitmap ppm;
	ppm.init(2, 2);
	ppm.setPixel(1, 1, 7, 8, 9);
	ASSERT_TRUE(fakehost::saveBitmap(tmp.file("picture.ppm"), ppm));
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("picture.ppm"), b));
	EXPECT_FALSE(b.hasAlpha());
	EXPECT_EQ(pixel(b, 1, 1), (ColourRGB{ 7, 8, 9 }));

	// A file that cannot be read empties the bitmap it was loaded into.
	writePicture(tmp.file("alpha.tif"), 4, 3, true);
	{
		std::ofstream(tmp.file("damaged.tif")) << "II*\0 not really";
	}
	for(const char* name : { "damaged.tif", "missing.tif", "missing.ppm" })
	{
		ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("alpha.tif"), b));
		EXPECT_FALSE(fakehost::loadAlphaBitmap(tmp.file(name), b)) << name;
		EXPECT_EQ(std::vector<int>({ b.width, b.height, b.hasAlpha() }), std::vector<int>({ 0, 0, 0 })) << name;
	}
}

// 16-bit TIFF pictures (as image editors save them) load as the 8-bit levels nearest to their
// samples, alpha included, grey and RGB.
TEST_F(HeaderCustomGuiTest, SixteenBitTiffPictures)
{
	const auto write16 = [&](const std::string& path, uint16_t channels, const std::function<uint16_t(int, int, int)>& sample) {
		libtiff::TIFF* tif = libtiff::TIFFOpen(path.c_str(), "w");
		ASSERT_NE(tif, nullptr);
		const uint32_t w = 3, h = 2;
		libtiff::TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
		libtiff::TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
		libtiff::TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)16);
		libtiff::TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
		libtiff::TIFFSetField(tif, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG);
		libtiff::TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, (uint16_t)(channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
		uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
		if(channels == 2 || channels == 4)
			libtiff::TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)1, &alpha);
		libtiff::TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
		std::vector<uint16_t> row(w * channels);
		for(uint32_t y = 0; y < h; ++y)
		{
			for(uint32_t x = 0; x < w; ++x)
				for(int c = 0; c < channels; ++c)
					row[x * channels + c] = sample((int)x, (int)y, c);
			ASSERT_NE(libtiff::TIFFWriteScanline(tif, row.data(), y, 0), -1);
		}
		libtiff::TIFFClose(tif);
	};
	const auto value = [](int x, int y, int c) { return (uint16_t)(x * 20000 + y * 3000 + c * 1000 + 128); };
	const auto level = [&](int x, int y, int c) { return (uint8_t)std::lround(value(x, y, c) * 255.0 / 65535.0); };

	fakehost::AlphaBitmap b;
	write16(tmp.file("rgba16.tif"), 4, value);
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("rgba16.tif"), b));
	ASSERT_EQ(std::vector<int>({ b.width, b.height, b.hasAlpha() }), std::vector<int>({ 3, 2, 1 }));
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 3; ++x)
		{
			EXPECT_EQ(pixel(b, x, y), (ColourRGB{ level(x, y, 0), level(x, y, 1), level(x, y, 2) })) << x << ", " << y;
			EXPECT_EQ(b.getAlpha(x, y), level(x, y, 3)) << x << ", " << y;
		}

	write16(tmp.file("grey16.tif"), 1, value);
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("grey16.tif"), b));
	EXPECT_FALSE(b.hasAlpha());
	EXPECT_EQ(pixel(b, 2, 1), (ColourRGB{ level(2, 1, 0), level(2, 1, 0), level(2, 1, 0) }));
	// The extremes map to the extremes.
	write16(tmp.file("extremes16.tif"), 1, [](int x, int, int) { return (uint16_t)(x == 0 ? 0 : 65535); });
	ASSERT_TRUE(fakehost::loadAlphaBitmap(tmp.file("extremes16.tif"), b));
	EXPECT_EQ(pixel(b, 0, 0), (ColourRGB{ 0, 0, 0 }));
	EXPECT_EQ(pixel(b, 1, 0), (ColourRGB{ 255, 255, 255 }));
}

// Every icon the built plug-in's registrations name, and the realtime preview's buttons, is a
// picture in its res/ folder that the host loads: 32 x 32, drawn over a transparent background.
TEST_F(HeaderCustomGuiTest, EveryRegistrationIconShips)
{
	std::filesystem::create_directories(tmp.file("config/Veltra Renderer"));
	const CommandResult r =
		runCommand("XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + VELTRA_C4DSIM_PATH + "' '" + VELTRA_PLUGIN_PATH + "' 2>&1");
	ASSERT_EQ(r.status, 0) << r.text;
	std::vector<std::string> icons;
	for(const std::string& line : r.lines)
	{
		const size_t at = line.find(", icon \"");
		if(at != std::string::npos)
			icons.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
	}
	EXPECT_GE(icons.size(), 20u) << r.text;
	for(const char* button : { "resume.tif", "pause.tif", "stop.tif" })
		icons.push_back(button);
	for(const std::string& icon : icons)
	{
		SCOPED_TRACE(icon);
		fakehost::AlphaBitmap b;
		ASSERT_TRUE(fakehost::loadAlphaBitmap(std::string(VELTRA_PLUGIN_BUILD_DIR) + "/res/" + icon, b));
		EXPECT_EQ(std::vector<int>({ b.width, b.height, b.hasAlpha() }), std::vector<int>({ 32, 32, 1 }));
		int transparent = 0, opaque = 0;
		for(int y = 0; y < b.height; ++y)
			for(int x = 0; x < b.width; ++x)
			{
				transparent += b.getAlpha(x, y) == 0;
				opaque += b.getAlpha(x, y) == 255;
			}
		EXPECT_GT(transparent, 50);
		EXPECT_GT(opaque, 50);
	}
}

// The descriptions of the plug-in's objects, tags and material open with a text parameter shown
// with the header GUI, which the host then draws for it; without the GUI registered the host
// keeps its own text field.
TEST_F(HeaderCustomGuiTest, DescriptionsNameTheHeaderGui)
{
	fakehost::state().pluginDirectory = VELTRA_PLUGIN_BUILD_DIR;
	for(const char* name : { "Oveltrainstance", "Oveltrasectionplane", "TCameraTag", "TMyExitPortal", "TVeltraCompositing", "tMyLightTag",
			"tSubdivision", "Mveltramaterial" })
	{
		SCOPED_TRACE(name);
		fakehost::Description d;
		ASSERT_TRUE(fakehost::loadDescription(name, d));
		ASSERT_FALSE(d.elements.empty());
		const fakehost::Description::Element& header = d.elements[0];
		EXPECT_EQ(header.dataType, fakehost::DTYPE_STRING);
		EXPECT_EQ(header.settings.getString(fakehost::DESC_NAME), "Veltra");
		EXPECT_EQ(header.settings.getInt(fakehost::DESC_CUSTOMGUI), HEADER_GUI_ID);
		std::string error;
		std::unique_ptr<fakehost::ShownCustomGui> gui = fakehost::showCustomGui((int32_t)header.settings.getInt(fakehost::DESC_CUSTOMGUI),
			header.dataType, header.settings, { std::string("") }, 300, error);
		EXPECT_TRUE(gui) << error;
	}
	fakehost::state().reset();
	fakehost::state().pluginDirectory = VELTRA_PLUGIN_BUILD_DIR;
	fakehost::Description d;
	ASSERT_TRUE(fakehost::loadDescription("TCameraTag", d));
	EXPECT_EQ(d.elements[0].settings.find(fakehost::DESC_CUSTOMGUI), nullptr);
	EXPECT_EQ(d.elements[0].settings.getString(fakehost::DESC_NAME), "Veltra");
}
