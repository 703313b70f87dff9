/*
 * Checks the texture, coordinate and spectrum builders against a fake host and real files in a
 * temporary directory. The fixture resets the host's shared state before each of its tests, so
 * recorded copies, searches and console lines can be counted exactly. Tests build a frame with
 * makeFrame and a shader with bitmap, then compare the resulting path or rotation. A derived
 * fixture adds a ten-frame image sequence, and two free functions build turned matrices and read
 * back a generator's rotation.
 */
#include "exporters/cveltra/source/SceneExport/ExportTextures.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostFiles.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "sdk/Rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

using fakehost::Matrix;
using fakehost::Vector;

namespace
{

class ExportTexturesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host state is shared by all tests in the process; without the reset, copies and
		// console lines of an earlier test would be counted here.
		fakehost::state().reset();
		// The document's path is its directory, not a file: relative image names are looked up
		// directly below it.
		document.path = dir.file("doc");
		std::filesystem::create_directories(document.path);
	}

	// The frame is given the address of the fixture's document, so later changes to that document
	// show through it. The output scene "out/scene.vls" makes "out/textures.scene" the textures
	// directory that the preset tests expect.
	std::unique_ptr<ExportFrame> makeFrame(bool material_preview = false)
	{
		return std::make_unique<ExportFrame>(&document, dir.file("out/scene.vls"), 0, 0, 64, 48, -1.0, false, material_preview);
	}

	static void touch(const std::string& path, const std::string& content = "x")
	{
		// Parent directories are created first because the tests write into folders that do not
		// exist yet.
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		FileUtils::writeEntireFile(path, content);
	}

	// Only the file name is set. First and last frame then both read as 0, so the sequence step
	// returns the resolved path unchanged unless a test adds a range.
	std::shared_ptr<fakehost::Shader> bitmap(const std::string& file)
	{
		auto s = fakehost::makeShader(fakehost::SHADER_BITMAP);
		s->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file });
		return s;
	}

	TestUtils::TempDir dir;
	fakehost::Document document;
};

TEST_F(ExportTexturesTest, PresetImageIsCopiedOnceUnderItsFlattenedName)
{
	fakehost::state().presetDirectory = dir.file("presets");
	touch(dir.file("presets/Materials/Wood/oak.jpg"), "oak pixels");
	std::filesystem::create_directories(dir.file("out"));
	const auto shader = bitmap("preset://Materials/Wood/oak.jpg");

	// "://" becomes one underscore and so does each later slash, which keeps the library's folders
	// readable in a single file name.
	const std::string expected = dir.file("out/textures.scene/preset_Materials_Wood_oak.jpg");
	// The second run uses a new frame on the same output, as a repeated export would; it must find
	// the first run's file and skip the copy.
	for(int run = 0; run < 2; ++run)
	{
		auto frame = makeFrame();
		// The three coefficients differ, so an exchange of any two would show in the checks below.
		const Veltra::Texture t = makeBitmapShaderTexture(&document, shader.get(), 1.8, 0.5, 0.25, 0.125, true, true, *frame, false);
		EXPECT_EQ(t.path.toStdString(), expected);
		EXPECT_EQ(t.exponent, 1.8);
		EXPECT_TRUE(t.has_exponent);
		EXPECT_TRUE(t.smooth);
		EXPECT_EQ(t.a, 0.5);
		EXPECT_EQ(t.b, 0.25);
		EXPECT_EQ(t.c, 0.125);
		EXPECT_TRUE(t.hasDefaultTexCoordGeneration());
	}
	// The host state is not reset between the two runs, so this count covers both.
	ASSERT_EQ(fakehost::state().fileCopies.size(), 1u) << "a re-export copies again";
	EXPECT_EQ(FileUtils::readEntireFile(expected), "oak pixels");
	// No texture search and no sequence lookup for preset images.
	EXPECT_TRUE(fakehost::state().textureSearches.empty());
}

TEST_F(ExportTexturesTest, PresetImagesAreReadableThroughTheHost)
{
	fakehost::state().presetDirectory = dir.file("presets");
	std::filesystem::create_directories(dir.file("presets/Lib"));
	fakehost::Bitmap red;
	red.init(2, 2);
	// All four pixels are red, so the sampled colour does not depend on how pixels are picked or
	// blended.
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 2; ++x)
			red.setPixel(x, y, 255, 0, 0);
	ASSERT_TRUE(fakehost::saveBitmap(dir.file("presets/Lib/red.ppm"), red));
	EXPECT_TRUE(fakehost::hostFileExists("preset://Lib/red.ppm"));
	EXPECT_FALSE(fakehost::hostFileExists("preset://Lib/blue.ppm"));
	const auto shader = bitmap("preset://Lib/red.ppm");
	// Sampling is bracketed by this call and freeShaderRender, and the assertion stops the test if
	// the shader could not load its image.
	ASSERT_TRUE(fakehost::initShaderRender(*shader, document));
	EXPECT_EQ(fakehost::sampleShader(*shader, 0.5, 0.5), (Vector{ 1, 0, 0 }));
	fakehost::freeShaderRender(*shader);
	// Without a preset folder nothing of a library is found.
	fakehost::state().presetDirectory.clear();
	// The same name was found a moment ago, so the host reads the preset directory at each call.
	EXPECT_FALSE(fakehost::hostFileExists("preset://Lib/red.ppm"));
	EXPECT_FALSE(fakehost::hostCopyFile("preset://Lib/red.ppm", dir.file("copy.ppm")));
}

TEST_F(ExportTexturesTest, FailedPresetCopyStillNamesTheCopy)
{
	std::filesystem::create_directories(dir.file("out"));
	auto frame = makeFrame();
	// No such library file was written, so the copy has nothing to read. Its result is not checked
	// by the builder, which is why the console stays empty.
	const auto shader = bitmap("preset://Lib/missing.png");
	const Veltra::Texture t = makeBitmapShaderTexture(&document, shader.get(), 2.2, 0, 1, 0, false, false, *frame, false);
	EXPECT_EQ(t.path.toStdString(), dir.file("out/textures.scene/preset_Lib_missing.png"));
	EXPECT_TRUE(fakehost::state().console.empty());
}

TEST_F(ExportTexturesTest, PreviewScenesPreferThePluginsPreviewImages)
{
	fakehost::state().pluginDirectory = dir.file("plugin");
	// wood.png exists in both places and stone.png only beside the document, so the returned path
	// tells which search found it.
	touch(dir.file("plugin/res/materialpreview/wood.png"));
	touch(document.path + "/wood.png");
	touch(document.path + "/stone.png");
	const auto wood = bitmap("wood.png");
	const auto stone = bitmap("stone.png");

	auto preview = makeFrame(true);
	EXPECT_EQ(makeBitmapShaderTexture(&document, wood.get(), 2.2, 0, 1, 0, false, false, *preview, false).path.toStdString(),
		dir.file("plugin/res/materialpreview/wood.png"));
	// Not among the preview images: the document's own.
	EXPECT_EQ(makeBitmapShaderTexture(&document, stone.get(), 2.2, 0, 1, 0, false, false, *preview, false).path.toStdString(),
		document.path + "/stone.png");

	// Same shader and document as before; only the frame's preview flag differs, and with it the
	// image found.
	auto final_frame = makeFrame(false);
	EXPECT_EQ(makeBitmapShaderTexture(&document, wood.get(), 2.2, 0, 1, 0, false, false, *final_frame, false).path.toStdString(),
		document.path + "/wood.png");
}

TEST_F(ExportTexturesTest, NoShaderGivesTheDefaultTexture)
{
	auto frame = makeFrame();
	// The arguments all differ from the defaults checked below (3, 4, 5 against 0, 1, 0), which
	// shows that none of them is applied.
	const Veltra::Texture t = makeBitmapShaderTexture(&document, nullptr, 1.0, 3, 4, 5, true, true, *frame, true);
	EXPECT_TRUE(t.path.empty());
	EXPECT_EQ(t.a, 0);
	EXPECT_EQ(t.b, 1);
	EXPECT_EQ(t.c, 0);
	EXPECT_EQ(t.exponent, 2.2);
	EXPECT_FALSE(t.has_exponent);
	EXPECT_FALSE(t.smooth);
}

// Adds wall_0001.png to wall_0010.png beside the document, with a range of 1 to 10 at 25 frames
// per second.
class ImageSequenceTest : public ExportTexturesTest
{
protected:
	void SetUp() override
	{
		// The base set-up has to run first, as it fills in the document path that the files are
		// written under.
		ExportTexturesTest::SetUp();
		for(int i = 1; i <= 10; ++i)
		{
			char name[64];
			// The padding is to four places, so the last file is wall_0010.png. The leading slash
			// joins the name to the document path.
			std::snprintf(name, sizeof(name), "/wall_%04d.png", i);
			touch(document.path + name);
		}
		settings.set(fakehost::BITMAP_SEQUENCE_FIRST, (int64_t)1);
		settings.set(fakehost::BITMAP_SEQUENCE_LAST, (int64_t)10);
		settings.set(fakehost::BITMAP_SEQUENCE_FPS, (int64_t)25);
	}

	// Mode and time are overwritten at each call, while the range stays as the test left it. The
	// default denominator equals the frame rate, so the numerator is the frame offset itself: 5
	// gives 5 * 25 / 25 = 5 and, in plain mode, frame 6.
	std::string frameAt(const std::string& file, int64_t mode, int64_t numerator, int64_t denominator = 25)
	{
		settings.set(fakehost::BITMAP_SEQUENCE_MODE, mode);
		document.time = fakehost::Time{ numerator, denominator };
		return imageSequenceFrame(file, &document, settings);
	}

	fakehost::Container settings;
};

// Negative times are included because the plain remainder would leave the range. In loop mode -11
// wraps to offset 9, frame 10; in ping-pong -3 wraps to 17 of 20, and 1 + 20 - 17 - 1 = 3.
TEST_F(ImageSequenceTest, FramesStayInsideTheSequenceOverModesAndTimes)
{
	struct Case
	{
		int64_t mode, numerator, denominator;
		int frame;
	};
	const Case cases[] = {
		// Plain: clamped at both ends.
		{ 0, 0, 25, 1 }, { 0, 5, 25, 6 }, { 0, 25, 25, 10 }, { 0, 1000, 25, 10 }, { 0, -5, 25, 1 }, { 0, -1000, 1, 1 },
		// Loop.
		{ 1, 10, 25, 1 }, { 1, 9, 25, 10 }, { 1, 13, 25, 4 }, { 1, -1, 25, 10 }, { 1, -11, 25, 10 }, { 1, -10, 25, 1 },
		// Ping-pong, and any other mode.
		{ 2, 12, 25, 8 }, { 2, 9, 25, 10 }, { 2, 10, 25, 10 }, { 2, 19, 25, 1 }, { 2, -1, 25, 1 }, { 2, -3, 25, 3 }, { 7, 12, 25, 8 },
		// Whole frames of the rate: 2.5 frames is frame offset 2; half a frame before 0 is offset 0.
		{ 1, 1, 10, 3 }, { 1, -1, 50, 1 },
	};
	for(const Case& c : cases)
	{
		char name[64];
		std::snprintf(name, sizeof(name), "/wall_%04d.png", c.frame);
		EXPECT_EQ(frameAt(document.path + "/wall_0001.png", c.mode, c.numerator, c.denominator), document.path + name)
			<< "mode " << c.mode << ", time " << c.numerator << "/" << c.denominator;
	}
	// Every expected frame has its padded file on disk, so no case may reach the error line.
	EXPECT_TRUE(fakehost::state().console.empty());
}

TEST_F(ImageSequenceTest, PaddedOrPlainNamesAsFoundAndTheLineWhenNeither)
{
	// bricks_0001.png is never written: the name passed in only supplies the prefix, the digit
	// count and the suffix, and need not exist itself.
	touch(document.path + "/bricks_6.png");
	touch(document.path + "/bricks_0007.png");
	touch(document.path + "/tile6.png");
	// Padded missing, plain present: the plain name, nothing printed.
	EXPECT_EQ(frameAt(document.path + "/bricks_0001.png", 0, 5), document.path + "/bricks_6.png");
	// Offset 6 is frame 7, whose padded file exists and is found at the first try.
	EXPECT_EQ(frameAt(document.path + "/bricks_0001.png", 0, 6), document.path + "/bricks_0007.png");
	// No digits before the suffix: the number is appended.
	EXPECT_EQ(frameAt(document.path + "/tile.png", 0, 5), document.path + "/tile6.png");
	// Checked before the failing call below, since console lines add up over the test.
	EXPECT_TRUE(fakehost::state().console.empty());

	// Neither form exists: the plain name and the error line.
	EXPECT_EQ(frameAt(document.path + "/bricks_0001.png", 0, 2), document.path + "/bricks_3.png");
	// A fatal check, because the next line reads element 0.
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	// The message gives the frame number and the file passed in, not the name that was tried last.
	EXPECT_EQ(fakehost::state().console[0], "Error: failed to get frame 3 from image sequence at " + document.path + "/bricks_0001.png");
}

TEST_F(ImageSequenceTest, OneFrameAndEmptyNamesStayAsGiven)
{
	// First and last are now both 1, so the time offset of 5 is ignored and the name comes back
	// unchanged.
	settings.set(fakehost::BITMAP_SEQUENCE_LAST, (int64_t)1);
	EXPECT_EQ(frameAt(document.path + "/wall_0001.png", 0, 5), document.path + "/wall_0001.png");
	EXPECT_EQ(frameAt("", 1, 5), "");
	// A range given the wrong way round names frames between its ends.
	settings.set(fakehost::BITMAP_SEQUENCE_FIRST, (int64_t)10);
	// The range is now 10 to 1 and is swapped to 1 to 10; offset 3 in loop mode then gives frame
	// 4.
	EXPECT_EQ(frameAt(document.path + "/wall_0001.png", 1, 3), document.path + "/wall_0004.png");
}

TEST_F(ImageSequenceTest, BitmapShaderTexturesTakeTheFrameOfTheDocumentTime)
{
	// The name is relative, so this covers the whole way: it is resolved against the document
	// directory first, then frame 1 + 5 = 6 is picked. The timing mode is unset and reads as 0,
	// plain.
	auto shader = bitmap("wall_0001.png");
	shader->data.set(fakehost::BITMAP_SEQUENCE_FIRST, (int64_t)1);
	shader->data.set(fakehost::BITMAP_SEQUENCE_LAST, (int64_t)10);
	shader->data.set(fakehost::BITMAP_SEQUENCE_FPS, (int64_t)25);
	document.time = fakehost::Time{ 5, 25 };
	auto frame = makeFrame();
	EXPECT_EQ(makeBitmapShaderTexture(&document, shader.get(), 2.2, 0, 1, 0, false, false, *frame, false).path.toStdString(),
		document.path + "/wall_0006.png");
}

TEST(FormatPaddedInt, WidthsAndSigns)
{
	EXPECT_EQ(formatPaddedInt(6, 4), "0006");
	EXPECT_EQ(formatPaddedInt(6, 0), "6");
	// The width is a minimum: a longer number is kept whole, not cut.
	EXPECT_EQ(formatPaddedInt(12345, 3), "12345");
	EXPECT_EQ(formatPaddedInt(0, 2), "00");
}

// A rotation about an axis by an angle (radians), its axes scaled.
Matrix rotatedScaled(Vector axis, double angle, Vector scale)
{
	const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
	axis = { axis.x / len, axis.y / len, axis.z / len };
	const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
	// Returns where the rotation takes the i-th unit vector, which is the i-th axis of the matrix.
	auto column = [&](int i) {
		const double e[3] = { i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0 };
		// Rodrigues' rotation of the unit vector e.
		const double d = axis.x * e[0] + axis.y * e[1] + axis.z * e[2];
		// The cross product of the axis and e.
		const Vector cr{ axis.y * e[2] - axis.z * e[1], axis.z * e[0] - axis.x * e[2], axis.x * e[1] - axis.y * e[0] };
		return Vector{ e[0] * c + cr.x * s + axis.x * d * t, e[1] * c + cr.y * s + axis.y * d * t, e[2] * c + cr.z * s + axis.z * d * t };
	};
	Matrix m;
	const Vector a = column(0), b = column(1), d = column(2);
	// Each axis is multiplied by one factor as a whole, so its length becomes that factor and
	// normalising must recover the pure rotation.
	m.v1 = { a.x * scale.x, a.y * scale.x, a.z * scale.x };
	m.v2 = { b.x * scale.y, b.y * scale.y, b.z * scale.y };
	m.v3 = { d.x * scale.z, d.y * scale.z, d.z * scale.z };
	// A nonzero offset, so a result that depended on it would not match.
	m.off = { 3, -2, 7 };
	return m;
}

std::array<double, 9> rotationOf(const Veltra::TexCoordGeneratorRef& generator)
{
	std::array<double, 9> m{};
	// The fatal ASSERT macros need a function returning void, so failures in this helper are
	// recorded without ending the test.
	EXPECT_EQ(generator->getType(), Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType);
	const auto* spherical = static_cast<const Veltra::SphericalTexCoordGenerator*>(generator.getPointer());
	// The type is tested before the cast to MatrixRotation below. On a mismatch the caller gets
	// nine zeros along with the recorded failure.
	if(spherical->rotation.isNull() || spherical->rotation->getType() != Veltra::Rotation::MatrixRotationType)
	{
		ADD_FAILURE() << "no matrix rotation";
		return m;
	}
	std::copy_n(static_cast<const Veltra::MatrixRotation*>(spherical->rotation.getPointer())->matrix, 9, m.begin());
	return m;
}

TEST_F(ExportTexturesTest, SphericalGeneratorFollowsTheOrientationObjectAndTagSigns)
{
	auto frame = makeFrame();
	fakehost::Container settings;
	// The frame only holds a pointer to this container, so the link set further down is seen
	// without assigning it again.
	frame->settings = &settings;

	// No object: the identity.
	{
		const std::array<double, 9> r = rotationOf(makeTexCoordGenerator(true, *frame));
		const double identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
		for(int i = 0; i < 9; ++i)
			EXPECT_EQ(r[i], identity[i]) << i;
	}
	EXPECT_EQ(makeTexCoordGenerator(false, *frame)->getType(), Veltra::TexCoordGenerator::UVTexCoordGeneratorType);

	// The object has to be in the frame's document, because the link is looked up there.
	fakehost::BaseObject* sky = document.addObject(fakehost::makeObject(5140, "Sky orientation"));
	settings.set(RS_BACKGROUND_ORIENTATION_OBJECT, fakehost::linkTo(sky));

	// The fixed seed gives the same matrices in every run, so a failing trial can be repeated.
	PCG32 rng(7);
	for(int trial = 0; trial < 12; ++trial)
	{
		const Vector axis{ rng.unitRandom() - 0.5, rng.unitRandom() - 0.5, rng.unitRandom() - 0.5 };
		// Factors start at 0.1, so no axis shrinks to zero; a zero axis would stay zero and fail
		// the check for rows of length 1.
		const Vector scale{ 0.1 + 5 * rng.unitRandom(), 0.1 + 5 * rng.unitRandom(), 0.1 + 5 * rng.unitRandom() };
		sky->globalMatrix = rotatedScaled(axis, 6 * rng.unitRandom(), scale);
		sky->tags.clear();
		// Without a tag, then with tags of each sign pattern (a turned, scaled tag matrix too).
		for(int tag_case = 0; tag_case < 5; ++tag_case)
		{
			Matrix expected = normaliseMatrixAxes(sky->globalMatrix);
			double s1 = 1, s2 = 1;
			if(tag_case > 0)
			{
				sky->tags.clear();
				fakehost::Tag* tag = sky->addTag(fakehost::TAG_TEXTURE);
				// The low two bits choose the signs: case 1 is (+, -), case 2 (-, +), case 3 (+,
				// +). Case 4 has both bits clear and gives (-, -), so four tagged cases cover
				// every pattern.
				const double lu = (tag_case & 1) ? 2.0 : -2.0, lv = (tag_case & 2) ? 3.0 : -3.0;
				tag->data.set(fakehost::TEXTURE_LENGTH_U, lu);
				tag->data.set(fakehost::TEXTURE_LENGTH_V, lv);
				tag->matrix = rotatedScaled({ 0, 1, 0.3 }, 0.4 * tag_case, { 2, 0.5, 4 });
				s1 = lu < 0 ? 1 : -1;
				s2 = lv < 0 ? -1 : 1;
				// The object's matrix stands on the left; since both are turned, the reverse order
				// would give a different rotation.
				expected = expected * normaliseMatrixAxes(tag->matrix);
			}
			const std::array<double, 9> r = rotationOf(makeTexCoordGenerator(true, *frame));
			const Vector x = expected.v1, y = expected.v2, z = expected.v3;
			const double want[9] = { x.x, x.z, x.y, s1 * z.x, s1 * z.z, s1 * z.y, s2 * y.x, s2 * y.z, s2 * y.y };
			for(int i = 0; i < 9; ++i)
				EXPECT_NEAR(r[i], want[i], 1e-12) << "trial " << trial << ", tag case " << tag_case << ", entry " << i;
			// Orthonormal rows.
			for(int i = 0; i < 3; ++i)
				for(int j = 0; j < 3; ++j)
				{
					// The dot product of rows i and j. Negating a row keeps the rows orthonormal,
					// so the signs pass this check, while any scale left in the axes would fail
					// it.
					const double d = r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
					EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-9) << "trial " << trial << ", rows " << i << ", " << j;
				}
		}
	}
}

// Object and tag keep their default matrices here, so the signs alone shape the result. Positive
// lengths give s1 = -1 and s2 = 1, which differs from having no tag at all.
TEST_F(ExportTexturesTest, PositiveTagLengthsNegateTheSecondRow)
{
	auto frame = makeFrame();
	fakehost::Container settings;
	frame->settings = &settings;
	fakehost::BaseObject* sky = document.addObject(fakehost::makeObject(5140, "Sky orientation"));
	settings.set(RS_BACKGROUND_ORIENTATION_OBJECT, fakehost::linkTo(sky));
	fakehost::Tag* tag = sky->addTag(fakehost::TAG_TEXTURE);
	tag->data.set(fakehost::TEXTURE_LENGTH_U, 1.0);
	tag->data.set(fakehost::TEXTURE_LENGTH_V, 1.0);
	const std::array<double, 9> r = rotationOf(makeTexCoordGenerator(true, *frame));
	const double want[9] = { 1, 0, 0, 0, -1, 0, 0, 0, 1 };
	// Exact comparison works although -1 * 0 yields -0.0, since that compares equal to 0.
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(r[i], want[i]) << i;
}

TEST(NormaliseMatrixAxes, ZeroAxisStaysZeroAndOffsetKept)
{
	Matrix m;
	// The length is 5, giving 3 / 5 and 4 / 5. The negative axis below keeps its direction and
	// becomes -1, not 1.
	m.v1 = { 3, 0, 4 };
	m.v2 = { 0, 0, 0 };
	m.v3 = { 0, -2, 0 };
	m.off = { 1, 2, 3 };
	const Matrix n = normaliseMatrixAxes(m);
	EXPECT_EQ(n.v1, (Vector{ 0.6, 0, 0.8 }));
	EXPECT_EQ(n.v2, (Vector{ 0, 0, 0 }));
	EXPECT_EQ(n.v3, (Vector{ 0, -1, 0 }));
	EXPECT_EQ(n.off, (Vector{ 1, 2, 3 }));
}

TEST(SpectrumBuilders, GiveTheirSpectra)
{
	{
		// The gain is multiplied into the colour (0.5 * 0.8 = 0.4), while the gamma is passed
		// through. The products are therefore compared with a rounding allowance and the gamma
		// exactly.
		const Veltra::SpectrumRef s = makeRGBSpectrum({ 0.5, 0.25, 1 }, 2.2, 0.8);
		ASSERT_EQ(s->getType(), Veltra::Spectrum::RGBSpectrumType);
		const auto* rgb = static_cast<const Veltra::RGBSpectrum*>(s.getPointer());
		EXPECT_DOUBLE_EQ(rgb->rgb[0], 0.4);
		EXPECT_DOUBLE_EQ(rgb->rgb[1], 0.2);
		EXPECT_DOUBLE_EQ(rgb->rgb[2], 0.8);
		EXPECT_EQ(rgb->gamma, 2.2);
	}
	{
		const Veltra::SpectrumRef s = makeBlackBodySpectrum(6500, 3);
		ASSERT_EQ(s->getType(), Veltra::Spectrum::BlackBodySpectrumType);
		EXPECT_EQ(static_cast<const Veltra::BlackBodySpectrum*>(s.getPointer())->temperature, 6500);
		EXPECT_EQ(static_cast<const Veltra::BlackBodySpectrum*>(s.getPointer())->gain, 3);
	}
	{
		// The base value is passed before the peak value; checking the fields by name catches the
		// two being exchanged.
		const Veltra::SpectrumRef s = makePeakSpectrum(500, 30, 0.1, 0.9);
		ASSERT_EQ(s->getType(), Veltra::Spectrum::PeakSpectrumType);
		const auto* p = static_cast<const Veltra::PeakSpectrum*>(s.getPointer());
		EXPECT_EQ(p->peak_min, 500);
		EXPECT_EQ(p->peak_width, 30);
		EXPECT_EQ(p->base_value, 0.1);
		EXPECT_EQ(p->peak_value, 0.9);
	}
	{
		const Veltra::SpectrumRef s = makeUniformSpectrum(0.7);
		ASSERT_EQ(s->getType(), Veltra::Spectrum::UniformSpectrumType);
		EXPECT_EQ(static_cast<const Veltra::UniformSpectrum*>(s.getPointer())->value, 0.7);
	}
}

TEST(SpectrumFromText, WavelengthsInMetresAndEveryWordKept)
{
	struct Case
	{
		double start, end;
		const char* text;
		std::vector<double> values;
	};
	const Case cases[] = {
		{ 400, 700, "1.0 1.0", { 1, 1 } },
		{ 400, 700, "0.5", { 0.1, 0.1 } },
		{ 400, 700, "", { 0.1, 0.1 } },
		{ 380, 780, "  0.25\t0.5\n0.75  1e-1 ", { 0.25, 0.5, 0.75, 0.1 } },
		// A word that is no number reads as 0 and keeps its place.
		{ 300, 800, "0.2 abc 0.4", { 0.2, 0, 0.4 } },
		{ 0, 1000, "-1 2 -3", { -1, 2, -3 } },
	};
	for(const Case& c : cases)
	{
		const Veltra::SpectrumRef s = spectrumFromText(c.start, c.end, c.text);
		ASSERT_EQ(s->getType(), Veltra::Spectrum::RegularSpectrumType);
		const auto* r = static_cast<const Veltra::RegularSpectrum*>(s.getPointer());
		// The start of 400 nm must be stored as 4e-7 m.
		EXPECT_DOUBLE_EQ(r->start_wavelength, c.start * 1e-9) << c.text;
		EXPECT_DOUBLE_EQ(r->end_wavelength, c.end * 1e-9) << c.text;
		// Fatal, because the loop below indexes both lists by the expected size.
		ASSERT_EQ(r->values.size(), c.values.size()) << c.text;
		for(size_t i = 0; i < c.values.size(); ++i)
			EXPECT_DOUBLE_EQ(r->values[i], c.values[i]) << c.text << " value " << i;
	}
}

TEST(ReplaceAllInString, ReplacesEveryOccurrence)
{
	EXPECT_EQ(replaceAllInString("preset://a/b\\c", "://", "_"), "preset_a/b\\c");
	EXPECT_EQ(replaceAllInString("a/b/c", "/", "_"), "a_b_c");
	// The search starts over after each replacement: "aaaa" becomes "aaa", "aa" and then "a". A
	// single pass from left to right would stop at "aa".
	EXPECT_EQ(replaceAllInString("aaaa", "aa", "a"), "a");
	EXPECT_EQ(replaceAllInString("none", "x", "y"), "none");
}

} // namespace
