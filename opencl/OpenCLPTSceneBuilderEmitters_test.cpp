// The GPU scene's light-sampling tables and merged-object records of tiny worlds, against values
// worked out by hand, and the classification of environment emitters.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLBuffer.h"
#include "graphics/ImageMapHalf.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyDataTestUtils.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/geometry/Distribution1D.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "sdk/Rotation.h"
#include "core/StringUtils.h"
#include "render/world/WorldBuildTestUtils.h"
#include "sorvel/NameMangling.h"
#include "core/ChiSquareTestUtils.h"
#include "core/Matrix3f.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace WorldBuildTestUtils;
using namespace GPUSceneTest;

namespace
{

// Gives ob emitter data of total power P and a triangle distribution by the weights.
void makeEmitter(RenderObject& ob, float power, const std::vector<float>& triangle_weights)
{
	// The data is set by hand, so a test fixes the exact masses. With power 0 the distribution is
	// still there, which means such an object is left out of the tables for its power and not for
	// missing data.
	Reference<RenderObject::EmitterInfo> info = new RenderObject::EmitterInfo();
	info->total_sampling_weight = power;
	info->light_distribution.reset(new Distribution1D());
	info->light_distribution->build(triangle_weights.data(), triangle_weights.size());
	ob.emitter_info = info;
	ob.is_emitter = power > 0;
	ob.emitter_info_built = true;
}

RenderObjectRef squareAt(const Reference<RayMesh>& mesh, float x, int32_t uid)
{
	return meshObject(mesh, Matrix3f::identity(), { pose(Vec4f(x, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, uid);
}

// Where the record of the object with the uid lies in meshObjects.
size_t recordOf(const OpenCLPTSceneBuilder& b, int32_t uid)
{
	// Records need not lie in the order in which objects were added, so tests look them up by uid.
	// A missing uid marks the test as failed and yields 0, which lets the caller run on.
	for(size_t k = 0; k < b.meshObjects.size(); ++k)
		if(b.meshObjects[k].uid == uid)
			return k;
	ADD_FAILURE() << "no record of uid " << uid;
	return 0;
}

class EmitterTablesTest : public GPUSceneBuilderTest
{};

// An environment the kernels know nothing of.
class UnknownEnvEmitter final : public EnvEmitter
{
public:
	// Deriving straight from EnvEmitter makes each dynamic_cast in classifyEnvEmitter fail, which
	// leads to its exception. The overrides below exist only to make the class concrete.
	UnknownEnvEmitter() : EnvEmitter(4) {}
	void build(PrintOutput&, Veltra::TaskManager&) override {}
	void evaluate(const Vec4f&, const WavelengthInfo&, const Vec4f*, bool, bool, EnvEmitterEvalResult&) const override {}
	bool sampleDirection(PathSampler&, const WavelengthInfo&, const Vec4f*, bool, EnvEmitterSample&) const override { return false; }
	float pdfForNormal(const Vec4f&, bool, const EnvEmitterSample&) const override { return 0; }
	int getMaxLayerIndex() const override { return 0; }
};

Reference<MapEnvEmitter> mapEmitter(const Reference<Map2D>& map)
{
	// Classification looks at the class of the map alone, so the rotation, spectrum and sampler
	// values have no influence on the flags.
	const double identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	Reference<TexCoordGenerator> gen = new SphericalTexCoordGenerator(Veltra::MatrixRotation(identity));
	return new MapEnvEmitter(new UniformSpectrum(1.f), TextureSampler(map, gen, 0.f, 1.f, 0.f, 0, 1.f), 0);
}

std::string flagsText(const EnvEmitterFlags& f)
{
	// One digit for each flag, so a failed comparison shows at once which one differs. A
	// half-float map reads "101000": present, map, and mapIsFloat32 cleared.
	return StringUtils::toString((int)f.present) + StringUtils::toString((int)f.sunSky) + StringUtils::toString((int)f.map) +
		StringUtils::toString((int)f.isotropic) + StringUtils::toString((int)f.sunSkyMapSum) + StringUtils::toString((int)f.mapIsFloat32);
}

} // namespace


TEST_F(EmitterTablesTest, WorldWithoutEmittersHasEmptyTables)
{
	World world;
	const Reference<RayMesh> mesh = square();
	world.addObject(squareAt(mesh, 0, 1));
	world.addObject(squareAt(mesh, 2, 2));
	makeEmitter(*world.objects[1], 0.f, { 1, 1 }); // emitter data, but no power
	const auto b = build(world);
	EXPECT_TRUE(b->lightRefs.empty());
	EXPECT_TRUE(b->lightObjectCDF.empty());
	EXPECT_TRUE(b->emitterTriangleCDF.empty());
	EXPECT_TRUE(b->mergedTriangleData.empty());
	// Both objects must end with an empty range and probability 0, the one without emitter data as
	// well as the one whose power is 0.
	for(const GPUMeshObject& r : b->meshObjects)
	{
		EXPECT_EQ(0u, r.firstEmitterTriangle);
		EXPECT_EQ(0u, r.endEmitterTriangle);
		EXPECT_EQ(0.f, r.emitterProbability);
	}
	EXPECT_NE(std::string::npos, stats.find("num light refs:        0\n"));
}


TEST_F(EmitterTablesTest, SingleEmitterIsPickedWithCertainty)
{
	World world;
	world.addObject(squareAt(square(), 0, 7));
	makeEmitter(*world.objects[0], 5.f, { 1, 3 }); // triangle masses 1/4 and 3/4
	const auto b = build(world);

	EXPECT_EQ(std::vector<uint32_t>{ 0 }, b->lightRefs);
	// With one emitter its share is 5/5, and the last object entry is set to full scale in any
	// case.
	EXPECT_EQ(std::vector<uint32_t>{ 0xFFFFFFFFu }, b->lightObjectCDF);
	const GPUMeshObject& r = b->meshObjects[0];
	EXPECT_EQ(1.0f, r.emitterProbability);
	EXPECT_EQ(0u, r.firstEmitterTriangle);
	EXPECT_EQ(2u, r.endEmitterTriangle);

	// floor(1/4 x 0xFFFFFFFF) = 1073741823 when triangle 0 comes first; 3/4 gives 3221225471.
	const AlignedVector<uint32_t, 16>& order = b->meshBuildResults.begin()->second->triangleIndices;
	ASSERT_EQ(2u, order.size());
	// The tree build may put either triangle first, so the expected entry is chosen from the order
	// it really produced.
	const uint32_t first_entry = order[0] == 0 ? 1073741823u : 3221225471u;
	ASSERT_EQ(2u, b->emitterTriangleCDF.size());
	EXPECT_EQ(first_entry, b->emitterTriangleCDF[0]);
	// The last position is full scale whichever triangle lies there.
	EXPECT_EQ(0xFFFFFFFFu, b->emitterTriangleCDF[1]);
	EXPECT_NE(std::string::npos, stats.find("num light refs:        1\n"));
}


// Powers 1, 0 and 3 add up to 4, so the expected probabilities are 1/4 and 3/4, both exact in
// float. The two objects that do not emit must leave no trace in the tables.
TEST_F(EmitterTablesTest, UnequalPowersAndAZeroPowerEmitter)
{
	World world;
	const Reference<RayMesh> mesh = square();
	world.addObject(squareAt(mesh, 0, 1));
	world.addObject(squareAt(mesh, 2, 2));
	world.addObject(squareAt(mesh, 4, 3));
	world.addObject(squareAt(mesh, 6, 4)); // no emitter data at all
	makeEmitter(*world.objects[0], 1.f, { 1, 1 });
	makeEmitter(*world.objects[1], 0.f, { 1, 1 });
	makeEmitter(*world.objects[2], 3.f, { 0, 1 }); // all on triangle 1
	const auto b = build(world);

	const size_t a = recordOf(*b, 1), zero = recordOf(*b, 2), c = recordOf(*b, 3), none = recordOf(*b, 4);
	// References in record order; the object CDF then steps by 1/4 or by 3/4 first.
	const bool a_first = a < c;
	EXPECT_EQ(a_first ? std::vector<uint32_t>({ (uint32_t)a, (uint32_t)c }) : std::vector<uint32_t>({ (uint32_t)c, (uint32_t)a }), b->lightRefs);
	EXPECT_EQ(std::vector<uint32_t>({ a_first ? 1073741823u : 3221225471u, 0xFFFFFFFFu }), b->lightObjectCDF);
	EXPECT_EQ(0.25f, b->meshObjects[a].emitterProbability);
	EXPECT_EQ(0.75f, b->meshObjects[c].emitterProbability);
	for(size_t k : { zero, none })
	{
		EXPECT_EQ(0u, b->meshObjects[k].firstEmitterTriangle);
		EXPECT_EQ(0u, b->meshObjects[k].endEmitterTriangle);
		EXPECT_EQ(0.f, b->meshObjects[k].emitterProbability);
	}

	// Two positions each, the first emitter's range first.
	const GPUMeshObject& ra = b->meshObjects[a];
	const GPUMeshObject& rc = b->meshObjects[c];
	// Ranges are handed out in record order, so the emitter met first starts at 0 and the other at
	// 2.
	EXPECT_EQ(a_first ? 0u : 2u, ra.firstEmitterTriangle);
	EXPECT_EQ(ra.firstEmitterTriangle + 2, ra.endEmitterTriangle);
	EXPECT_EQ(a_first ? 2u : 0u, rc.firstEmitterTriangle);
	EXPECT_EQ(rc.firstEmitterTriangle + 2, rc.endEmitterTriangle);
	// The objects share one mesh and therefore one triangle order, but each emitter has its own
	// CDF range, since the weights belong to the object.
	const AlignedVector<uint32_t, 16>& order = b->meshBuildResults.at(mesh.getPointer())->triangleIndices;
	ASSERT_EQ(4u, b->emitterTriangleCDF.size());
	EXPECT_EQ(2147483647u, b->emitterTriangleCDF[ra.firstEmitterTriangle]); // floor(1/2 x 0xFFFFFFFF)
	EXPECT_EQ(0xFFFFFFFFu, b->emitterTriangleCDF[ra.firstEmitterTriangle + 1]);
	// Triangle 0 of the second emitter has no mass: 0 when it comes first, else already full.
	EXPECT_EQ(order[0] == 0 ? 0u : 0xFFFFFFFFu, b->emitterTriangleCDF[rc.firstEmitterTriangle]);
	EXPECT_EQ(0xFFFFFFFFu, b->emitterTriangleCDF[rc.firstEmitterTriangle + 1]);
}


TEST_F(EmitterTablesTest, SpatialSplitCopiesCarryNoMass)
{
	// With weights 1 to 200 the total is 200 x 201 / 2 = 20100. Unequal weights make a mass put on
	// the wrong triangle visible.
	const uint32_t n = 200;
	const Reference<RayMesh> sticks = crossingSticks(n);
	World world;
	world.addObject(meshObject(sticks, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	std::vector<float> weights(n);
	double total_weight = 0;
	for(uint32_t t = 0; t < n; ++t)
		total_weight += weights[t] = (float)(t + 1);
	makeEmitter(*world.objects[0], 2.f, weights);
	const auto b = build(world);
	DontCancelCallback cancel;
	// Runs after the main build, whose lightRefs it leaves in place.
	b->buildHighQualityBVH(tasks, cancel, print);

	EXPECT_EQ(std::vector<uint32_t>{ 0 }, b->lightRefs); // the main set's, still valid
	EXPECT_EQ(1.0f, b->hqMeshObjects[0].emitterProbability);
	const OpenCLPTMeshBuildResults& hq = *b->hqMeshBuildResults.at(sticks.getPointer());
	// Without at least one copied triangle the checks below would prove nothing, so the test stops
	// here.
	ASSERT_GT(hq.numPositions(), n) << "no spatial split copied a triangle";
	ASSERT_EQ(hq.numPositions(), b->hqEmitterTriangleCDF.size());
	EXPECT_EQ(0u, b->hqMeshObjects[0].firstEmitterTriangle);
	EXPECT_EQ(hq.numPositions(), b->hqMeshObjects[0].endEmitterTriangle);
	EXPECT_EQ(n, b->emitterTriangleCDF.size()); // the main set has no copies

	// Each first position steps by its triangle's share (t + 1) / 20100; copies do not step.
	size_t copies = 0;
	// The last position is left out because its entry is forced to full scale, and its step may
	// thus include a rounding remainder.
	for(size_t j = 0; j + 1 < hq.numPositions(); ++j)
	{
		const double before = j == 0 ? 0.0 : (double)b->hqEmitterTriangleCDF[j - 1];
		const double step = (double)b->hqEmitterTriangleCDF[j] - before;
		// The steps come from differences of float CDF values. Near 1 neighbouring floats are
		// 2^-24 apart, which is 256 in fixed point, so the tolerance of 2048 allows eight such
		// steps. A copy adds nothing to the running sum, so its entry must equal the one before
		// exactly.
		if(hq.firstOccurrence[j])
			EXPECT_NEAR((hq.triangleIndices[j] + 1) / total_weight * 4294967295.0, step, 2048.0) << "position " << j;
		else
		{
			EXPECT_EQ(0.0, step) << "copy at position " << j;
			++copies;
		}
	}
	// Makes sure that the branch for copies was really taken.
	EXPECT_GT(copies, 0u);
	EXPECT_EQ(0xFFFFFFFFu, b->hqEmitterTriangleCDF[hq.numPositions() - 1]);
}


// The source table is in mesh triangle order while the GPU data is in tree order. The test checks
// that record j belongs to the triangle at position j, in both sets.
TEST_F(EmitterTablesTest, MergedObjectRecordsFollowTheGPUTriangleOrder)
{
	World world;
	world.addObject(squareAt(square(), 0, 5));
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 1);
	RenderObjectRef merged = meshObject(grid, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, -1);
	world.addObject(merged);
	world.merged_object = merged.getPointer();
	// The values differ from triangle to triangle, so a swapped record is noticed. Triangle 5 gets
	// uid 105, mask index 5 % 3 - 1 = 1 and scale 6.
	for(uint32_t t = 0; t < grid->triangles.size(); ++t)
		world.merged_triangle_sources.push_back(MergedTriangleSource{ (int32_t)(100 + t), (int32_t)t % 3 - 1, 1.f + (float)t });
	// Taken only after the loop, because growing the vector could move its storage and leave this
	// pointer dangling.
	merged->merged_triangle_sources = world.merged_triangle_sources.data();

	const auto b = build(world);
	DontCancelCallback cancel;
	b->buildHighQualityBVH(tasks, cancel, print);
	for(bool hq : { false, true })
	{
		SCOPED_TRACE(hq ? "high-quality set" : "main set");
		const AlignedVector<MergedTriangleSource, 16>& data = hq ? b->hqMergedTriangleData : b->mergedTriangleData;
		const OpenCLPTMeshBuildResults& results = *(hq ? b->hqMeshBuildResults : b->meshBuildResults).at(grid.getPointer());
		ASSERT_EQ(results.numPositions(), data.size());
		for(size_t j = 0; j < data.size(); ++j)
		{
			// In the high-quality set a triangle may occur at several positions, and each of them
			// must carry the same source.
			const uint32_t t = results.triangleIndices[j];
			EXPECT_EQ((int32_t)(100 + t), data[j].source_uid) << j;
			EXPECT_EQ((int32_t)t % 3 - 1, data[j].source_mask_index) << j;
			EXPECT_EQ(1.f + (float)t, data[j].source_max_scale) << j;
		}
	}
}


TEST(EnvEmitterFlagsTest, EachEmitterClassHasItsKind)
{
	TestUtils::TempDir sky_dir;
	SkyDataTest::writeSkyFiles(sky_dir.path(), { 0, 1 }); // the files about a sun overhead
	const double up[3] = { 0, 0, 1 };
	const Reference<EnvEmitter> sky_light = new SkyLight(up, 2.2, false, true, 0, 0);
	const Reference<EnvEmitter> sky_model = new SkyModel2(sky_dir.path(), Vec4f(0, 0, 1, 0), 0, 0);
	// The two maps have the same size and channel count and differ only in their class, which is
	// what decides mapIsFloat32.
	const Reference<EnvEmitter> float_map = mapEmitter(new ImageMapFloat(16, 8, 3));
	const Reference<EnvEmitter> half_map = mapEmitter(new ImageMapHalf(16, 8, 3));
	const Reference<EnvEmitter> isotropic = new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0);

	// Flags in the order present, sunSky, map, isotropic, sunSkyMapSum, mapIsFloat32.
	const struct
	{
		// The sums are built with both sky classes. In the last case the other part is not a map,
		// so mapIsFloat32 keeps its default of 1.
		const char* name;
		Reference<EnvEmitter> emitter;
		const char* flags;
	} cases[] = {
		{ "none", nullptr, "000001" },
		{ "sky light", sky_light, "110001" },
		{ "sky model", sky_model, "110001" },
		{ "float map", float_map, "101001" },
		{ "half-float map", half_map, "101000" },
		{ "isotropic", isotropic, "100101" },
		{ "sum with a float map", new SunSkyMapSumEnvEmitter(sky_model, float_map, 1.f, 1.f), "100011" },
		{ "sum with a half-float map", new SunSkyMapSumEnvEmitter(sky_light, half_map, 1.f, 1.f), "100010" },
		{ "sum with a constant", new SunSkyMapSumEnvEmitter(sky_model, isotropic, 1.f, 1.f), "100011" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.flags, flagsText(classifyEnvEmitter(c.emitter.getPointer()))) << c.name;

	const UnknownEnvEmitter unknown;
	// classifyEnvEmitter takes a plain pointer, so an object on the stack will do here.
	EXPECT_EQ("Invalid Env emitter type.", TestUtils::messageOf<Veltra::Exception>([&] { classifyEnvEmitter(&unknown); }));
}


// Checks that a full build stores the flags and switches, and that the exception for an unknown
// environment gets out of it.
TEST_F(EmitterTablesTest, BuildRecordsTheEnvironmentAndChannelSwitches)
{
	World world;
	world.addObject(squareAt(square(), 0, 1));
	world.setBackgroundEmitter(mapEmitter(new ImageMapHalf(16, 8, 3)));
	// One channel is on at a time, so a mix-up of the auxiliary and lighting switches would show
	// in one of the two builds.
	settings.depth_channel = true;
	const auto b = build(world);
	EXPECT_EQ("101000", flagsText(b->envEmitterFlags));
	EXPECT_TRUE(b->auxChannelSwitch);
	EXPECT_FALSE(b->lightingChannelSwitch);
	settings.depth_channel = false;
	settings.sss_lighting_channel = true;
	const auto b2 = build(world);
	EXPECT_FALSE(b2->auxChannelSwitch);
	EXPECT_TRUE(b2->lightingChannelSwitch);

	World unknown_world;
	// The world holds this emitter by reference, hence the heap object, unlike the stack object
	// used for the direct call.
	unknown_world.setBackgroundEmitter(new UnknownEnvEmitter());
	EXPECT_EQ("Invalid Env emitter type.", TestUtils::messageOf<Veltra::Exception>([&] { build(unknown_world); }));
}


namespace
{

// Each work item takes two random words, one pair per pick, and writes two results: the index into
// the records and the position in the tree order. Item 3 reads words 6 and 7 and writes to out[6]
// and out[7]. The kernel uses pickLight and GPUMeshObject without declaring them, so it has to
// come after the sources that do.
const char* PICK_KERNEL = R"(
__kernel void pickLights(__global const uint* light_object_cdf, __global const uint* light_refs, uint num_lights,
	__global const GPUMeshObject* objects, __global const uint* emitter_triangle_cdf, __global const uint* words, __global uint* out)
{
	const size_t i = get_global_id(0);
	uint position;
	out[i * 2] = pickLight(light_object_cdf, light_refs, num_lights, objects, emitter_triangle_cdf, words[i * 2], words[i * 2 + 1], &position);
	out[i * 2 + 1] = position;
}
)";

// Copies a table into a device buffer by way of a byte vector of at least 16 bytes, because OpenCL
// refuses buffers of size zero and a table may be empty.
template <class T>
void upload(OpenCLBuffer& b, const Reference<OpenCLContext>& context, const T* data, size_t count)
{
	std::vector<unsigned char> bytes(std::max<size_t>(count * sizeof(T), 16));
	// An empty vector's data() may be null, which must not be passed to memcpy.
	if(count)
		std::memcpy(bytes.data(), data, count * sizeof(T));
	b.allocFrom(context, bytes.data(), bytes.size());
}

// Light picks on the device through a built GPU scene's uploaded tables.
class LightPickTest : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	LightPickTest() : tasks(2) {}

	// n picks through the set's tables: (meshObjects index, tree position) each.
	std::vector<std::pair<uint32_t, uint32_t>> pick(const OpenCLPTSceneBuilder& b, bool high_quality, size_t n, uint64_t seed)
	{
		// Compiled on first use and kept in a static member, so later calls reuse it.
		if(program.isNull())
			program = build(NameMangling::loadStoredShaderCode(VELTRA_STORED_CODE_BASE_DIR, "gpu_scene_traversal.cl") +
				NameMangling::loadStoredShaderCode(VELTRA_STORED_CODE_BASE_DIR, "gpu_scene_lights.cl") + PICK_KERNEL);
		// The caller notices the empty result when it compares the number of picks with n.
		if(program.isNull())
			return {};
		// A fixed seed gives the same words in every run, which keeps the statistical checks
		// repeatable.
		PCG32 rng(seed);
		std::vector<uint32_t> words(n * 2);
		for(uint32_t& w : words)
			w = rng.nextUInt();
		// Only the records and the triangle CDF depend on the set. The object CDF and the
		// references are shared, as the builder fills them once.
		const AlignedVector<GPUMeshObject, 16>& objects = high_quality ? b.hqMeshObjects : b.meshObjects;
		const AlignedVector<uint32_t, 16>& cdf = high_quality ? b.hqEmitterTriangleCDF : b.emitterTriangleCDF;
		OpenCLBuffer object_cdf, refs, object_buffer, triangle_cdf, word_buffer, out;
		upload(object_cdf, context, b.lightObjectCDF.data(), b.lightObjectCDF.size());
		upload(refs, context, b.lightRefs.data(), b.lightRefs.size());
		upload(object_buffer, context, objects.data(), objects.size());
		upload(triangle_cdf, context, cdf.data(), cdf.size());
		upload(word_buffer, context, words.data(), words.size());
		out.alloc(context, n * 2 * sizeof(uint32_t), CL_MEM_READ_WRITE);
		Reference<OpenCLKernel> k = kernel(program, "pickLights");
		// The indices follow the parameter order of pickLights, where argument 2 is the light
		// count, a plain integer between the buffers.
		k->setKernelArgBuffer(0, object_cdf.mem);
		k->setKernelArgBuffer(1, refs.mem);
		k->setKernelArgInt(2, (int32_t)b.lightRefs.size());
		k->setKernelArgBuffer(3, object_buffer.mem);
		k->setKernelArgBuffer(4, triangle_cdf.mem);
		k->setKernelArgBuffer(5, word_buffer.mem);
		k->setKernelArgBuffer(6, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<uint32_t> result(n * 2);
		out.copyFromDevice(*queue, result.data(), result.size() * sizeof(uint32_t));
		std::vector<std::pair<uint32_t, uint32_t>> picks(n);
		for(size_t i = 0; i < n; ++i)
			picks[i] = { result[i * 2], result[i * 2 + 1] };
		return picks;
	}

	static void TearDownTestSuite()
	{
		// Dropped before the base class tears down, since a static reference would otherwise keep
		// the program alive until the process ends.
		program = nullptr;
		MaterialProgramTest::OpenCLDeviceTest::TearDownTestSuite();
	}

	inline static Reference<OpenCLProgram> program;
	Veltra::TaskManager tasks;
	RendererSettings settings;
	RecordingPrint print;
};

} // namespace


// Draws a million lights on the device and compares the counts with the given powers and weights
// by chi-square tests, once for each set.
TEST_F(LightPickTest, PicksFollowPowersAndTriangleWeightsInBothSets)
{
	// Three emitters of powers 1, 2 and 5 with uneven triangle weights, one of them over crossing
	// sticks that spatial splits copy, and an object that does not emit.
	const Reference<RayMesh> sticks = crossingSticks(60);
	// Used by object 2, which emits, and by object 4, which does not, so a lookup that confused
	// mesh and object would be caught.
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 1);
	World world;
	world.addObject(meshObject(sticks, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(20, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(-20, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 3));
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(40, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 4));
	// The powers add up to 8, the divisor in the expected counts below.
	const std::map<int32_t, double> power = { { 1, 1.0 }, { 2, 2.0 }, { 3, 5.0 } };
	std::map<int32_t, std::vector<float>> weights;
	// Objects were added in uid order starting at 1, so uid - 1 is the index into world.objects.
	for(int32_t uid : { 1, 2, 3 })
	{
		const RayMesh& mesh = *static_cast<const RayMesh*>(&world.objects[(size_t)uid - 1]->getGeometry());
		std::vector<float>& w = weights[uid];
		// The weights run 1, 3, 5, 2, 4 and repeat. Neighbouring triangles thus differ, and an
		// offset by one changes the expected counts.
		for(size_t t = 0; t < mesh.triangles.size(); ++t)
			w.push_back((float)(1 + (t * 7) % 5)); // 1 to 5
		makeEmitter(*world.objects[(size_t)uid - 1], (float)power.at(uid), w);
	}

	OpenCLPTSceneBuilder b(&world, &settings, storedCodeBaseDir(), "log", "cache");
	DontCancelCallback cancel;
	std::string stats;
	b.build(tasks, world.objects, cancel, print, stats);
	b.buildHighQualityBVH(tasks, cancel, print);
	ASSERT_EQ(3u, b.lightRefs.size());
	// The claim that copies are never drawn can be tested only if the high-quality tree has some.
	ASSERT_GT(b.hqMeshBuildResults.at(sticks.getPointer())->numPositions(), 60u) << "no spatial split copied a triangle";

	const size_t n = 1000000;
	for(bool hq : { false, true })
	{
		SCOPED_TRACE(hq ? "high-quality set" : "main set");
		// Each set gets its own seed, so the two runs use different random words.
		const std::vector<std::pair<uint32_t, uint32_t>> picks = pick(b, hq, n, hq ? 2 : 1);
		ASSERT_EQ(n, picks.size());
		const AlignedVector<GPUMeshObject, 16>& objects = hq ? b.hqMeshObjects : b.meshObjects;
		const auto& results = hq ? b.hqMeshBuildResults : b.meshBuildResults;

		// Objects by power.
		std::map<int32_t, std::vector<double>> triangle_counts;
		std::vector<double> object_observed(3, 0.0), object_expected(3, 0.0);
		for(int32_t uid : { 1, 2, 3 })
		{
			// For a million picks these are 125000, 250000 and 625000.
			object_expected[(size_t)uid - 1] = n * power.at(uid) / 8.0;
			triangle_counts[uid].assign(weights[uid].size(), 0.0);
		}
		// Wrong picks are counted and reported once, as a failure for each could flood the output
		// with up to a million messages.
		size_t bad = 0;
		for(const auto& [object, position] : picks)
		{
			// Checks the index before using it. Uid 4, which does not emit, counts as a bad pick.
			if(object >= objects.size() || objects[object].uid < 1 || objects[object].uid > 3)
			{
				++bad;
				continue;
			}
			const int32_t uid = objects[object].uid;
			object_observed[(size_t)uid - 1] += 1;
			// meshOfObject serves both sets, because a record index means the same object in each.
			const OpenCLPTMeshBuildResults& r = *results.at(b.meshOfObject[object]);
			if(position >= r.numPositions() || !r.firstOccurrence[position])
			{
				++bad; // a copy is never drawn
				continue;
			}
			// Counted by mesh triangle and not by position, since the weights are given in mesh
			// order.
			triangle_counts[uid][r.triangleIndices[position]] += 1;
		}
		EXPECT_EQ(0u, bad);
		// A p-value this small would be rare if the picks followed the powers, so the test fails
		// only on a clear mismatch.
		EXPECT_GT(TestUtils::chiSquarePValue(object_observed, object_expected), 1e-3);

		// Each object's triangles by weight.
		for(int32_t uid : { 1, 2, 3 })
		{
			SCOPED_TRACE(uid);
			const std::vector<float>& w = weights[uid];
			double total = 0;
			for(float x : w)
				total += x;
			std::vector<double> expected(w.size());
			// Scaled by the picks this object really received and not by its share of n, so chance
			// variation between objects does not disturb the triangle test. The square has weights
			// 1 and 3, so a quarter and three quarters of its picks are expected.
			for(size_t t = 0; t < w.size(); ++t)
				expected[t] = object_observed[(size_t)uid - 1] * w[t] / total;
			EXPECT_GT(TestUtils::chiSquarePValue(triangle_counts[uid], expected), 1e-3);
		}
	}
}
