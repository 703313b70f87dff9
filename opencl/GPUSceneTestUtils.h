#pragma once

// Helpers of the GPU scene tests (header-only; not used by the programs): materials that have GPU
// code, for worlds whose GPU scene is built with the stored code of the build's program folder.

#include "render/geometry/RayMesh.h"
#include "render/materials/Diffuse.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/NullMaterial.h"

#include "render/world/RenderObject.h"
#include "core/Matrix3f.h"
#include "core/PrintOutput.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace GPUSceneTest
{

// The program folder holding the stored GPU code.
inline std::string storedCodeBaseDir() { return VELTRA_STORED_CODE_BASE_DIR; }

// A constant grey diffuse surface; with passable, a null material (shadow rays pass it).
inline Reference<Material> gpuMaterial(uint32_t uid, bool passable = false, float albedo = 0.5f)
{
	const MaterialSharedSettings settings;
	Reference<Material> m;
	if(passable)
		m = new NullMaterial(nullptr, nullptr, 0, settings);
	else
		m = new Diffuse(MaterialTest::uniform(albedo), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, settings);
	m->uid = uid;
	return m;
}

struct TriSpec
{
	uint32_t v[3];
	uint32_t slot;
	bool smooth;
	uint32_t uv[3];
};

// A mesh of the given corners and triangles, with num_uv_sets sets of one pair per vertex.
inline Reference<RayMesh> handMesh(const std::string& name, const std::vector<std::array<float, 3>>& corners, const std::vector<TriSpec>& tris,
	uint32_t num_uv_sets = 0)
{
	Reference<RayMesh> mesh = new RayMesh(name, true);
	for(const auto& c : corners)
	{
		RayMeshVertex v = { { c[0], c[1], c[2] }, { 0, 0, 1 } };
		mesh->vertices.push_back(v);
	}
	for(const TriSpec& s : tris)
	{
		RayMeshTriangle t;
		const Vec4f p0 = mesh->vertPos(s.v[0]), e1 = mesh->vertPos(s.v[1]) - p0, e2 = mesh->vertPos(s.v[2]) - p0;
		for(int c = 0; c < 3; ++c)
		{
			t.vertex_indices[c] = s.v[c];
			t.uv_indices[c] = s.uv[c];
		}
		t.inv_cross_magnitude = 1.0f / std::sqrt(dot3(crossProduct(e1, e2), crossProduct(e1, e2)));
		t.tri_mat_index = s.slot << 1 | (s.smooth ? 1 : 0);
		mesh->triangles.push_back(t);
	}
	mesh->num_uv_sets = num_uv_sets;
	for(size_t i = 0; i < corners.size() * num_uv_sets; ++i)
		mesh->uvs.push_back(Vec2f((float)i, 0));
	return mesh;
}

// Two triangles of a unit square in z = 0: slot 0 flat, slot 1 smooth.
inline Reference<RayMesh> square(const std::string& name = "square", uint32_t num_uv_sets = 1)
{
	return handMesh(name, { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
		{ { { 0, 1, 2 }, 0, false, { 0, 1, 2 } }, { { 0, 2, 3 }, 1, true, { 0, 2, 3 } } }, num_uv_sets);
}

inline RenderObjectRef meshObject(const Reference<Geometry>& geom, const Matrix3f& base, const std::vector<TransformKeyframe>& keys,
	const std::vector<Reference<Material>>& mats, int32_t uid, bool invisible = false)
{
	RenderObjectRef ob = new RenderObject(geom, keys.data(), keys.size(), base, mats, {}, {}, invisible);
	ob->uid = uid;
	return ob;
}

struct RecordingPrint : public PrintOutput
{
	void print(const std::string& s) override { lines.push_back(s); }
	void printStr(const std::string& s) override { lines.push_back(s); }
	std::vector<std::string> lines;
};

} // namespace GPUSceneTest
