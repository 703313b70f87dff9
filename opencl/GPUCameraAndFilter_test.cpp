// The device code that reads the render-information block, run on the OpenCL device (PoCL here)
// from the stored pieces: its word numbers against the host's, camera rays against the CPU
// cameras for the same sample points, the aperture's lens sampling against the aperture image
// (chi-square), and the tile filter against a CPU reference of the renderer's splat filters.

#include "opencl/GPURenderInfo.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/Splatter.h"
#include "render/camera/ThinLensCamera.h"
#include "render/integrators/MasterBuffer.h"
#include "render/world/World.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sorvel/NameMangling.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace RenderInfo;

namespace
{

// The device's word numbers, checked against the host's.
const std::vector<std::pair<const char*, uint32_t>> WORDS = {
	{ "RI_CAMERA_TO_WORLD", CameraToWorld }, { "RI_LENS_CENTRE", LensCentre }, { "RI_SENSOR_CENTRE", SensorCentre },
	{ "RI_SENSOR_WIDTH", SensorWidth }, { "RI_SENSOR_TO_LENS_DIST", SensorToLensDist }, { "RI_SENSOR_HEIGHT", SensorHeight },
	{ "RI_EXPOSURE_DURATION", ExposureDuration }, { "RI_LENS_DIAMETER", LensDiameter }, { "RI_LENS_RADIUS", LensRadius },
	{ "RI_FOCUS_OVER_SENSOR_DIST", FocusOverSensorDist }, { "RI_INV_IMAGE_SENSOR_AREA", InvImageSensorArea },
	{ "RI_LENS_DIAMETER_SQUARED", LensDiameterSquared }, { "RI_LENS_SHIFT_UP", LensShiftUp }, { "RI_LENS_SHIFT_RIGHT", LensShiftRight },
	{ "RI_FOCUS_DISTANCE", FocusDistance }, { "RI_VIGNETTING", Vignetting }, { "RI_CAMERA_KIND", CameraKind },
	{ "RI_LAYER_WIDTH_F", LayerWidthF }, { "RI_LAYER_HEIGHT_F", LayerHeightF }, { "RI_LAYER_MARGIN_F", LayerMarginF },
	{ "RI_FILTER_KIND", FilterKind }, { "RI_FILTER_PARAM0", FilterParam0 }, { "RI_FILTER_PARAM1", FilterParam1 },
	{ "RI_RADIAL_VIGNETTING_TABLE", RadialVignettingTable }, { "RI_VIGNETTING_TABLE_2D", VignettingTable2D },
	{ "RI_MAX_SENSOR_RADIUS", MaxSensorRadius }, { "RI_TRANSMISSION_NORM", TransmissionNorm }, { "RI_RADIAL_VIGNETTING", RadialVignetting },
	{ "RI_FIRST_CAMERA_KEYFRAME", FirstCameraKeyframe }, { "RI_NUM_CAMERA_KEYFRAMES", NumCameraKeyframes },
	{ "RI_APERTURE_DISK", ApertureDisk }, { "RI_APERTURE_IMAGE", ApertureImage }, { "RI_APERTURE_RADIUS", ApertureRadius },
	{ "RI_COLOUR_MATCHING", ColourMatching }, { "RI_CAMERA_MEDIUM", CameraMedium }, { "RI_CAMERA_OUTER_MEDIUM", CameraOuterMedium },
	{ "RI_LAYER_WIDTH", LayerWidth }, { "RI_LAYER_HEIGHT", LayerHeight }, { "RI_RNG_SEED", RngSeed }, { "RI_TILE_X", TileX },
	{ "RI_TILE_Y", TileY }, { "RI_TILE_SAMPLES_PER_PIXEL", TileSamplesPerPixel }, { "RI_TILE_EDGE", TileEdge },
	{ "RI_NUM_LIGHT_REFS", NumLightRefs }, { "RI_NUM_SPECTRAL_SLOTS", NumSpectralSlots }, { "RI_ENV_LAYER_0", EnvLayer0 },
	{ "RI_ENV_LAYER_1", EnvLayer1 }, { "RI_ENV_KIND", EnvKind }, { "RI_ENV_SECTION_LOW", EnvSectionLow },
	{ "RI_ENV_SECTION_HIGH", EnvSectionHigh }, { "RI_RENDER_FOREGROUND_ALPHA", RenderForegroundAlpha },
	{ "RI_NORMALISE_DEPTH", NormaliseDepth }, { "RI_SCENE_EXTENT", SceneExtent }, { "RI_CAPTURE_DIRECT_SUN_ILLUM", CaptureDirectSunIllum },
	{ "RI_CHANNEL_COUNT", ChannelCount }, { "RI_NUM_AUX3_CHANNELS", NumAux3Channels }, { "RI_NUM_AUX1_CHANNELS", NumAux1Channels },
	{ "RI_NORMALS_OFFSET", NormalsOffset }, { "RI_PRE_BUMP_NORMALS_OFFSET", PreBumpNormalsOffset }, { "RI_POSITION_OFFSET", PositionOffset },
	{ "RI_MATERIAL_ID_OFFSET", MaterialIdOffset }, { "RI_OBJECT_ID_OFFSET", ObjectIdOffset }, { "RI_ALBEDO_OFFSET", AlbedoOffset },
	{ "RI_DEPTH_OFFSET", DepthOffset }, { "RI_TRACE_THROUGH_TRANS_MATS", TraceThroughTransMats },
	{ "RI_MAP_NORMALS_TO_ZERO_ONE", MapNormalsToZeroOne }, { "RI_MASK_OFFSET", MaskOffset }, { "RI_NUM_MASKS", NumMasks },
	{ "RI_NUM_MATERIAL_MASKS", NumMaterialMasks }, { "RI_NUM_OBJECT_MASKS", NumObjectMasks }, { "RI_NUM_QUEUE_BLOCKS", NumQueueBlocks },
	{ "RI_LIGHTING_CHANNEL_SLOTS", LightingChannelSlots }, { "RI_NUM_SECTION_PLANES", NumSectionPlanes },
	{ "RI_SECTION_PLANES", SectionPlanes }, { "RI_NUM_MESH_OBJECTS", NumMeshObjects }, { "RI_NUM_TRIANGLES", NumTriangles },
	{ "RI_NUM_SHADING_TRIANGLES", NumShadingTriangles }, { "RI_NUM_MATERIAL_REFS", NumMaterialRefs },
	{ "RI_MATERIAL_DATA_BYTES", MaterialDataBytes }, { "RI_NUM_MEDIA", NumMedia }, { "RI_NUM_UVS", NumUVs },
	{ "RI_NUM_VERTEX_NORMALS", NumVertexNormals }, { "RI_NUM_EMITTER_TRIANGLE_CDF", NumEmitterTriangleCDF },
	{ "RI_NUM_LIGHT_TABLE_ENTRIES", NumLightTableEntries }, { "RI_NUM_TRANSFORM_KEYFRAMES", NumTransformKeyframes },
	{ "RI_NUM_TEXTURE_UNITS", NumTextureUnits }, { "RI_NUM_LIGHT_MAP_TEXELS", NumLightMapTexels },
	{ "RI_NUM_LIGHT_MAP_POSITIONS", NumLightMapPositions }, { "RI_NUM_BVH_NODES", NumBVHNodes },
	{ "RI_MAX_MATERIAL_RECORD_BYTES", MaxMaterialRecordBytes }, { "RI_SHADER_CONSTANTS", ShaderConstants },
	{ "RI_SHADER_NUM_TEXTURE_UNITS", ShaderNumTextureUnits }, { "RI_SHADER_TEXTURE_DATA_BYTES", ShaderTextureDataBytes }, { "RI_PATH_SLOTS", PathSlots }, { "RI_LAUNCH_FIRST_PATH", LaunchFirstPath }, { "RI_LAUNCH_PATH_COUNT", LaunchPathCount }, { "RI_LAUNCH_ROW_PIXELS", LaunchRowPixels }, { "RI_NUM_WORDS", (uint32_t)NUM_WORDS }, { "RI_FILTER_BOX", (uint32_t)FILTER_BOX },
	{ "RI_FILTER_FAST_BOX", (uint32_t)FILTER_FAST_BOX }, { "RI_FILTER_RADIAL", (uint32_t)FILTER_RADIAL },
	{ "RI_FILTER_MN_CUBIC", (uint32_t)FILTER_MN_CUBIC },
};

// The table index serves as the output slot, so the test can compare values[i] with WORDS[i]. The
// device names are pasted in as source text, which means a name the device code doesn't define
// stops the whole program from building, not just this probe.
std::string testKernels()
{
	std::string s = "__kernel void probeWords(__global int* out)\n{\n";
	for(size_t i = 0; i < WORDS.size(); ++i)
		s += "\tout[" + std::to_string(i) + "] = " + WORDS[i].first + ";\n";
	s += "}\n";
	// Both kernels rely on cameraRay, sampleAperture, riInt and the RI_ names from the source
	// placed before them. cameraRays calls sampleAperture a second time, for camera kind 0, just
	// to report the transmission by itself; other kinds report 1. Points and results share a
	// stride of 8 floats, of which a point uses the first five.
	s += R"(
// Sample points: u, v, lens x, lens y, time (8 floats each). Out: origin, direction, weight,
// transmission (8 floats).
__kernel void cameraRays(__global const uchar* render_info, __global const float* env_data, __global const GPUTransformKeyframe* keyframes,
	__global const float* points, __global float* out)
{
	const size_t i = get_global_id(0);
	__global const uint* ri = (__global const uint*)render_info;
	__global const float* p = &points[i * 8];
	float3 o, d;
	const float w = cameraRay(ri, env_data, keyframes, (float2)(p[0], p[1]), (float2)(p[2], p[3]), p[4], &o, &d);
	float2 pos;
	float area;
	const float tau = riInt(ri, RI_CAMERA_KIND) == 0 ? sampleAperture(ri, env_data, (float2)(p[2], p[3]), &pos, &area) : 1.0f;
	__global float* r = &out[i * 8];
	r[0] = o.x; r[1] = o.y; r[2] = o.z;
	r[3] = d.x; r[4] = d.y; r[5] = d.z;
	r[6] = w;
	r[7] = tau;
}

// Lens samples (2 floats each). Out: position, area, transmission (4 floats).
__kernel void lensSamples(__global const uchar* render_info, __global const float* env_data, __global const float* samples, __global float* out)
{
	const size_t i = get_global_id(0);
	__global const uint* ri = (__global const uint*)render_info;
	float2 pos;
	float area;
	const float tau = sampleAperture(ri, env_data, (float2)(samples[2 * i], samples[2 * i + 1]), &pos, &area);
	out[4 * i] = pos.x;
	out[4 * i + 1] = pos.y;
	out[4 * i + 2] = area;
	out[4 * i + 3] = tau;
}
)";
	return s;
}

// The pieces are joined into one translation unit, so their order matters: the test kernels come
// last because OpenCL C needs functions and macros to be declared before they are used.
std::string deviceSource()
{
	const std::string base = VELTRA_STORED_CODE_BASE_DIR;
	return NameMangling::loadStoredShaderCode(base, "gpu_scene_traversal.cl") + NameMangling::loadStoredShaderCode(base, "gpu_render_info.cl") +
		NameMangling::loadStoredShaderCode(base, "gpu_camera.cl") + NameMangling::loadStoredShaderCode(base, "gpu_tile_filter.cl") +
		testKernels();
}

template <class T>
void upload(OpenCLBuffer& b, const Reference<OpenCLContext>& context, const T* data, size_t count)
{
	// OpenCL refuses a buffer of size zero, so at least 16 bytes are allocated. An empty keyframe
	// list becomes 16 zero bytes, and three floats (12 bytes) are followed by 4 zero bytes.
	std::vector<unsigned char> bytes(std::max<size_t>(count * sizeof(T), 16));
	// An empty vector may give a null data pointer, which must not reach memcpy.
	if(count)
		std::memcpy(bytes.data(), data, count * sizeof(T));
	b.allocFrom(context, bytes.data(), bytes.size());
}

// The block holds floats as raw bits in 32-bit words. Copying the bytes reads them back unchanged,
// where a numeric cast would convert the integer and a pointer cast would break the aliasing
// rules.
float wordFloat(const uint32_t* block, uint32_t w)
{
	float f;
	std::memcpy(&f, &block[w], 4);
	return f;
}

void putFloat(uint32_t* block, uint32_t w, float f) { std::memcpy(&block[w], &f, 4); }


// Fixture shared by the camera and filter tests. The compiled program is static, so one build
// serves the tests of a suite; each suite drops it at its end and the next one builds it again.
class GPUCameraAndFilterTest : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	static void SetUpTestSuite()
	{
		MaterialProgramTest::OpenCLDeviceTest::SetUpTestSuite();
		SobolDirectionNumbers::loadGlobal(".");
	}

	static void TearDownTestSuite()
	{
		// A static reference would otherwise keep the program alive until the process exits, past
		// the base fixture's own clean-up. The steps run in the reverse order of SetUpTestSuite.
		program = nullptr;
		SobolDirectionNumbers::freeGlobal();
		MaterialProgramTest::OpenCLDeviceTest::TearDownTestSuite();
	}

	void SetUp() override
	{
		MaterialProgramTest::OpenCLDeviceTest::SetUp();
		// A skip raised in the base SetUp returns from that function alone, so it has to be
		// checked here before a program is built.
		if(IsSkipped())
			return;
		if(program.isNull())
			program = build(deviceSource());
		ASSERT_TRUE(program.nonNull());
	}

	inline static Reference<OpenCLProgram> program;
};


// Each named word of the table must have the same number on both sides; a mismatch would make the
// device read some other field without any error.
TEST_F(GPUCameraAndFilterTest, DeviceWordNumbersAreTheHosts)
{
	Reference<OpenCLKernel> k = kernel(program, "probeWords");
	OpenCLBuffer out;
	out.alloc(context, WORDS.size() * 4, CL_MEM_READ_WRITE);
	k->setKernelArgBuffer(0, out.mem);
	k->use_local_work_size = false;
	// One work item is enough, since the kernel body itself writes every entry.
	k->launchKernel1D(queue->opencl_command_queue, 1);
	std::vector<int32_t> values(WORDS.size());
	out.copyFromDevice(*queue, values.data(), values.size() * 4);
	for(size_t i = 0; i < WORDS.size(); ++i)
		EXPECT_EQ(values[i], (int32_t)WORDS[i].second) << WORDS[i].first;
}


// A world with one camera and one square, its GPU scene and a master buffer; the block filled.
class CameraRays : public GPUCameraAndFilterTest
{
protected:
	CameraRays() : tasks(2) {}

	// The master buffer is sized with the factor SS and a margin of 4 on each side: 2 * (64 + 8) =
	// 144 by 2 * (40 + 8) = 96.
	static constexpr int W = 64, H = 40, SS = 2;

	// Can be called more than once in a test: it replaces the world, builder and master buffer and
	// refills the block and env_data. The order matters, because fillRenderInfo reads the built
	// scene and the master buffer. It also takes the settings as they stand at this moment, so a
	// setting changed later needs the block filled again.
	void setUpWorld(const Reference<Camera>& camera)
	{
		world.reset(new World());
		world->setCamera(camera);
		world->addObject(GPUSceneTest::meshObject(GPUSceneTest::square(), Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), 0) },
			{ GPUSceneTest::gpuMaterial(1), GPUSceneTest::gpuMaterial(2) }, 1));
		builder.reset(new OpenCLPTSceneBuilder(world.get(), &settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache"));
		DontCancelCallback cancel;
		std::string stats;
		builder->build(tasks, world->objects, cancel, print, stats);

		RenderChannelInfo info;
		info.progressive = false;
		mb.reset(new MasterBuffer(SS * (W + 8), SS * (H + 8), 1, W, H, 4, SS, { "layer" }, true, false, true, info));
		uint32_t env[ENV_SECTION_WORDS] = {};
		RenderInfoCounts counts;
		fillRenderInfo(block, *world, *builder, settings, *mb, env, 1, print, counts);

		// The environment data start with the aperture's sampling image.
		env_data.assign(65536, 0.0f);
		// Cameras without an aperture, and apertures without a map, leave env_data at zero.
		if(const Aperture* a = camera->getAperture())
		{
			const Reference<ImageMapFloat> map = a->getApertureMap();
			// The space set aside is 65536 floats, which is 256 * 256, so a map of another width
			// is not copied. ApertureSamplingFollowsTheApertureImage asserts the width for this
			// reason.
			if(map.nonNull() && map->width == 256)
				std::memcpy(env_data.data(), map->getData(), 65536 * 4);
		}
	}

	// Rays for random sample points on the device and on the CPU camera; returns how many rays
	// were compared.
	void compare(size_t n, bool moving, bool compare_transmission, uint64_t seed)
	{
		// The world's camera gives the reference rays, while the device reads the block, env_data
		// and keyframes. All of them must come from the same setUpWorld call, and
		// settings.vignetting must be what the block was filled with, as it also steers the CPU
		// weight.
		const Camera& cam = *world->camera;
		PCG32 rng(seed);
		std::vector<float> points(n * 8, 0.0f);
		for(size_t i = 0; i < n; ++i)
		{
			float* p = &points[i * 8];
			// The range runs from -0.01 to just under 1.01, as 1.02 * 0 - 0.01 = -0.01 and 1.02 *
			// 1 - 0.01 = 1.01.
			p[0] = (float)rng.unitRandom() * 1.02f - 0.01f; // a little beyond the layer too
			p[1] = (float)rng.unitRandom() * 1.02f - 0.01f;
			p[2] = (float)rng.unitRandom();
			p[3] = (float)rng.unitRandom();
			// Still cameras are sampled at time 0. Moving ones draw a time from 0 to 1, so that
			// poses between the keyframes are compared as well.
			p[4] = moving ? (float)rng.unitRandom() : 0.0f;
		}
		OpenCLBuffer ri, env, keys, pts, out;
		upload(ri, context, block, NUM_WORDS);
		upload(env, context, env_data.data(), env_data.size());
		// For a scene without keyframes, upload still makes a valid buffer to bind to this
		// argument.
		upload(keys, context, builder->transformKeyframes.data(), builder->transformKeyframes.size());
		upload(pts, context, points.data(), points.size());
		out.alloc(context, n * 8 * 4, CL_MEM_READ_WRITE);
		Reference<OpenCLKernel> k = kernel(program, "cameraRays");
		k->setKernelArgBuffer(0, ri.mem);
		k->setKernelArgBuffer(1, env.mem);
		k->setKernelArgBuffer(2, keys.mem);
		k->setKernelArgBuffer(3, pts.mem);
		k->setKernelArgBuffer(4, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> result(n * 8);
		out.copyFromDevice(*queue, result.data(), result.size() * 4);

		size_t failures = 0;
		double max_pos = 0, max_dir = 0, largest_weight = 0;
		std::vector<float> cpu_weights(n), gpu_weights(n);
		// Stops after ten failures to keep the log readable. The weights of the points not reached
		// then stay zero, which is why the weight loop below runs only when failures is 0.
		for(size_t i = 0; i < n && failures < 10; ++i)
		{
			const float* p = &points[i * 8];
			const float* r = &result[i * 8];
			CameraRaySample cs;
			cam.sampleRay(cs, Vec2f(p[0], p[1]), Vec2f(p[2], p[3]), p[4], true, 1.0f, settings.vignetting);
			double dp = 0, dd = 0;
			for(int c = 0; c < 3; ++c)
			{
				// The error is the largest difference in one component, not the length of the
				// difference vector.
				dp = std::max(dp, (double)std::fabs(r[c] - cs.rayOrigin[c]));
				dd = std::max(dd, (double)std::fabs(r[3 + c] - cs.rayDir[c]));
			}
			max_pos = std::max(max_pos, dp);
			max_dir = std::max(max_dir, dd);
			// The weight by which the CPU path tracers scale a camera ray.
			cpu_weights[i] = cam.cameraType != Camera::CameraType_ThinLensPerspective ? 1.0f
				: (settings.vignetting ? cs.vignettingWeight : cs.apertureTransmission * cs.transmissionNorm);
			gpu_weights[i] = r[6];
			largest_weight = std::max(largest_weight, (double)std::fabs(cpu_weights[i]));
			if(!(dp <= 1e-5) || !(dd <= 1e-5))
			{
				++failures;
				ADD_FAILURE() << "point " << i << " (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ", t " << p[4]
					<< "): origin off by " << dp << ", direction by " << dd;
			}
			// Written as a negated <= so that a NaN from the device, which fails every comparison,
			// counts as a failure.
			if(compare_transmission && !(std::fabs(r[7] - cs.apertureTransmission) <= 1e-5))
			{
				++failures;
				ADD_FAILURE() << "point " << i << ": transmission " << r[7] << ", CPU " << cs.apertureTransmission;
			}
		}
		EXPECT_LE(max_pos, 1e-5);
		EXPECT_LE(max_dir, 1e-5);
		// Weights within 1e-4 relative; near-zero transmissions (bilinear at an opening's edge)
		// within 1e-5 of the largest weight.
		size_t weight_failures = 0;
		// A second pass is needed because the tolerance uses largest_weight, known only once all
		// points have been visited. With a largest weight of 2, for example, a CPU weight of 0
		// allows an error of 2e-5, where a purely relative bound would allow none.
		for(size_t i = 0; i < n && failures == 0 && weight_failures < 10; ++i)
			if(!(std::fabs(gpu_weights[i] - cpu_weights[i]) <= 1e-4 * std::fabs(cpu_weights[i]) + 1e-5 * largest_weight))
			{
				++weight_failures;
				ADD_FAILURE() << "point " << i << ": weight " << gpu_weights[i] << ", CPU " << cpu_weights[i];
			}
	}

	// Builds a camera whose forward vector is oblique to the x and y axes and whose up vector is
	// tilted, so that swapped axes or signs change the rays instead of cancelling out.
	Reference<Camera> thinLens(const Reference<Aperture>& aperture, const std::vector<TransformKeyframe>& keys, double shift_up,
		double shift_right)
	{
		const double up[3] = { 0.1, 0.2, 1 }, fwd[3] = { 0.6, 0.8, 0 };
		double u[3], f[3];
		CameraTestUtils::unit(u, up[0], up[1], up[2]);
		CameraTestUtils::unit(f, fwd[0], fwd[1], fwd[2]);
		// Up made perpendicular to forwards, as the scene's vectors are.
		const double d = u[0] * f[0] + u[1] * f[1] + u[2] * f[2];
		// Takes the forward part out of up and normalises again, since the removal shortens the
		// vector. Here d is about 0.22 / 1.025 = 0.215, which leaves a length of about 0.977
		// before normalising.
		CameraTestUtils::unit(u, u[0] - d * f[0], u[1] - d * f[1], u[2] - d * f[2]);
		const Camera::SensorSize s = Camera::sensorSizeForImage(0.036, W, H);
		return new ThinLensCamera(keys, u, f, 0.02, 1.7, s.base_width, s.base_height, s.width, s.height, 0.04, 0, 0.01, &aperture, "",
			shift_up, shift_right, false);
	}

	Veltra::TaskManager tasks;
	// Kept across setUpWorld calls. compare reads it for the CPU side, and the device sees it only
	// through the block.
	RendererSettings settings;
	GPUSceneTest::RecordingPrint print;
	// Members are destroyed in reverse order of declaration, so the builder, which was given a raw
	// pointer to the world, goes before the world does.
	std::unique_ptr<World> world;
	std::unique_ptr<OpenCLPTSceneBuilder> builder;
	std::unique_ptr<MasterBuffer> mb;
	// The host's copy of the block. compare uploads it afresh on each call, so a change made here
	// takes effect at the next comparison.
	uint32_t block[NUM_WORDS] = {};
	std::vector<float> env_data;
};


// The two shifts differ in size and sign, so exchanging up and right, or flipping one of them,
// would move the rays.
TEST_F(CameraRays, ThinLensWithLensShift)
{
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	setUpWorld(thinLens(aperture, CameraTestUtils::staticKeyframes(Vec4f(1, -2, 0.5f, 1)), 0.004, -0.006));
	EXPECT_EQ(wordFloat(block, LensShiftUp), 0.004f);
	// The block has already been filled by setUpWorld, so this assignment reaches the CPU side
	// alone.
	settings.vignetting = true;
	compare(100000, false, true, 1);
	// Vignetting off weighs by the transmission alone.
	settings.vignetting = false;
	const std::vector<uint32_t> env(ENV_SECTION_WORDS, 0u);
	RenderInfoCounts counts;
	// The device learns of the changed setting only through a refilled block. World, builder and
	// master buffer remain as they were, and the zero environment section is the same as in
	// setUpWorld.
	fillRenderInfo(block, *world, *builder, settings, *mb, env.data(), 1, print, counts);
	compare(20000, false, true, 2);
}


TEST_F(CameraRays, ThinLensMovingWithImageAperture)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("aperture.png");
	// A ring with a bar across: light through part of a disk.
	std::vector<uint8_t> px(64 * 64);
	for(int y = 0; y < 64; ++y)
		for(int x = 0; x < 64; ++x)
		{
			// Distances are taken from pixel (32, 32). The ring covers radii 10 to 26, and the bar
			// fills rows 30 to 34 across the hole. Lit values grow with x, from 126 at x = 6 to
			// 178 at x = 58, so an image read mirrored or transposed gives other transmissions.
			const double r = std::hypot(x - 32, y - 32);
			px[x + 64 * y] = (r <= 26 && r >= 10) || (std::abs(y - 32) < 3 && r <= 26) ? (uint8_t)(120 + x) : 0;
		}
	PNGCodec::write(px.data(), 64, 64, 1, std::map<std::string, std::string>(), path);
	const Reference<Aperture> aperture = new ImageAperture("", path, Reference<Map2D>(), tasks);
	setUpWorld(thinLens(aperture, CameraTestUtils::animatedKeyframes(), 0.003, 0.002));
	// With fewer than two keyframes the random times given to compare would not exercise any
	// interpolation, so the test ends here.
	ASSERT_EQ(2, builder->numCameraKeyframes);
	EXPECT_EQ(2, (int32_t)block[NumCameraKeyframes]);
	EXPECT_EQ(1, (int32_t)block[ApertureImage]);
	settings.vignetting = true;
	compare(100000, true, true, 3);
}


TEST_F(CameraRays, OrthographicStaticAndMoving)
{
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 0.6, 0.8, 0 };
	const Camera::SensorSize s = Camera::sensorSizeForImage(3.0, W, H);
	setUpWorld(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0, -4, 1, 1)), up, fwd, s.base_width, s.base_height,
		s.width, s.height, 0.5));
	// Transmission is not compared for this camera, because the kernel reports a fixed 1 for kinds
	// other than 0. The ray weight is still compared, against 1.
	compare(100000, false, false, 4);
	setUpWorld(new OrthographicCamera(CameraTestUtils::animatedKeyframes(), up, fwd, s.base_width, s.base_height, s.width, s.height, 0.5));
	compare(100000, true, false, 5);
}


TEST_F(CameraRays, SphericalStaticAndMoving)
{
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 0.6, 0.8, 0 };
	// This camera takes its sizes with the factor SS applied: 128 by 80 with a margin of 8. That
	// agrees with the master buffer, as 128 + 2 * 8 = 144 and 80 + 2 * 8 = 96.
	setUpWorld(new SphericalCamera(CameraTestUtils::staticKeyframes(Vec4f(2, 1, 3, 1)), up, fwd, 0.5, (float)(SS * W), (float)(SS * H),
		(float)(4 * SS)));
	compare(100000, false, false, 6);
	setUpWorld(new SphericalCamera(CameraTestUtils::animatedKeyframes(), up, fwd, 0.5, (float)(SS * W), (float)(SS * H), (float)(4 * SS)));
	compare(100000, true, false, 7);
}


// Lens points drawn on the device, each kept with probability transmission / its largest value,
// must be spread like the aperture image over the region sampled.
TEST_F(CameraRays, ApertureSamplingFollowsTheApertureImage)
{
	Reference<ImageMapFloat> obstacle = new ImageMapFloat(32, 32, 1);
	// Diagonal bands of blocks 4 wide and 8 high. At y = 0, x from 0 to 3 gives 0.1, x from 4 to
	// 11 gives 1 and x from 12 to 15 gives 0.1 again. The dark blocks are not zero, so samples
	// there are thinned out but still counted.
	for(int y = 0; y < 32; ++y)
		for(int x = 0; x < 32; ++x)
			obstacle->getPixel(x, y)[0] = (x / 4 + y / 8) % 3 == 0 ? 0.1f : 1.0f;
	TestUtils::TempDir dir;
	const std::string path = dir.file("aperture.png");
	std::vector<uint8_t> px(64 * 64);
	// Brightness rises from left to right inside a disk, from 32 at x = 8 to 224 at x = 56, so the
	// expected spread is lopsided and a uniform one would fail.
	for(int y = 0; y < 64; ++y)
		for(int x = 0; x < 64; ++x)
			px[x + 64 * y] = std::hypot(x - 32, y - 32) <= 24 ? (uint8_t)(4 * x) : 0;
	PNGCodec::write(px.data(), 64, 64, 1, std::map<std::string, std::string>(), path);

	const struct { const char* name; Reference<Aperture> aperture; } cases[] = {
		{ "circle with obstacle map", new CircularAperture(obstacle, tasks) },
		{ "six blades", new GeneratedAperture(6, 0.3, 0.5, 0.2, Reference<Map2D>(), tasks) },
		{ "image", new ImageAperture("", path, Reference<Map2D>(), tasks) },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		setUpWorld(thinLens(c.aperture, CameraTestUtils::staticKeyframes(Vec4f(0, 0, 0, 1)), 0, 0));
		const Reference<ImageMapFloat> map_ref = c.aperture->getApertureMap(); // a new map for the generated aperture
		// Only a reference to the map, so map_ref has to stay in scope as long as map is used.
		const ImageMapFloat& map = *map_ref;
		// setUpWorld copies maps of this width only; with another one the device would be sampling
		// an image of zeros.
		ASSERT_EQ(map.width, 256u);
		// Tells which region the device draws from, a disk of the given radius about (0.5, 0.5) or
		// the whole unit square. The expected mass below has to be summed over the same region.
		const bool disk = block[ApertureDisk] != 0;
		const float radius = wordFloat(block, ApertureRadius);

		const size_t n = 400000;
		PCG32 rng(11);
		std::vector<float> samples(2 * n);
		for(float& s : samples)
			s = (float)rng.unitRandom();
		OpenCLBuffer ri, env, smp, out;
		upload(ri, context, block, NUM_WORDS);
		upload(env, context, env_data.data(), env_data.size());
		upload(smp, context, samples.data(), samples.size());
		out.alloc(context, n * 16, CL_MEM_READ_WRITE);
		Reference<OpenCLKernel> k = kernel(program, "lensSamples");
		k->setKernelArgBuffer(0, ri.mem);
		k->setKernelArgBuffer(1, env.mem);
		k->setKernelArgBuffer(2, smp.mem);
		k->setKernelArgBuffer(3, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> result(4 * n);
		out.copyFromDevice(*queue, result.data(), result.size() * 4);

		// Interpolated readings cannot exceed the largest texel, so tau / tau_max is a valid
		// probability of keeping a point.
		const float tau_max = *std::max_element(map.getData(), map.getData() + map.numElements());
		ASSERT_GT(tau_max, 0.0f);
		const int cells = 12;
		std::vector<double> observed(cells * cells, 0.0), expected(cells * cells, 0.0);
		// Misreadings are counted and checked once after the loop, so one bad region does not
		// flood the log with up to 400000 messages.
		size_t kept = 0, misread = 0;
		for(size_t i = 0; i < n; ++i)
		{
			const float x = result[4 * i], y = result[4 * i + 1], tau = result[4 * i + 3];
			if(disk)
			{
				// The slack covers float rounding at the rim. A point further out would mean that
				// the sampled region is not the one used for the expected counts, so the test
				// stops.
				ASSERT_LE(std::hypot(x - 0.5f, y - 0.5f), radius * 1.0001f + 1e-6f);
			}
			// The transmission is the CPU's reading of the same image at that point.
			misread += std::fabs(tau - map.sampleChannelTiled(x, y, 0)) <= 1e-5f ? 0 : 1;
			// Rejection turns the evenly drawn points into ones spread like the transmission: with
			// tau_max 1, a point of transmission 0.1 is kept one time in ten. The comparison is
			// strict, so a point with transmission 0 is never kept. The random numbers continue
			// the stream that made the samples and do not reuse them.
			if(rng.unitRandom() * tau_max < tau)
			{
				// A coordinate of exactly 1 would give cell 12, so it is clamped to the last one,
				// 11.
				const int cx = std::min(cells - 1, std::max(0, (int)(x * cells))), cy = std::min(cells - 1, std::max(0, (int)(y * cells)));
				observed[cx + cells * cy] += 1;
				++kept;
			}
		}
		// The image's mass over the sampled region, cell by cell.
		const int sub = 48;
		double total = 0;
		for(int cy = 0; cy < cells; ++cy)
			for(int cx = 0; cx < cells; ++cx)
			{
				double m = 0;
				// Adds up the image at 48 by 48 sub-cell centres. That is 12 * 48 = 576 points
				// along each side, a little over two for each of the map's 256 texels.
				for(int j = 0; j < sub; ++j)
					for(int i = 0; i < sub; ++i)
					{
						const float x = ((float)cx + ((float)i + 0.5f) / sub) / cells, y = ((float)cy + ((float)j + 0.5f) / sub) / cells;
						// No device sample can fall out here, so mass counted here would make the
						// rim cells look underfilled.
						if(disk && std::hypot(x - 0.5f, y - 0.5f) > radius)
							continue;
						m += std::max(0.0f, map.sampleChannelTiled(x, y, 0));
					}
				expected[cx + cells * cy] = m;
				total += m;
			}
		// The chi-square test compares counts, so the masses are scaled to add up to the number of
		// points kept.
		for(double& e : expected)
			e *= (double)kept / total;
		EXPECT_EQ(misread, 0u);
		// Requires more than 20000 of the 400000 points, as a handful of kept points would let
		// almost any distribution pass.
		EXPECT_GT(kept, n / 20);
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
	}
}


// The tile filter: the device against the same filters on the CPU, per float within 1e-6 of the
// sum of the magnitudes that went into it.
class TileFilter : public GPUCameraAndFilterTest
{
protected:
	// The device's per-pixel scramble and sample position, written again from their definition.
	static uint32_t pixelScramble(uint32_t pixel, uint32_t dim, uint32_t seed)
	{
		// Unsigned arithmetic wraps at 32 bits, as it does on the device, and the two must agree
		// bit for bit. Using dim + 1 keeps dimension 0 from multiplying its constant by zero.
		uint32_t h = (pixel * 0x9E3779B9u) ^ ((dim + 1u) * 0x85EBCA6Bu) ^ (seed * 0xC2B2AE35u);
		// Each of these steps is reversible, the multipliers being odd, so two different values of
		// h never merge into one.
		h ^= h >> 16;
		h *= 0x7FEB352Du;
		h ^= h >> 15;
		h *= 0x846CA68Bu;
		h ^= h >> 16;
		return h;
	}

	// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: 0x80000000
	// gives 0.5 and 0xFFFFFFFF gives 16777215 / 16777216. Converting all 32 bits could round up to
	// 1.
	static float unit(uint32_t w) { return (float)(w >> 8) * (1.0f / 16777216.0f); }

	// One filter run. Tile and layer sizes are in pixels. Each slot is a group of four floats at
	// the front of a sample's channels, so channels must be at least 4 * slots. A clamp of 1e35
	// leaves the test values unchanged.
	struct Setup
	{
		int layer_w, layer_h, tile_x, tile_y, tile_edge, spp;
		int slots, channels;
		float clamp;
	};

	// A sample of the tile: its place in layer pixels and its values, the colours clamped.
	struct TileSample
	{
		int x, y; // its pixel
		float X, Y;
		std::vector<float> v;
	};

	std::vector<TileSample> tileSamples(const Setup& s, const std::vector<uint32_t>& qmc, const std::vector<float>& image, uint32_t seed)
	{
		std::vector<TileSample> out;
		const int t = s.tile_edge, n = s.spp * t * t;
		for(int sy = 0; sy < t; ++sy)
			for(int sx = 0; sx < t; ++sx)
			{
				const int x = s.tile_x + sx, y = s.tile_y + sy;
				if(x >= s.layer_w || y >= s.layer_h)
					continue;
				// Counted over the whole layer and not over the tile, so a pixel's scramble does
				// not depend on which tile it is rendered in.
				const uint32_t pixel = (uint32_t)x + (uint32_t)y * (uint32_t)s.layer_w;
				for(int j = 0; j < s.spp; ++j)
				{
					TileSample ts;
					ts.x = x;
					ts.y = y;
					// Each sample index owns 21200 words, of which the first two place it in the
					// pixel. Adding the scramble wraps at 32 bits, which shifts the point around
					// the unit interval. Pixel x covers x - 0.5 up to x + 0.5, so x = 5 with a
					// fraction of 0.25 lands at 4.75.
					ts.X = (float)x + (unit(qmc[(size_t)j * 21200] + pixelScramble(pixel, 0, seed)) - 0.5f);
					ts.Y = (float)y + (unit(qmc[(size_t)j * 21200 + 1] + pixelScramble(pixel, 1, seed)) - 0.5f);
					// The tile image stores one full plane per channel, and within a plane the
					// samples of a pixel lie together. With t = 8 and spp = 4, sample 2 of tile
					// pixel (5, 3) is path (3 * 8 + 5) * 4 + 2 = 118, and its channel 1 is at 256
					// + 118 = 374. Pixels skipped above still take up their places.
					const size_t p = (size_t)((sy * t + sx) * s.spp + j);
					ts.v.resize(s.channels);
					for(int c = 0; c < s.channels; ++c)
						ts.v[c] = image[(size_t)c * n + p];
					for(int slot = 0; slot < s.slots; ++slot)
					{
						// The three colours are scaled by one factor, which keeps their ratios:
						// with a clamp of 2, the colours 50, 20, 10 become 2, 0.8, 0.4. The fourth
						// float of the slot is left alone.
						const float largest = std::max(std::max(ts.v[4 * slot], ts.v[4 * slot + 1]), ts.v[4 * slot + 2]);
						if(largest > s.clamp)
							for(int k = 0; k < 3; ++k)
								ts.v[4 * slot + k] *= s.clamp / largest;
					}
					out.push_back(ts);
				}
			}
		return out;
	}

	// The CPU reference of one filter kind: every sample scattered into the pixels around it.
	void reference(const Setup& s, int kind, const std::vector<TileSample>& samples, std::vector<double>& out, std::vector<double>& magnitude)
	{
		// The filtered image is one pixel larger than the tile on each side, since a sample adds
		// to the 3 by 3 pixels around its own.
		const int Wd = s.tile_edge + 2;
		out.assign((size_t)Wd * Wd * s.channels, 0.0);
		magnitude.assign(out.size(), 0.0);
		const RadialSplatter radial;
		const MitchellNetravaliSplatter mn(0.3f, 0.35f);
		// Turns a squared distance into a table index, so that the support radius maps to the end
		// of the table and no square root is needed.
		const float R = (float)radial.getSupportRadius(), scale = (float)(RadialSplatter::TABLE_SIZE / (radial.getSupportRadius() * radial.getSupportRadius()));
		for(const TileSample& ts : samples)
		{
			const float X = ts.X, Y = ts.Y;
			const int ix = (int)std::floor(X), iy = (int)std::floor(Y);
			// Centred on the sample's own pixel, not on the floor of its position. The floor is
			// either that pixel or the one before it, so the floor and the pixel after it both lie
			// within this range.
			for(int r = ts.y - 1; r <= ts.y + 1; ++r)
				for(int c = ts.x - 1; c <= ts.x + 1; ++c)
				{
					if(c < 0 || c >= s.layer_w || r < 0 || r >= s.layer_h)
						continue;
					double w = 0;
					if(kind == FILTER_BOX)
						w = (c == ix && r == iy) ? 1 : 0;
					else if(kind == FILTER_FAST_BOX)
					{
						// The fast box drops a sample entirely when one of its four pixels is
						// outside the layer, with no renormalising. In a layer 20 wide, a sample
						// with ix = 19 adds nothing, not even to pixel 19.
						if(ix < 0 || ix + 1 >= s.layer_w || iy < 0 || iy + 1 >= s.layer_h)
							continue;
						const float fx = X - (float)ix, fy = Y - (float)iy;
						// Linear weights between two neighbours: X = 4.75 gives pixel 4 a weight
						// of 0.25 and pixel 5 a weight of 0.75, and the third column gets 0.
						const float wx = c == ix ? 1 - fx : (c == ix + 1 ? fx : 0.f);
						const float wy = r == iy ? 1 - fy : (r == iy + 1 ? fy : 0.f);
						w = wx * wy;
					}
					else if(kind == FILTER_RADIAL)
					{
						const float dx = X - (float)c, dy = Y - (float)r;
						// With a scale of 16, offsets of 0.5 and 0.25 give 0.3125 * 16 = 5, the
						// sixth table entry. From 32 on, the sample is beyond the support and
						// weighs nothing.
						const float index = (dx * dx + dy * dy) * scale;
						w = index < 32.f ? radial.getTable()[(int)index] : 0.f;
						EXPECT_TRUE(w == 0 || std::fabs(dx) <= R);
					}
					else
						w = (double)mn.eval(std::fabs(X - (float)c)) * (double)mn.eval(std::fabs(Y - (float)r));
					if(w == 0)
						continue;
					// Output is interleaved by pixel, unlike the tile image, and starts one pixel
					// above and left of the tile. For a tile at (16, 12) with Wd = 10 and 14
					// channels, pixel (18, 13) starts at (2 * 10 + 3) * 14 = 322.
					const size_t o = ((size_t)(r - (s.tile_y - 1)) * Wd + (size_t)(c - (s.tile_x - 1))) * s.channels;
					for(int k = 0; k < s.channels; ++k)
					{
						out[o + k] += w * ts.v[k];
						// Positive and negative terms can cancel in the sum while their rounding
						// errors remain, so the tolerance is based on the sum of magnitudes.
						magnitude[o + k] += std::fabs(w * ts.v[k]);
					}
				}
		}
	}

	// Runs the filter on the device for one set-up and every filter kind; image_fill makes the
	// tile image from (channel, path).
	void check(const Setup& s, const std::function<float(int, size_t, PCG32&)>& image_fill, uint64_t seed64)
	{
		const int t = s.tile_edge, Wd = t + 2;
		const size_t n = (size_t)s.spp * t * t;
		PCG32 rng(seed64);
		// Any words will do here, because the device and tileSamples read the same ones.
		std::vector<uint32_t> qmc((size_t)s.spp * 21200);
		for(uint32_t& w : qmc)
			w = rng.nextUInt();
		std::vector<float> image((size_t)s.channels * n);
		// image_fill is called channel by channel, and a callback that draws from rng depends on
		// this order for its values.
		for(int c = 0; c < s.channels; ++c)
			for(size_t p = 0; p < n; ++p)
				image[(size_t)c * n + p] = image_fill(c, p, rng);
		const uint32_t seed = 777;

		OpenCLBuffer qmc_buf, image_buf, out_buf, ri_buf;
		upload(qmc_buf, context, qmc.data(), qmc.size());
		upload(image_buf, context, image.data(), image.size());
		// The buffer is reused for all four filters without being cleared, so the kernel has to
		// write every float, zeros included.
		out_buf.alloc(context, (size_t)Wd * Wd * s.channels * 4, CL_MEM_READ_WRITE);
		const std::string name = NameMangling::mangledFunctionName("filtering_kernel");
		Reference<OpenCLKernel> k = kernel(program, name);

		// The radial parameters are the support radius and the index scale: 1.41421354 squared is
		// 2, and 32 entries / 2 = 16. The cubic pair must match the one given to
		// MitchellNetravaliSplatter in reference.
		const struct { int kind; float p0, p1; } filters[] = { { FILTER_BOX, 0, 0 }, { FILTER_FAST_BOX, 0, 0 },
			{ FILTER_RADIAL, 1.41421354f, 16.0f }, { FILTER_MN_CUBIC, 0.3f, 0.35f } };
		for(const auto& f : filters)
		{
			SCOPED_TRACE("filter " + std::to_string(f.kind));
			uint32_t block[NUM_WORDS] = {};
			block[ChannelCount] = (uint32_t)s.channels;
			block[FilterKind] = (uint32_t)f.kind;
			putFloat(block, FilterParam0, f.p0);
			putFloat(block, FilterParam1, f.p1);
			// upload allocates the buffer anew, so its kernel argument has to be set again for
			// each filter.
			upload(ri_buf, context, block, NUM_WORDS);

			int a = 0;
			// Arguments are numbered by position, so these calls must keep the kernel's parameter
			// order. The origin is that of the enlarged image and is -1 for a tile at the layer's
			// edge.
			k->setKernelArgInt(a++, s.tile_x - 1);
			k->setKernelArgInt(a++, s.tile_y - 1);
			k->setKernelArgInt(a++, s.layer_w);
			k->setKernelArgInt(a++, s.layer_h);
			k->setKernelArgInt(a++, (int32_t)seed);
			k->setKernelArgFloat(a++, s.clamp);
			k->setKernelArgInt(a++, s.slots);
			k->setKernelArgBuffer(a++, qmc_buf.mem);
			k->setKernelArgBuffer(a++, image_buf.mem);
			k->setKernelArgBuffer(a++, out_buf.mem);
			k->setKernelArgInt(a++, s.spp);
			k->setKernelArgInt(a++, t);
			k->setKernelArgBuffer(a++, ri_buf.mem);
			k->use_local_work_size = false;
			// One work item for each filtered pixel, margin included.
			k->launchKernel2D(queue->opencl_command_queue, (size_t)Wd, (size_t)Wd);
			std::vector<float> device((size_t)Wd * Wd * s.channels);
			out_buf.copyFromDevice(*queue, device.data(), device.size() * 4);

			std::vector<double> ref, mag;
			const std::vector<TileSample> samples = tileSamples(s, qmc, image, seed);
			reference(s, f.kind, samples, ref, mag);
			size_t failures = 0, nonzero = 0;
			for(size_t i = 0; i < device.size() && failures < 10; ++i)
			{
				// Counts non-zero reference values, so that a run in which both sides are zero
				// throughout does not pass.
				nonzero += ref[i] != 0 ? 1 : 0;
				// Where nothing contributed, the magnitude is 0 and the device value has to be
				// zero to within 1e-30. The negated form makes a NaN fail.
				if(!(std::fabs(device[i] - ref[i]) <= 1e-6 * mag[i] + 1e-30))
				{
					++failures;
					const size_t pixel = i / s.channels;
					ADD_FAILURE() << "filtered pixel (" << pixel % Wd << ", " << pixel / Wd << ") float " << i % s.channels << ": device "
						<< device[i] << ", reference " << ref[i] << " (magnitude " << mag[i] << ")";
				}
			}
			EXPECT_GT(nonzero, 0u);

			// The fast box is the renderer's default splatter: where no sample lies left of or above the
			// layer (its CPU form truncates positions), the device equals that splatter itself, fed
			// the samples' normalised positions (whose rounding moves weights by some 1e-6).
			if(f.kind == FILTER_FAST_BOX && s.tile_x >= 1 && s.tile_y >= 1)
			{
				std::vector<SplatSample> splats;
				for(const TileSample& ts : samples)
					for(int k = 0; k < s.channels; ++k)
					{
						// Each float of a sample becomes its own splat, with channel_offset naming
						// the float it belongs to.
						SplatSample ss;
						ss.x = ts.X / (float)s.layer_w;
						ss.y = ts.Y / (float)s.layer_h;
						ss.val0 = ss.val1 = ss.val2 = ts.v[k];
						ss.channel_offset = (uint16_t)k;
						ss.flags = 0;
						splats.push_back(ss);
					}
				std::vector<float> cpu(device.size(), 0.0f);
				// Uses the same origin, row width and channel count as the device output, so the
				// two arrays can be compared index by index.
				FastSubpixelSplatter().splat(splats.data(), splats.size(), cpu.data(), (size_t)s.channels, (size_t)Wd, s.tile_x - 1, s.tile_y - 1,
					s.layer_w, s.layer_h, false);
				size_t mismatches = 0;
				for(size_t i = 0; i < device.size(); ++i)
					mismatches += std::fabs(device[i] - cpu[i]) <= 1e-4 * mag[i] + 1e-30 ? 0 : 1;
				EXPECT_EQ(mismatches, 0u);
			}
		}
	}
};


TEST_F(TileFilter, OneLitSample)
{
	// One sample of one pixel in the middle of a tile inside the layer; 4 samples per pixel.
	const Setup s{ 40, 36, 16, 12, 8, 4, 2, 14, 1e35f };
	// Sample 2 of tile pixel (5, 3), which is layer pixel (21, 15). Channel 1 is a colour of the
	// first slot, and channel 9 lies past the two slots' 8 floats, so both kinds of channel are
	// covered.
	const size_t lit = (size_t)((3 * 8 + 5) * 4 + 2);
	check(s, [&](int c, size_t p, PCG32&) { return p == lit && (c == 1 || c == 9) ? 3.0f : 0.0f; }, 1);
}


// Each channel has its own constant, 2.25 for channel 2 for instance, so a float taken from the
// wrong channel shows up. In the second set-up only columns 16 to 20 and rows 16 to 18 are inside
// the layer, which leaves 15 of the 64 tile pixels with samples.
TEST_F(TileFilter, ConstantValuesAtTheLayerOriginAndEdge)
{
	// The tile at the layer's origin: its margin lies outside the layer.
	check(Setup{ 20, 20, 0, 0, 8, 1, 1, 5, 1e35f }, [](int c, size_t, PCG32&) { return 0.25f + (float)c; }, 2);
	// The last tile, which runs past the layer's right and bottom edges.
	check(Setup{ 21, 19, 16, 16, 8, 4, 1, 5, 1e35f }, [](int c, size_t, PCG32&) { return 0.25f + (float)c; }, 3);
}


// The first set-up draws values from -1 to 3, so sums with cancelling terms are tested too.
TEST_F(TileFilter, RandomValuesWithManyChannels)
{
	// 5 spectral slots and 7 more floats: two chunks of 16 channels.
	check(Setup{ 30, 30, 8, 8, 8, 1, 5, 27, 1e35f }, [](int, size_t, PCG32& r) { return (float)r.unitRandom() * 4 - 1; }, 4);
	check(Setup{ 30, 30, 8, 16, 8, 4, 2, 11, 1e35f }, [](int, size_t, PCG32& r) { return (float)r.unitRandom(); }, 5);
}


// Every seventh path gets large values in channels 0 to 2, 4 to 6 and 8 to 10. The last three lie
// past the two slots, so they must come through unscaled even though they exceed the clamp of 2.
TEST_F(TileFilter, ValuesAboveTheClampAreScaledPerSlot)
{
	// Some samples far above the clamp value in their colour floats; the other floats are not clamped.
	check(Setup{ 24, 24, 8, 8, 8, 4, 2, 12, 2.0f },
		[](int c, size_t p, PCG32& r) { return (float)r.unitRandom() * ((p % 7 == 0 && c % 4 != 3) ? 100.0f : 1.0f); }, 6);
}

} // namespace
