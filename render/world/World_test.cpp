#include "render/world/World.h"

#include "render/geometry/Medium.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/RaySphere.h"
#include "render/shading/DisplacedQuad.h"
#include "sorvel/VirtualMachine.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/Material.h"
#include "render/spectral/WavelengthInfo.h"
#include "sdk/Mesh.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "core/TestAllocationCounter.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

// A surface whose type code, transparency and interior medium the test sets.
class StandInMaterial : public Material
{
public:
	explicit StandInMaterial(uint32_t type, float transparency_ = 0, const Medium* medium = nullptr) : Material(type), transparency(transparency_)
	{
		internal_medium = medium;
		transmits_light = medium != nullptr || type == ArchGlassType;
	}
	~StandInMaterial() { internal_medium = nullptr; }

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults&) const override {}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "StandInMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return transparency; }
	float nullProbabilityAtUV(const Vec2f&) const override { return transparency; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& m, float& o) const override { m = o = 0; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector&, int32_t&) const override {}
	bool getConstantEmittedPower(float& power) const override { power = 0; return true; }
	int32_t getLayerIndex() const override { return layer; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return nullptr; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override { return context.N; }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "standin"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	float transparency;
	int32_t layer = 0;
};

// A homogeneous absorber: T = exp(-sigma d) on every wavelength; both pdfs 0.5 per segment so
// that the tests see how many segments were taken.
class HomogeneousMedium : public Medium
{
public:
	HomogeneousMedium(const std::string& name, int32_t precedence, float ior, float sigma_)
	:	Medium(name, precedence, false, ior, 0, nullptr, false, nullptr), sigma(sigma_) {}

	float sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float, SpectralVector&, bool, float&, float&) const override
	{
		return std::numeric_limits<float>::max();
	}
	void evalTransmittance(const Vec4f&, const Vec4f&, float dist, const WavelengthInfo&, bool, PathSampler&, SpectralVector& T, bool, bool,
		float& fwd, float& rev) const override
	{
		T = SpectralVector(std::exp(-sigma * dist));
		fwd = rev = 0.5f;
	}
	float getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const override { return 0; }

	float sigma;
};

// Unpolarised Fresnel reflectance from index 1 into n, written out independently.
double fresnelByHand(double n, double cos_i)
{
	const double sin_t = std::sqrt(1 - cos_i * cos_i) / n;
	const double cos_t = std::sqrt(1 - sin_t * sin_t);
	const double rs = (cos_i - n * cos_t) / (cos_i + n * cos_t);
	const double rp = (n * cos_i - cos_t) / (n * cos_i + cos_t);
	return 0.5 * (rs * rs + rp * rp);
}

const float BIG = 3.4028235e38f;


// Each test runs with the meshes as instances and with their triangles in the world scene itself.
class WorldTest : public ::testing::TestWithParam<bool>
{
public:
	WorldTest() : task_manager(3), world(new World()) {}

	// A single-face arch-glass pane of index 1.5 absorbing 40 per unit length.
	static Reference<Material> thinPane()
	{
		return new ArchGlass(new HomogeneousMedium("pane", 1, 1.5f, 40.f), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, true,
			MaterialSharedSettings());
	}

	// The square [-10, 10]^2 at height z, one material, crossed by rays along z.
	RenderObjectRef addPlane(float z, const Reference<Material>& material, int32_t uid = 0, bool invisible_to_camera = false)
	{
		Veltra::Mesh m;
		const float xy[4][2] = { {-10, -10}, {10, -10}, {10, 10}, {-10, 10} };
		for(int i = 0; i < 4; ++i)
			m.vert_positions.push_back(Veltra::Mesh::Vec3f{xy[i][0], xy[i][1], z});
		const uint32_t t0[3] = {0, 1, 2}, t1[3] = {0, 2, 3};
		m.addTriangle(t0, t0, 0);
		m.addTriangle(t1, t1, 0);
		Reference<RayMesh> mesh = new RayMesh("plane", false);
		mesh->setFromMesh(m);
		GeometryTestUtils::prepare(*mesh, task_manager);
		mesh->opaque_by_material = { false }; // filters on every test mesh
		TransformKeyframe k;
		k.translation = Vec4f(0, 0, 0, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		k.time = 0;
		RenderObjectRef ob = new RenderObject(mesh, &k, 1, Matrix3f::identity(), { material }, {}, {}, invisible_to_camera);
		ob->uid = uid;
		world->addObject(ob);
		return ob;
	}

	// What the world build does for these tests: instances (or the meshes' triangles) in list
	// order in a fresh scene.
	void buildScene()
	{
		if(world->embree_scene)
			rtcReleaseScene(world->embree_scene);
		RTCScene scene = rtcNewScene(world->getEmbreeDevice());
		size_t world_scene_budget = GetParam() ? World::max_world_scene_triangles : 0;
		for(size_t i = 0; i < world->objects.size(); ++i)
		{
			DontCancelCallback cancel;
			BufferedPrintOutput print_output;
			const size_t placed = world->objects[i]->buildEmbreeInstance(world->getEmbreeDevice(), settings, cancel, print_output, false,
				task_manager, world_scene_budget);
			world_scene_budget -= placed;
			objects_in_world_scene += placed > 0 ? 1 : 0;
			rtcAttachGeometryByID(scene, world->objects[i]->getEmbreeInstance(), (unsigned int)i);
		}
		rtcCommitScene(scene);
		world->embree_scene = scene;
	}

	struct ShadowResult
	{
		bool passes;
		SpectralVector T;
		float fwd, rev;
	};

	ShadowResult shadow(const Vec4f& dir, float max_t, MediumStack& stack, bool end_in_medium = false, bool camera_ray = false)
	{
		PCG32 rng(1);
		float pre = 0;
		PathSampler sampler(&pre, 0, &rng);
		const WavelengthInfo wl(0.5f);
		ShadowResult r;
		r.T = SpectralVector(-1.f);
		r.fwd = r.rev = -1;
		r.passes = world->traceShadowRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), dir, 0, max_t), 0.f, wl, false, stack, false, end_in_medium, sampler,
			camera_ray, r.T, r.fwd, r.rev);
		return r;
	}

	ShadowResult shadowFromVoid(const Vec4f& dir, float max_t)
	{
		MediumStack stack;
		stack.push(world->getVoidMedium());
		return shadow(dir, max_t, stack);
	}

	Veltra::TaskManager task_manager;
	RendererSettings settings;
	std::unique_ptr<World> world;
	int objects_in_world_scene = 0; // by the last buildScene
};

const Vec4f UP(0, 0, 1, 0);

Reference<Material> opaque() { return new StandInMaterial(Material::DiffuseType); }

void expectAllLanes(const SpectralVector& v, double expected, double tol = 1e-5)
{
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(v[i], expected, tol) << "lane " << i;
}

} // namespace


INSTANTIATE_TEST_SUITE_P(Meshes, WorldTest, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("InWorldScene") : std::string("Instanced"); });


TEST_P(WorldTest, HitsNameTheirObjectInEitherForm)
{
	addPlane(1, opaque(), 1);
	addPlane(2, new StandInMaterial(Material::DiffuseType, 0.25f), 2);
	addPlane(3, opaque(), 3);
	buildScene();
	EXPECT_EQ(GetParam() ? 3 : 0, objects_in_world_scene);

	for(int k = 0; k < 3; ++k)
	{
		FullHitInfo h;
		EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0.5f + k, 1), UP, 0, BIG), 0, false, h), 0.5, 1e-5);
		EXPECT_EQ(h.hitobject, world->objects[(size_t)k].getPointer());
	}
	// The shadow filter finds the object of the partly transparent plane.
	MediumStack stack;
	stack.push(world->getVoidMedium());
	ShadowResult r = shadow(UP, 2.5f, stack);
	EXPECT_FALSE(r.passes); // the first plane
	const Ray from_above_first(Vec4f(0.3f, -0.2f, 1.5f, 1), UP, 0, 1.f);
	PCG32 rng(1);
	float pre = 0;
	PathSampler sampler(&pre, 0, &rng);
	ASSERT_TRUE(world->traceShadowRay(from_above_first, 0.f, WavelengthInfo(0.5f), false, stack, false, false, sampler, false, r.T, r.fwd, r.rev));
	expectAllLanes(r.T, 0.25);
}

// Rays Embree's traversal cannot take (it asserts on them) are answered without it: every query
// says the path ends, and a ray just inside the limits is still traced.
TEST_P(WorldTest, RaysTheIntersectorCannotTakeEndThePath)
{
	addPlane(1, opaque(), 1);
	buildScene();
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	const Vec4f o(0.3f, -0.2f, 0, 1);
	const struct { const char* name; Ray ray; } bad[] = {
		{ "NaN direction", Ray(o, Vec4f(nan, 0, nan, 0), 0, BIG) },
		{ "infinite direction", Ray(o, Vec4f(0, 0, inf, 0), 0, BIG) },
		{ "zero direction", Ray(o, Vec4f(0, 0, 0, 0), 0, BIG) },
		{ "NaN origin", Ray(Vec4f(nan, 0, 0, 1), UP, 0, BIG) },
		{ "origin beyond 1e18", Ray(Vec4f(0.3f, -0.2f, -2e18f, 1), UP, 0, BIG) },
		{ "NaN start", Ray(o, UP, nan, BIG) },
		{ "negative start", Ray(o, UP, -1, BIG) },
		{ "NaN end", Ray(o, UP, 0, nan) },
	};
	PCG32 rng(1);
	float pre = 0;
	PathSampler sampler(&pre, 0, &rng);
	for(const auto& c : bad)
	{
		SCOPED_TRACE(c.name);
		FullHitInfo h;
		EXPECT_EQ(World::UNTRACEABLE_RAY, world->traceRay(c.ray, 0, false, h));
		EXPECT_EQ(nullptr, h.hitobject);
		EXPECT_EQ(World::UNTRACEABLE_RAY, world->traceMediumSurfaceRay(c.ray, h));
		RayIntersection x;
		world->intersectRay(c.ray, 0, true, x);
		EXPECT_EQ(nullptr, x.object);
		EXPECT_EQ(World::UNTRACEABLE_RAY, world->completeHit(x, 0, c.ray.dir, h));
		MediumStack stack;
		stack.push(world->getVoidMedium());
		SpectralVector T;
		float fwd, rev;
		EXPECT_FALSE(world->traceShadowRay(c.ray, 0, WavelengthInfo(0.5f), false, stack, false, false, sampler, false, T, fwd, rev));
		if(c.ray.min_t == 0) // the opaque query starts at 0
		{
			EXPECT_FALSE(world->traceShadowRayOpaque(c.ray.origin, c.ray.dir, c.ray.max_t, 0));
		}
	}
	// From 1e17 below, the plane is met; upwards with nothing in the way, the shadow ray passes.
	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, -1e17f, 1), UP, 0, BIG), 0, false, h), 1e17, 1e11);
	EXPECT_EQ(-1.0, world->traceRay(Ray(o, -UP, 0, BIG), 0, false, h));
	EXPECT_TRUE(world->traceShadowRayOpaque(Vec4f(0.3f, -0.2f, 2, 1), UP, inf, 0));
}

TEST_P(WorldTest, InvisibleToCameraObjectPassesCameraRaysOnly)
{
	addPlane(1, opaque(), 1, /*invisible_to_camera=*/true);
	addPlane(2, opaque(), 2);
	buildScene();

	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, true, h), 2.0, 1e-5);
	EXPECT_EQ(h.hitobject, world->objects[1].getPointer());
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 1.0, 1e-5);
	EXPECT_EQ(h.hitobject, world->objects[0].getPointer());
	EXPECT_EQ(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), -UP, 0, BIG), 0, false, h), -1.0);

	MediumStack stack;
	stack.push(world->getVoidMedium());
	EXPECT_FALSE(shadow(UP, 1.5f, stack).passes);
	EXPECT_TRUE(shadow(UP, 1.5f, stack, false, /*camera_ray=*/true).passes);
}

TEST_P(WorldTest, TransparencyScalesShadowRaysAndHidesFullyTransparentSurfaces)
{
	addPlane(1, new StandInMaterial(Material::DiffuseType, 0.5f));
	addPlane(2, new StandInMaterial(Material::DiffuseType, 1.0f));
	addPlane(3, opaque());
	buildScene();

	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 1.0, 1e-5); // half transparent: hit
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 1.5f, 1), UP, 0, BIG), 0, false, h), 1.5, 1e-5); // fully transparent: passed

	const ShadowResult r = shadowFromVoid(UP, 2.5f);
	ASSERT_TRUE(r.passes);
	expectAllLanes(r.T, 0.5);
	EXPECT_FLOAT_EQ(r.fwd, 0.5f);
	EXPECT_FLOAT_EQ(r.rev, 0.5f);
	EXPECT_FALSE(shadowFromVoid(UP, 3.5f).passes);
}

// The pane's transmittance over all internal bounces along the slanted path through it, and its
// pass-through probability on both factors.
TEST_P(WorldTest, ThinGlassPaneGivesItsShadowTransmission)
{
	addPlane(1, thinPane());
	buildScene();
	for(const Vec4f& dir : { UP, normalise(Vec4f(0.6f, 0, 0.8f, 0)) })
	{
		const ShadowResult r = shadowFromVoid(dir, 2);
		ASSERT_TRUE(r.passes);
		const double c = dir.z, n = 1.5;
		const double R = fresnelByHand(n, c), t = 1 - R;
		const double T = std::exp(-40 * 0.006 / std::sqrt(1 - (1 - c * c) / (n * n)));
		expectAllLanes(r.T, t * t * T / (1 - R * R * T * T));
		const double pass = 1 - (R + t * t * R / (1 - R * R));
		EXPECT_NEAR(r.fwd, pass, 1e-5);
		EXPECT_NEAR(r.rev, pass, 1e-5);
	}

	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 1.0, 1e-5); // closest-hit rays see glass
}

// Faces at z = 1 and 3, n = 1.5, sigma = 0.3; the ray leaves the axis at cos 0.8.
TEST_P(WorldTest, ThickGlassSlabGivesTheSlabTransmittance)
{
	HomogeneousMedium glass("glass", 1, 1.5f, 0.3f);
	Reference<Material> m = new StandInMaterial(Material::ArchGlassType, 0, &glass);
	addPlane(1, m);
	addPlane(3, m);
	buildScene();

	const double c = 0.8, n = 1.5;
	const Vec4f dir(0.6f, 0, 0.8f, 0);
	MediumStack stack;
	stack.push(world->getVoidMedium());
	const ShadowResult r = shadow(dir, 10, stack);
	ASSERT_TRUE(r.passes);

	const double R = fresnelByHand(n, c);
	const double len = (3 / c - 1 / c) * c / std::sqrt(1 - (1 - c * c) / (n * n));
	const double T = std::exp(-0.3 * len);
	expectAllLanes(r.T, (1 - R) * (1 - R) * T / (1 - R * R * T * T), 1e-5);
	EXPECT_NEAR(r.fwd, (1 - R) * (1 - R), 1e-5);
	EXPECT_NEAR(r.rev, (1 - R) * (1 - R), 1e-5);
	ASSERT_EQ(stack.size, 1);
	EXPECT_EQ(stack.current(), world->getVoidMedium());
}

// Index-matched media A (z in [1, 5]) and B (z in [2, 3]): the ray from the void crosses four
// interfaces.
TEST_P(WorldTest, NestedIndexMatchedMediaMultiplyTheirSegments)
{
	struct Case { int32_t precedence_b; double expected_T; float expected_factor; };
	const float sa = 0.2f, sb = 0.7f;
	const Case cases[] = {
		{ 2, std::exp(-sa * 3.0) * std::exp(-sb * 1.0), 0.125f }, // B over A: segments A, B, A
		{ 0, std::exp(-sa * 4.0), 0.5f },                         // B under A: A throughout, one segment
	};
	for(const Case& cs : cases)
	{
		world.reset(new World());
		HomogeneousMedium a("a", 1, 1.f, sa), b("b", cs.precedence_b, 1.f, sb);
		Reference<Material> ma = new StandInMaterial(Material::DiffuseType, 0, &a), mb = new StandInMaterial(Material::DiffuseType, 0, &b);
		addPlane(1, ma);
		addPlane(2, mb);
		addPlane(3, mb);
		addPlane(5, ma);
		buildScene();
		const ShadowResult r = shadowFromVoid(UP, 10);
		ASSERT_TRUE(r.passes) << cs.precedence_b;
		expectAllLanes(r.T, cs.expected_T);
		EXPECT_FLOAT_EQ(r.fwd, cs.expected_factor);
		EXPECT_FLOAT_EQ(r.rev, cs.expected_factor);
		world.reset();
	}
}

// A smooth boundary of index 1 around a medium (a fog or an atmosphere, whose material transmits
// only through its delta lobe) lets shadow rays through like a transmitting interface.
TEST_P(WorldTest, SmoothIndexOneBoundaryPassesShadowRays)
{
	HomogeneousMedium fog("fog", 1, 1.f, 0.3f);
	Reference<StandInMaterial> boundary = new StandInMaterial(Material::SpecularType, 0, &fog);
	boundary->transmits_light = false;
	boundary->edge_transmittance = true;
	addPlane(1, boundary);
	addPlane(4, boundary);
	buildScene();
	const ShadowResult r = shadowFromVoid(UP, 10);
	ASSERT_TRUE(r.passes);
	expectAllLanes(r.T, std::exp(-0.3 * 3.0));

	// Without either flag the same surface occludes.
	boundary->edge_transmittance = false;
	EXPECT_FALSE(shadowFromVoid(UP, 10).passes);
}

TEST_P(WorldTest, MediumEndsAndStackLimits)
{
	HomogeneousMedium water("water", 1, 1.f, 0.5f);
	addPlane(2, opaque());
	buildScene();

	// Inside water with no surfaces in between: the whole length is attenuated, and a ray that
	// ends at a point in the medium reaches the surface lying exactly there.
	MediumStack stack;
	stack.push(world->getVoidMedium());
	stack.push(&water);
	ShadowResult r = shadow(UP, 1.5f, stack);
	ASSERT_TRUE(r.passes);
	expectAllLanes(r.T, std::exp(-0.5 * 1.5));
	EXPECT_TRUE(shadow(UP, 2.f, stack, /*end_in_medium=*/false).passes); // stops 1e-4 short of the surface
	EXPECT_FALSE(shadow(UP, 2.f, stack, /*end_in_medium=*/true).passes);
	EXPECT_FALSE(shadow(-UP, BIG, stack).passes); // unbounded inside water
	EXPECT_TRUE(shadowFromVoid(-UP, BIG).passes);

	// A fifth medium.
	world.reset(new World());
	HomogeneousMedium m1("m1", 1, 1.f, 0), m2("m2", 2, 1.f, 0), m3("m3", 3, 1.f, 0), m4("m4", 4, 1.f, 0);
	addPlane(1, new StandInMaterial(Material::DiffuseType, 0, &m4));
	buildScene();
	MediumStack full;
	for(const Medium* m : { (const Medium*)world->getVoidMedium(), (const Medium*)&m1, (const Medium*)&m2, (const Medium*)&m3 })
		full.push(m);
	EXPECT_FALSE(shadow(UP, 2, full).passes);

	// Leaving the last medium.
	MediumStack only;
	only.push(&m4);
	EXPECT_FALSE(shadow(UP, 2, only).passes);
}

TEST_P(WorldTest, AnswersDoNotDependOnReportOrderOrThreads)
{
	HomogeneousMedium a("a", 1, 1.f, 0.2f), b("b", 2, 1.f, 0.7f);
	Reference<Material> ma = new StandInMaterial(Material::DiffuseType, 0, &a), mb = new StandInMaterial(Material::DiffuseType, 0, &b);
	Reference<Material> glass = thinPane(), half = new StandInMaterial(Material::DiffuseType, 0.5f);
	const std::pair<float, Reference<Material>> planes[] = { {1, ma}, {2, mb}, {2.5f, glass}, {3, mb}, {3.5f, half}, {5, ma} };
	const Vec4f dirs[] = { UP, normalise(Vec4f(0.3f, 0.1f, 1, 0)), normalise(Vec4f(-0.5f, 0.2f, 1, 0)) };

	auto answers = [&]() {
		std::vector<float> out;
		for(const Vec4f& d : dirs)
			for(float max_t : { 1.5f, 2.7f, 4.f, 10.f })
			{
				const ShadowResult r = shadowFromVoid(d, max_t);
				out.push_back(r.passes ? 1.f : 0.f);
				for(int i = 0; i < 8; ++i)
					out.push_back(r.T[i]);
				out.push_back(r.fwd);
				out.push_back(r.rev);
			}
		return out;
	};

	std::vector<int> order = { 0, 1, 2, 3, 4, 5 };
	std::vector<float> reference;
	for(int perm = 0; perm < 4; ++perm)
	{
		world.reset(new World());
		for(int i : order)
			addPlane(planes[i].first, planes[i].second);
		buildScene();
		const std::vector<float> got = answers();
		if(perm == 0)
			reference = got;
		else
			EXPECT_EQ(got, reference) << "permutation " << perm;
		std::reverse(order.begin(), order.end());
		std::rotate(order.begin(), order.begin() + 2, order.end());
	}
	EXPECT_EQ(reference[0], 1.f);

	// 16 threads at once, each repeating the queries.
	std::vector<std::thread> threads;
	std::atomic<int> mismatches(0);
	for(int t = 0; t < 16; ++t)
		threads.emplace_back([&]() {
			for(int rep = 0; rep < 50; ++rep)
				if(answers() != reference)
					++mismatches;
		});
	for(std::thread& t : threads)
		t.join();
	EXPECT_EQ(mismatches.load(), 0);

}

TEST_P(WorldTest, ShadowQueriesAllocateNothingAfterTheFirst)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
	HomogeneousMedium a("a", 1, 1.f, 0.2f);
	Reference<Material> ma = new StandInMaterial(Material::DiffuseType, 0, &a);
	addPlane(1, ma);
	addPlane(2, thinPane());
	addPlane(3, new StandInMaterial(Material::DiffuseType, 0.5f));
	addPlane(5, ma);
	buildScene();
	std::thread fresh([&]() {
		const Vec4f d = normalise(Vec4f(0.3f, 0.1f, 1, 0));
		EXPECT_TRUE(shadowFromVoid(d, 10).passes);
		const long before = thread_allocations;
		for(int rep = 0; rep < 20; ++rep)
			for(float max_t : { 1.5f, 2.7f, 4.f, 10.f })
				shadowFromVoid(d, max_t);
		EXPECT_EQ(thread_allocations, before);
	});
	fresh.join();
}

// After each operation: every index entry names an object of the list with its UID, and the
// ray at each object's height hits the object at that list position.
TEST_P(WorldTest, ObjectListOperationsKeepIndexAndInstanceIDs)
{
	auto check = [&](const char* step, std::vector<int32_t> expected_uids) {
		SCOPED_TRACE(step);
		std::vector<int32_t> uids;
		for(const RenderObjectRef& ob : world->objects)
			uids.push_back(ob->uid);
		EXPECT_EQ(uids, expected_uids);
		for(const auto& e : world->uid_index)
		{
			EXPECT_EQ(e.second->uid, e.first);
			EXPECT_TRUE(std::any_of(world->objects.begin(), world->objects.end(), [&](const RenderObjectRef& o) { return o.getPointer() == e.second; }));
		}
		for(const RenderObjectRef& ob : world->objects)
			EXPECT_EQ(world->uid_index.count(ob->uid), 1u);
		buildScene();
		for(size_t i = 0; i < world->objects.size(); ++i)
		{
			FullHitInfo h;
			const float z = world->objects[i]->world_bounds.min[2];
			ASSERT_GE(world->traceRay(Ray(Vec4f(0.3f, -0.2f, z - 0.01f, 1), UP, 0, 0.02f), 0, false, h), 0.0);
			EXPECT_EQ(h.hitobject, world->objects[i].getPointer());
		}
	};

	addPlane(1, opaque(), 10);
	addPlane(2, opaque(), 20);
	RenderObjectRef shared_b = addPlane(3, opaque(), 20); // two objects share UID 20
	addPlane(4, opaque(), 30)->owner_scatter_uid = 7;
	addPlane(5, opaque(), 40)->owner_scatter_uid = 7;
	check("added", { 10, 20, 20, 30, 40 });

	world->removeObject(20);
	check("removed the first of a shared UID", { 10, 20, 30, 40 });
	EXPECT_EQ(world->uid_index.at(20), shared_b.getPointer());
	world->removeObject(20);
	check("removed the second", { 10, 30, 40 });
	world->removeObject(99);
	check("unknown UID", { 10, 30, 40 });

	RenderObjectRef outsider = world->objects[0];
	world->removeObject(10);
	world->replaceObject(outsider.getPointer(), outsider);
	check("replace of an object not in the list", { 30, 40 });
	EXPECT_TRUE(world->lens_object.isNull());

	RenderObjectRef replacement;
	{
		// A new object with another UID in place of UID 30.
		std::unique_ptr<World> other(new World());
		std::swap(world, other);
		replacement = addPlane(4, opaque(), 31);
		std::swap(world, other);
	}
	world->replaceObject(world->objects[0].getPointer(), replacement);
	EXPECT_EQ(world->lens_object.getPointer(), replacement.getPointer());
	world->uid_index[31] = replacement.getPointer(); // the loader indexes new UIDs
	check("replaced", { 31, 40 });

	world->removeScatter(7);
	check("scatter removed", { 31 });
}

TEST_P(WorldTest, NumLightLayers)
{
	EXPECT_EQ(world->getNumLightLayers(), 1);
	Reference<StandInMaterial> m = new StandInMaterial(Material::DiffuseType);
	m->layer = 3;
	addPlane(1, opaque());
	addPlane(2, m);
	EXPECT_EQ(world->getNumLightLayers(), 4);
}


// An analytic sphere is traced through its Embree user primitive like a mesh: camera and shadow
// rays meet it at the closed-form distances under a scaled, translated transform; the world's
// filters see its hits, so a half-transparent sphere passes half the light at each crossing and
// invisible-to-camera spheres let camera rays through.
TEST_P(WorldTest, SphereIsTracedThroughItsUserPrimitive)
{
	const auto addSphere = [&](const Reference<Material>& material, bool invisible_to_camera)
	{
		Reference<RaySphere> sphere = new RaySphere(Vec4f(0, 0, 0, 1), 1.0);
		TransformKeyframe k;
		k.translation = Vec4f(0.3f, -0.2f, 5, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		for(int i = 0; i < 3; ++i)
			k.stretch.e[5 * i] = 2; // radius 2 in the world
		k.time = 0;
		RenderObjectRef ob = new RenderObject(sphere, &k, 1, Matrix3f::identity(), { material }, {}, {}, invisible_to_camera);
		world->addObject(ob);
	};
	addSphere(opaque(), false);
	buildScene();

	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, true, h), 3.0, 1e-4);
	EXPECT_NEAR(h.hitpos.z, 3.f, 1e-4f);
	// From inside the far crossing; a ray passing beside it misses.
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 5, 1), UP, 0, BIG), 0, true, h), 2.0, 1e-4);
	EXPECT_EQ(world->traceRay(Ray(Vec4f(2.4f, -0.2f, 0, 1), UP, 0, BIG), 0, true, h), -1.0);
	// A ray ending before the sphere is not stopped by it.
	EXPECT_TRUE(shadowFromVoid(UP, 2.9f).passes);
	EXPECT_FALSE(shadowFromVoid(UP, 3.1f).passes);

	world.reset(new World());
	addSphere(new StandInMaterial(Material::DiffuseType, 0.5f), false);
	buildScene();
	const ShadowResult r = shadowFromVoid(UP, 10.f);
	ASSERT_TRUE(r.passes);
	expectAllLanes(r.T, 0.25); // two crossings
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 3.0, 1e-4);

	world.reset(new World());
	addSphere(opaque(), true);
	buildScene();
	EXPECT_EQ(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, true, h), -1.0);
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 3.0, 1e-4);
}

// A displaced quad goes through Embree the same way: a flat field lifted to z = 1 and scaled
// by 2 is met by camera and shadow rays at the transformed distance.
TEST_P(WorldTest, DisplacedQuadIsTracedThroughItsUserPrimitive)
{
	Sorvel::VirtualMachine::init();
	Reference<DisplacedQuad> quad = new DisplacedQuad(1, 1, nullptr,
		"def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"
		"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : vec2(0.0, 0.0)\n", std::string(VELTRA_SOURCE_DIR) + "/data");
	BufferedPrintOutput out;
	DontCancelCallback cancel;
	quad->subdivideAndDisplace(task_manager, {}, Matrix4f(0, 0, -10), 0.001, {}, {}, nullptr, out, false, cancel);
	TransformKeyframe k;
	k.translation = Vec4f(0, 0, 1, 0);
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	for(int i = 0; i < 3; ++i)
		k.stretch.e[5 * i] = 2;
	k.time = 0;
	world->addObject(new RenderObject(quad, &k, 1, Matrix3f::identity(), { opaque() }, {}, {}, false));
	buildScene();

	FullHitInfo h;
	// (0.3, -0.2) is outside the 2 x 2 square; (1.5, 0.5) inside it.
	EXPECT_EQ(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, true, h), -1.0);
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(1.5f, 0.5f, 4, 1), -UP, 0, BIG), 0, true, h), 3.0, 0.03);
	EXPECT_NEAR(h.hitpos.z, 1.f, 0.03f);
	MediumStack stack;
	stack.push(world->getVoidMedium());
	PCG32 rng(1);
	float pre = 0;
	PathSampler sampler(&pre, 0, &rng);
	SpectralVector T;
	float fwd, rev;
	EXPECT_FALSE(world->traceShadowRay(Ray(Vec4f(1.5f, 0.5f, 4, 1), -UP, 0, 4.f), 0.f, WavelengthInfo(0.5f), false, stack, false, false,
		sampler, false, T, fwd, rev));
	EXPECT_TRUE(world->traceShadowRay(Ray(Vec4f(1.5f, 0.5f, 4, 1), -UP, 0, 2.9f), 0.f, WavelengthInfo(0.5f), false, stack, false, false,
		sampler, false, T, fwd, rev));
}


// The receiver quad (corner at the settings' position, edges i and j) is met by rays from
// either side where the settings put it, with its surface coordinates along i and j; shadow
// rays pass it.
TEST_P(WorldTest, ReceiverQuadIsMetWhereTheSettingsPutIt)
{
	world->settings.receiver_quad = true;
	const double pos[3] = { 0.8, -0.7, 2 }, i[3] = { 0, 2, 0 }, j[3] = { -1, 0, 0 }; // normal +z
	std::copy(pos, pos + 3, world->settings.receiver_quad_pos);
	std::copy(i, i + 3, world->settings.receiver_quad_i);
	std::copy(j, j + 3, world->settings.receiver_quad_j);
	world->addReceiverQuad();
	buildScene();

	// (0.3, -0.2) is pos + 0.25 i + 0.5 j; (1.0, -0.2) lies beyond the edge at j = 0.
	FullHitInfo h;
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), 2.0, 1e-4);
	EXPECT_EQ(h.hitobject, world->receiver_object);
	EXPECT_NEAR(h.hitinfo.sub_elem_coords[0], 0.25f, 1e-5f);
	EXPECT_NEAR(h.hitinfo.sub_elem_coords[1], 0.5f, 1e-5f);
	EXPECT_NEAR(h.geometric_normal.z, 1.f, 1e-5f);
	EXPECT_NEAR(world->traceRay(Ray(Vec4f(0.3f, -0.2f, 5, 1), -UP, 0, BIG), 0, false, h), 3.0, 1e-4);
	EXPECT_EQ(h.hitobject, world->receiver_object);
	EXPECT_EQ(world->traceRay(Ray(Vec4f(1.0f, -0.2f, 0, 1), UP, 0, BIG), 0, false, h), -1.0);
	const ShadowResult r = shadowFromVoid(UP, 10.f);
	ASSERT_TRUE(r.passes);
	expectAllLanes(r.T, 1.0);
}
