#include "render/materials/Diffuse.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/MaterialDisplacement.h"
#include "render/spectral/ConstantMatParameters.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MaterialTestFixtures;

namespace
{

Reference<Diffuse> diffuse(const Reference<DisplaceMatParameter>& displacement)
{
	return new Diffuse(uniformAlbedo(0.5f), nullptr, displacement, nullptr, nullptr, nullptr, 2, false, MaterialSharedSettings());
}

// An octahedron of radius 1, as eight triangles.
Reference<RayMesh> octahedron(unsigned int levels)
{
	Reference<RayMesh> mesh = new RayMesh("octahedron", true, levels);
	const float p[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
	for(const auto& v : p)
		mesh->vertices.push_back(RayMeshVertex{ { v[0], v[1], v[2] }, { 0, 0, 0 } });
	mesh->vert_curvature.resize(6);
	const unsigned int tris[8][3] = { { 0, 2, 4 }, { 2, 1, 4 }, { 1, 3, 4 }, { 3, 0, 4 }, { 2, 0, 5 }, { 1, 2, 5 }, { 3, 1, 5 }, { 0, 3, 5 } };
	for(const auto& t : tris)
		mesh->addTriangle(t, t);
	return mesh;
}

} // namespace


// Mesh subdivision in the geometry stage reaches the materials through the functions the
// materials install.
TEST(MaterialDisplacement, MeshesAreDisplacedByTheirMaterialsParameter)
{
	Reference<Diffuse> plain = diffuse(nullptr), displaced = diffuse(new ConstantDisplaceMatParameter(0.25));
	EXPECT_FALSE(materialDisplacing(plain.getPointer()));
	EXPECT_TRUE(materialDisplacing(displaced.getPointer()));
	EXPECT_FALSE(materialDisplacing(nullptr));

	Veltra::TaskManager task_manager(2);
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	Reference<RayMesh> base = octahedron(3), grown = octahedron(3);
	base->subdivideAndDisplace(task_manager, { plain.getPointer() }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print_output, false, cancel);
	grown->subdivideAndDisplace(task_manager, { displaced.getPointer() }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print_output, false, cancel);
	ASSERT_EQ(base->vertices.size(), grown->vertices.size());
	ASSERT_GT(base->vertices.size(), 6u);
	for(uint32_t i = 0; i < base->vertices.size(); ++i)
	{
		const Vec4f expected = base->vertPos(i) + base->vertNormal(i) * 0.25f;
		EXPECT_LT(length(withW(grown->vertPos(i) - expected, 0)), 1e-5f) << i;
	}
}

// Without subdivision levels the mesh's own vertices move along their normals.
TEST(MaterialDisplacement, UnsubdividedMeshesAreDisplacedInPlace)
{
	Reference<Diffuse> displaced = diffuse(new ConstantDisplaceMatParameter(0.25));
	Veltra::TaskManager task_manager(2);
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	Reference<RayMesh> mesh = octahedron(0);
	mesh->subdivideAndDisplace(task_manager, { displaced.getPointer() }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print_output, false, cancel);
	ASSERT_EQ(mesh->vertices.size(), 6u);
	for(uint32_t i = 0; i < 6; ++i)
		EXPECT_NEAR(length(withW(mesh->vertPos(i), 0)), 1.25f, 1e-5f) << i; // each vertex normal points away from the centre
}
