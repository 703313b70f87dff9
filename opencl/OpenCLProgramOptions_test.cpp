// The compiler option texts of the render's programs, against texts written out by hand, and
// what a built GPU scene contributes to them.

#include "opencl/OpenCLProgramOptions.h"

#include "opencl/GPUSceneTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/RayMesh.h"
#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "opencl/OpenCL.h"
#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WorldBuildTestUtils;
using namespace GPUSceneTest;

namespace
{

// Gives one define as it stands in an option text, leading space included, so that pieces can be
// joined with plain + and no separator. The name goes through the same mangling function that the
// expected texts rely on throughout: D("SPECIALISE", "1") is " -D ", the mangled name, then "=1".
std::string D(const char* name, const std::string& value) { return " -D " + NameMangling::mangledFunctionName(name) + "=" + value; }

// The two possible openings of an option text. They differ in one digit and so have the same
// length, which the half-float case relies on when it cuts base1 off plainMainHead() and puts
// base0 in its place.
const std::string base0 = " -cl-fast-relaxed-math -cl-mad-enable" + D("ENV_MAP_IS_FLOAT32", "0");
const std::string base1 = " -cl-fast-relaxed-math -cl-mad-enable" + D("ENV_MAP_IS_FLOAT32", "1");

// The environment and light macros for no environment and no interior lights.
const std::string noEnvironment = D("ENV_EMITTER", "0") + D("MAP_ENV_EMITTER", "0") + D("ISOTROPIC_ENV_EMITTER", "0") +
	D("SUNSKY_ENV_EMITTER", "0") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "0") + D("HAVE_INTERIOR_LIGHTS", "0") + D("TEXDESCRIP_MEM_SPACE", "__global");

// Makes the content of a stored kernel file from plain text, so that the source test can write a
// file which mainProgramSource has to decode.
std::string storedBytes(const std::string& text)
{
	std::vector<uint32_t> words;
	StringUtils::encodeScrambledString(text.data(), (uint32_t)text.size(), words);
	std::string bytes;
	// Each word is written lowest byte first, whatever the host's byte order: 0x04030201 becomes
	// the bytes 01 02 03 04. The result's length is therefore a multiple of four.
	for(uint32_t w : words)
		for(int b = 0; b < 4; ++b)
			bytes.push_back((char)(w >> (8 * b)));
	return bytes;
}

// An environment-less scene of one leaf (record 0), nothing optional.
ProgramOptionInputs plainScene()
{
	ProgramOptionInputs in;
	// Selects base1 as the expected opening; a case that expects base0 has to clear this flag.
	in.env.mapIsFloat32 = 1;
	in.numMeshObjects = 1;
	in.objectsStackSize = 1;
	in.meshStackSize = 3;
	// Differs from meshStackSize on purpose of the comparison: with 3 and 5 a text shows which of
	// the two sizes it was given.
	in.hqMeshStackSize = 5;
	// Bit 31 is set, so as a signed number this is -2147483648 + 1 = -2147483647, the value that
	// plainMainHead spells out.
	in.objectRootNode = (int32_t)0x80000001u;
	return in;
}

// The part of the main program's text that comes before the environment macros. After it a case
// appends the environment block and then the optional switches, in that order; mesh_stack is a
// parameter for the high-quality variant.
std::string plainMainHead(const std::string& mesh_stack = "3")
{
	return base1 + D("EMPTY_SCENE", "0") + D("OBJECTS_STACK_SIZE", "1") + D("MESH_STACK_SIZE", mesh_stack) + D("TWO_LEVEL_BVH", "0") +
		D("OBJECT_ROOT_NODE_INDEX", "-2147483647") + D("SPLAT_RADIUS", "1");
}

// Generic programs carry these defines whatever the scene holds. In the cases below their text
// varies only in the float32 digit of the opening and in the channel and DXT switches at the end.
const std::string genericAlways = D("INVISIBLE_TO_CAMERA_SUPPORT", "1") + D("IES_SUPPORT", "1") + D("TEXTURED_EMITTER_SUPPORT", "1") +
	D("SINGLE_WAVELENGTH_SUPPORT", "1") + D("OPENCL_MOTION_BLUR", "1") + D("TEXDESCRIP_MEM_SPACE", "__global") + D("MEDIUM_SCATTERING_SUPPORT", "1");

} // namespace


// Compares whole strings for the three program kinds, so a define that moves, disappears or turns
// up in the wrong kind fails as surely as a wrong value. Each case states its difference from
// plainScene() and the three full texts that must follow.
TEST(OpenCLProgramOptionsTest, TextsOfEachProgramKindInTheirFixedOrder)
{
	struct Case
	{
		const char* name;
		// A plain function pointer, so the lambdas in the table cannot capture anything; they work
		// on the inputs they are handed.
		void (*change)(ProgramOptionInputs&);
		std::string main, generic, specialised;
	};
	// Camera blur, section planes and decorrelated sampling appear in the main program alone. The
	// last two stand between the channel switches and DXT_SUPPORT, which is why channels_and_dxt
	// cannot be reused here.
	const std::string every_main_switch = D("INVISIBLE_TO_CAMERA_SUPPORT", "1") + D("IES_SUPPORT", "1") + D("TEXTURED_EMITTER_SUPPORT", "1") +
		D("SINGLE_WAVELENGTH_SUPPORT", "1") + D("OPENCL_MOTION_BLUR", "1") + D("OPENCL_CAMERA_MOTION_BLUR", "1") +
		D("OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") +
		D("OPENCL_NON_CULLING_SECTION_PLANE_SUPPORT", "1") + D("DECORRELATED_PIXEL_SAMPLING", "1") + D("DXT_SUPPORT", "1") +
		D("MEDIUM_SCATTERING_SUPPORT", "1");
	// In generic and specialised texts these three are neighbours, so one string serves both
	// kinds.
	const std::string channels_and_dxt =
		D("OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("DXT_SUPPORT", "1");
	const std::string every_specialised_switch = D("INVISIBLE_TO_CAMERA_SUPPORT", "1") + D("IES_SUPPORT", "1") +
		D("TEXTURED_EMITTER_SUPPORT", "1") + D("SINGLE_WAVELENGTH_SUPPORT", "1") + D("OPENCL_MOTION_BLUR", "1") + channels_and_dxt +
		D("MEDIUM_SCATTERING_SUPPORT", "1");
	// Interior lights are reported inside the environment block, before the texture memory space,
	// and not among the optional switches that follow it.
	const std::string map_half_env = D("ENV_EMITTER", "1") + D("MAP_ENV_EMITTER", "1") + D("ISOTROPIC_ENV_EMITTER", "0") +
		D("SUNSKY_ENV_EMITTER", "0") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "0") + D("HAVE_INTERIOR_LIGHTS", "1") + D("TEXDESCRIP_MEM_SPACE", "__global");
	const std::string sun_sky_env = D("ENV_EMITTER", "1") + D("MAP_ENV_EMITTER", "0") + D("ISOTROPIC_ENV_EMITTER", "0") +
		D("SUNSKY_ENV_EMITTER", "1") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "1") + D("HAVE_INTERIOR_LIGHTS", "0") + D("TEXDESCRIP_MEM_SPACE", "__global");

	const std::vector<Case> cases = {
		{ "plain scene", [](ProgramOptionInputs&) {}, plainMainHead() + noEnvironment, base1 + genericAlways,
			base1 + D("SPECIALISE", "1") + noEnvironment },
		{ "no objects",
			[](ProgramOptionInputs& in) {
				// A count of zero is what turns EMPTY_SCENE to 1. The root word has bit 31 alone
				// set, which is the smallest 32-bit signed number and must be printed as
				// -2147483648.
				in.numMeshObjects = 0;
				in.objectRootNode = (int32_t)0x80000000u;
				in.meshStackSize = 1;
			},
			base1 + D("EMPTY_SCENE", "1") + D("OBJECTS_STACK_SIZE", "1") + D("MESH_STACK_SIZE", "1") + D("TWO_LEVEL_BVH", "0") +
				D("OBJECT_ROOT_NODE_INDEX", "-2147483648") + D("SPLAT_RADIUS", "1") + noEnvironment,
			base1 + genericAlways, base1 + D("SPECIALISE", "1") + noEnvironment },
		{ "instancing, inner root, big stacks",
			[](ProgramOptionInputs& in) {
				// Forty objects still give EMPTY_SCENE 0: the define is a yes/no answer, not a
				// count.
				in.numMeshObjects = 40;
				in.instancingSupport = true;
				in.objectRootNode = 0;
				// Larger than the signed 32-bit maximum of 2147483647. Printed through a signed
				// type it would read -294967296, so the case holds the stack sizes to unsigned
				// output.
				in.objectsStackSize = 4000000000u;
				in.meshStackSize = 17;
			},
			base1 + D("EMPTY_SCENE", "0") + D("OBJECTS_STACK_SIZE", "4000000000") + D("MESH_STACK_SIZE", "17") + D("TWO_LEVEL_BVH", "1") +
				D("OBJECT_ROOT_NODE_INDEX", "0") + D("SPLAT_RADIUS", "1") + noEnvironment,
			base1 + genericAlways, base1 + D("SPECIALISE", "1") + noEnvironment },
		{ "half-float map environment and interior lights",
			[](ProgramOptionInputs& in) {
				// Replaces the whole flag set, the plain scene's mapIsFloat32 included, which is
				// why all three expected texts open with base0.
				in.env = EnvEmitterFlags{ 1, 0, 1, 0, 0, 0 };
				in.haveInteriorLights = true;
			},
			base0 + plainMainHead().substr(base1.size()) + map_half_env, base0 + genericAlways, base0 + D("SPECIALISE", "1") + map_half_env },
		{ "sun and sky with a map",
			[](ProgramOptionInputs& in) { in.env = EnvEmitterFlags{ 1, 1, 0, 0, 1, 1 }; }, plainMainHead() + sun_sky_env, base1 + genericAlways,
			base1 + D("SPECIALISE", "1") + sun_sky_env },
		{ "moving camera only",
			[](ProgramOptionInputs& in) { in.cameraMotionBlur = true; },
			plainMainHead() + noEnvironment + D("OPENCL_CAMERA_MOTION_BLUR", "1"), base1 + genericAlways,
			base1 + D("SPECIALISE", "1") + noEnvironment },
		{ "moving objects",
			[](ProgramOptionInputs& in) { in.objectMotionBlur = true; },
			plainMainHead() + noEnvironment + D("OPENCL_MOTION_BLUR", "1"), base1 + genericAlways,
			base1 + D("SPECIALISE", "1") + noEnvironment + D("OPENCL_MOTION_BLUR", "1") },
		{ "section planes and light-map baking only in main",
			[](ProgramOptionInputs& in) {
				// Neither switch may reach the generic or specialised texts; a stray define there
				// would change their cache key for no gain.
				in.nonCullingSectionPlaneSupport = true;
				in.decorrelatedPixelSampling = true;
			},
			plainMainHead() + noEnvironment + D("OPENCL_NON_CULLING_SECTION_PLANE_SUPPORT", "1") + D("DECORRELATED_PIXEL_SAMPLING", "1"),
			base1 + genericAlways, base1 + D("SPECIALISE", "1") + noEnvironment },
		{ "channels and compressed textures in every kind",
			[](ProgramOptionInputs& in) {
				in.auxChannels = true;
				in.lightingChannels = true;
				in.compressedTextures = true;
			},
			plainMainHead() + noEnvironment + D("OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") +
				D("DXT_SUPPORT", "1"),
			base1 + genericAlways + channels_and_dxt, base1 + D("SPECIALISE", "1") + noEnvironment + channels_and_dxt },
		{ "scattering media",
			[](ProgramOptionInputs& in) { in.mediumScatteringSupport = true; },
			plainMainHead() + noEnvironment + D("MEDIUM_SCATTERING_SUPPORT", "1"), base1 + genericAlways,
			base1 + D("SPECIALISE", "1") + noEnvironment + D("MEDIUM_SCATTERING_SUPPORT", "1") },
		{ "every switch",
			[](ProgramOptionInputs& in) {
				// With everything on, the generic text gains just channels_and_dxt, because the
				// other switches it knows are already in genericAlways.
				in.invisibleToCameraSupport = in.iesSupport = in.texturedEmitterSupport = in.singleWavelengthSupport = true;
				in.objectMotionBlur = in.cameraMotionBlur = in.auxChannels = in.lightingChannels = true;
				in.nonCullingSectionPlaneSupport = in.decorrelatedPixelSampling = in.compressedTextures = in.mediumScatteringSupport = true;
			},
			plainMainHead() + noEnvironment + every_main_switch, base1 + genericAlways + channels_and_dxt,
			base1 + D("SPECIALISE", "1") + noEnvironment + every_specialised_switch },
	};
	for(const Case& c : cases)
	{
		// Starts afresh for each case, so that one case's change cannot leak into the next.
		ProgramOptionInputs in = plainScene();
		c.change(in);
		EXPECT_EQ(c.main, mainProgramOptions(in, false)) << c.name;
		EXPECT_EQ(c.generic, genericProgramOptions(in)) << c.name;
		EXPECT_EQ(c.specialised, specialisedProgramOptions(in)) << c.name;
	}
}


// The plain scene has mesh stacks of 3 and 5; asking for the high-quality tree must change that
// one number and leave the rest of the text as it was.
TEST(OpenCLProgramOptionsTest, HighQualityMainTakesTheHighQualityMeshStack)
{
	EXPECT_EQ(plainMainHead("5") + noEnvironment, mainProgramOptions(plainScene(), true));
}


class ProgramOptionInputsTest : public GPUSceneBuilderTest
{};


// An empty world must lead to the same root word, 0x80000000, that the "no objects" case above
// feeds in by hand, so the two tests together cover the way from world to text.
TEST_F(ProgramOptionInputsTest, WorldWithoutMeshObjectsIsEmpty)
{
	World world;
	const auto b = build(world);
	const ProgramOptionInputs in = programOptionInputs(*b, b->envEmitterFlags);
	EXPECT_EQ(0u, in.numMeshObjects);
	EXPECT_EQ((int32_t)0x80000000u, in.objectRootNode);
	EXPECT_FALSE(in.objectMotionBlur);
	EXPECT_FALSE(in.cameraMotionBlur);
	EXPECT_FALSE(in.haveInteriorLights);
	EXPECT_NE(std::string::npos, mainProgramOptions(in, false).find(D("EMPTY_SCENE", "1")));
}


TEST_F(ProgramOptionInputsTest, SceneNumbersAndRenderSettingsAreTakenOver)
{
	World world;
	// The camera gets animated keyframes while the object below has a single pose. This separates
	// the two blur switches, which a scene with both moving could not do.
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(new ThinLensCamera(CameraTestUtils::animatedKeyframes(), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 0, 0.01,
		&aperture, "", 0, 0, false));
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	// The settings are filled in before build, since programOptionInputs is handed just the
	// builder and the environment flags. The setting is a number, and 2 must come out as true in
	// compressedTextures.
	settings.compress_textures = 2;
	settings.light_map_baking_ob_uid = 1;
	const auto b = build(world);

	const ProgramOptionInputs in = programOptionInputs(*b, b->envEmitterFlags);
	EXPECT_EQ(1u, in.numMeshObjects);
	// Compared with the builder's own fields instead of fixed numbers, so a change in how trees
	// are built does not break this test.
	EXPECT_EQ(b->objectRootNode, in.objectRootNode);
	EXPECT_EQ(b->objectsStackSize, in.objectsStackSize);
	EXPECT_EQ(b->meshStackSize, in.meshStackSize);
	EXPECT_EQ(b->instancingSupport, in.instancingSupport);
	// Only the camera moves: its keyframes are all there are.
	EXPECT_TRUE(in.cameraMotionBlur);
	// The camera's keyframes alone must not count as object motion, or each scene with a moving
	// camera would compile object blur in.
	EXPECT_FALSE(in.objectMotionBlur);
	EXPECT_TRUE(in.compressedTextures);
	EXPECT_TRUE(in.decorrelatedPixelSampling);
	EXPECT_FALSE(in.auxChannels);
	EXPECT_FALSE(in.lightingChannels);
}


TEST(OpenCLProgramOptionsTest, DeviceNamesAreStrippedAndJoined)
{
	auto device = [](const std::string& name) {
		Reference<OpenCLDevice> d = new OpenCLDevice();
		d->device_name = name;
		return d;
	};
	// Spaces and the line feed go from both ends, but the blank inside "GPU A" below stays. An
	// empty list gives an empty string, with no separator.
	EXPECT_EQ("pthread-cpu", joinDeviceNames({ device("  pthread-cpu \n") }));
	EXPECT_EQ("GPU A, GPU B", joinDeviceNames({ device("GPU A "), device("\tGPU B") }));
	EXPECT_EQ("", joinDeviceNames({}));
}


TEST(OpenCLProgramOptionsTest, MainSourceIsTheLibraryThenTheStoredKernels)
{
	TestUtils::TempDir dir;
	FileUtils::createDir(dir.file("data"));
	// This text is 47 bytes long, not a whole number of four-byte words, so the comparison below
	// also shows that no padding is left behind the decoded text.
	const std::string kernels = "__kernel void k(__global int* a) { a[0] = 1; }\n";
	FileUtils::writeEntireFile(dir.file("data/OPT"), storedBytes(kernels));
	EXPECT_EQ("float lib();" + std::string(12, '\n') + kernels, mainProgramSource("float lib();", dir.path()));
}


TEST(OpenCLProgramOptionsTest, MainSourceErrorsNameTheFile)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("data/OPT");
	std::string file_message;
	// Performs the same failing read directly to learn the file error's wording, which spares the
	// test from spelling out a text that may depend on the system.
	try
	{
		std::string unused;
		FileUtils::readEntireFileToString(path, unused);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		file_message = e.what();
	}
	// Stops here if the read did not throw; the comparison after it would otherwise expect a bare
	// "ERROR: ".
	ASSERT_FALSE(file_message.empty());
	EXPECT_EQ("ERROR: " + file_message, TestUtils::messageOf<Veltra::Exception>([&] { mainProgramSource("", dir.path()); }));

	// A file that does not decode gives the decoder's error, without the prefix.
	FileUtils::createDir(dir.file("data"));
	// Ten bytes cannot be split into four-byte words, so the file is turned down for its length
	// before its content matters. The directory had to be made first, as the missing-file half ran
	// without it.
	FileUtils::writeEntireFile(path, std::string(10, 'x'));
	EXPECT_EQ("invalid file length for file '" + path + "'", TestUtils::messageOf<Veltra::Exception>([&] { mainProgramSource("", dir.path()); }));
}
