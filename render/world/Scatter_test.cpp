#include "render/world/Scatter.h"

#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/ThinLensCamera.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Ray.h"
#include "render/geometry/RaySphere.h"
#include "render/geometry/RayMesh.h"
#include "graphics/PerlinNoise.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/Mesh.h"
#include "sorvel/VirtualMachine.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

using namespace WorldBuildTestUtils;

namespace
{

const std::string DATA_DIR = std::string(VELTRA_SOURCE_DIR) + "/data";
const float PI_F = 3.14159265f;

// A flat nx x ny grid of cells over [0, sx] x [0, sy] at z = 0, two triangles per cell, the
// triangles of material 0 and 1 in turn.
Reference<RayMesh> flatGrid(int nx, int ny, float sx, float sy)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 0;
	for(int j = 0; j <= ny; ++j)
		for(int i = 0; i <= nx; ++i)
			m.vert_positions.push_back(Veltra::Mesh::Vec3f{ sx * i / nx, sy * j / ny, 0 });
	auto id = [&](int i, int j) { return (uint32_t)(j * (nx + 1) + i); };
	uint32_t mat = 0;
	for(int j = 0; j < ny; ++j)
		for(int i = 0; i < nx; ++i)
		{
			const uint32_t t0[3] = { id(i, j), id(i + 1, j), id(i + 1, j + 1) };
			const uint32_t t1[3] = { id(i, j), id(i + 1, j + 1), id(i, j + 1) };
			m.addTriangle(t0, t0, mat);
			mat ^= 1;
			m.addTriangle(t1, t1, mat);
		}
	Reference<RayMesh> mesh = new RayMesh("flat", false);
	mesh->setFromMesh(m);
	return mesh;
}

// Column c of a copy's linear part at time 0.
Vec4f column(const RenderObject& ob, int c)
{
	const Matrix4f& m = ob.transform_path.objectToWorld;
	return Vec4f(m.elem(0, c), m.elem(1, c), m.elem(2, c), 0);
}

Vec4f position(const RenderObject& ob) { return column(ob, 3) + Vec4f(0, 0, 0, 1); }

double chiSquare(const std::vector<double>& observed, const std::vector<double>& expected)
{
	double c = 0;
	for(size_t i = 0; i < observed.size(); ++i)
		c += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
	return c;
}

class ScatterTest : public ::testing::Test
{
public:
	ScatterTest() : task_manager(2) {}

	static void SetUpTestSuite()
	{
		SobolDirectionNumbers::loadGlobal(".");
		Sorvel::VirtualMachine::init();
		PerlinNoise::init();
	}
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	// A scatter of one small prototype over target.
	Reference<Scatter> makeScatter(const RenderObjectRef& target, double density, double evenness = 0, int32_t seed = 1)
	{
		Reference<Scatter> s = new Scatter();
		s->name = "grass";
		s->density = density;
		s->evenness = evenness;
		s->seed = seed;
		s->scatterId = 33;
		s->target_object = target;
		ScatterPrototype p;
		p.geometry = new RaySphere(Vec4f(0, 0, 0, 1), 0.01);
		p.materials = { material(900) };
		s->prototypes.push_back(p);
		return s;
	}

	RenderObjectRef addPlane(float sx, float sy, const std::vector<Reference<Material>>& mats, int32_t uid, const Vec4f& at = Vec4f(0, 0, 0, 0))
	{
		RenderObjectRef ob = object(flatGrid(8, 4, sx, sy), { pose(at) }, mats, uid);
		world.addObject(ob);
		return ob;
	}

	RenderObjectRef addSphere(const Vec4f& centre, float radius, int32_t uid)
	{
		RenderObjectRef ob = object(new RaySphere(centre, radius), { pose(Vec4f(0, 0, 0, 0)) }, { material(1) }, uid);
		world.addObject(ob);
		return ob;
	}

	std::vector<RenderObjectRef> run(Scatter& s)
	{
		std::vector<RenderObjectRef> out;
		s.scatter(world, print_output, out);
		return out;
	}

	Veltra::TaskManager task_manager;
	World world;
	BufferedPrintOutput print_output;
};


// With evenness 0 every candidate is placed: N = density x area, uniform by area.
TEST_F(ScatterTest, EvennessZeroPlacesDensityTimesAreaUniformlyByArea)
{
	// Plane 4 x 2: 32 equal cells of 0.5 x 0.5.
	{
		RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
		Reference<Scatter> s = makeScatter(plane, 200);
		const std::vector<RenderObjectRef> out = run(*s);
		ASSERT_EQ(1600u, out.size());
		EXPECT_FLOAT_EQ(1 / 8.f, plane->inverse_scatter_area);
		std::vector<double> counts(32, 0);
		for(const RenderObjectRef& ob : out)
		{
			const Vec4f p = position(*ob);
			ASSERT_TRUE(p.x >= 0 && p.x <= 4 && p.y >= 0 && p.y <= 2 && p.z == 0);
			counts[std::min(7, (int)(p.x * 2)) + 8 * std::min(3, (int)(p.y * 2))] += 1;
		}
		EXPECT_LT(chiSquare(counts, std::vector<double>(32, 50.0)), 61.1); // df 31, p = 0.001
	}
	// Sphere of radius 1.5: 8 bands of equal height (equal area) x 8 sectors.
	{
		const Vec4f c(3, -2, 1, 1);
		RenderObjectRef sphere = addSphere(c, 1.5f, 6);
		Reference<Scatter> s = makeScatter(sphere, 100);
		const std::vector<RenderObjectRef> out = run(*s);
		const double area = 4 * 3.14159265358979 * 1.5 * 1.5;
		EXPECT_NEAR(100 * area, (double)out.size(), 1.0);
		std::vector<double> counts(64, 0);
		for(const RenderObjectRef& ob : out)
		{
			const Vec4f d = position(*ob) - c;
			ASSERT_NEAR(1.5f, length(d), 1e-4f);
			const float z = std::clamp(d.z / 1.5f, -1.f, 1.f);
			const float phi = std::atan2(d.y, d.x) + PI_F;
			counts[std::min(7, (int)((z + 1) * 4)) + 8 * std::min(7, (int)(phi / (2 * PI_F) * 8))] += 1;
		}
		EXPECT_LT(chiSquare(counts, std::vector<double>(64, out.size() / 64.0)), 103.4); // df 63, p = 0.001
	}
}


// With evenness above 0 no two copies are closer than sqrt(evenness) 0.7 / sqrt(density);
// candidates are density x area x (3 evenness^2 + 1), with id gaps where some were refused.
TEST_F(ScatterTest, EvennessKeepsTheMinimumDistance)
{
	RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
	RenderObjectRef sphere = addSphere(Vec4f(10, 0, 0, 1), 1, 6);
	const struct { RenderObjectRef target; double density, evenness, area; } cases[] = {
		{ plane, 1, 1, 8 },
		{ plane, 20, 0.5, 8 },
		{ sphere, 30, 0.8, 4 * 3.14159265358979 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.evenness);
		const std::vector<RenderObjectRef> out = run(*makeScatter(c.target, c.density, c.evenness));
		const double r = std::sqrt(c.evenness) * 0.7 / std::sqrt(c.density);
		const double N = c.density * c.area * (3 * c.evenness * c.evenness + 1);
		ASSERT_GT(out.size(), 3u);
		EXPECT_LT((double)out.size(), N);
		int32_t prev = 9999;
		bool gap = false;
		for(size_t i = 0; i < out.size(); ++i)
		{
			EXPECT_GT(out[i]->uid, prev);
			gap = gap || out[i]->uid != prev + 1;
			prev = out[i]->uid;
			EXPECT_EQ(33, out[i]->owner_scatter_uid);
			for(size_t j = 0; j < i; ++j)
				ASSERT_GE(length(position(*out[i]) - position(*out[j])), r * (1 - 1e-5));
		}
		EXPECT_TRUE(gap);
		EXPECT_LT(prev, 10000 + std::ceil(N) + 1);
	}
}


// One seed gives the same copies every run; another seed others.
TEST_F(ScatterTest, SeedsAreDeterministic)
{
	RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
	auto snapshot = [&](int32_t seed)
	{
		Reference<Scatter> s = makeScatter(plane, 5, 0.5, seed);
		s->scale_std_dev = 0.3;
		std::vector<std::vector<float>> v;
		for(const RenderObjectRef& ob : run(*s))
		{
			std::vector<float> row(ob->transform_path.objectToWorld.e, ob->transform_path.objectToWorld.e + 16);
			row.push_back((float)ob->uid);
			v.push_back(row);
		}
		return v;
	};
	const auto a = snapshot(-7);
	EXPECT_FALSE(a.empty());
	EXPECT_EQ(a, snapshot(-7));
	EXPECT_NE(a, snapshot(8));
}


// With orient_normal each copy's up axis is the surface normal, else +z; the frame is a
// rotation when nothing scales it.
TEST_F(ScatterTest, UpAxisFollowsTheNormalWhenAsked)
{
	const Vec4f c(0, 0, 0, 1);
	RenderObjectRef sphere = addSphere(c, 2, 6);
	for(bool orient : { true, false })
	{
		Reference<Scatter> s = makeScatter(sphere, 5);
		s->orient_normal = orient;
		const std::vector<RenderObjectRef> out = run(*s);
		ASSERT_GT(out.size(), 100u);
		for(const RenderObjectRef& ob : out)
		{
			const Vec4f up = column(*ob, 2);
			const Vec4f expected = orient ? normalise(position(*ob) - c) : Vec4f(0, 0, 1, 0);
			ASSERT_NEAR(1.f, dot3(up, expected), 1e-4f);
			EXPECT_NEAR(0.f, dot3(column(*ob, 0), up), 1e-5f);
			EXPECT_NEAR(1.f, length(column(*ob, 0)), 1e-5f);
			EXPECT_NEAR(1.f, dot3(crossProduct(column(*ob, 0), column(*ob, 1)), up), 1e-4f); // right-handed
		}
	}
}


// Scale factors: mean 1 and the requested spreads (uniform factor and the extra vertical
// one), never below 0.001; rotations about up are uniform.
TEST_F(ScatterTest, RandomScalesAndRotations)
{
	RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
	Reference<Scatter> s = makeScatter(plane, 500);
	s->scale_std_dev = 0.2;
	s->height_std_dev = 0.1;
	const std::vector<RenderObjectRef> out = run(*s);
	ASSERT_EQ(4000u, out.size());
	double sd = 0, sd2 = 0, sv = 0, sv2 = 0;
	std::vector<double> angle_counts(16, 0);
	for(const RenderObjectRef& ob : out)
	{
		const double D = length(column(*ob, 0));
		const double V = length(column(*ob, 2)) / D;
		EXPECT_NEAR(D, length(column(*ob, 1)), 1e-5 * D);
		sd += D; sd2 += D * D; sv += V; sv2 += V * V;
		const float a = std::atan2(column(*ob, 0).y, column(*ob, 0).x) + PI_F;
		angle_counts[std::min(15, (int)(a / (2 * PI_F) * 16))] += 1;
	}
	const double n = (double)out.size();
	EXPECT_NEAR(1.0, sd / n, 0.01);
	EXPECT_NEAR(0.2, std::sqrt(sd2 / n - (sd / n) * (sd / n)), 0.01);
	EXPECT_NEAR(1.0, sv / n, 0.01);
	EXPECT_NEAR(0.1, std::sqrt(sv2 / n - (sv / n) * (sv / n)), 0.005);
	EXPECT_LT(chiSquare(angle_counts, std::vector<double>(16, n / 16)), 37.7); // df 15, p = 0.001

	// Huge spreads hit the clamps.
	s->scale_std_dev = 50;
	s->height_std_dev = 50;
	float smallest = 1e30f;
	for(const RenderObjectRef& ob : run(*s))
		smallest = std::min(smallest, length(column(*ob, 0)));
	EXPECT_GE(smallest, 0.001f * (1 - 1e-4f));
	EXPECT_LT(smallest, 0.0011f);
}


// Prototypes are chosen in proportion to their weights, each copy with its prototype's
// geometry, materials and transform (applied first).
TEST_F(ScatterTest, PrototypesByWeightWithTheirTransforms)
{
	RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
	Reference<Scatter> s = makeScatter(plane, 300);
	s->prototypes.clear();
	const double weights[3] = { 1, 2, 5 };
	for(int k = 0; k < 3; ++k)
	{
		ScatterPrototype p;
		p.geometry = new RaySphere(Vec4f(0, 0, 0, 1), 0.01);
		p.materials = { material(100 + k) };
		p.transform = Matrix3f(1, 0, 0, 0, 1, 0, 0, 0, (float)(k + 2));
		p.weight = weights[k];
		s->prototypes.push_back(p);
	}
	const std::vector<RenderObjectRef> out = run(*s);
	ASSERT_EQ(2400u, out.size());
	std::vector<double> counts(3, 0);
	for(const RenderObjectRef& ob : out)
	{
		int k = 0;
		while(k < 3 && ob->geometry.getPointer() != s->prototypes[k].geometry.getPointer())
			++k;
		ASSERT_LT(k, 3);
		counts[k] += 1;
		EXPECT_EQ(100u + k, ob->getMaterial(0)->uid);
		const Vec4f up = column(*ob, 2);
		EXPECT_NEAR(0, up.x, 1e-6f);
		EXPECT_NEAR(0, up.y, 1e-6f);
		EXPECT_NEAR(k + 2, up.z, 1e-5f);
		EXPECT_NEAR(1, length(column(*ob, 0)), 1e-5f);
	}
	EXPECT_LT(chiSquare(counts, { 300, 600, 1500 }), 13.8); // df 2, p = 0.001
}


// The Part's generator and draw order, replayed for scatters without spacing, random scale or
// user code: per candidate three draws (point, sub-element); a kept one draws the rotation and
// the prototype. keep decides from the position and sub-element.
template <class Keep>
std::vector<std::pair<int32_t, Vec4f>> replay(int32_t seed, const std::vector<RenderObject*>& targets, double density, Keep keep)
{
	std::vector<std::pair<int32_t, Vec4f>> kept;
	PCG32 rng = PCG32::fromState((uint64_t)(int64_t)seed * 0x5851f42d4c957f2dULL + 0x8f5dc87e5c07d8aULL, 3);
	for(RenderObject* ob : targets)
	{
		const size_t N = (size_t)std::ceil((float)density / ob->inverse_scatter_area);
		for(size_t n = 0; n < N; ++n)
		{
			const float u1 = rng.unitRandom(), u2 = rng.unitRandom(), u3 = rng.unitRandom();
			ScatterSurfaceSample s;
			ob->sampleSurfacePointByArea(u3, Vec2f(u1, u2), s);
			if(!keep(*ob, s))
				continue;
			rng.unitRandom();
			rng.unitRandom();
			kept.push_back({ (int32_t)(10000 + n), s.pos });
		}
	}
	return kept;
}

void expectSame(const std::vector<std::pair<int32_t, Vec4f>>& expected, const std::vector<RenderObjectRef>& out)
{
	ASSERT_EQ(expected.size(), out.size());
	for(size_t i = 0; i < out.size(); ++i)
	{
		EXPECT_EQ(expected[i].first, out[i]->uid);
		EXPECT_NEAR(0.f, length(position(*out[i]) - expected[i].second), 1e-5f);
	}
}


// View culling keeps exactly the points inside the camera's planes.
TEST_F(ScatterTest, ViewCullingKeepsExactlyThePointsInView)
{
	RenderObjectRef plane = addPlane(20, 20, { material(1), material(2) }, 5, Vec4f(-10, -10, 0, 0));
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), task_manager);
	world.setCamera(new ThinLensCamera(CameraTestUtils::staticKeyframes(Vec4f(-3, 0, 1, 1)), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024,
		0.05, 0, 0.01, &aperture, "", 0, 0, false));
	std::vector<Plane> planes;
	world.getCameraFrustumPlanes(planes);
	ASSERT_FALSE(planes.empty());

	Reference<Scatter> s = makeScatter(plane, 2, 0, 11);
	s->view_culling = true;
	const std::vector<RenderObjectRef> out = run(*s);
	const auto expected = replay(11, { plane.getPointer() }, 2, [&](const RenderObject&, const ScatterSurfaceSample& p) {
		for(const Plane& pl : planes)
			if(!(dot3(pl.normal, p.pos) < pl.d))
				return false;
		return true;
	});
	EXPECT_GT(expected.size(), 10u);
	EXPECT_LT(expected.size(), 700u);
	expectSame(expected, out);
}


// A material id targets every object with it, once per matching slot, and keeps only points
// on that material.
TEST_F(ScatterTest, MaterialIdTargetsEveryObjectWithIt)
{
	const Reference<Material> grass = material(5), rock = material(6);
	RenderObjectRef a = addPlane(4, 2, { grass, rock }, 1);
	addPlane(4, 2, { rock, rock }, 2, Vec4f(0, 10, 0, 0));
	RenderObjectRef c = addPlane(2, 2, { rock, grass }, 3, Vec4f(0, 20, 0, 0));
	RenderObjectRef d = addPlane(1, 1, { grass, grass }, 4, Vec4f(0, 30, 0, 0));

	Reference<Scatter> s = makeScatter(RenderObjectRef(), 10, 0, 3);
	s->material_ids = { 5 };
	const std::vector<RenderObjectRef> out = run(*s);
	const auto expected = replay(3, { a.getPointer(), c.getPointer(), d.getPointer(), d.getPointer() }, 10,
		[&](const RenderObject& ob, const ScatterSurfaceSample& p) {
			return ob.getMaterial(ob.getGeometry().getMaterialIndexForTri(p.tri_index))->uid == 5;
		});
	EXPECT_GT(expected.size(), 50u);
	expectSame(expected, out);
	EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const RenderObjectRef& ob) { return position(*ob).y > 30; }));
	EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const RenderObjectRef& ob) { return position(*ob).y > 5 && position(*ob).y < 15; }));
}


// The target node picks the world object with its id (the last such object); an unresolved
// node scatters nothing.
TEST_F(ScatterTest, TargetNodeResolvesToTheLastObjectWithItsId)
{
	addPlane(1, 1, { material(1), material(1) }, 42);
	addPlane(1, 1, { material(1), material(1) }, 42, Vec4f(0, 0, 5, 0));
	Reference<Scatter> s = makeScatter(RenderObjectRef(), 20);
	s->target_node = new Veltra::SceneNodeScatter();
	s->target_node->setUID(Veltra::SceneNodeUID(42));
	std::vector<RenderObjectRef> out = run(*s);
	ASSERT_EQ(20u, out.size());
	for(const RenderObjectRef& ob : out)
		EXPECT_EQ(5.f, position(*ob).z);

	s->target_node->setUID(Veltra::SceneNodeUID(43));
	EXPECT_TRUE(run(*s).empty());
	EXPECT_EQ("Scatter 'grass': Num objects scattered: 0", print_output.lines.back().substr(0, 41));
}


// User code: evalScale and evalCreate per candidate index (and position); the count line.
TEST_F(ScatterTest, EvaluatorScalesAndVetoesPerCandidate)
{
	RenderObjectRef plane = addPlane(4, 2, { material(1), material(2) }, 5);
	Reference<Scatter> s = makeScatter(plane, 20, 0.3);
	s->z_offset = 0.25;
	s->evaluator = new ScatterShaderEvaluator(
		"def evalScale(int n) real : 1.0 + toFloat(n) * 0.01\n"
		"def evalCreate(int n, vec3 pos) bool : (n < 100) && (x(pos) < 2.0)\n", DATA_DIR, "");
	const std::vector<RenderObjectRef> out = run(*s);
	ASSERT_GT(out.size(), 5u);
	for(const RenderObjectRef& ob : out)
	{
		EXPECT_LT(ob->uid, 10100);
		EXPECT_LT(position(*ob).x, 2.f);
		EXPECT_FLOAT_EQ(0.25f, position(*ob).z);
		EXPECT_NEAR(1 + (ob->uid - 10000) * 0.01f, length(column(*ob, 0)), 1e-4f);
	}
	const std::regex count_line("Scatter 'grass': Num objects scattered: " + std::to_string(out.size()) + ", elapsed time: [0-9]+\\.[0-9]{3} s");
	EXPECT_TRUE(std::regex_match(print_output.lines.back(), count_line)) << print_output.lines.back();

	// Into a list that holds another scatter's copies: the line counts this scatter's own.
	std::vector<RenderObjectRef> both = out;
	s->scatter(world, print_output, both);
	const std::regex own_count_line("Scatter 'grass': Num objects scattered: " + std::to_string(both.size() - out.size()) + ", elapsed time: .*");
	ASSERT_GT(both.size(), out.size());
	EXPECT_TRUE(std::regex_match(print_output.lines.back(), own_count_line)) << print_output.lines.back();

	// Vetoing every copy: nothing, and the count line still comes.
	s->evaluator = new ScatterShaderEvaluator("def evalCreate(int n, vec3 pos) bool : false\n", DATA_DIR, "");
	EXPECT_TRUE(run(*s).empty());
	EXPECT_EQ(0u, print_output.lines.back().find("Scatter 'grass': Num objects scattered: 0, elapsed time: "));

	// Parameter definitions come before the code.
	s->evaluator = new ScatterShaderEvaluator("def evalScale(int n) real : twice()\n", DATA_DIR, "def twice() real : 2.0\n");
	for(const RenderObjectRef& ob : run(*s))
		EXPECT_NEAR(2.f, length(column(*ob, 0)), 1e-5f);
}


std::string evaluatorError(const std::string& code)
{
	try
	{
		ScatterShaderEvaluator e(code, DATA_DIR, "");
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "no error";
}

TEST_F(ScatterTest, EvaluatorFailures)
{
	EXPECT_EQ("evalScale(int, opaque)  must return float.", evaluatorError("def evalScale(int n) bool : true\n"));
	EXPECT_EQ("evalCreate(int, vec3, opaque)  must return bool.", evaluatorError("def evalCreate(int n, vec3 p) real : 1.0\n"));
	const std::string syntax = evaluatorError("def evalScale(int n) real : 1.0 +\n");
	EXPECT_NE("no error", syntax);
	EXPECT_NE(std::string::npos, syntax.find("buffer")) << syntax;
	// Both functions may be missing.
	ScatterShaderEvaluator none("def other(int n) real : 1.0\n", DATA_DIR, "");
	EXPECT_EQ(nullptr, none.evalScaleFunc);
	EXPECT_EQ(nullptr, none.evalCreateFunc);
}


// A mesh whose point sampling fails after a number of points.
class FailingSampleMesh : public RayMesh
{
public:
	explicit FailingSampleMesh(int ok_) : RayMesh("failing", false), ok(ok_) {}
	void sampleSubElement(unsigned int i, const Vec2f& samples, Vec4f& pos, Vec4f& N, HitInfo& hit, unsigned int& m, Vec2f& uv) const override
	{
		if(ok-- == 0)
			throw Veltra::Exception("sampling failed");
		RayMesh::sampleSubElement(i, samples, pos, N, hit, m, uv);
	}
	mutable int ok;
};

// An error while placing prints the error line and keeps the copies made; a scatter without
// prototypes places nothing and says why.
TEST_F(ScatterTest, ErrorsArePrintedAndEndTheScatter)
{
	Reference<FailingSampleMesh> mesh = new FailingSampleMesh(7);
	mesh->setFromMesh([] {
		Veltra::Mesh m;
		m.vert_positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
		const uint32_t t[3] = { 0, 1, 2 };
		m.addTriangle(t, t, 0);
		return m;
	}());
	RenderObjectRef target = object(mesh, { pose(Vec4f(0, 0, 0, 0)) }, { material(1) }, 9);
	world.addObject(target);
	std::vector<RenderObjectRef> out(1, target); // the list is shared: earlier entries stay
	makeScatter(target, 100)->scatter(world, print_output, out);
	EXPECT_EQ(8u, out.size());
	ASSERT_FALSE(print_output.lines.empty());
	EXPECT_EQ("Error while doing scattering: sampling failed", print_output.lines.back());

	Reference<Scatter> empty = makeScatter(addPlane(1, 1, { material(1), material(1) }, 10), 100);
	empty->prototypes.clear();
	EXPECT_TRUE(run(*empty).empty());
	EXPECT_EQ("Error while doing scattering: Scatter 'grass' has no prototype objects.", print_output.lines.back());
}


// The world build expands the scatter: its copies join the world's Embree scene after the
// loaded objects, and rays (camera and shadow rays alike) meet them above the terrain.
TEST_F(ScatterTest, TheWorldBuildTracesScatteredCopies)
{
	RenderObjectRef terrain = addPlane(4, 4, { material(1), material(2) }, 5);
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), task_manager);
	world.setCamera(new ThinLensCamera(CameraTestUtils::staticKeyframes(Vec4f(-30, 2, 3, 1)), up, fwd, 0.01, 2, 0.036, 0.024, 0.036,
		0.024, 0.05, 0, 0.01, &aperture, "", 0, 0, false));
	Reference<Scatter> s = makeScatter(terrain, 3, 0.5);
	s->prototypes[0].geometry = new RaySphere(Vec4f(0, 0, 0.05f, 1), 0.05);
	world.scatters.push_back(s);
	RendererSettings settings;
	DontCancelCallback cancel;
	world.build("base", "data", "extra", 480, settings, false, print_output, task_manager, cancel, "/nonexistent");

	std::vector<const RenderObject*> copies;
	for(const RenderObjectRef& ob : world.objects)
		if(ob->owner_scatter_uid == 33)
			copies.push_back(ob.getPointer());
	ASSERT_GT(copies.size(), 10u);
	EXPECT_EQ(terrain.getPointer(), world.objects[0].getPointer());
	EXPECT_TRUE(std::any_of(print_output.lines.begin(), print_output.lines.end(), [&](const std::string& l) {
		return l.find("Scatter 'grass': Num objects scattered: " + std::to_string(copies.size()) + ",") == 0;
	}));
	for(const RenderObject* copy : copies)
	{
		const Vec4f p = position(*copy);
		FullHitInfo hit;
		ASSERT_GT(world.traceRay(Ray(p + Vec4f(0, 0, 1, 0), Vec4f(0, 0, -1, 0), 0, 1e30f), 0.f, false, hit), 0);
		EXPECT_EQ(copy, hit.hitobject);
		EXPECT_NEAR(0.1f, hit.hitpos.z - p.z, 1e-3f); // the top of the copy's sphere
	}
}

} // namespace
