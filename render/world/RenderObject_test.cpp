#include "render/world/RenderObject.h"

#include "render/world/EmbreeCallbacks.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "sdk/Mesh.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "core/TestAllocationCounter.h"
#include "core/TestUtils.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

using TestUtils::messageOf;

namespace
{

const float PI = 3.14159265f;

// A surface whose bump derivatives, transparency and emission the test sets.
class WorldTestMaterial : public Material
{
public:
	WorldTestMaterial() : Material(DiffuseType), bump_m(0), bump_o(0), null_prob(0) {}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults&) const override {}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "WorldTestMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	// The full-hit query answers from the record so that the test sees what it was given.
	float nullProbability(const FullHitInfo& hit) const override
	{
		last_hitpos = hit.hitpos;
		return null_prob;
	}
	float nullProbabilityAtUV(const Vec2f& uv) const override { return uv.x; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& m, float& o) const override { m = bump_m; o = bump_o; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector&, int32_t&) const override {}
	bool getConstantEmittedPower(float& power) const override { power = 0; return true; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return nullptr; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override { return context.N; }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "worldtest"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	void setBump(float m, float o)
	{
		has_bump = has_bump_or_normal_map = true;
		bump_m = m;
		bump_o = o;
	}

	float bump_m, bump_o, null_prob;
	mutable Vec4f last_hitpos;
};

Reference<WorldTestMaterial> makeMaterial(uint32_t uid = 0, bool emitter = false)
{
	Reference<WorldTestMaterial> m = new WorldTestMaterial();
	m->uid = uid;
	m->is_emitter = emitter;
	return m;
}

// The unit square in z = 0 as two triangles, triangle 0 of material 0 and triangle 1 of
// material 1; UV set 0 = (x, y).
Reference<RayMesh> makeSquare(Veltra::TaskManager& task_manager)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 1;
	const float xy[4][2] = { {0, 0}, {1, 0}, {1, 1}, {0, 1} };
	for(int i = 0; i < 4; ++i)
	{
		m.vert_positions.push_back(Veltra::Mesh::Vec3f{xy[i][0], xy[i][1], 0});
		m.uv_pairs.push_back(Veltra::Mesh::Vec2f{xy[i][0], xy[i][1]});
	}
	const uint32_t t0[3] = {0, 1, 2}, t1[3] = {0, 2, 3};
	m.addTriangle(t0, t0, 0);
	m.addTriangle(t1, t1, 1);
	Reference<RayMesh> mesh = new RayMesh("square", false);
	mesh->setFromMesh(m);
	GeometryTestUtils::prepare(*mesh, task_manager);
	return mesh;
}

TransformKeyframe keyframe(const Vec4f& translation, const Quatf& rotation, const Vec4f& scale, float time)
{
	TransformKeyframe k;
	k.translation = translation;
	k.rotation = rotation;
	k.stretch = Matrix4f::identity();
	for(int i = 0; i < 3; ++i)
		k.stretch.elem(i, i) = scale[i];
	k.time = time;
	return k;
}

Quatf axisAngle(const Vec4f& axis, float angle)
{
	const Vec4f a = normalise(axis) * std::sin(angle / 2);
	return Quatf(a.x, a.y, a.z, std::cos(angle / 2));
}

// The full object-to-world matrix of one keyframe (no base matrix).
Matrix4f keyframeMatrix(const TransformKeyframe& k)
{
	Matrix4f m = k.rotation.toMatrix() * k.stretch;
	m.elem(0, 3) = k.translation.x;
	m.elem(1, 3) = k.translation.y;
	m.elem(2, 3) = k.translation.z;
	return m;
}

Vec4f transformPoint(const Matrix4f& m, const Vec4f& p) { return m.mul(Vec4f(p.x, p.y, p.z, 1)); }

// normalise(L^-T n) from an independent 3x3 inverse.
Vec4f inverseTransposeNormal(const Matrix4f& m, const Vec4f& n)
{
	Matrix3f L, inv;
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			L.e[3 * r + c] = m.elem(r, c);
	EXPECT_TRUE(L.invert(inv));
	Vec4f out(0, 0, 0, 0);
	for(int r = 0; r < 3; ++r)
		out[r] = inv.elem(0, r) * n.x + inv.elem(1, r) * n.y + inv.elem(2, r) * n.z;
	return normalise(out);
}

void expectNear(const Vec4f& a, const Vec4f& b, float tol)
{
	for(int i = 0; i < 3; ++i)
		EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

class RenderObjectTest : public ::testing::Test
{
protected:
	RenderObjectTest() : task_manager(3), device(rtcNewDevice("threads=2"))
	{
		installEmbreeCallbacks(device, &memory);
		mesh = makeSquare(task_manager);
		materials = { makeMaterial(10), makeMaterial(11) };
	}
	~RenderObjectTest()
	{
		mesh = nullptr;
		rtcReleaseDevice(device);
	}

	Reference<RenderObject> makeObject(const std::vector<TransformKeyframe>& keys, bool invisible_to_camera = false)
	{
		return new RenderObject(mesh, keys.data(), keys.size(), Matrix3f::identity(), materials, {}, {}, invisible_to_camera);
	}

	size_t build(RenderObject& ob, size_t world_scene_triangles = 0)
	{
		DontCancelCallback cancel;
		BufferedPrintOutput print_output;
		return ob.buildEmbreeInstance(device, settings, cancel, print_output, false, task_manager, world_scene_triangles);
	}

	// Traces a ray into a one-instance scene; false for a miss.
	bool trace(RenderObject& ob, const Vec4f& org, const Vec4f& dir, float time, unsigned int mask, HitInfo& hit, float& t)
	{
		RTCScene scene = rtcNewScene(device);
		rtcAttachGeometryByID(scene, ob.getEmbreeInstance(), 0);
		rtcCommitScene(scene);
		RTCIntersectContext context;
		rtcInitIntersectContext(&context);
		RTCRayHit rh;
		std::memset(&rh, 0, sizeof(rh));
		rh.ray.org_x = org.x; rh.ray.org_y = org.y; rh.ray.org_z = org.z;
		rh.ray.dir_x = dir.x; rh.ray.dir_y = dir.y; rh.ray.dir_z = dir.z;
		rh.ray.tfar = 1e30f;
		rh.ray.time = time;
		rh.ray.mask = mask;
		rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
		rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
		rtcIntersect1(scene, &context, &rh);
		rtcReleaseScene(scene);
		if(rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
			return false;
		// The object's id in the world scene: the instance's, or the geometry's for a mesh whose
		// triangles sit in the scene itself.
		last_inst_id = rh.hit.instID[0];
		EXPECT_EQ(0u, last_inst_id == RTC_INVALID_GEOMETRY_ID ? rh.hit.geomID : last_inst_id);
		hit = HitInfo(rh.hit.primID, rh.hit.u, rh.hit.v);
		t = rh.ray.tfar;
		return true;
	}

	Veltra::TaskManager task_manager;
	RTCDevice device;
	unsigned int last_inst_id = 0; // of the last hit trace found
	EmbreeMemoryCounters memory;
	RendererSettings settings;
	Reference<RayMesh> mesh;
	std::vector<Reference<Material>> materials;
};


// Rays aimed at world images of object points: the recorded position lies on the transformed
// square within the ray offset (and at Embree's hit point), and N_g = normalise(L^-T z).
TEST_F(RenderObjectTest, InstanceHitsLieOnTheTransformedSurface)
{
	const Quatf rot = axisAngle(Vec4f(1, 2, 3, 0), 0.7f);
	struct Case { const char* name; TransformKeyframe key; };
	const Case cases[] = {
		{ "identity", keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) },
		{ "translated", keyframe(Vec4f(3, -2, 5, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) },
		{ "rotated", keyframe(Vec4f(0, 0, 0, 0), rot, Vec4f(1, 1, 1, 0), 0) },
		{ "non-uniformly scaled", keyframe(Vec4f(-1, 4, 2, 0), rot, Vec4f(3, 0.25f, 7, 0), 0) },
		{ "far away", keyframe(Vec4f(1000, -3000, 2000, 0), rot, Vec4f(50, 20, 1, 0), 0) },
	};
	const Vec4f object_points[] = { Vec4f(0.7f, 0.2f, 0, 1), Vec4f(0.25f, 0.6f, 0, 1), Vec4f(0.5f, 0.49f, 0, 1) };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Reference<RenderObject> ob = makeObject({ c.key });
		build(*ob);
		const Matrix4f M = keyframeMatrix(c.key);
		const Vec4f N_expected = inverseTransposeNormal(M, Vec4f(0, 0, 1, 0));
		const Vec4f corner = transformPoint(M, Vec4f(0, 0, 0, 1));
		for(const Vec4f& p : object_points)
		{
			const Vec4f target = transformPoint(M, p);
			const Vec4f dir = normalise(Vec4f(0.3f, -0.2f, -1, 0));
			const Vec4f org = target - dir * 10.f;
			HitInfo hit;
			float t;
			ASSERT_TRUE(trace(*ob, org, dir, 0.f, 2, hit, t));
			EXPECT_EQ(hit.sub_elem_index, p.x > p.y ? 0u : 1u);

			FullHitInfo h;
			ob->getHitInfo(hit, 0.f, dir, h);
			EXPECT_EQ(h.material, materials[hit.sub_elem_index].getPointer());
			EXPECT_EQ(h.hitobject, ob.getPointer());
			EXPECT_EQ(h.external_medium, nullptr);
			EXPECT_EQ(h.hitpos.w, 1.f);
			EXPECT_GT(h.ray_offset, 0.f);
			// On the transformed plane within the offset, and where Embree found it.
			EXPECT_LE(std::fabs(dot3(h.hitpos - corner, N_expected)), h.ray_offset);
			const float scale = 1 + std::fabs(target.x) + std::fabs(target.y) + std::fabs(target.z);
			expectNear(h.hitpos, org + dir * t, 1e-4f * scale);
			expectNear(h.hitpos, target, 1e-4f * scale);
			expectNear(h.geometric_normal, N_expected, 1e-5f);
			// No vertex normals, no bump: the shading normals are N_g turned to the ray.
			const Vec4f facing = dot3(N_expected, dir) > 0 ? -N_expected : N_expected;
			expectNear(h.shading_normal, facing, 1e-5f);
			expectNear(h.pre_bump_normal, facing, 1e-5f);
			EXPECT_NEAR(h.uv0.x, p.x, 1e-5f);
			EXPECT_NEAR(h.uv0.y, p.y, 1e-5f);
		}
	}
}

TEST_F(RenderObjectTest, IdentityObjectHasTheGeometrysOwnValues)
{
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	EXPECT_TRUE(ob->is_identity);
	const HitInfo hit(0, 0.3f, 0.2f);
	Vec4f N_g, N_s, pos;
	unsigned int mat;
	float err;
	Vec2f uv;
	mesh->getInfoForHit(hit, N_g, N_s, mat, pos, err, uv);
	FullHitInfo h;
	ob->getHitInfo(hit, 0.5f, Vec4f(0, 0, -1, 0), h);
	EXPECT_EQ(h.ray_offset, err);
	for(int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(h.hitpos[i], pos[i]);
		EXPECT_EQ(h.geometric_normal[i], N_g[i]);
	}
}

// Keyframes at 0 and 1: at those times the animated object answers like a static object at the
// keyframe; in between, Embree's 64 steps and the path agree.
// Scaled and sheared stretches (below the diagonal too): at both ends the moving instance is the
// object placed statically at that keyframe.
TEST_F(RenderObjectTest, AnimatedInstanceMatchesItsKeyframesAtTheEnds)
{
	TransformKeyframe sheared0 = keyframe(Vec4f(0, 0, 1, 0), axisAngle(Vec4f(0, 1, 0, 0), 0.3f), Vec4f(1.5f, 1, 1, 0), 0);
	sheared0.stretch.elem(1, 0) = 0.6f;
	sheared0.stretch.elem(2, 0) = 0.4f;
	sheared0.stretch.elem(2, 1) = -0.5f;
	sheared0.stretch.elem(0, 1) = 0.2f;
	TransformKeyframe sheared1 = keyframe(Vec4f(1, -1, 2, 0), axisAngle(Vec4f(1, 1, 0, 0), 0.9f), Vec4f(1, 2, 1.3f, 0), 1);
	sheared1.stretch.elem(1, 0) = -0.7f;
	sheared1.stretch.elem(2, 1) = 0.8f;
	const struct { TransformKeyframe k0, k1; } cases[] = {
		{ keyframe(Vec4f(0, 0, 1, 0), axisAngle(Vec4f(0, 0, 1, 0), 0.5f), Vec4f(2, 1, 0.5f, 0), 0),
			keyframe(Vec4f(1, 2, 3, 0), axisAngle(Vec4f(1, 0, 1, 0), 1.2f), Vec4f(1, 3, 2, 0), 1) },
		{ sheared0, sheared1 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(&c == cases ? "scaled" : "sheared");
		const TransformKeyframe& k0 = c.k0;
		const TransformKeyframe& k1 = c.k1;
		Reference<RenderObject> animated = makeObject({ k0, k1 });
		EXPECT_FALSE(animated->is_static);
		build(*animated);

		const Vec4f p(0.6f, 0.3f, 0, 1);
		for(int end = 0; end < 2; ++end)
		{
			const TransformKeyframe& k = end ? k1 : k0;
			const float time = end ? 1.f : 0.f;
			TransformKeyframe static_key = k;
			static_key.time = 0;
			Reference<RenderObject> fixed = makeObject({ static_key });
			build(*fixed);
			const Matrix4f M = keyframeMatrix(k);
			const Vec4f target = transformPoint(M, p);
			const Vec4f dir = normalise(Vec4f(-0.1f, 0.2f, -1, 0));
			HitInfo hit_a, hit_s;
			float t_a, t_s;
			ASSERT_TRUE(trace(*animated, target - dir * 10.f, dir, time, 2, hit_a, t_a));
			ASSERT_TRUE(trace(*fixed, target - dir * 10.f, dir, 0.f, 2, hit_s, t_s));
			EXPECT_NEAR(t_a, t_s, 1e-4f);
			FullHitInfo a, s;
			animated->getHitInfo(hit_a, time, dir, a);
			fixed->getHitInfo(hit_a, 0.f, dir, s);
			expectNear(a.hitpos, s.hitpos, 1e-5f);
			expectNear(a.geometric_normal, s.geometric_normal, 1e-5f);
			expectNear(a.shading_normal, s.shading_normal, 1e-5f);
			expectNear(a.geometric_normal, inverseTransposeNormal(M, Vec4f(0, 0, 1, 0)), 1e-5f);
			expectNear(a.hitpos, target, 1e-4f);
			EXPECT_NEAR(a.ray_offset, s.ray_offset, 1e-6f);
		}

		// Mid-shutter: the instance (slerp between 64 steps) and the path (interpolated pose) agree
		// closely, and the record lies on the surface at that pose.
		for(float time : { 0.25f, 0.5f, 0.77f })
		{
			Quatf rot;
			Vec4f trans;
			Matrix4f S;
			animated->transform_path.interpolate(time, rot, trans, S);
			Matrix4f M = rot.toMatrix() * S;
			M.elem(0, 3) = trans.x; M.elem(1, 3) = trans.y; M.elem(2, 3) = trans.z;
			const Vec4f target = transformPoint(M, p);
			const Vec4f dir = normalise(Vec4f(0.2f, 0.1f, -1, 0));
			HitInfo hit;
			float t;
			ASSERT_TRUE(trace(*animated, target - dir * 10.f, dir, time, 2, hit, t));
			FullHitInfo h;
			animated->getHitInfo(hit, time, dir, h);
			expectNear(h.hitpos, target, 2e-3f);
			const Vec4f N = inverseTransposeNormal(M, Vec4f(0, 0, 1, 0));
			expectNear(h.geometric_normal, N, 1e-5f);
			EXPECT_LE(std::fabs(dot3(h.hitpos - transformPoint(M, Vec4f(0, 0, 0, 1)), N)), h.ray_offset);
		}
	}
}


// The pose handed to Embree: rotation x stretch = rotation' x U with U upper triangular, for
// diagonal, sheared, mirroring and flat stretches.
TEST(EmbreePose, UpperTriangularWithTheSameProduct)
{
	const float stretches[][9] = {
		{ 2, 0, 0, 0, 1, 0, 0, 0, 0.5f },
		{ 1.5f, 0.2f, 0, 0.6f, 1, 0, 0.4f, -0.5f, 1 },
		{ 1, 0.3f, -0.2f, -0.7f, 2, 0.1f, 0.5f, 0.8f, -1.3f }, // mirrors
		{ 1, 2, 0, 0.5f, 1, 0, 0, 0, 0 },                      // flat in z
	};
	const Quatf rot = axisAngle(Vec4f(1, 2, 3, 0), 0.8f);
	for(size_t n = 0; n < 4; ++n)
	{
		Matrix4f S = Matrix4f::identity();
		for(int i = 0; i < 9; ++i)
			S.elem(i / 3, i % 3) = stretches[n][i];
		Quatf q;
		Matrix4f U;
		embreePoseOf(rot, S, q, U);
		EXPECT_NEAR(std::sqrt(dot(q.v, q.v)), 1.f, 1e-5f) << n;
		EXPECT_EQ(U.elem(1, 0), 0.f);
		EXPECT_EQ(U.elem(2, 0), 0.f);
		EXPECT_EQ(U.elem(2, 1), 0.f);
		if(n == 3)
			continue; // a flat stretch keeps what it can: the upper triangle
		const Matrix4f a = rot.toMatrix() * S, b = q.toMatrix() * U;
		for(int r = 0; r < 3; ++r)
			for(int c = 0; c < 3; ++c)
				EXPECT_NEAR(a.elem(r, c), b.elem(r, c), 1e-5f) << n << " " << r << c;
	}
}


TEST_F(RenderObjectTest, RayFromBehindGetsShadingNormalsOnItsSide)
{
	const Quatf rot = axisAngle(Vec4f(1, 0, 0, 0), 0.4f);
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 1, 0, 0), rot, Vec4f(1, 2, 1, 0), 0) });
	build(*ob);
	const Matrix4f M = keyframeMatrix(keyframe(Vec4f(0, 1, 0, 0), rot, Vec4f(1, 2, 1, 0), 0));
	const Vec4f N = inverseTransposeNormal(M, Vec4f(0, 0, 1, 0));
	const Vec4f target = transformPoint(M, Vec4f(0.3f, 0.5f, 0, 1));
	for(float side : { -1.f, 1.f })
	{
		const Vec4f dir = normalise(N * side + Vec4f(0.1f, 0.2f, 0, 0));
		HitInfo hit;
		float t;
		ASSERT_TRUE(trace(*ob, target - dir * 5.f, dir, 0.f, 2, hit, t));
		FullHitInfo h;
		ob->getHitInfo(hit, 0.f, dir, h);
		expectNear(h.geometric_normal, N, 1e-5f); // keeps the geometry's orientation
		EXPECT_LT(dot3(h.shading_normal, dir), 0.f);
		EXPECT_LT(dot3(h.pre_bump_normal, dir), 0.f);
		expectNear(h.shading_normal, N * -side, 1e-5f);
	}
}

TEST_F(RenderObjectTest, BumpedNormalNeverLeansPastTheLimit)
{
	Reference<WorldTestMaterial> bumped = makeMaterial(12);
	materials[0] = bumped;
	const Quatf rot = axisAngle(Vec4f(0, 1, 1, 0), 0.3f);
	const TransformKeyframe key = keyframe(Vec4f(1, 1, 1, 0), rot, Vec4f(1, 1, 1, 0), 0);
	Reference<RenderObject> ob = makeObject({ key });
	const Vec4f N = inverseTransposeNormal(keyframeMatrix(key), Vec4f(0, 0, 1, 0));
	const Vec4f dir = -N;
	const HitInfo hit(0, 0.3f, 0.2f);
	struct Case { float m, o; bool at_limit; };
	const Case cases[] = { {0.1f, 0, false}, {0, -0.2f, false}, {1000, 0, true}, {-50, 80, true}, {1e7f, 1e7f, true} };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.m << ", " << c.o);
		bumped->setBump(c.m, c.o);
		FullHitInfo h;
		ob->getHitInfo(hit, 0.f, dir, h);
		EXPECT_NEAR(length(h.shading_normal), 1.f, 1e-5f);
		expectNear(h.pre_bump_normal, N, 1e-5f);
		const float cos_lean = dot3(h.shading_normal, h.pre_bump_normal);
		if(c.at_limit)
			EXPECT_NEAR(cos_lean, 0.6f, 1e-5f);
		else
			EXPECT_GT(cos_lean, 0.6f);
		EXPECT_LT(cos_lean, 0.9999f);
		// The lean follows the height gradient: along m (a x e2) + o (e1 x a) in object space, with
		// a = z, e1 = (1, 0, 0), e2 = (1, 1, 0) on triangle 0.
		Vec4f lean_os;
		ob->transform_path.worldToObjectNormal(lean_os, h.shading_normal, 0.f);
		expectNear(normalise(Vec4f(lean_os.x, lean_os.y, 0, 0)), normalise(Vec4f(-c.m, c.m - c.o, 0, 0)), 1e-4f);

		// A material asking for its normal at a recorded hit gets what the hit computed.
		Vec4f again;
		ob->evalMaterialShadingNormal(again, *bumped, h, 0.f, dir);
		expectNear(again, h.shading_normal, 1e-4f);
	}
	// Another material at the same record: a plain one has the pre-bump normal.
	FullHitInfo h;
	ob->getHitInfo(hit, 0.f, dir, h);
	Vec4f plain;
	ob->evalMaterialShadingNormal(plain, *materials[1], h, 0.f, dir);
	expectNear(plain, N, 1e-5f);
}

// Grazing rays: normals whose mirror direction leaves the surface (r . h >= 0.1) stay; the others
// turn towards the viewer, stay unit and get a higher mirror direction.
TEST_F(RenderObjectTest, GrazingCorrection)
{
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	const Vec4f N_g(0, 0, 1, 0);
	const HitInfo hit(0, 0.3f, 0.2f);
	const Vec4f pos(0.5f, 0.2f, 0, 1);
	auto mirrorHeight = [&](const Vec4f& d, const Vec4f& N) { return dot3(d - N * (2 * dot3(d, N)), N_g); };
	struct Case { float ray_elevation_deg; float normal_tilt_deg; };
	const Case cases[] = { {-60, 0}, {-60, 20}, {-5, 0}, {-5, 30}, {-2, -30}, {-1, 60}, {-30, 50}, {-0.1f, 10} };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.ray_elevation_deg << " " << c.normal_tilt_deg);
		const float e = c.ray_elevation_deg * PI / 180, a = c.normal_tilt_deg * PI / 180;
		const Vec4f d(std::cos(e), 0, std::sin(e), 0);
		const Vec4f N_s_os(std::sin(a), 0, std::cos(a), 0); // tilted towards +x: towards the ray's travel
		Vec4f N_0, N_s;
		ob->evalShadingFrame(*materials[0], hit, 0.f, d, N_g, N_s_os * 3.f, pos, N_0, N_s);
		EXPECT_NEAR(length(N_0), 1.f, 1e-5f);
		EXPECT_NEAR(length(N_s), 1.f, 1e-5f);
		const float before = mirrorHeight(d, N_s_os);
		if(before >= 0.1f || c.normal_tilt_deg == 0)
			expectNear(N_s, N_s_os, 1e-6f); // fine already, or as good as the surface itself
		else
		{
			EXPECT_GT(mirrorHeight(d, N_s), before);
			EXPECT_GE(mirrorHeight(d, N_s), 0.f);
			EXPECT_GT(dot3(N_s, -d), dot3(N_s_os, -d)); // turned towards the viewer
		}
		expectNear(N_0, N_s, 1e-6f);
	}
}

TEST_F(RenderObjectTest, MaterialReferencesAreReleased)
{
	for(size_t count : { 4u, 5u })
	{
		SCOPED_TRACE(count);
		std::vector<Reference<Material>> mats;
		for(size_t i = 0; i < count; ++i)
			mats.push_back(makeMaterial((uint32_t)i));
		// One material in two slots.
		mats[count - 1] = mats[0];
		{
			const TransformKeyframe k = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
			Reference<RenderObject> ob = new RenderObject(mesh, &k, 1, Matrix3f::identity(), mats, {}, {}, false);
			ASSERT_EQ(ob->getNumMaterials(), count);
			EXPECT_EQ(mats[0]->getRefCount(), 4);
			EXPECT_EQ(mats[1]->getRefCount(), 2);
			EXPECT_EQ((uintptr_t)&ob->getMaterialRef(0) % 16, 0u);
			for(size_t i = 0; i < count; ++i)
				EXPECT_EQ(ob->getMaterial(i), mats[i].getPointer());
		}
		EXPECT_EQ(mats[0]->getRefCount(), 2);
		for(size_t i = 1; i + 1 < count; ++i)
			EXPECT_EQ(mats[i]->getRefCount(), 1);
	}
	// A constructor that throws releases what it took.
	std::vector<Reference<Material>> mats;
	for(int i = 0; i < 6; ++i)
		mats.push_back(makeMaterial(i));
	const TransformKeyframe bad[2] = { keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0.5f),
		keyframe(Vec4f(1, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 1) };
	const uint32_t uses = mesh->object_usage_count;
	EXPECT_THROW(RenderObject(mesh, bad, 2, Matrix3f::identity(), mats, {}, {}, false), ObjectTransformExcep);
	EXPECT_EQ(mesh->object_usage_count, uses);
	for(const Reference<Material>& m : mats)
		EXPECT_EQ(m->getRefCount(), 1);
}

TEST_F(RenderObjectTest, MaterialChangesRecomputeFlags)
{
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	EXPECT_FALSE(ob->is_emitter);
	EXPECT_FALSE(ob->is_exit_portal);
	ob->emitter_info_built = true;

	// No slot has the uid, or no new material: nothing changes.
	EXPECT_FALSE(ob->replaceMaterialsWithUID(nullptr, 999, makeMaterial(1, true), task_manager));
	EXPECT_FALSE(ob->replaceMaterialsWithUID(nullptr, 10, nullptr, task_manager));
	EXPECT_TRUE(ob->emitter_info_built);
	EXPECT_EQ(ob->getMaterial(0), materials[0].getPointer());

	Reference<Material> light = makeMaterial(20, true);
	Reference<Material> old = ob->replaceMaterialsWithUID(nullptr, 11, light, task_manager);
	EXPECT_EQ(old.getPointer(), materials[1].getPointer());
	EXPECT_EQ(ob->getMaterial(1), light.getPointer());
	EXPECT_TRUE(ob->is_emitter);
	EXPECT_TRUE(ob->has_emitting_material);
	EXPECT_FALSE(ob->emitter_info_built);

	Reference<WorldTestMaterial> portal = makeMaterial(30);
	portal->type_id = Material::ExitPortalMaterialType;
	ob->setMaterial(nullptr, 1, portal, task_manager);
	EXPECT_TRUE(ob->is_exit_portal);
	EXPECT_FALSE(ob->is_emitter);
	EXPECT_EQ(light->getRefCount(), 1); // the slot let go
	ob->setMaterial(nullptr, 1, materials[1], task_manager);
	EXPECT_FALSE(ob->is_exit_portal);
}

TEST_F(RenderObjectTest, EmitterRecords)
{
	const TransformKeyframe k = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	Reference<RenderObject> plain = makeObject({ k });
	EXPECT_FALSE(plain->getEmitterInfo());

	// A scale list alone creates the records, IES profiles at their default.
	Reference<RenderObject> scaled = new RenderObject(mesh, &k, 1, Matrix3f::identity(), materials,
		{ {RenderObject::EmissionScale_Luminance, 250.0}, {RenderObject::EmissionScale_LuminousFlux, 1000.0} }, {}, false);
	ASSERT_TRUE(scaled->getEmitterInfo());
	const RenderObject::EmitterInfo& info = *scaled->getEmitterInfo();
	ASSERT_EQ(info.emitter_params.size(), 2u);
	EXPECT_EQ(info.emitter_params[0].emission_scale_measure, RenderObject::EmissionScale_Luminance);
	EXPECT_EQ(info.emitter_params[1].emission_scale_value, 1000.0);
	EXPECT_EQ(info.emitter_params[1].ies_profile, nullptr);
	EXPECT_EQ(info.emitter_params[1].emission_scale_factor, 1.f);
	EXPECT_EQ(info.animated, 1);

	// An IES list alone: measures at their default.
	const IESDatum* profile = reinterpret_cast<const IESDatum*>(&k); // only pointed to
	Reference<RenderObject> ies = new RenderObject(mesh, &k, 1, Matrix3f::identity(), materials, {}, { nullptr, profile }, false);
	ASSERT_TRUE(ies->getEmitterInfo());
	EXPECT_EQ(ies->getEmitterInfo()->emitter_params[1].ies_profile, profile);
	EXPECT_EQ(ies->getEmitterInfo()->emitter_params[1].emission_scale_measure, RenderObject::EmissionScale_None);
	EXPECT_EQ(ies->getEmitterInfo()->emitter_params[1].emission_scale_value, 1.0);

	// Setters create the records; extra entries are ignored.
	plain->setEmissionScales({ {RenderObject::EmissionScale_LuminousIntensity, 5.0}, {4, 6.0}, {1, 7.0} });
	ASSERT_TRUE(plain->getEmitterInfo());
	ASSERT_EQ(plain->getEmitterInfo()->emitter_params.size(), 2u);
	EXPECT_EQ(plain->getEmitterInfo()->emitter_params[1].emission_scale_measure, 4);
	EXPECT_EQ(plain->getEmitterInfo()->emitter_params[1].emission_scale_value, 6.0);

	Reference<RenderObject> media_ob = makeObject({ k });
	const Medium* medium = reinterpret_cast<const Medium*>(&k);
	media_ob->setEmitterMedia({ medium, nullptr });
	ASSERT_TRUE(media_ob->getEmitterInfo());
	ASSERT_EQ(media_ob->getEmitterInfo()->containing_media.size(), 2u);
	EXPECT_EQ(media_ob->getEmitterInfo()->containing_media[0], medium);
	media_ob->setEmitterMedia({});
	EXPECT_TRUE(media_ob->getEmitterInfo()->containing_media.empty());
}

TEST_F(RenderObjectTest, TransformChangesAndBounds)
{
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	const js::AABBox untouched = ob->world_bounds = js::AABBox(Vec4f(-7, -7, -7, 1), Vec4f(-6, -6, -6, 1));
	const TransformKeyframe moved = keyframe(Vec4f(10, 0, 0, 0), Quatf::identity(), Vec4f(2, 2, 2, 0), 0);
	ob->setTransform(&moved, 1, Matrix3f::identity());
	EXPECT_FALSE(ob->is_identity);
	EXPECT_EQ(ob->world_bounds.min.x, untouched.min.x); // not built yet

	build(*ob);
	EXPECT_TRUE(ob->instance_built);
	EXPECT_NEAR(ob->world_bounds.min.x, 10, 1e-4f);
	EXPECT_NEAR(ob->world_bounds.max.y, 2, 1e-4f);

	// Base matrix (row-major) applied before the keyframe: here a swap of x and y.
	const Matrix3f swap_xy(0, 1, 0, 1, 0, 0, 0, 0, 1);
	const TransformKeyframe stretched = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(3, 1, 1, 0), 0);
	ob->setTransform(&stretched, 1, swap_xy);
	EXPECT_NEAR(ob->world_bounds.max.x, 3, 1e-4f); // recomputed at once: the instance exists
	FullHitInfo h;
	ob->getHitInfo(HitInfo(0, 0.5f, 0.25f), 0.f, Vec4f(0, 0, -1, 0), h); // object (0.75, 0.25, 0)
	expectNear(h.hitpos, Vec4f(0.75f, 0.75f, 0, 1), 1e-6f); // S B: swapped to (0.25, 0.75), x stretched by 3
	EXPECT_NEAR(h.geometric_normal.z, 1.f, 1e-6f);

	// Bad keyframes: the exception names the fault and the object keeps its path and flags.
	const TransformKeyframe bad[2] = { keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0),
		keyframe(Vec4f(1, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0.5f) };
	EXPECT_EQ(messageOf<ObjectTransformExcep>([&] { ob->setTransform(bad, 2, Matrix3f::identity()); }), "Last frame must have time >= 1.0");
	EXPECT_TRUE(ob->is_static);
	EXPECT_NEAR(ob->world_bounds.max.x, 3, 1e-4f);
}

// A failing geometry build propagates unchanged and leaves no instance.
TEST_F(RenderObjectTest, GeometryBuildFailurePropagates)
{
	const TransformKeyframe k = keyframe(Vec4f(2, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	Reference<RayMesh> empty = new RayMesh("empty", false);
	Reference<RenderObject> broken = new RenderObject(empty, &k, 1, Matrix3f::identity(), materials, {}, {}, false);
	const js::AABBox before = broken->world_bounds = js::AABBox(Vec4f(-1, -1, -1, 1), Vec4f(-1, -1, -1, 1));
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { build(*broken); }), "No triangles in mesh.");
	EXPECT_EQ(broken->getEmbreeInstance(), nullptr);
	EXPECT_FALSE(broken->instance_built);
	EXPECT_EQ(broken->world_bounds.max.x, before.max.x);
}

// A mesh left where it is modelled needs no instance when the world lets its triangles into the
// world scene (hits without an instance id); moved or animated meshes and meshes over the
// allowance are instanced.
TEST_F(RenderObjectTest, OnlyUnmovedMeshesWithinTheAllowanceSkipTheInstance)
{
	const TransformKeyframe still = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	const TransformKeyframe moved = keyframe(Vec4f(0, 0, 0.5f, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	const TransformKeyframe moving = keyframe(Vec4f(0, 0, 1, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 1);
	struct Case { const char* name; std::vector<TransformKeyframe> keys; size_t allowance; bool instanced; float t; };
	const Case cases[] = { // the square has two triangles
		{ "unmoved, room for it", { still }, 2, false, 2.f },
		{ "unmoved, room for one triangle", { still }, 1, true, 2.f },
		{ "unmoved, no allowance", { still }, 0, true, 2.f },
		{ "translated", { moved }, 100, true, 1.5f },
		{ "animated", { still, moving }, 100, true, 1.5f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Reference<RenderObject> ob = makeObject(c.keys);
		EXPECT_EQ(c.instanced ? 0u : 2u, build(*ob, c.allowance));
		HitInfo hit;
		float t;
		ASSERT_TRUE(trace(*ob, Vec4f(0.3f, 0.6f, 2, 1), Vec4f(0, 0, -1, 0), 0.5f, 2, hit, t));
		EXPECT_EQ(c.instanced, last_inst_id != RTC_INVALID_GEOMETRY_ID);
		EXPECT_NEAR(c.t, t, 1e-5f);
		EXPECT_EQ(hit.sub_elem_index, 1u); // (0.3, 0.6) lies in the second triangle
	}
}

// Camera rays trace with mask 1, all others with mask 2.
TEST_F(RenderObjectTest, InvisibleToCameraObjectHasMask2)
{
	if(!rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED))
		GTEST_SKIP() << "this Embree build ignores ray masks";
	const TransformKeyframe k = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	for(bool invisible : { false, true })
	{
		for(size_t allowance : { 0, 2 }) // instanced, in the world scene
		{
			Reference<RenderObject> ob = makeObject({ k }, invisible);
			build(*ob, allowance);
			HitInfo hit;
			float t;
			EXPECT_EQ(trace(*ob, Vec4f(0.5f, 0.2f, 1, 1), Vec4f(0, 0, -1, 0), 0.f, 1, hit, t), !invisible);
			EXPECT_TRUE(trace(*ob, Vec4f(0.5f, 0.2f, 1, 1), Vec4f(0, 0, -1, 0), 0.f, 2, hit, t));
		}
	}
}

TEST_F(RenderObjectTest, TransparencyQuery)
{
	Reference<WorldTestMaterial> m0 = makeMaterial(1), m1 = makeMaterial(2);
	materials = { m0, m1 };
	const TransformKeyframe k = keyframe(Vec4f(5, 0, 0, 0), Quatf::identity(), Vec4f(2, 2, 2, 0), 0);
	Reference<RenderObject> ob = makeObject({ k });
	m0->null_prob_uv_set_index = -1;
	m1->null_prob_uv_set_index = -1;
	for(float p : { 0.f, 1.f, 0.25f })
	{
		m0->null_prob = p;
		EXPECT_EQ(ob->evalTransparency(HitInfo(0, 0.5f, 0.25f), 0.f), p);
	}
	// The full-hit query sees the world position.
	expectNear(m0->last_hitpos, Vec4f(5 + 2 * 0.75f, 2 * 0.25f, 0, 1), 1e-5f);
	// Materials with a UV set answer from the coordinates (here u itself).
	m1->null_prob_uv_set_index = 0;
	EXPECT_NEAR(ob->evalTransparency(HitInfo(1, 0.5f, 0.25f), 0.f), 0.5f * 1 + 0.25f * 0, 1e-6f); // (1-u-v) (0,0) + u (1,1) + v (0,1)
}

TEST_F(RenderObjectTest, PerHitQueriesAllocateNothing)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
	Reference<WorldTestMaterial> bumped = makeMaterial(3);
	bumped->setBump(5, 1);
	materials[1] = bumped;
	const TransformKeyframe k0 = keyframe(Vec4f(0, 0, 1, 0), axisAngle(Vec4f(0, 0, 1, 0), 0.5f), Vec4f(2, 1, 0.5f, 0), 0);
	const TransformKeyframe k1 = keyframe(Vec4f(1, 2, 3, 0), axisAngle(Vec4f(1, 0, 1, 0), 1.2f), Vec4f(1, 3, 2, 0), 1);
	Reference<RenderObject> objects[] = { makeObject({ k0 }), makeObject({ k0, k1 }) };
	const Vec4f dir = normalise(Vec4f(0.01f, 0.2f, -1, 0));
	float sum = 0;
	const long before = thread_allocations;
	for(const Reference<RenderObject>& ob : objects)
		for(int i = 0; i < 100; ++i)
		{
			const HitInfo hit(i & 1, 0.3f, 0.01f * (i % 50));
			FullHitInfo h;
			sum += ob->getHitInfo(hit, 0.01f * i, dir, h) ? 1.f : 0.f;
			sum += h.shading_normal.x + ob->evalTransparency(hit, 0.01f * i);
		}
	EXPECT_EQ(thread_allocations, before);
	EXPECT_TRUE(std::isfinite(sum));
	// The counter sees allocations at all.
	std::vector<int>* v = new std::vector<int>(10);
	delete v;
	EXPECT_GT(thread_allocations, before);
}

TEST_F(RenderObjectTest, ObjectIDColours)
{
	const TransformKeyframe k = keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0);
	Reference<RenderObject> a = makeObject({ k }), b = makeObject({ k });
	a->uid = 17;
	b->uid = 18;
	const Colour4f ca = a->getObjectIDColour(HitInfo(0, 0, 0));
	const Colour4f cb = b->getObjectIDColour(HitInfo(1, 0, 0));
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_GE(ca.x[i], 0.f);
		EXPECT_LE(ca.x[i], 1.f);
	}
	EXPECT_FALSE(ca.x[0] == cb.x[0] && ca.x[1] == cb.x[1] && ca.x[2] == cb.x[2]);
	// Red channel by hand: Wang hash of uid + 10000, over 2^32, to the power 2.2 (fast power).
	uint32_t x = 17 + 10000;
	x = (x ^ 61u) ^ (x >> 16);
	x *= 9u;
	x ^= x >> 4;
	x *= 668265261u;
	x ^= x >> 15;
	EXPECT_NEAR(ca.x[0], std::pow(x * 2.3283064e-10, 2.2), 2e-4);

	// The merged object takes the uid of the hit triangle's source.
	const MergedTriangleSource table[2] = { {18, -1, 1.f}, {17, 2, 1.f} };
	Reference<RenderObject> merged = makeObject({ k });
	merged->merged_triangle_sources = table;
	EXPECT_EQ(merged->getObjectIDColour(HitInfo(0, 0, 0)).x[1], cb.x[1]);
	EXPECT_EQ(merged->getObjectIDColour(HitInfo(1, 0, 0)).x[2], ca.x[2]);
}

// A failing Embree call prints the line and raises one exception after the call; the process
// carries on (a later good call works).
TEST_F(RenderObjectTest, EmbreeErrorsRaiseOnceAfterTheCall)
{
	discardPendingEmbreeError();
	testing::internal::CaptureStdout();
	RTCGeometry bad = rtcNewGeometry(device, (RTCGeometryType)12345);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_EQ(bad, nullptr);
	EXPECT_EQ(printed.rfind("EMBREE ERROR: ", 0), 0u);
	const std::string message = messageOf<Veltra::Exception>([] { raisePendingEmbreeError(); });
	EXPECT_EQ(message + "\n", printed);
	EXPECT_NO_THROW(raisePendingEmbreeError()); // raised once

	// The process carries on: objects build and trace on the same device.
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	build(*ob);
	EXPECT_NO_THROW(raisePendingEmbreeError());
	HitInfo hit;
	float t;
	EXPECT_TRUE(trace(*ob, Vec4f(0.5f, 0.2f, 1, 1), Vec4f(0, 0, -1, 0), 0.f, 2, hit, t));
}

TEST(EmbreeMemoryMonitor, CountsAtomicallyAndKeepsThePeak)
{
	EmbreeMemoryCounters counters;
	EXPECT_TRUE(embreeMemoryMonitorCallback(&counters, 1000, false));
	EXPECT_TRUE(embreeMemoryMonitorCallback(&counters, -400, true));
	EXPECT_EQ(counters.current_bytes.load(), 600);
	EXPECT_EQ(counters.peak_bytes.load(), 1000);

	std::vector<std::thread> threads;
	for(int i = 0; i < 4; ++i)
		threads.emplace_back([&] {
			for(int j = 0; j < 10000; ++j)
			{
				embreeMemoryMonitorCallback(&counters, 1000, false);
				embreeMemoryMonitorCallback(&counters, -1000, false);
			}
		});
	for(std::thread& t : threads)
		t.join();
	EXPECT_EQ(counters.current_bytes.load(), 600);
	EXPECT_GE(counters.peak_bytes.load(), 1600);
	EXPECT_LE(counters.peak_bytes.load(), 600 + 4 * 1000);
}

TEST_F(RenderObjectTest, DeviceMemoryIsMonitored)
{
	Reference<RenderObject> ob = makeObject({ keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), Vec4f(1, 1, 1, 0), 0) });
	build(*ob);
	EXPECT_GT(memory.peak_bytes.load(), 0);
	EXPECT_GE(memory.peak_bytes.load(), memory.current_bytes.load());
}

} // namespace
