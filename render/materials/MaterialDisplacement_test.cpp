#include "render/materials/Diffuse.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/MaterialDisplacement.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/geometry/DisplaceContext.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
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


namespace
{

// A displacement that is a function of the first set's u, tested over polygons by the
// sampling test the shader parameters use.
class UFunctionDisplaceParam : public FixedDisplaceParam
{
public:
	explicit UFunctionDisplaceParam(float (*f_)(float)) : FixedDisplaceParam(ShaderKind), f(f_) {}
	float eval(const DisplaceEvalContext& c) const override { return f(c.uvcoord_evaluator->getUVCoords(*c.hitinfo, 0).x); }
	bool variesOverPolygon(const PolygonDisplaceContext& c) const override
	{
		return displacementDeviatesOverPolygon(c, [&] { return f(c.evaluator->texcoords[0].x); });
	}
	float (*f)(float);
};

float linearInU(float u) { return 0.1f * u; }
float stepInU(float u) { return u < 3.3f ? 0.f : 0.2f; }

// An 8 x 1 grid of unit quads in z = 0 (u = x), four levels: level 0 refines everything, the
// three after it only where the displacement error asks (the flat grid passes the curvature test).
Reference<RayMesh> preparedGrid(const Reference<Diffuse>& material)
{
	Reference<RayMesh> mesh = new RayMesh("grid", true, /*max_num_subdivisions=*/4, 0, /*subdivision_smoothing=*/false,
		/*subdivide_curvature_threshold=*/0.5, false, /*displacement_error_threshold=*/0.01);
	for(int j = 0; j <= 1; ++j)
		for(int i = 0; i <= 8; ++i)
		{
			mesh->vertices.push_back(RayMeshVertex{ { (float)i, (float)j, 0 }, { 0, 0, 1 } });
			mesh->uvs.push_back(Vec2f((float)i, (float)j));
		}
	mesh->num_uv_sets = 1;
	mesh->vert_curvature.resize(mesh->vertices.size());
	for(uint32_t i = 0; i < 8; ++i)
		mesh->quads.push_back(RayMeshQuad{ { i, i + 1, i + 10, i + 9 }, { i, i + 1, i + 10, i + 9 }, 0 });
	Veltra::TaskManager task_manager(4);
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	mesh->subdivideAndDisplace(task_manager, { material.getPointer() }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print_output, false, cancel);
	return mesh;
}

} // namespace


TEST(MaterialDisplacement, DisplacementErrorRefinesAlongAStepOnly)
{
	// Linear in u: the corners' interpolation is exact, so nothing is refined for error.
	const Reference<RayMesh> linear = preparedGrid(diffuse(new UFunctionDisplaceParam(linearInU)));
	EXPECT_EQ(linear->triangles.size(), 8u * 4u * 2u);
	for(uint32_t i = 0; i < linear->vertices.size(); ++i)
		EXPECT_NEAR(linear->vertPos(i).z, 0.1f * linear->vertPos(i).x, 1e-6f);

	// A step at u = 3.3: refined to the last level where it crosses, coarse away from it.
	const Reference<RayMesh> step = preparedGrid(diffuse(new UFunctionDisplaceParam(stepInU)));
	EXPECT_GT(step->triangles.size(), 8u * 4u * 2u);
	for(const RayMeshTriangle& t : step->triangles)
	{
		float min_x = 1e30f, max_x = -1e30f, min_z = 1e30f, max_z = -1e30f;
		for(int c = 0; c < 3; ++c)
		{
			const Vec4f p = step->vertPos(t.vertex_indices[c]);
			min_x = std::min(min_x, p.x);
			max_x = std::max(max_x, p.x);
			min_z = std::min(min_z, p.z);
			max_z = std::max(max_z, p.z);
		}
		if(max_x <= 2.5f || min_x >= 4.f)
		{
			EXPECT_EQ(max_x - min_x, 0.5f) << min_x; // not refined after level 0
		}
		if(max_z - min_z > 0.01f)
		{
			EXPECT_LE(max_x - min_x, 1.f / 16) << min_x; // the surface leaves the step only over the finest polygons
		}
	}
	for(uint32_t i = 0; i < step->vertices.size(); ++i)
		EXPECT_NEAR(step->vertPos(i).z, stepInU(step->vertPos(i).x), 1e-6f) << step->vertPos(i).x;
}
