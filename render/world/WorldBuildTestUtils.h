/*
 * Builds the pieces the world tests are made of: a mesh, a pose, materials and the object that
 * joins them. A typical chain is object(bumpyGrid(...), { pose(...) }, { material(1), material(2)
 * }, uid), followed by World::addObject. The grid's triangles use material indices 0 and 1, so an
 * object made from it needs two materials in its list. TestMaterial takes the place of a real
 * surface with fixed answers, which keeps results independent of textures and spectra.
 */
#pragma once

// Helpers shared by the world-build tests (header-only; not used by the programs).

#include "render/world/World.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "sdk/Mesh.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/Quatf.h"

#include <cmath>
#include <string>
#include <vector>

namespace WorldBuildTestUtils
{

// An opaque surface with settable flags; every query answers a fixed value.
class TestMaterial : public Material
{
public:
	explicit TestMaterial(uint32_t type = DiffuseType) : Material(type) {}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults&) const override {}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "TestMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& m, float& o) const override { m = o = 0; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector&, int32_t&) const override {}
	// Reports power 1 whether or not is_emitter is set; the flag alone marks an emitter here.
	bool getConstantEmittedPower(float& power) const override { power = 1; return true; }
	int32_t getLayerIndex() const override { return 0; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return nullptr; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override { return context.N; }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "buildtest"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }
};

inline Reference<Material> material(uint32_t uid, bool emitter = false, bool passable = false)
{
	Reference<TestMaterial> m = new TestMaterial();
	m->uid = uid;
	m->is_emitter = emitter;
	m->edge_transmittance = passable;
	return m;
}

// A bumpy n x n grid over [0, 1]^2 (z = 0.1 sin(3x) cos(2y)), normals from the surface, UV set s
// = (x + s, (s + 1) y), triangles of materials 0 and 1 in turn. Prepared (shading normals and
// curvature) unless asked not to.
inline Reference<RayMesh> bumpyGrid(Veltra::TaskManager& task_manager, int n, uint32_t num_uv_sets, const std::string& name = "grid",
	bool prepare = true)
{
	Veltra::Mesh m;
	m.num_uv_mappings = num_uv_sets;
	for(int j = 0; j <= n; ++j)
		for(int i = 0; i <= n; ++i)
		{
			const float x = (float)i / n, y = (float)j / n;
			m.vert_positions.push_back(Veltra::Mesh::Vec3f{x, y, 0.1f * std::sin(3 * x) * std::cos(2 * y)});
			// Pairs are grouped by vertex: with 2 UV sets, vertex 3 has its set 0 at index 6 and
			// its set 1 at index 7.
			for(uint32_t s = 0; s < num_uv_sets; ++s)
				m.uv_pairs.push_back(Veltra::Mesh::Vec2f{x + s, (s + 1) * y});
		}
	// Row by row numbering, matching the order of the loops above: for n = 2, id(1, 2) = 2 * 3 + 1
	// = 7.
	auto id = [&](int i, int j) { return (uint32_t)(j * (n + 1) + i); };
	uint32_t mat = 0;
	for(int j = 0; j < n; ++j)
		for(int i = 0; i < n; ++i)
		{
			// Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run
			// counterclockwise seen from +z, so their normals agree.
			const uint32_t t0[3] = { id(i, j), id(i + 1, j), id(i + 1, j + 1) };
			const uint32_t t1[3] = { id(i, j), id(i + 1, j + 1), id(i, j + 1) };
			m.addTriangle(t0, t0, mat);
			// Flips once per cell, between its two triangles, and carries over to the next cell:
			// the sequence is 0, 1, 1, 0, 0, 1 and so on. A cell has one triangle of either
			// material, so the counts are equal.
			mat ^= 1;
			m.addTriangle(t1, t1, mat);
		}
	Reference<RayMesh> mesh = new RayMesh(name, /*normal_smoothing=*/true);
	mesh->setFromMesh(m);
	// Left unprepared, the mesh goes to the view step of the build as raw input, which is what the
	// subdivision tests need.
	if(prepare)
		GeometryTestUtils::prepare(*mesh, task_manager);
	return mesh;
}

// A static pose: translation, rotation about a unit axis, uniform scale (negative: mirrored in x).
inline TransformKeyframe pose(const Vec4f& translation, const Vec4f& axis = Vec4f(0, 0, 1, 0), float angle = 0, float scale = 1)
{
	TransformKeyframe k;
	k.translation = translation;
	// Standard axis-angle quaternion, with the half angle; the axis has to have unit length, and
	// angle 0 gives the identity (0, 0, 0, 1).
	k.rotation = Quatf(axis.x * std::sin(angle / 2), axis.y * std::sin(angle / 2), axis.z * std::sin(angle / 2), std::cos(angle / 2));
	k.stretch = Matrix4f::identity();
	// The sign stays on x alone: scale -1.5 gives the diagonal (-1.5, 1.5, 1.5), one mirroring
	// with the size uniform.
	k.stretch.elem(0, 0) = scale;
	k.stretch.elem(1, 1) = std::fabs(scale);
	k.stretch.elem(2, 2) = std::fabs(scale);
	k.time = 0;
	return k;
}

inline RenderObjectRef object(const Reference<Geometry>& geom, const std::vector<TransformKeyframe>& keys,
	const std::vector<Reference<Material>>& materials, int32_t uid, bool invisible_to_camera = false,
	const std::vector<RenderObject::EmissionScale>& scales = {})
{
	RenderObjectRef ob = new RenderObject(geom, keys.data(), keys.size(), Matrix3f::identity(), materials, scales, {}, invisible_to_camera);
	ob->uid = uid;
	return ob;
}

} // namespace WorldBuildTestUtils
