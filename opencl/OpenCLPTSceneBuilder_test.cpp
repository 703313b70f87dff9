// The GPU scene's records of tiny worlds, written out by hand, and its statistics, high-quality
// set, light-map positions and cancellation.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/OpenCLGPUScene.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/RaySphere.h"
#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "core/CancelledException.h"
#include "core/Matrix3f.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace WorldBuildTestUtils;
using namespace GPUSceneTest;

namespace
{

// Builds a keyframe whose stretch is a uniform scale. Only the first three diagonal elements are
// overwritten, so the fourth keeps the 1 of the identity matrix.
TransformKeyframe keyAt(const Vec4f& t, const Quatf& rotation, float scale, float time)
{
	TransformKeyframe k;
	k.translation = t;
	k.rotation = rotation;
	k.stretch = Matrix4f::identity();
	for(int i = 0; i < 3; ++i)
		k.stretch.elem(i, i) = scale;
	k.time = time;
	return k;
}

// Cancels on the n-th question.
struct CancelAt : public ShouldCancelCallback
{
	explicit CancelAt(int n_) : n(n_) {}
	// Counts every question before comparing, so n = 1 cancels at once and n = 3 lets two
	// questions pass. Once reached it keeps answering true, and calls may therefore end above n.
	bool shouldCancel() override { return ++calls >= n; }
	int n, calls = 0;
};

// The record of an unmoved object, to which a test adds the fields it cares about. Everything not
// set here is zero from the value initialization, which the byte comparison in expectSameBytes
// relies on. Index i * 5 walks the diagonal of a 4 x 4 matrix: 0, 5, 10, 15.
GPUMeshObject identityRecord()
{
	GPUMeshObject r{};
	for(int i = 0; i < 4; ++i)
		r.worldToObject[i * 5] = r.objectToWorld[i * 5] = 1;
	r.determinant = 1;
	r.maxScale = 1;
	r.isIdentity = 1;
	r.maskIndex = -1;
	return r;
}

// Compares field by field first, so that a failure names the field, and then the raw bytes.
void expectSameBytes(const GPUMeshObject& expected, const GPUMeshObject& actual)
{
	for(int i = 0; i < 16; ++i)
	{
		EXPECT_EQ(expected.worldToObject[i], actual.worldToObject[i]) << "world-to-object " << i;
		EXPECT_EQ(expected.objectToWorld[i], actual.objectToWorld[i]) << "object-to-world " << i;
	}
	EXPECT_EQ(expected.meshRoot, actual.meshRoot);
	EXPECT_EQ(expected.worldObjectIndex, actual.worldObjectIndex);
	EXPECT_EQ(expected.firstKeyframe, actual.firstKeyframe);
	EXPECT_EQ(expected.numKeyframes, actual.numKeyframes);
	EXPECT_EQ(expected.firstTriangle, actual.firstTriangle);
	EXPECT_EQ(expected.firstMaterialRef, actual.firstMaterialRef);
	EXPECT_EQ(expected.numUVSets, actual.numUVSets);
	EXPECT_EQ(expected.firstUV, actual.firstUV);
	EXPECT_EQ(expected.determinant, actual.determinant);
	EXPECT_EQ(expected.maxScale, actual.maxScale);
	EXPECT_EQ(expected.isIdentity, actual.isIdentity);
	EXPECT_EQ(expected.invisibleToCamera, actual.invisibleToCamera);
	EXPECT_EQ(expected.uid, actual.uid);
	EXPECT_EQ(expected.maskIndex, actual.maskIndex);
	// Catches what the field checks cannot: bytes outside the listed fields, and a negative zero,
	// which compares equal to zero as a float but has other bits. Both records must therefore have
	// their unused bytes zeroed.
	EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(GPUMeshObject))) << "some other byte differs";
}

class OpenCLPTSceneBuilderTest : public GPUSceneBuilderTest
{};

} // namespace


// A world of a sphere only: the GPU traces meshes alone, so it has no objects, and says once that
// it leaves the sphere out.
TEST_F(OpenCLPTSceneBuilderTest, WorldWithoutMeshesHasAnEmptyLeafRoot)
{
	World world;
	world.addObject(meshObject(new RaySphere(Vec4f(0, 0, 0, 1), 1.0), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	const auto b = build(world);
	// The number after the kind is the object's uid, the last argument of meshObject, not its
	// index in the world, which is 0 here.
	const std::string left_out =
		"WARNING: GPU rendering leaves out 1 object it cannot trace (only meshes are traced on the GPU): sphere 1.";
	// Comparing the whole list of lines proves that the warning comes exactly once and after the
	// opening message.
	EXPECT_EQ((std::vector<std::string>{ "Building OpenCL scene data.", left_out }), print.lines);
	EXPECT_EQ(left_out, b->leftOutText);
	EXPECT_EQ(0u, b->numMeshObjects);
	EXPECT_EQ(0u, b->meshObjects.size());
	EXPECT_EQ(0u, b->bvhNodes.size());
	EXPECT_EQ(0u, b->numObjectNodes);
	// A child or root word with the top bit set is a leaf: the low five bits hold the count and
	// the bits above them the first item. Here the count is 0, so the leaf is empty and no node
	// has to be stored for it.
	EXPECT_EQ((int32_t)0x80000000u, b->objectRootNode);
	// Both stack sizes stay at 1 even with nothing to traverse, while the high-quality one is 0
	// until buildHighQualityBVH has run.
	EXPECT_EQ(1u, b->objectsStackSize);
	EXPECT_EQ(1u, b->meshStackSize);
	EXPECT_EQ(0u, b->hqMeshStackSize);
	EXPECT_EQ(0u, b->triangles.size());
	EXPECT_EQ(0u, b->transformKeyframes.size());
	EXPECT_FALSE(b->instancingSupport);
}


// Unlike the sphere, a mesh without triangles still gets its record; only its root word says that
// there is nothing to hit. The high-quality build must give the same empty leaf.
TEST_F(OpenCLPTSceneBuilderTest, MeshWithoutTrianglesIsAnEmptyLeaf)
{
	World world;
	world.addObject(meshObject(handMesh("empty", { { 0, 0, 0 } }, {}), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	const auto b = build(world);
	ASSERT_EQ(1u, b->meshObjects.size());
	EXPECT_EQ(0x80000000u, b->meshObjects[0].meshRoot);
	EXPECT_EQ(0u, b->triangles.size());
	DontCancelCallback cancel;
	b->buildHighQualityBVH(tasks, cancel, print);
	EXPECT_EQ(0x80000000u, b->hqMeshObjects[0].meshRoot);
}


TEST_F(OpenCLPTSceneBuilderTest, IdentityObjectIsASingleLeafRootWithoutInstancing)
{
	World world;
	// A sphere first: it adds nothing, but the mesh keeps its world index.
	world.addObject(meshObject(new RaySphere(Vec4f(0, 0, 0, 1), 1.0), Matrix3f::identity(), { pose(Vec4f(5, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	// The uid 7 differs from the world index 1 and from the record index 0, so a mix-up of the
	// three would show.
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(2), gpuMaterial(3) }, 7));
	const auto b = build(world);

	EXPECT_EQ((int32_t)0x80000001u, b->objectRootNode); // a leaf holding record 0
	EXPECT_EQ(0u, b->numObjectNodes);
	EXPECT_FALSE(b->instancingSupport);
	ASSERT_EQ(1u, b->meshObjects.size());
	GPUMeshObject expected = identityRecord();
	// Top bit for a leaf, first triangle 0, count 2.
	expected.meshRoot = 0x80000002u; // the two triangles in one leaf
	expected.worldObjectIndex = 1;
	expected.numUVSets = 1;
	expected.uid = 7;
	expectSameBytes(expected, b->meshObjects[0]);
	// Both trees are single leaves, held entirely in objectRootNode and meshRoot, so the node
	// array stays empty.
	EXPECT_EQ(0u, b->bvhNodes.size());
	EXPECT_EQ(2u, b->triangles.size());
	EXPECT_EQ(4u, b->numUVs);
	EXPECT_EQ(4u, b->numVertexNormals);
	EXPECT_NE(std::string::npos, stats.find("instancing support:    no\n")) << stats;
}


TEST_F(OpenCLPTSceneBuilderTest, RotatedAndScaledObjectHasBothMatrices)
{
	World world;
	// Object-to-world: x -> 2y, y -> -4x, then a move by (1, 2, 3); every value exact in floats.
	const Matrix3f base(0, -4, 0, 2, 0, 0, 0, 0, 1);
	// The scales 2, 4 and 1 differ and the axes are swapped, so a transposed matrix or a wrong
	// choice of largest scale cannot pass unnoticed.
	world.addObject(meshObject(square(), base, { pose(Vec4f(1, 2, 3, 0)) }, { gpuMaterial(2), gpuMaterial(3) }, 3, /*invisible=*/true));
	const auto b = build(world);

	EXPECT_TRUE(b->instancingSupport);
	EXPECT_TRUE(b->invisibleToCameraSupport);
	ASSERT_EQ(1u, b->meshObjects.size());
	GPUMeshObject expected{};
	// The inverse worked out by hand: x = 0.5 (y' - 2) = 0.5 y' - 1, y = -0.25 (x' - 1) = -0.25 x'
	// + 0.25 and z = z' - 3. As a check, the point (1, 2, 3) goes back to the origin.
	const float w2o[16] = { 0, 0.5f, 0, -1, -0.25f, 0, 0, 0.25f, 0, 0, 1, -3, 0, 0, 0, 1 }; // by rows
	// The two matrices are stored in different orders: the move sits at elements 12 to 14 here,
	// but at 3, 7 and 11 of the world-to-object matrix.
	const float o2w[16] = { 0, 2, 0, 0, -4, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1 }; // by columns
	std::memcpy(expected.worldToObject, w2o, sizeof(w2o));
	std::memcpy(expected.objectToWorld, o2w, sizeof(o2w));
	expected.meshRoot = 0x80000002u;
	expected.numUVSets = 1;
	// The product of the scales, 2 * 4 * 1; it is positive because the axes are turned by a
	// quarter and not mirrored.
	expected.determinant = 8;
	expected.maxScale = 4;
	expected.invisibleToCamera = 1;
	expected.uid = 3;
	expected.maskIndex = -1;
	expectSameBytes(expected, b->meshObjects[0]);
}


TEST_F(OpenCLPTSceneBuilderTest, ObjectsSharingAMeshShareItsTrianglesAndTree)
{
	World world;
	// A 4 x 4 grid has 2 * 16 = 32 triangles and 5 * 5 = 25 vertices, the numbers expected below.
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 1); // 32 triangles: a tree with interior nodes
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(3, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	const auto b = build(world);

	// The object tree: one interior node over two one-object leaves.
	ASSERT_EQ(2u, b->meshObjects.size());
	EXPECT_EQ(1u, b->numObjectNodes);
	EXPECT_EQ(0, b->objectRootNode);
	const GPUBVHNode& root = b->bvhNodes[0];
	// Compared as a set because either object may become the left child. 0x80000021 is a leaf with
	// first record 1 (1 << 5) and count 1; 0x80000001 is the same for record 0.
	EXPECT_EQ((std::set<uint32_t>{ 0x80000001u, 0x80000021u }), (std::set<uint32_t>{ root.left, root.right }));

	// One triangle set and one mesh tree, right after the object node.
	EXPECT_EQ(32u, b->triangles.size());
	EXPECT_EQ(32u, b->shadingTriangles.size());
	EXPECT_EQ(1u, b->meshBuildResults.size());
	for(const GPUMeshObject& r : b->meshObjects)
	{
		// Node 0 is the object tree's only node, so the mesh tree starts at node 1 and both
		// records point there.
		EXPECT_EQ(1u, r.meshRoot);
		EXPECT_EQ(0u, r.firstTriangle);
		EXPECT_EQ(0u, r.firstUV);
		EXPECT_EQ(r.worldObjectIndex == 0 ? 1u : 0u, r.isIdentity);
	}
	// Material references are stored per object even when the mesh is shared: two slots each, so
	// the second record starts at 2.
	EXPECT_EQ(0u, b->meshObjects[0].firstMaterialRef);
	EXPECT_EQ(2u, b->meshObjects[1].firstMaterialRef);
	// The records follow the leaves: record k is the object its leaf word names.
	const uint32_t left_record = gpuLeafFirst(root.left);
	// World object 0 sits at x = 0 and object 1 was moved by 3, so comparing the bounds tells
	// which object the left child must name, whichever way the tree was split.
	EXPECT_EQ(root.boundsX[0] < root.boundsX[1] ? 0u : 1u, b->meshObjects[left_record].worldObjectIndex);
	EXPECT_EQ(25u, b->numUVs); // counted once for the shared mesh
	EXPECT_TRUE(b->instancingSupport);
}


TEST_F(OpenCLPTSceneBuilderTest, MovingObjectKeyframesFollowTheCameraKeyframes)
{
	World world;
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	world.setCamera(new ThinLensCamera(CameraTestUtils::animatedKeyframes(), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 0, 0.01,
		&aperture, "", 0, 0, false));
	// A half-angle of 0.25 about the z axis, that is, a turn of 0.5 radians.
	const Quatf turned(0, 0, std::sin(0.25f), std::cos(0.25f));
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.addObject(meshObject(square("moving"), Matrix3f::identity(),
		{ keyAt(Vec4f(1, 2, 3, 0), Quatf::identity(), 2, 0), keyAt(Vec4f(2, 2, 3, 0), turned, 2, 1) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	const auto b = build(world);

	// The camera's two keyframes first.
	const TransformPath& camera_path = world.camera->transformPath;
	ASSERT_EQ(2u, camera_path.keyframes.size());
	EXPECT_EQ(0u, b->firstCameraKeyframe);
	EXPECT_EQ(2, b->numCameraKeyframes);
	// Two for the camera and two for the moving square; the object with a single pose adds none.
	ASSERT_EQ(4u, b->transformKeyframes.size());
	for(size_t i = 0; i < 2; ++i)
	{
		const TransformKeyframe& k = camera_path.keyframes[i];
		const GPUTransformKeyframe& g = b->transformKeyframes[i];
		EXPECT_EQ(k.time, g.time);
		// Twelve bytes are the x, y and z of the translation; the fourth component is not
		// compared. The rotation is compared with all four components.
		EXPECT_EQ(0, std::memcmp(&k.translation, g.translation, 12));
		EXPECT_EQ(0, std::memcmp(&k.rotation.v, g.rotation, 16));
		// The GPU matrix holds the 3 x 3 part of the stretch by columns, so row r of column c lies
		// at c * 3 + r.
		for(int c = 0; c < 3; ++c)
			for(int r = 0; r < 3; ++r)
				EXPECT_EQ(k.stretch.elem(r, c), g.matrix[c * 3 + r]);
	}

	// Then the moving object's: its stretch is the scale 2, its rotation as given.
	const float expected_keys[2][17] = {
		{ 0, 1, 2, 3, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2 },
		{ 1, 2, 2, 3, 0, 0, turned.v.z, turned.v.w, 2, 0, 0, 0, 2, 0, 0, 0, 2 } };
	// Each row of expected_keys is the time, three translation values, four rotation values and
	// nine stretch values, 1 + 3 + 4 + 9 = 17 floats. Copied over a zeroed keyframe they give its
	// exact bytes, with the rest of the struct zero.
	for(int i = 0; i < 2; ++i)
	{
		GPUTransformKeyframe expected{};
		std::memcpy(&expected, expected_keys[i], sizeof(expected_keys[i]));
		EXPECT_EQ(0, std::memcmp(&expected, &b->transformKeyframes[2 + i], sizeof(GPUTransformKeyframe))) << "object keyframe " << i;
	}

	// Records follow the leaves of the object tree and not the world's order, so the object is
	// looked up by its uid.
	const GPUMeshObject* moving = nullptr;
	for(const GPUMeshObject& r : b->meshObjects)
		if(r.uid == 2)
			moving = &r;
	ASSERT_NE(nullptr, moving);
	// An index into the array shared with the camera, whose keyframes take places 0 and 1.
	EXPECT_EQ(2u, moving->firstKeyframe);
	EXPECT_EQ(2u, moving->numKeyframes);
	// A uniform scale of 2 gives 2 * 2 * 2 = 8.
	EXPECT_EQ(8.0f, moving->determinant); // of the pose at time 0
	EXPECT_EQ(2.0f, moving->maxScale);
	EXPECT_EQ(0u, moving->isIdentity);
	EXPECT_TRUE(b->instancingSupport);
}


TEST_F(OpenCLPTSceneBuilderTest, TriangleFlagsSlotsAndShadingIndices)
{
	// Three triangles: slot 0 flat, slot 1 smooth, slot 1 flat with a negative stored length.
	Reference<RayMesh> mesh = handMesh("tris", { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
		{ { { 0, 1, 2 }, 0, false, { 4, 5, 6 } }, { { 0, 2, 3 }, 1, true, { 7, 8, 9 } }, { { 0, 1, 4 }, 1, false, { 1, 2, 3 } } }, 2);
	// Flips the sign of the stored value so that triangle 2 is expected to carry flag 2.
	mesh->triangles[2].inv_cross_magnitude = -mesh->triangles[2].inv_cross_magnitude;
	// A smooth mesh first, so this one's vertex normals start after its vertices.
	const Reference<RayMesh> first = square("first", 0);

	World world;
	world.addObject(meshObject(first, Matrix3f::identity(), { pose(Vec4f(5, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(1) }, 1));
	// Slot 1 is passable for the second object only: it stays opaque for neither.
	world.addObject(meshObject(mesh, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(2), gpuMaterial(3) }, 2));
	// This object shares the mesh and so its triangles, whose flags can hold one answer only: a
	// slot counts as opaque when it is opaque for every object using the mesh.
	world.addObject(meshObject(mesh, Matrix3f::identity(), { pose(Vec4f(0, 3, 0, 0)) }, { gpuMaterial(2), gpuMaterial(4, true) }, 3));
	const auto b = build(world);

	const Reference<OCLPTMeshBuildInfo>& info = b->meshBuildInfos.at(mesh.getPointer());
	EXPECT_TRUE(info->hasUVs);
	EXPECT_TRUE(info->hasShadingNormals);
	EXPECT_EQ(0u, info->firstUV); // the first mesh has no UV sets
	EXPECT_EQ(4u, info->firstVertexNormal);
	// Slot 0 has opaque materials in both objects. Slot 1 has one opaque and one passable
	// material, so it is not opaque.
	EXPECT_EQ((std::vector<bool>{ true, false }), info->opaqueSlots);
	// Five vertices with two UV sets each; the first mesh adds none.
	EXPECT_EQ(10u, b->numUVs);
	// Four normals from the first mesh and five from this one.
	EXPECT_EQ(9u, b->numVertexNormals);

	const Reference<OpenCLPTMeshBuildResults>& results = b->meshBuildResults.at(mesh.getPointer());
	ASSERT_EQ(3u, results->numPositions());
	// UINT32_MAX marks "not found yet", since 0 is a valid first triangle. The search goes by uid
	// because the record order follows the tree.
	uint32_t first_triangle = UINT32_MAX;
	for(const GPUMeshObject& r : b->meshObjects)
		if(r.uid == 2)
			first_triangle = r.firstTriangle;
	ASSERT_NE(UINT32_MAX, first_triangle);

	struct Expected
	{
		uint32_t flags, material_word, uv[3], normals[3];
	};
	// Indexed by source triangle. Flag 1 is set for an opaque slot and flag 2 for a negative
	// stored length; the material word is the slot, with the top bit set for a smooth triangle.
	// Normal indices are the vertex indices plus firstVertexNormal: vertices 0, 2, 3 become 4, 6,
	// 7. UV indices stay as given because firstUV is 0.
	const Expected expected[3] = {
		{ 1, 0, { 4, 5, 6 }, { 4, 5, 6 } },
		{ 0, 0x80000001u, { 7, 8, 9 }, { 4, 6, 7 } },
		{ 2, 1, { 1, 2, 3 }, { 4, 5, 8 } } };
	for(uint32_t i = 0; i < 3; ++i)
	{
		// The tree reorders triangles, so position i in the leaves must be mapped back to its
		// source triangle before anything is compared.
		const uint32_t src = results->triangleIndices[i];
		ASSERT_LT(src, 3u);
		const GPUTriangle& t = b->triangles[first_triangle + i];
		const GPUShadingTriangle& s = b->shadingTriangles[first_triangle + i];
		// In the main set each triangle appears once, so its shading data lies at its own
		// position. The index counts from the start of the whole array, not from the start of the
		// mesh.
		EXPECT_EQ(first_triangle + i, t.shadingIndex);
		EXPECT_EQ(expected[src].flags, t.flags) << "source triangle " << src;
		EXPECT_EQ(expected[src].material_word, t.materialWord) << "source triangle " << src;
		EXPECT_EQ(0, std::memcmp(expected[src].uv, s.uvIndices, 12));
		EXPECT_EQ(0, std::memcmp(expected[src].normals, s.vertexNormalIndices, 12));
		const Vec4f p0 = mesh->vertPos(mesh->triangles[src].vertex_indices[0]);
		const Vec4f p2 = mesh->vertPos(mesh->triangles[src].vertex_indices[2]);
		EXPECT_EQ(p0.z, t.v0[2]);
		EXPECT_EQ(p2.x - p0.x, t.e2[0]);
		EXPECT_EQ(1, results->firstOccurrence[i]);
	}
}


TEST_F(OpenCLPTSceneBuilderTest, StatisticsTextOfAMixedWorld)
{
	World world;
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 2);
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(3, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	world.addObject(meshObject(square("flat", 0), Matrix3f::identity(), { pose(Vec4f(0, 3, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 3));
	world.addObject(meshObject(new RaySphere(Vec4f(0, 0, 0, 1), 1.0), Matrix3f::identity(), { pose(Vec4f(5, 5, 0, 0)) }, { gpuMaterial(1) }, 4));
	const auto b = build(world);

	// 32 + 2 triangles, 25 vertices with 2 UV sets and smooth normals, plus 4 smooth vertices of
	// the square; nodes: 2 object nodes, then the grid's tree (the square is one leaf).
	const size_t nodes = b->bvhNodes.size();
	// Three objects in one-object leaves need two interior nodes.
	ASSERT_EQ(2u, b->numObjectNodes);
	ASSERT_GT(nodes, 2u);
	// The node count is taken from the builder, as the shape of the grid's tree is not worked out
	// by hand; only its line and its size of 64 bytes per node are checked.
	const std::string node_line = "num bvh nodes:         " + std::to_string(nodes) + " (" + StringUtils::formatByteSize(nodes * 64) + ")\n";
	// Two materials of one type, each a header and its own data; 3 x 2 slots.
	const uint64_t material_bytes = 2 * (72 + (uint64_t)gpuMaterial(1)->getMaterialDataSize());
	ASSERT_EQ(material_bytes, b->materialData.buf.size());
	// In order: triangles, shading triangles, UV pairs, mesh records, nodes, vertex normals,
	// material references and material data. The last has no line of its own in the text but does
	// count towards the total.
	const uint64_t total = 34 * 48 + 34 * 24 + 50 * 8 + 3 * 208 + nodes * 64 + 29 * 12 + 6 * 32 + material_bytes;
	EXPECT_EQ(
		"num mesh objects:      3 (624 B)\n"
		"num light refs:        0\n"
		"num material refs:     6 (192 B)\n"
		"num material types:  1\n"
		"num transparent mat types: 0\n"
		"texture units:         0 (0 B)\n"
		"textures:              0 (0 B)\n"
		"num uvs:               50 (400 B)\n"
		"num vnorms:            29 (348 B)\n"
		"num triangles:         34 (1.594 KB)\n"
		"num shading triangles: 34 (816 B)\n" +
		node_line +
		"instancing support:    yes\n"
		"Total scene data size: " + StringUtils::formatByteSize(total), stats);
	// The builder keeps the text that build handed out, so it can be asked for again later.
	EXPECT_EQ(stats, b->getStatisticsText());
	EXPECT_EQ("WARNING: GPU rendering leaves out 1 object it cannot trace (only meshes are traced on the GPU): sphere 4.", b->leftOutText);
}


// makeStatisticsText needs only the counts, so no world or builder is made and amounts that a tiny
// world would not reach can be tried.
TEST(OpenCLPTSceneBuilderStatistics, EveryCountHasItsLineAndSize)
{
	OpenCLPTSceneBuilder::SceneDataCounts c;
	c.numMeshObjects = 5;
	c.numLightRefs = 3;
	c.numMaterialRefs = 40;
	c.numMaterialTypes = 4;
	c.numTransparentMaterialTypes = 1;
	c.numTextureUnits = 11;
	c.numTextures = 2;
	// 3 << 20 is 3145728 bytes, which prints as exactly 3.000 MB.
	c.textureDataBytes = 3 << 20;
	c.materialDataBytes = 1000;
	c.numUVs = 100;
	c.numVertexNormals = 200;
	c.numTriangles = 1000;
	c.numShadingTriangles = 1000;
	c.numBVHNodes = 300;
	// 1000 + 48000 + 24000 + 800 + 1040 + 19200 + 1056 + 1280 + 2400 + 12 + 3145728 bytes
	EXPECT_EQ(
		"num mesh objects:      5 (1.016 KB)\n"
		"num light refs:        3\n"
		"num material refs:     40 (1.250 KB)\n"
		"num material types:  4\n"
		"num transparent mat types: 1\n"
		"texture units:         11 (1.031 KB)\n"
		"textures:              2 (3.000 MB)\n"
		"num uvs:               100 (800 B)\n"
		"num vnorms:            200 (2.344 KB)\n"
		"num triangles:         1000 (46.875 KB)\n"
		"num shading triangles: 1000 (23.438 KB)\n"
		"num bvh nodes:         300 (18.750 KB)\n"
		"instancing support:    no\n"
		"Total scene data size: 3.094 MB",
		OpenCLPTSceneBuilder::makeStatisticsText(c));
}


TEST_F(OpenCLPTSceneBuilderTest, HighQualitySetKeepsObjectsAndPointsCopiesAtTheFirst)
{
	// Long triangles that cross one another, 400 of them, so that the high-quality builder splits
	// space and puts some triangles into more than one leaf.
	const Reference<RayMesh> sticks = crossingSticks(400);
	World world;
	world.addObject(meshObject(sticks, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 20, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	world.addObject(meshObject(sticks, Matrix3f::identity(), { pose(Vec4f(20, 0, 0, 0)) }, { gpuMaterial(1) }, 3));
	const auto b = build(world);
	// The ordinary build leaves the high-quality set empty; it has to be asked for separately,
	// after build.
	EXPECT_EQ(0u, b->hqMeshStackSize);
	EXPECT_TRUE(b->hqTriangles.empty());

	DontCancelCallback cancel;
	b->buildHighQualityBVH(tasks, cancel, print);

	// The object tree and order are the main set's.
	ASSERT_EQ(b->meshObjects.size(), b->hqMeshObjects.size());
	for(size_t k = 0; k < b->meshObjects.size(); ++k)
	{
		EXPECT_EQ(b->meshObjects[k].worldObjectIndex, b->hqMeshObjects[k].worldObjectIndex);
		EXPECT_EQ(b->meshObjects[k].uid, b->hqMeshObjects[k].uid);
	}
	ASSERT_GE(b->hqBvhNodes.size(), b->numObjectNodes);
	// The object nodes can be byte for byte the same because their leaves name records, not mesh
	// nodes. The roots of the mesh trees are kept in the records and may differ between the sets.
	EXPECT_EQ(0, std::memcmp(b->bvhNodes.data(), b->hqBvhNodes.data(), b->numObjectNodes * sizeof(GPUBVHNode)));
	EXPECT_GE(b->hqMeshStackSize, 1u);

	const Reference<OpenCLPTMeshBuildResults>& hq = b->hqMeshBuildResults.at(sticks.getPointer());
	uint32_t first_triangle = UINT32_MAX;
	for(const GPUMeshObject& r : b->hqMeshObjects)
		if(r.uid == 1 || r.uid == 3)
		{
			if(first_triangle != UINT32_MAX)
			{
				EXPECT_EQ(first_triangle, r.firstTriangle); // shared by both objects
			}
			first_triangle = r.firstTriangle;
		}
	ASSERT_GT(hq->numPositions(), 400u) << "no spatial split copied a triangle";
	// For each source triangle, the first leaf position that holds it.
	std::vector<uint32_t> first_position(400, UINT32_MAX);
	size_t copies = 0;
	for(uint32_t i = 0; i < hq->numPositions(); ++i)
	{
		const uint32_t src = hq->triangleIndices[i];
		const bool first = first_position[src] == UINT32_MAX;
		if(first)
			first_position[src] = i;
		else
			++copies;
		EXPECT_EQ(first ? 1 : 0, hq->firstOccurrence[i]) << "position " << i;
		// Every copy must point at the shading data of the first occurrence. If source triangle 7
		// lies at positions 3 and 90, firstOccurrence is 1 and then 0, and shadingIndex is
		// first_triangle + 3 for both.
		EXPECT_EQ(first_triangle + first_position[src], b->hqTriangles[first_triangle + i].shadingIndex) << "position " << i;
		// A copy is the same triangle.
		EXPECT_EQ(0, std::memcmp(&b->hqTriangles[first_triangle + first_position[src]], &b->hqTriangles[first_triangle + i], 12));
	}
	EXPECT_GT(copies, 0u);
	// Splitting may copy triangles but must not drop any, so each of the 400 needs a first
	// position.
	for(uint32_t p : first_position)
		EXPECT_NE(UINT32_MAX, p) << "a triangle lost from the tree";
	// The shading array keeps an entry for copies too, so that one position serves as an index
	// into both arrays.
	EXPECT_EQ(b->hqTriangles.size(), b->hqShadingTriangles.size());
	// The main set is untouched.
	EXPECT_EQ(402u, b->triangles.size());
}


TEST_F(OpenCLPTSceneBuilderTest, LightMapPositionsInvertTheLeafOrder)
{
	World world;
	const Reference<RayMesh> grid = bumpyGrid(tasks, 4, 1);
	// The square comes first so that the baked grid is world object 1 and not 0, which a forgotten
	// index would also give.
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 3, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.addObject(meshObject(grid, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	world.bake_target = new BakeTarget();
	world.bake_target->object = world.objects[1];
	world.bake_target->mesh = grid.getPointer();
	// Source triangles in no order, with the first (0) and the last (31) of the grid's 32 and with
	// 5 twice, since several pixels may lie on one triangle.
	world.bake_target->pixel_tri_indices = { 5, 0, 31, 5, 17 };
	const auto b = build(world);

	// An index into the records and not into the world's objects; it is checked for being negative
	// before the cast to an unsigned type below.
	ASSERT_GE(b->lightMapObjectIndex, 0);
	EXPECT_EQ(1u, b->meshObjects[(size_t)b->lightMapObjectIndex].worldObjectIndex);
	const Reference<OpenCLPTMeshBuildResults>& results = b->meshBuildResults.at(grid.getPointer());
	ASSERT_EQ(5u, b->lightMapTrianglePositions.size());
	// One position per entry, repeats included. Looking the position up in triangleIndices must
	// give back the source triangle, so the entry for 31 has to lead to the leaf position that
	// holds triangle 31.
	for(size_t i = 0; i < 5; ++i)
		EXPECT_EQ(world.bake_target->pixel_tri_indices[i], results->triangleIndices[b->lightMapTrianglePositions[i]]);
}


TEST_F(OpenCLPTSceneBuilderTest, CancelStopsEitherBuild)
{
	World world;
	// Two separate grids rather than one shared mesh, so there are two mesh trees to build and
	// more places to be asked.
	world.addObject(meshObject(bumpyGrid(tasks, 4, 1), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.addObject(meshObject(bumpyGrid(tasks, 4, 1), Matrix3f::identity(), { pose(Vec4f(2, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 2));
	// Asked at the first question, and at later ones that the tree builders themselves ask.
	for(int n : { 1, 2, 3, 5 })
	{
		SCOPED_TRACE(n);
		{
			// A new builder for each n, called directly so that the test can pass its own cancel
			// callback.
			OpenCLPTSceneBuilder b(&world, &settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache");
			CancelAt cancel(n);
			EXPECT_THROW(b.build(tasks, world.objects, cancel, print, stats), Veltra::CancelledException);
			// Shows that the exception came after the n-th question and not from some earlier
			// failure.
			EXPECT_GE(cancel.calls, n);
		}
		{
			// The first build runs to its end here, and the counting callback is made only
			// afterwards, so its questions are those of the high-quality build alone.
			const auto b = build(world);
			CancelAt cancel(n);
			EXPECT_THROW(b->buildHighQualityBVH(tasks, cancel, print), Veltra::CancelledException);
			EXPECT_GE(cancel.calls, n);
		}
	}
}


TEST_F(OpenCLPTSceneBuilderTest, MeshWithoutBuildInfoIsAnError)
{
	World world;
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	const auto b = build(world);
	// buildHighQualityBVH reads the infos that build left behind, so emptying the map in between
	// makes its lookup fail. It must then throw and not go on with a missing entry.
	b->meshBuildInfos.clear();
	DontCancelCallback cancel;
	EXPECT_EQ("Couldn't find mesh build info",
		TestUtils::messageOf<Veltra::Exception>([&] { b->buildHighQualityBVH(tasks, cancel, print); }));
}


TEST_F(OpenCLPTSceneBuilderTest, InstalledFactoryMakesTheWorldsBuilder)
{
	// Sets a factory that is shared by the whole process, which is why the test ends by setting it
	// back to null.
	installOpenCLGPUScene();
	ASSERT_NE(nullptr, getGPUSceneFactory());
	World world;
	world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2) }, 1));
	world.gpu_scene = getGPUSceneFactory()(world, settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache");
	// The builder belongs to world.gpu_scene; b is a plain pointer to it and must not be used
	// after that scene is replaced or the world is gone.
	OpenCLPTSceneBuilder* b = getOpenCLPTSceneBuilder(world);
	ASSERT_NE(nullptr, b);
	EXPECT_EQ(&world, b->world);
	EXPECT_EQ("log", b->logDir);
	DontCancelCallback cancel;
	std::string text;
	// Runs through the scene's general interface, while b shows that the same object was filled.
	world.gpu_scene->build(tasks, world.objects, cancel, print, text);
	EXPECT_EQ(1u, b->numMeshObjects);
	EXPECT_EQ(text, world.gpu_scene->getStatisticsText());
	setGPUSceneFactory(nullptr);
}
