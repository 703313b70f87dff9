#pragma once

// Fixtures shared by the tests of the world's emitters and media: an emitting material with
// a chosen constant radiance, a plain medium, meshes from triangle lists and the top-level
// scene the world build would make.

#include "render/world/World.h"

#include "render/camera/RendererSettings.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "render/spectral/SpectrumKinds.h"
#include "sdk/Mesh.h"
#include "core/Matrix3f.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <embree3/rtcore.h>

#include <limits>
#include <vector>

namespace EmitterTestUtils
{

// Radiance L in every direction and at every wavelength. Reports its power as constant, or
// (textured) as varying so that the emitter build estimates it by sampling.
class EmitTestMaterial : public Material
{
public:
	explicit EmitTestMaterial(float L_, bool textured_ = false, uint32_t type = DiffuseType) : Material(type), L(L_), textured(textured_), layer(0)
	{
		is_emitter = L > 0;
	}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults&) const override {}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "EmitTestMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& m, float& o) const override { m = o = 0; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector& emission_out, int32_t& layer_out) const override
	{
		emission_out = SpectralVector(L);
		layer_out = layer;
	}
	bool emissionSameEveryDirection() const override { return true; }
	bool getConstantEmittedPower(float& power) const override
	{
		if(textured)
			return false;
		const float lum = UniformSpectrum(L).luminance();
		power = delta_emission ? lum : lum * (backface_emit ? 6.2831855f : 3.1415927f);
		return true;
	}
	int32_t getLayerIndex() const override { return layer; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return nullptr; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override { return context.N; }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "emittest"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	float L;
	bool textured;
	int32_t layer;
};


// A medium that only marks a volume.
class TestMedium : public Medium
{
public:
	TestMedium(const std::string& name, int32_t precedence) : Medium(name, precedence, false, 1.33f, 0, nullptr, false, nullptr) {}

	float sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float, SpectralVector&, bool, float&, float&) const override
	{
		return std::numeric_limits<float>::max();
	}
	void evalTransmittance(const Vec4f&, const Vec4f&, float, const WavelengthInfo&, bool, PathSampler&, SpectralVector& T, bool, bool,
		float& fwd, float& rev) const override
	{
		T = SpectralVector(1.f);
		fwd = rev = 1;
	}
	float getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const override { return 0; }
};


struct Tri
{
	Vec4f a, b, c;
	uint32_t material;
};

inline Reference<RayMesh> makeMesh(const std::string& name, const std::vector<Tri>& tris, Veltra::TaskManager& task_manager)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 1;
	for(const Tri& t : tris)
	{
		const uint32_t base = (uint32_t)m.vert_positions.size();
		for(const Vec4f& p : { t.a, t.b, t.c })
		{
			m.vert_positions.push_back(Veltra::Mesh::Vec3f{p.x, p.y, p.z});
			m.uv_pairs.push_back(Veltra::Mesh::Vec2f{p.x, p.y});
		}
		const uint32_t idx[3] = { base, base + 1, base + 2 };
		m.addTriangle(idx, idx, t.material);
	}
	Reference<RayMesh> mesh = new RayMesh(name, false);
	mesh->setFromMesh(m);
	GeometryTestUtils::prepare(*mesh, task_manager);
	return mesh;
}

// Two triangles: the rectangle [x0, x1] x [y0, y1] at height z, facing +z (or -z when flipped).
inline void addQuad(std::vector<Tri>& tris, float x0, float y0, float x1, float y1, float z, uint32_t material = 0, bool flipped = false)
{
	const Vec4f a(x0, y0, z, 1), b(x1, y0, z, 1), c(x1, y1, z, 1), d(x0, y1, z, 1);
	if(flipped)
	{
		tris.push_back(Tri{ a, c, b, material });
		tris.push_back(Tri{ a, d, c, material });
	}
	else
	{
		tris.push_back(Tri{ a, b, c, material });
		tris.push_back(Tri{ a, c, d, material });
	}
}

// The closed axis-aligned box [lo, hi] with outward normals; open_top leaves out the +z face.
inline std::vector<Tri> boxTris(const Vec4f& lo, const Vec4f& hi, bool open_top = false)
{
	std::vector<Tri> t;
	const Vec4f p[8] = {
		Vec4f(lo.x, lo.y, lo.z, 1), Vec4f(hi.x, lo.y, lo.z, 1), Vec4f(hi.x, hi.y, lo.z, 1), Vec4f(lo.x, hi.y, lo.z, 1),
		Vec4f(lo.x, lo.y, hi.z, 1), Vec4f(hi.x, lo.y, hi.z, 1), Vec4f(hi.x, hi.y, hi.z, 1), Vec4f(lo.x, hi.y, hi.z, 1) };
	// Faces as corner quads, counter-clockwise seen from outside.
	const int faces[6][4] = { {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3} };
	for(int f = 0; f < 6; ++f)
	{
		if(open_top && f == 1)
			continue;
		t.push_back(Tri{ p[faces[f][0]], p[faces[f][1]], p[faces[f][2]], 0 });
		t.push_back(Tri{ p[faces[f][0]], p[faces[f][2]], p[faces[f][3]], 0 });
	}
	return t;
}

// A static object: translation, uniform scale.
inline RenderObjectRef makeObject(const Reference<Geometry>& mesh, const std::vector<Reference<Material>>& materials, float scale = 1,
	const Vec4f& translation = Vec4f(0, 0, 0, 0), const std::vector<RenderObject::EmissionScale>& emission_scales = {},
	bool invisible_to_camera = false)
{
	TransformKeyframe k;
	k.translation = translation;
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	for(int i = 0; i < 3; ++i)
		k.stretch.elem(i, i) = scale;
	k.time = 0;
	return new RenderObject(mesh, &k, 1, Matrix3f::identity(), materials, emission_scales, {}, invisible_to_camera);
}

// The world build's top-level scene over the objects as they are.
inline void buildScene(World& world, Veltra::TaskManager& task_manager)
{
	DontCancelCallback cancel;
	BufferedPrintOutput print_output;
	world.buildEmbreeScene(print_output, task_manager, cancel);
}

} // namespace EmitterTestUtils
