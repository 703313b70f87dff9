// The render-information block against words written out by hand, for a table of worlds, cameras,
// apertures, buffers and settings. Nothing here needs an OpenCL device.

#include "opencl/GPURenderInfo.h"

#include "opencl/OpenCLPTSceneBuilder.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/EnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/Splatter.h"
#include "render/camera/ThinLensCamera.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"
#include "render/world/World.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace RenderInfo;

namespace
{

// Each test sets up the fixture's world, settings, channel info and builder, calls fill() and
// reads single words of the returned block by their index. A block starts with a marker in every
// word, which lets a test tell a word that was written from one the fill left alone. The master
// buffer is made by the first fill() unless the test calls makeBuffer() first, and later fills
// reuse it, so changes to the channel info must come before that or be followed by another
// makeBuffer(). Cameras, emitters and settings can change between fills, since fill() passes them
// on again.
const uint32_t UNTOUCHED = 0xDEADBEEFu; // every word before a fill

struct Block
{
	Block() { std::fill(w, w + NUM_WORDS, UNTOUCHED); }
	float f(uint32_t i) const
	{
		// Copying the four bytes reads the word's bits as a float without breaking the aliasing
		// rules, which a pointer cast would.
		float x;
		std::memcpy(&x, &w[i], 4);
		return x;
	}
	int32_t i(uint32_t k) const { return (int32_t)w[k]; }
	uint32_t w[NUM_WORDS];
};

// Keeps one entry per print call, so that a test can count the warnings as well as read them.
struct Lines : public PrintOutput
{
	void print(const std::string& s) override { lines.push_back(s); }
	void printStr(const std::string& s) override { lines.push_back(s); }
	std::vector<std::string> lines;
};

// An environment with the layer answers of a sun and sky emitter or of a one-layer one.
class LayeredEnv : public EnvEmitter
{
public:
	// a answers for the sun layer, b for both the sky layer and the highest layer:
	// LayeredEnv(true, 2, 4) has its sun in layer 2 and its sky in layer 4.
	LayeredEnv(bool sun, int a, int b) : EnvEmitter(IsotropicEnvEmitterType), sun_(sun), a_(a), b_(b) {}
	void build(PrintOutput&, Veltra::TaskManager&) override {}
	void evaluate(const Vec4f&, const WavelengthInfo&, const Vec4f*, bool, bool, EnvEmitterEvalResult&) const override {}
	bool sampleDirection(PathSampler&, const WavelengthInfo&, const Vec4f*, bool, EnvEmitterSample&) const override { return false; }
	float pdfForNormal(const Vec4f&, bool, const EnvEmitterSample&) const override { return 0; }
	int getMaxLayerIndex() const override { return b_; }
	bool hasSun() const override { return sun_; }
	int getSunLayerIndex() const override { return a_; }
	int getSkyLayerIndex() const override { return b_; }

private:
	bool sun_;
	int a_, b_;
};

// An aperture of a class the block does not know.
class OtherAperture : public Aperture
{
public:
	Reference<ImageMapFloat> makeApertureImage() const override { return new ImageMapFloat(1, 1, 1); }
	Reference<ImageMapFloat> getApertureMap() const override { return new ImageMapFloat(0, 0, 1); }
	void sample(const Vec2f& s, ApertureSample& r) const override { r.pos = s; r.area = 1; r.transmission = 1; }
	bool isRadiallySymmetric() const override { return false; }
};

class GPURenderInfoTest : public testing::Test
{
protected:
	// The direction numbers are global, so they are loaded once before the first test of the suite
	// and freed after the last one.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	// Members are constructed in the order of their declaration, so world and settings must stay
	// declared above builder, which is given their addresses here.
	GPURenderInfoTest() : tasks(2), builder(&world, &settings, "", "log", "cache")
	{
		info.progressive = false;
		std::fill(env, env + ENV_SECTION_WORDS, 0u);
	}

	// Image W x H at super-sampling ss with the cameras' margin of 4 pixels.
	void makeBuffer(size_t layers = 1)
	{
		std::vector<std::string> names;
		for(size_t i = 0; i < layers; ++i)
			names.push_back("layer " + std::to_string(i));
		// With W = 40, H = 30 and ss = 2 the buffer is 2 x 48 = 96 by 2 x 38 = 76 supersampled
		// pixels. The channel info is handed over at construction, so it has to be complete by
		// now; reset() also ends the life of the earlier buffer and of references into it.
		mb.reset(new MasterBuffer(ss * (W + 8), ss * (H + 8), layers, W, H, 4, ss, names, /*gpu=*/true, false, true, info));
	}

	// The default camera stands still at (1, 2, 3). Mind the order of the shifts: up comes before
	// right, while the block stores right in word 16 and up in word 18.
	Reference<Camera> thinLens(const Reference<Aperture>& aperture, double shift_up = 0, double shift_right = 0,
		const std::vector<TransformKeyframe>& keys = CameraTestUtils::staticKeyframes(Vec4f(1, 2, 3, 1)))
	{
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 0.6, 0.8, 0 };
		// The image is 40 x 30, so a base width of 0.036 gives a base height of 0.036 x 30 / 40 =
		// 0.027. The second pair of sizes includes the margin.
		const Camera::SensorSize s = Camera::sensorSizeForImage(0.036, (int)W, (int)H);
		return new ThinLensCamera(keys, up, fwd, 0.01, 2.5, s.base_width, s.base_height, s.width, s.height, 0.05, 0, 0.02, &aperture, "",
			shift_up, shift_right, false);
	}

	Block fill()
	{
		if(!mb)
			makeBuffer();
		// A new block for each call, so words from an earlier fill cannot pass for words of this
		// one. The print lines, in contrast, add up over the fills of a test.
		Block b;
		fillRenderInfo(b.w, world, builder, settings, *mb, env, 12345u, print, counts);
		return b;
	}

	// Unequal sides, so that swapping width and height changes the expected words.
	const uint64_t W = 40, H = 30, ss = 2;
	Veltra::TaskManager tasks;
	World world;
	RendererSettings settings;
	OpenCLPTSceneBuilder builder;
	RenderChannelInfo info;
	// Null until makeBuffer() or the first fill().
	std::unique_ptr<MasterBuffer> mb;
	uint32_t env[ENV_SECTION_WORDS];
	Lines print;
	RenderInfoCounts counts;
};


TEST_F(GPURenderInfoTest, ThinLensWordsWithLensShift)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(thinLens(aperture, 0.002, -0.003));
	settings.vignetting = true;
	// Refers to the camera the world holds at this point. The second setCamera() below replaces
	// it, so the later checks take a new reference instead of using this one.
	const ThinLensCamera& c = static_cast<const ThinLensCamera&>(*world.camera);
	const Block b = fill();

	// The matrix transposed: row r, column c at word 4r + c.
	const Matrix4f& m = c.transformPath.objectToWorld;
	for(int r = 0; r < 4; ++r)
		for(int k = 0; k < 4; ++k)
			EXPECT_EQ(b.f(4 * r + k), m.elem(r, k)) << r << "," << k;
	// The translation is the fourth column, so the position (1, 2, 3) is found in words 3, 7 and
	// 11 and not in 12 to 14.
	EXPECT_NEAR(b.f(3), 1.0f, 1e-6);
	EXPECT_NEAR(b.f(7), 2.0f, 1e-6);
	EXPECT_NEAR(b.f(11), 3.0f, 1e-6);

	// Two points of four floats: (right shift, 0, up shift, 1) in words 16 to 19 and (0, -0.05, 0,
	// 1) in words 20 to 23, the 0.05 being the distance also found in word 25.
	const float expected16[] = { -0.003f, 0, 0.002f, 1, 0, -0.05f, 0, 1 };
	for(int i = 0; i < 8; ++i)
		EXPECT_EQ(b.f(16 + i), expected16[i]) << 16 + i;
	// The base sensor with the layer's margin: 0.036 (40 + 8) / 40 over the image's width.
	EXPECT_FLOAT_EQ(b.f(24), 0.036f * 48 / 40);
	// The base height 0.027 grows by the margin to 0.027 x 38 / 30 = 0.0342.
	EXPECT_FLOAT_EQ(b.f(26), 0.036f * 30 / 40 * 38 / 30);
	EXPECT_FLOAT_EQ(b.f(24), c.sensorWidth); // as the CPU camera's current sensor
	EXPECT_FLOAT_EQ(b.f(26), c.sensorHeight);
	EXPECT_EQ(b.f(25), 0.05f);
	EXPECT_EQ(b.f(27), 0.02f);
	EXPECT_EQ(b.f(28), 0.02f);
	EXPECT_EQ(b.f(29), 0.01f);
	EXPECT_EQ(b.f(30), 2.5f / 0.05f);
	// One over the area of the base sensor, 0.036 x 0.027, without the margin that words 24 and 26
	// include.
	EXPECT_FLOAT_EQ(b.f(31), (float)(1 / (0.036 * 0.027)));
	EXPECT_EQ(b.f(32), 0.02f * 0.02f);
	EXPECT_EQ(b.f(33), 0.002f);
	EXPECT_EQ(b.f(34), -0.003f);
	EXPECT_EQ(b.f(35), 2.5f);
	EXPECT_EQ(b.i(36), 1);
	EXPECT_EQ(b.i(37), 0);
	// Sizes in supersampled pixels with the margin on both sides: 2 x (40 + 8) = 96 and 2 x (30 +
	// 8) = 76. Word 40 is the margin of one side, 2 x 4 = 8. Words 266 and 267 repeat the sizes as
	// integers.
	EXPECT_EQ(b.f(38), 96.0f);
	EXPECT_EQ(b.f(39), 76.0f);
	EXPECT_EQ(b.f(40), 8.0f);
	EXPECT_EQ(b.i(266), 96);
	EXPECT_EQ(b.i(267), 76);

	// With lens shift the camera keeps its 4 x 4 table: the radial words read 1.
	ASSERT_FALSE(c.radialVignetting);
	for(int i = 44; i < 48; ++i)
		EXPECT_EQ(b.f(i), 1.0f);
	for(int i = 0; i < 16; ++i)
		EXPECT_EQ(b.f(48 + i), c.vignettingTable2D.getGrid().getData()[i]);
	// The first and last entries must differ; a table of equal values would let the comparison
	// above pass without showing that the entries are in order.
	EXPECT_NE(b.f(48), b.f(63));
	EXPECT_EQ(b.f(64), c.maxSensorRadius);
	EXPECT_EQ(b.f(65), c.transmissionNorm);
	EXPECT_EQ(b.i(66), 0);
	EXPECT_EQ(b.i(67), 0);
	EXPECT_EQ(b.i(68), 0);
	// The counts carry the base size without the margin, because setPassWords() scales it anew for
	// each resolution level.
	EXPECT_EQ(counts.sensorWidth, (float)c.baseSensorWidth);
	EXPECT_EQ(counts.sensorHeight, (float)c.baseSensorHeight);

	// Without shift and with a plain circle, the radial table; vignetting off.
	world.setCamera(thinLens(aperture));
	// Word 36 follows this setting, but the radial table is still written with vignetting off, as
	// the checks below require.
	settings.vignetting = false;
	const ThinLensCamera& round = static_cast<const ThinLensCamera&>(*world.camera);
	ASSERT_TRUE(round.radialVignetting);
	const Block r = fill();
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(r.f(44 + i), round.radialVignettingTable[i]);
	// The table that is not in use is filled with ones, not left untouched; word 66 tells which of
	// the two applies.
	for(int i = 48; i < 64; ++i)
		EXPECT_EQ(r.f(i), 1.0f);
	EXPECT_EQ(r.i(66), 1);
	EXPECT_EQ(r.i(36), 0);
	EXPECT_EQ(r.f(16), 0.0f);
}


TEST_F(GPURenderInfoTest, OrthographicAndSphericalWords)
{
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
	// The sizes 4.8 and 3.8 are 4 and 3 with the margin: 4 x 48 / 40 and 3 x 38 / 30.
	world.setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0, -5, 0, 1)), up, fwd, 4, 3, 4.8, 3.8, 0.5));
	const Block o = fill();
	// Word 37 is the kind of camera: 0 for thin lens, 1 for orthographic, 2 for spherical.
	EXPECT_EQ(o.i(37), 1);
	const float centre[] = { 0, 0, 0, 1 };
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(o.f(16 + i), centre[i]);
	EXPECT_FLOAT_EQ(o.f(24), 4.0f * 48 / 40);
	EXPECT_FLOAT_EQ(o.f(26), 3.0f * 38 / 30);
	EXPECT_EQ(o.f(27), 0.5f);
	EXPECT_FLOAT_EQ(o.f(31), 1.0f / 12);
	EXPECT_NEAR(o.f(7), -5.0f, 1e-6);
	// Thin-lens words stay as they were.
	for(uint32_t w : { 20u, 25u, 28u, 29u, 30u, 32u, 35u, 36u, 44u, 48u, 64u, 66u, 69u, 70u, 71u })
		EXPECT_EQ(o.w[w], UNTOUCHED) << w;

	// The last three arguments match the buffer: 2 x 40 = 80 and 2 x 30 = 60 supersampled pixels
	// without the margin, and a margin of 2 x 4 = 8.
	world.setCamera(new SphericalCamera(CameraTestUtils::staticKeyframes(Vec4f(0, 0, 0, 1)), up, fwd, 0.25, 80, 60, 8));
	const Block s = fill();
	EXPECT_EQ(s.i(37), 2);
	EXPECT_EQ(s.f(27), 0.25f);
	// Words 16 and 31 are in this list because a spherical camera leaves them alone, whereas the
	// orthographic one writes them.
	for(uint32_t w : { 16u, 20u, 25u, 31u, 36u, 44u, 64u, 69u })
		EXPECT_EQ(s.w[w], UNTOUCHED) << w;
	EXPECT_EQ(s.f(40), 8.0f);
}


TEST_F(GPURenderInfoTest, MovingCameraSendsItsKeyframeRange)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(thinLens(aperture, 0, 0, CameraTestUtils::animatedKeyframes()));
	// No scene is built here, so the range is set by hand; the fill has to pass both numbers on
	// unchanged.
	builder.firstCameraKeyframe = 7;
	builder.numCameraKeyframes = 2;
	const Block b = fill();
	EXPECT_EQ(b.i(67), 7);
	EXPECT_EQ(b.i(68), 2);
	// Words 0-15: the path at time 0.
	Matrix4f m;
	world.camera->transformPath.getMatrixAtTime(m);
	// m.e is stored column by column: element k is in row k % 4 and column k / 4. Element 12, the
	// x translation, therefore belongs in word 4 x 0 + 3 = 3, and element 13 in word 7.
	for(int k = 0; k < 16; ++k)
		EXPECT_EQ(b.f(4 * (k % 4) + k / 4), m.e[k]);
	// Checks the translation by a second route, through the camera's own transform of its origin.
	const Vec4f origin = world.camera->pointToWorld(Vec4f(0, 0, 0, 1), 0);
	EXPECT_NEAR(b.f(3), origin.x, 1e-6);
	EXPECT_NEAR(b.f(7), origin.y, 1e-6);
}


TEST_F(GPURenderInfoTest, ApertureWordsByKind)
{
	TestUtils::TempDir dir;
	// The first image is a disk of radius 8 pixels around the centre of 32 x 32, that is 8 / 32 =
	// 0.25 of the width. The second is open at a single corner pixel, about 0.7 of the width from
	// the centre and so outside a circle of radius 0.5.
	const std::string round = dir.file("round.png"), corner = dir.file("corner.png");
	std::vector<uint8_t> px(32 * 32);
	for(int y = 0; y < 32; ++y)
		for(int x = 0; x < 32; ++x)
			px[x + 32 * y] = std::hypot(x - 16, y - 16) <= 8 ? 255 : 0;
	PNGCodec::write(px.data(), 32, 32, 1, std::map<std::string, std::string>(), round);
	for(uint8_t& p : px)
		p = 0;
	px[0] = 255;
	PNGCodec::write(px.data(), 32, 32, 1, std::map<std::string, std::string>(), corner);

	Reference<ImageMapFloat> obstacle = new ImageMapFloat(16, 16, 1);
	for(size_t i = 0; i < obstacle->numElements(); ++i)
		obstacle->getData()[i] = 0.5f;
	// These two are kept by name because the radii expected for them are read from the objects
	// themselves.
	const Reference<ImageAperture> disk = new ImageAperture("", round, Reference<Map2D>(), tasks);
	const Reference<GeneratedAperture> blades = new GeneratedAperture(6, 0.3, 0.6, 0.1, Reference<Map2D>(), tasks);
	// The expected values of words 69 (disk), 70 (image) and 71 (radius).
	struct Case
	{
		const char* name;
		Reference<Aperture> aperture;
		int32_t disk, image;
		float radius;
	};
	const Case cases[] = {
		{ "circle", new CircularAperture(Reference<Map2D>(), tasks), 1, 0, 0.5f },
		{ "circle with obstacle map", new CircularAperture(obstacle, tasks), 1, 1, 0.5f },
		{ "generated", blades, 1, 1, blades->boundRadius },
		{ "image in a disk", disk, 1, 1, disk->diskRadius },
		{ "image open at a corner", new ImageAperture("", corner, Reference<Map2D>(), tasks), 0, 1, 0.5f },
	};
	for(const Case& c : cases)
	{
		world.setCamera(thinLens(c.aperture));
		const Block b = fill();
		EXPECT_EQ(b.i(69), c.disk) << c.name;
		EXPECT_EQ(b.i(70), c.image) << c.name;
		EXPECT_EQ(b.f(71), c.radius) << c.name;
	}
	EXPECT_NEAR(disk->diskRadius, 0.25f, 0.02f);

	// Another class leaves the words as they were.
	world.setCamera(thinLens(new OtherAperture()));
	const Block b = fill();
	EXPECT_EQ(b.w[69], UNTOUCHED);
	EXPECT_EQ(b.w[70], UNTOUCHED);
	EXPECT_EQ(b.w[71], UNTOUCHED);
}


TEST_F(GPURenderInfoTest, SensorRadialTableOfWrongLengthIsRefused)
{
	uint32_t block[NUM_WORDS] = {};
	const float data[4] = { 2, 3, 4, 5 };
	try
	{
		writeSensorRadialTable(block, data, 2);
		FAIL() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		// The number at the end of the message is the length that was passed in.
		EXPECT_EQ(std::string(e.what()), "cam->sensor_r_recip_av_F.getData() had incorrect size: 2");
	}
	writeSensorRadialTable(block, data, 4);
	float x;
	std::memcpy(&x, &block[47], 4);
	EXPECT_EQ(x, 5.0f);
	// No data with length 0 is accepted and gives ones. The block still holds 2 in word 44 from
	// the call before, so reading 1 shows that the word was overwritten.
	writeSensorRadialTable(block, nullptr, 0);
	std::memcpy(&x, &block[44], 4);
	EXPECT_EQ(x, 1.0f);
}


// Channel words of a table of settings against the master buffer's own four-float pixel layout.
TEST_F(GPURenderInfoTest, ChannelsFollowThePixelLayout)
{
	// A row needs both lists: settings_flags are what the fill is asked for, buffer_flags what the
	// master buffer makes room for. They have to agree for the offsets to match. In the denoiser
	// row the settings list is empty, since optimise_for_denoising alone asks for normals and
	// albedo.
	struct Case
	{
		const char* name;
		size_t layers;
		std::vector<bool RendererSettings::*> settings_flags;
		std::vector<bool RenderChannelInfo::*> buffer_flags;
		int material_masks, object_masks;
		bool denoise;
	};
	using S = RendererSettings;
	using I = RenderChannelInfo;
	const std::vector<Case> cases = {
		{ "beauty only", 1, {}, {}, 0, 0, false },
		{ "three light layers", 3, {}, {}, 0, 0, false },
		{ "normals", 1, { &S::normals_channel }, { &I::normals }, 0, 0, false },
		{ "pre-bump normals", 1, { &S::normals_pre_bump_channel }, { &I::normalsPreBump }, 0, 0, false },
		{ "position", 1, { &S::position_channel }, { &I::position }, 0, 0, false },
		{ "material id", 1, { &S::material_id_channel }, { &I::materialId }, 0, 0, false },
		{ "object id", 1, { &S::object_id_channel }, { &I::objectId }, 0, 0, false },
		{ "albedo", 1, { &S::albedo_channel }, { &I::albedo }, 0, 0, false },
		{ "depth", 1, { &S::depth_channel }, { &I::depth }, 0, 0, false },
		{ "denoiser channels", 2, {}, { &I::normals, &I::albedo }, 0, 0, true },
		{ "material masks", 1, { &S::material_masks }, {}, 3, 0, false },
		{ "all with masks and lighting", 2,
			{ &S::normals_channel, &S::normals_pre_bump_channel, &S::position_channel, &S::material_id_channel, &S::object_id_channel,
				&S::albedo_channel, &S::depth_channel, &S::material_masks, &S::object_masks, &S::direct_lighting_channel,
				&S::refraction_lighting_channel, &S::sss_lighting_channel },
			{ &I::normals, &I::normalsPreBump, &I::position, &I::materialId, &I::objectId, &I::albedo, &I::depth, &I::directLighting,
				&I::refractionLighting, &I::sssLighting },
			2, 2, false },
		{ "every lighting channel", 1,
			{ &S::direct_lighting_channel, &S::indirect_lighting_channel, &S::specular_reflection_lighting_channel,
				&S::refraction_lighting_channel, &S::transmission_lighting_channel, &S::emission_lighting_channel,
				&S::participating_media_lighting_channel, &S::sss_lighting_channel },
			{ &I::directLighting, &I::indirectLighting, &I::specularReflectionLighting, &I::refractionLighting, &I::transmissionLighting,
				&I::emissionLighting, &I::participatingMediaLighting, &I::sssLighting },
			0, 0, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		settings = RendererSettings();
		// Starting from defaults keeps one row's flags and mask names out of the next. This also
		// discards the value the fixture set for progressive, so it is set again.
		info = RenderChannelInfo();
		info.progressive = false;
		for(auto f : c.settings_flags)
			settings.*f = true;
		for(auto f : c.buffer_flags)
			info.*f = true;
		settings.optimise_for_denoising = c.denoise;
		for(int i = 0; i < c.material_masks; ++i)
			info.materialMaskNames.push_back("m" + std::to_string(i));
		for(int i = 0; i < c.object_masks; ++i)
			info.objectMaskNames.push_back("o" + std::to_string(i));
		// Has to follow the last change to info and come before the fill, which would otherwise
		// reuse the previous row's buffer.
		makeBuffer(c.layers);
		const Block b = fill();
		const RenderChannels& ch = mb->channels;

		// Spectral slots: the layers, then the lighting channels in their word order.
		const RenderChannel* lighting[] = { &ch.directLighting, &ch.indirectLighting, &ch.specularReflectionLighting, &ch.refractionLighting,
			&ch.transmissionLighting, &ch.emissionLighting, &ch.participatingMediaLighting, &ch.sssLighting };
		int32_t slots = (int32_t)c.layers;
		for(int i = 0; i < 8; ++i)
		{
			// Layers and lighting channels take four floats each, so offset / 4 is the slot: after
			// two layers, the first lighting channel present starts at float 8 and is slot 2.
			EXPECT_EQ(b.i(395 + i), lighting[i]->isPresent() ? lighting[i]->offset / 4 : -1) << i;
			slots += lighting[i]->isPresent() ? 1 : 0;
		}
		EXPECT_EQ(b.i(274), slots);
		EXPECT_EQ(counts.spectralSlotCount, slots);

		const RenderChannel* aux[] = { &ch.normals, &ch.normalsPreBump, &ch.position, &ch.materialId, &ch.objectId, &ch.albedo, &ch.depth };
		int num3 = 0;
		for(int i = 0; i < 7; ++i)
		{
			// These offsets count floats, not slots of four.
			EXPECT_EQ(b.i(381 + i), aux[i]->isPresent() ? aux[i]->offset : -1) << 381 + i;
			// Counts the channels of three floats, which are the first six; depth is a single
			// float and is counted in word 380.
			num3 += (i < 6 && aux[i]->isPresent()) ? 1 : 0;
		}
		EXPECT_EQ(b.i(379), num3);
		EXPECT_EQ(b.i(380), ch.depth.isPresent() ? 1 : 0);
		const int masks = c.material_masks + c.object_masks;
		// Points at the first mask, material masks before object masks. Without masks the word is
		// 0 and not the -1 of other absent channels.
		EXPECT_EQ(b.i(390), masks ? (ch.materialMasks.empty() ? ch.objectMasks[0].offset : ch.materialMasks[0].offset) : 0);
		EXPECT_EQ(b.i(391), masks);
		EXPECT_EQ(b.i(392), c.material_masks);
		EXPECT_EQ(b.i(393), c.object_masks);
		EXPECT_EQ(counts.totalMaskCount, masks);
		// channelCount is the end of the pixel: the master buffer's stride.
		EXPECT_EQ(b.i(378), (int32_t)ch.stride);
		EXPECT_EQ(counts.channelCount, (int32_t)ch.stride);
	}
}


// The same layout written out: two layers and three lighting channels, every auxiliary channel,
// two material and two object masks.
TEST_F(GPURenderInfoTest, EveryChannelByHand)
{
	settings.normals_channel = settings.normals_pre_bump_channel = settings.position_channel = settings.material_id_channel = true;
	settings.object_id_channel = settings.albedo_channel = settings.depth_channel = true;
	settings.material_masks = settings.object_masks = true;
	settings.direct_lighting_channel = settings.refraction_lighting_channel = settings.sss_lighting_channel = true;
	// Of the channel info this test fills in just the mask names. The expected offsets of the
	// other channels follow from the settings flags, not from what the buffer holds.
	info.materialMaskNames = { "a", "b" };
	info.objectMaskNames = { "c", "d" };
	makeBuffer(2);
	const Block b = fill();
	// Layers take slots 0 and 1, then direct lighting, refraction and subsurface get 2, 3 and 4 in
	// word order, which makes five slots.
	const int32_t slots[8] = { 2, -1, -1, 3, -1, -1, -1, 4 };
	for(int i = 0; i < 8; ++i)
		EXPECT_EQ(b.i(395 + i), slots[i]) << i;
	EXPECT_EQ(b.i(274), 5);
	// Five slots of four floats end at 20. Six channels of three floats follow, up to 38, where
	// depth takes one float; the four masks start at 39 and end at 43, the channel count.
	const int32_t aux[7] = { 20, 23, 26, 29, 32, 35, 38 }; // normals, pre-bump, position, ids, albedo; depth
	for(int i = 0; i < 7; ++i)
		EXPECT_EQ(b.i(381 + i), aux[i]) << 381 + i;
	EXPECT_EQ(b.i(379), 6);
	EXPECT_EQ(b.i(380), 1);
	EXPECT_EQ(b.i(390), 39);
	EXPECT_EQ(b.i(391), 4);
	EXPECT_EQ(b.i(392), 2);
	EXPECT_EQ(b.i(393), 2);
	EXPECT_EQ(b.i(378), 43);
}


TEST_F(GPURenderInfoTest, BeautyOnlyWithOneLayerIsFourFloats)
{
	const Block b = fill();
	EXPECT_EQ(b.i(378), 4);
	EXPECT_EQ(b.i(274), 1);
	EXPECT_EQ(b.i(379), 0);
	EXPECT_EQ(b.i(380), 0);
	for(int i = 381; i <= 387; ++i)
		EXPECT_EQ(b.i(i), -1) << i;
	for(int i = 390; i <= 393; ++i)
		EXPECT_EQ(b.i(i), 0) << i;
	for(int i = 395; i <= 402; ++i)
		EXPECT_EQ(b.i(i), -1) << i;
}


TEST_F(GPURenderInfoTest, CameraMediaAndEnvironment)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(thinLens(aperture));
	VoidMedium outer, inner;
	// The indices are looked up by the medium's address, so the two objects must stay alive and in
	// place for the fills below.
	builder.mediumIndices[&outer] = 3;
	builder.mediumIndices[&inner] = 5;

	// Word 264 gets the last medium of the list and word 265 the one before it: 3 and 0 for the
	// outer medium alone, 5 and 3 once the inner one is added.
	world.camera->cameraMedia = { &outer };
	Block b = fill();
	EXPECT_EQ(b.i(264), 3);
	EXPECT_EQ(b.i(265), 0);
	world.camera->cameraMedia = { &outer, &inner };
	b = fill();
	EXPECT_EQ(b.i(264), 5);
	EXPECT_EQ(b.i(265), 3);

	// No environment.
	EXPECT_EQ(b.i(275), 0);
	EXPECT_EQ(b.i(276), 0);
	EXPECT_EQ(b.i(277), -1);

	// A sun and sky (layers 2 and 4) with its environment words: 0-86 and 90-98 are sent.
	for(uint32_t i = 0; i < ENV_SECTION_WORDS; ++i)
		env[i] = 1000 + i;
	world.background_emitter = new LayeredEnv(true, 2, 4);
	builder.envEmitterFlags = EnvEmitterFlags{ 1, 1, 0, 0, 0, 1 };
	b = fill();
	EXPECT_EQ(b.i(275), 2);
	EXPECT_EQ(b.i(276), 4);
	EXPECT_EQ(b.i(277), 2);
	for(uint32_t i = 0; i < 87; ++i)
		EXPECT_EQ(b.w[278 + i], 1000 + i);
	// Environment words 87 to 89 are left out, so the second run closes up behind the first: word
	// 90 goes to 365, directly after word 86 in 364.
	for(uint32_t i = 0; i < 9; ++i)
		EXPECT_EQ(b.w[365 + i], 1090 + i);

	// One-layer emitters by kind.
	world.background_emitter = new LayeredEnv(false, 0, 6);
	// The third, fourth and fifth flags tell the kinds apart here: the fourth gives 0, the third 1
	// and the fifth 3. Kind 2 is the sun and sky checked above.
	const struct { EnvEmitterFlags flags; int32_t kind; } kinds[] = {
		{ { 1, 0, 0, 1, 0, 1 }, 0 }, { { 1, 0, 1, 0, 0, 1 }, 1 }, { { 1, 0, 0, 0, 1, 0 }, 3 } };
	for(const auto& k : kinds)
	{
		builder.envEmitterFlags = k.flags;
		b = fill();
		EXPECT_EQ(b.i(275), 0);
		EXPECT_EQ(b.i(276), 6);
		EXPECT_EQ(b.i(277), k.kind);
	}
}


TEST_F(GPURenderInfoTest, SectionPlanesAreLimitedToEightWithAWarningPerFill)
{
	for(int i = 0; i < 11; ++i)
	{
		SectionPlane p;
		p.normal = Vec4f(0, 0, 1, 0);
		// The offset numbers the planes, so the checks below can tell that the first eight of the
		// eleven are the ones kept.
		p.offset = (float)i;
		p.selection_mode = 0;
		world.camera_section_planes.push_back(p);
	}
	Block b = fill();
	EXPECT_EQ(b.i(403), 8);
	for(int i = 0; i < 8; ++i)
	{
		// Four words per plane, the normal and then the offset: plane 7 has its normal's z in word
		// 434 and its offset in word 435.
		EXPECT_EQ(b.f(404 + 4 * i + 2), 1.0f);
		EXPECT_EQ(b.f(404 + 4 * i + 3), (float)i);
	}
	// An assertion that stops the test, because the next line reads the first entry.
	ASSERT_EQ(print.lines.size(), 1u);
	EXPECT_EQ(print.lines[0], "Warning: Limited number of non-culling section planes to 8");
	fill();
	EXPECT_EQ(print.lines.size(), 2u);

	world.camera_section_planes.resize(3);
	b = fill();
	EXPECT_EQ(b.i(403), 3);
	EXPECT_EQ(b.f(404 + 4 * 2 + 3), 2.0f);
	// The places of missing planes are set to zero rather than left untouched; with three planes
	// these are words 416 to 435.
	for(int w = 404 + 12; w < 436; ++w)
		EXPECT_EQ(b.w[w], 0u) << w;
	EXPECT_EQ(print.lines.size(), 2u);
}


TEST_F(GPURenderInfoTest, SceneWideWordsAndFilter)
{
	settings.render_foreground_alpha = true;
	settings.normalise_depth_channel = false;
	settings.capture_direct_sun_illum = false;
	settings.trace_through_trans_mats_for_channels = true;
	settings.map_normals_to_zero_one = true;
	world.scene_radius = 7.5f;
	// The block gets the number of lights, 3, and not these values.
	builder.lightRefs = { 4, 9, 11 };
	Block b = fill();
	EXPECT_EQ(b.i(268), 12345);
	EXPECT_EQ(b.i(273), 3);
	EXPECT_EQ(b.i(374), 1);
	EXPECT_EQ(b.i(375), 0);
	EXPECT_EQ(b.f(376), 7.5f);
	EXPECT_EQ(b.i(377), 0);
	EXPECT_EQ(b.i(388), 1);
	EXPECT_EQ(b.i(389), 1);
	EXPECT_EQ(b.i(394), builder.numMaterialKernels()); // the path queues' blocks
	// The colour-matching table in plain bin order (bin c from 390 + c x 310 / 64 nm).
	for(int c = 0; c < 64; ++c)
		for(int k = 0; k < 3; ++k)
			EXPECT_EQ(b.f(72 + 3 * c + k), cieXYZTable[spectralTableIndex(c)][k]);
	// A bin is 310 / 64 = 4.84 nm wide, so bin 35 begins at 390 + 35 x 4.84 = 559.5 nm and
	// contains 560 nm. Its y value is word 72 + 3 x 35 + 1 = 178.
	EXPECT_GT(b.f(72 + 3 * 35 + 1), 0.85f); // y near its peak at 560 nm
	EXPECT_EQ(b.f(72 + 3 * 35 + 1), XYZColourMatchingTable[spectralBinIndex(560.f)][1]);

	// The splat filter.
	const struct { Reference<Splatter> splatter; int32_t kind; float p0, p1; } filters[] = {
		{ new NaiveSplatter(), FILTER_BOX, 0, 0 },
		{ new FastSubpixelSplatter(), FILTER_FAST_BOX, 0, 0 },
		{ new RadialSplatter(), FILTER_RADIAL, 1.41421354f, 16.0f },
		{ new MitchellNetravaliSplatter(0.25f, 0.375f), FILTER_MN_CUBIC, 0.25f, 0.375f },
	};
	for(const auto& f : filters)
	{
		settings.splatter = f.splatter;
		b = fill();
		// Words 42 and 43 hold the filter's parameters and read 0 for the two box filters.
		EXPECT_EQ(b.i(41), f.kind);
		EXPECT_EQ(b.f(42), f.p0);
		EXPECT_EQ(b.f(43), f.p1);
	}
}


// The table of shader code's hit queries: the sun direction of the environment ((0, 0, 1)
// without one), the camera's position and its forwards, right and up axes at time 0, time 0.
TEST_F(GPURenderInfoTest, ShaderConstantsFollowTheCameraAndTheSun)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(thinLens(aperture));
	const auto expectRow = [](const Block& b, uint32_t word, const Vec4f& v) {
		for(uint32_t k = 0; k < 4; ++k)
			EXPECT_NEAR(v[(int)k], b.f(word + k), 1e-6f) << word << " + " << k;
	};
	Block b = fill();
	expectRow(b, ShaderSunDir, Vec4f(0, 0, 1, 0));
	// The position has 1 as its fourth component, the directions 0.
	expectRow(b, ShaderCamPos, Vec4f(1, 2, 3, 1));
	expectRow(b, ShaderCamForwards, Vec4f(0.6f, 0.8f, 0, 0));
	expectRow(b, ShaderCamUp, Vec4f(0, 0, 1, 0));
	// Right, forwards and up make a right-handed frame.
	expectRow(b, ShaderCamRight, Vec4f(0.8f, -0.6f, 0, 0));
	EXPECT_EQ(0.0f, b.f(ShaderTime));

	// Its direction differs from the (0, 0, 1) used without an environment, so the check shows
	// that the emitter was asked.
	class SunEnv : public LayeredEnv
	{
	public:
		SunEnv() : LayeredEnv(true, 0, 1) {}
		Vec4f getSunDir() const override { return Vec4f(0.6f, 0, 0.8f, 0); }
	};
	world.background_emitter = new SunEnv();
	b = fill();
	expectRow(b, ShaderSunDir, Vec4f(0.6f, 0, 0.8f, 0));
}


TEST_F(GPURenderInfoTest, PassAndTileWords)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(thinLens(aperture));
	// Must be set before makeBuffer(), which passes info on to the buffer whose resolution is
	// changed below.
	info.progressive = true;
	makeBuffer();
	Block b = fill();
	// A coarse level: 4 supersampled pixels per layer pixel cover 2 image pixels; the margin stays 4.
	mb->setResolutionDivisor(4);
	// Rewrites the size words of the block already filled; the base sensor size comes from the
	// counts of that fill, so a fill has to come first.
	setPassWords(b.w, *mb, counts.sensorWidth, counts.sensorHeight);
	EXPECT_EQ(b.i(266), 20 + 8);
	EXPECT_EQ(b.i(267), 15 + 8);
	EXPECT_EQ(b.f(38), 28.0f);
	EXPECT_EQ(b.f(40), 4.0f);
	// The margin stays at 4 layer pixels while the image shrinks to 20, so it takes a larger share
	// of the sensor: 0.036 x 28 / 20 = 0.0504 against 0.0432 at full resolution.
	EXPECT_FLOAT_EQ(b.f(24), counts.sensorWidth * 28 / 20);
	EXPECT_FLOAT_EQ(b.f(26), counts.sensorHeight * 23 / 15);
	// Going back to full resolution must restore the first values, which shows that the pass words
	// are worked out from the base size and not from the previous level.
	mb->setResolutionDivisor(1);
	setPassWords(b.w, *mb, counts.sensorWidth, counts.sensorHeight);
	EXPECT_EQ(b.i(266), 96);
	EXPECT_EQ(b.f(40), 8.0f);
	EXPECT_FLOAT_EQ(b.f(24), counts.sensorWidth * 96 / 80);

	// The four arguments go to words 269 to 272 in the order given.
	setTileWords(b.w, 1024, 2048, 4, 1024);
	EXPECT_EQ(b.i(269), 1024);
	EXPECT_EQ(b.i(270), 2048);
	EXPECT_EQ(b.i(271), 4);
	EXPECT_EQ(b.i(272), 1024);
}

} // namespace
