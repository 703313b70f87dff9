// The GPU scene's light-sampling tables and merged-object records of tiny worlds, against values
// worked out by hand, and the classification of environment emitters.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/GPUSceneTestUtils.h"
#include "render/geometry/Distribution1D.h"
#include "render/world/WorldBuildTestUtils.h"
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
	for(size_t k = 0; k < b.meshObjects.size(); ++k)
		if(b.meshObjects[k].uid == uid)
			return k;
	ADD_FAILURE() << "no record of uid " << uid;
	return 0;
}

class EmitterTablesTest : public GPUSceneBuilderTest
{};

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
	EXPECT_EQ(std::vector<uint32_t>{ 0xFFFFFFFFu }, b->lightObjectCDF);
	const GPUMeshObject& r = b->meshObjects[0];
	EXPECT_EQ(1.0f, r.emitterProbability);
	EXPECT_EQ(0u, r.firstEmitterTriangle);
	EXPECT_EQ(2u, r.endEmitterTriangle);

	// floor(1/4 x 0xFFFFFFFF) = 1073741823 when triangle 0 comes first; 3/4 gives 3221225471.
	const AlignedVector<uint32_t, 16>& order = b->meshBuildResults.begin()->second->triangleIndices;
	ASSERT_EQ(2u, order.size());
	const uint32_t first_entry = order[0] == 0 ? 1073741823u : 3221225471u;
	ASSERT_EQ(2u, b->emitterTriangleCDF.size());
	EXPECT_EQ(first_entry, b->emitterTriangleCDF[0]);
	EXPECT_EQ(0xFFFFFFFFu, b->emitterTriangleCDF[1]);
	EXPECT_NE(std::string::npos, stats.find("num light refs:        1\n"));
}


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
	EXPECT_EQ(a_first ? 0u : 2u, ra.firstEmitterTriangle);
	EXPECT_EQ(ra.firstEmitterTriangle + 2, ra.endEmitterTriangle);
	EXPECT_EQ(a_first ? 2u : 0u, rc.firstEmitterTriangle);
	EXPECT_EQ(rc.firstEmitterTriangle + 2, rc.endEmitterTriangle);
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
	b->buildHighQualityBVH(tasks, cancel, print);

	EXPECT_EQ(std::vector<uint32_t>{ 0 }, b->lightRefs); // the main set's, still valid
	EXPECT_EQ(1.0f, b->hqMeshObjects[0].emitterProbability);
	const OpenCLPTMeshBuildResults& hq = *b->hqMeshBuildResults.at(sticks.getPointer());
	ASSERT_GT(hq.numPositions(), n) << "no spatial split copied a triangle";
	ASSERT_EQ(hq.numPositions(), b->hqEmitterTriangleCDF.size());
	EXPECT_EQ(0u, b->hqMeshObjects[0].firstEmitterTriangle);
	EXPECT_EQ(hq.numPositions(), b->hqMeshObjects[0].endEmitterTriangle);
	EXPECT_EQ(n, b->emitterTriangleCDF.size()); // the main set has no copies

	// Each first position steps by its triangle's share (t + 1) / 20100; copies do not step.
	size_t copies = 0;
	for(size_t j = 0; j + 1 < hq.numPositions(); ++j)
	{
		const double before = j == 0 ? 0.0 : (double)b->hqEmitterTriangleCDF[j - 1];
		const double step = (double)b->hqEmitterTriangleCDF[j] - before;
		if(hq.firstOccurrence[j])
			EXPECT_NEAR((hq.triangleIndices[j] + 1) / total_weight * 4294967295.0, step, 2048.0) << "position " << j;
		else
		{
			EXPECT_EQ(0.0, step) << "copy at position " << j;
			++copies;
		}
	}
	EXPECT_GT(copies, 0u);
	EXPECT_EQ(0xFFFFFFFFu, b->hqEmitterTriangleCDF[hq.numPositions() - 1]);
}


TEST_F(EmitterTablesTest, MergedObjectRecordsFollowTheGPUTriangleOrder)
{
	World world;
	world.addObject(squareAt(square(), 0, 5));
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 1);
	RenderObjectRef merged = meshObject(grid, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, -1);
	world.addObject(merged);
	world.merged_object = merged.getPointer();
	for(uint32_t t = 0; t < grid->triangles.size(); ++t)
		world.merged_triangle_sources.push_back(MergedTriangleSource{ (int32_t)(100 + t), (int32_t)t % 3 - 1, 1.f + (float)t });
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
			const uint32_t t = results.triangleIndices[j];
			EXPECT_EQ((int32_t)(100 + t), data[j].source_uid) << j;
			EXPECT_EQ((int32_t)t % 3 - 1, data[j].source_mask_index) << j;
			EXPECT_EQ(1.f + (float)t, data[j].source_max_scale) << j;
		}
	}
}
