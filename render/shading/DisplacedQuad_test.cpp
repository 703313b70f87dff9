#include "render/shading/DisplacedQuad.h"

#include "render/geometry/Ray.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/VirtualMachine.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{

const std::string DATA_DIR = std::string(VELTRA_SOURCE_DIR) + "/data";
const float BIG = 3.4028235e38f;

const char* const FLAT =
	"def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"
	"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : vec2(0.0, 0.0)\n";

// h = 0.1 sin(2 pi u) cos(2 pi v), bounded by +-0.1 everywhere.
const char* const WAVES =
	"def evalDisplacement(opaque env, vec2 uv) real : 0.1 * sin(6.2831853 * x(uv)) * cos(6.2831853 * y(uv))\n"
	"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : vec2(-0.1, 0.1)\n";

float waves(float u, float v) { return 0.1f * std::sin(6.2831853f * u) * std::cos(6.2831853f * v); }

Reference<DisplacedQuad> makeQuad(const char* code, float w = 1, float h = 1)
{
	Sorvel::VirtualMachine::init();
	PerlinNoise::init();
	return new DisplacedQuad(w, h, nullptr, code, DATA_DIR);
}

// The grid for a camera at 'camera_pos' (object space, no rotation).
void buildFor(DisplacedQuad& q, const Vec4f& camera_pos)
{
	Veltra::TaskManager tasks(1);
	BufferedPrintOutput out;
	DontCancelCallback cancel;
	q.subdivideAndDisplace(tasks, {}, Matrix4f(-camera_pos.x, -camera_pos.y, -camera_pos.z), 0.001, {}, {}, nullptr, out, false, cancel);
}

std::string constructionError(const std::string& code)
{
	try
	{
		makeQuad(code.c_str());
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "";
}

} // namespace


TEST(DisplacedQuad, FlatFieldIsHitAtZeroByEveryRayFromAbove)
{
	Reference<DisplacedQuad> q = makeQuad(FLAT);
	EXPECT_EQ(q->bounds.min, Vec4f(0, 0, 0, 1));
	EXPECT_EQ(q->bounds.max, Vec4f(1, 1, 0, 1));
	EXPECT_EQ(q->grid->gridMax - q->grid->gridMin, Vec4f(1, 1, 1, 0));
	buildFor(*q, Vec4f(0.5f, 0.5f, 2, 1));

	PCG32 rng(5);
	for(int i = 0; i < 500; ++i)
	{
		// Inside the rim: a march step past the edge leaves the rectangle, which ends the walk.
		const Vec4f target(0.05f + 0.9f * rng.unitRandom(), 0.05f + 0.9f * rng.unitRandom(), 0, 1);
		const Vec4f origin(rng.unitRandom() * 3 - 1, rng.unitRandom() * 3 - 1, 0.5f + 2 * rng.unitRandom(), 1);
		const Vec4f dir = normalise(target - origin);
		HitInfo h;
		const double t = q->traceRay(Ray(origin, dir, 0, BIG), h);
		ASSERT_GT(t, 0) << i;
		const Vec4f p = origin + dir * (float)t;
		EXPECT_NEAR(p.z, 0.f, 0.011f); // within one march step below the plane
		EXPECT_NEAR(h.sub_elem_coords[0], target.x, 0.02f);
		EXPECT_NEAR(h.sub_elem_coords[1], target.y, 0.02f);
	}
	// Straight down, with negative zeros in the direction: a hit.
	HitInfo h;
	EXPECT_NEAR(q->traceRay(Ray(Vec4f(0.3f, 0.6f, 0.8f, 1), Vec4f(-0.f, -0.f, -1, 0), 0, BIG), h), 0.8, 0.011);
	EXPECT_NEAR(q->traceRay(Ray(Vec4f(0.3f, 0.6f, 0.8f, 1), Vec4f(0.f, 0.f, -1, 0), 0, BIG), h), 0.8, 0.011);
	// Parallel above the surface, and pointing away: misses.
	EXPECT_EQ(q->traceRay(Ray(Vec4f(-1, 0.5f, 0.2f, 1), Vec4f(1, 0, 0, 0), 0, BIG), h), -1.0);
	EXPECT_EQ(q->traceRay(Ray(Vec4f(0.5f, 0.5f, 0.2f, 1), Vec4f(0, 0, 1, 0), 0, BIG), h), -1.0);
}

TEST(DisplacedQuad, WavyFieldHitsLieOnTheSurfaceAndNoRayPassesBeneath)
{
	Reference<DisplacedQuad> q = makeQuad(WAVES);
	buildFor(*q, Vec4f(0.5f, 0.5f, 1, 1));
	PCG32 rng(9);
	for(int i = 0; i < 400; ++i)
	{
		const Vec4f origin(0.2f + 0.6f * rng.unitRandom(), 0.2f + 0.6f * rng.unitRandom(), 0.5f, 1);
		const Vec4f dir = normalise(Vec4f(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, -1, 0));
		// The first crossing by fine stepping.
		float t_true = -1;
		for(float t = 0; t < 3; t += 1e-4f)
		{
			const Vec4f p = origin + dir * t;
			if(p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1)
				break;
			if(p.z <= waves(p.x, p.y))
			{
				t_true = t;
				break;
			}
		}
		if(t_true < 0)
			continue;
		HitInfo h;
		const double t = q->traceRay(Ray(origin, dir, 0, BIG), h);
		ASSERT_GT(t, 0) << i;
		EXPECT_GE(t, t_true - 2e-4) << i; // never before the surface
		EXPECT_LE(t, t_true + 0.02) << i; // at most one march step past it
		const Vec4f p = origin + dir * (float)t;
		EXPECT_LE(p.z, waves(p.x, p.y) + 1e-5f);
		EXPECT_GT(p.z, waves(p.x, p.y) - 0.03f);

		// The normal is that of the analytic gradient.
		Vec4f pos, N;
		float err;
		q->getPosAndGeomNormal(h, pos, err, N);
		const float u = h.sub_elem_coords[0], v = h.sub_elem_coords[1];
		const float du = 0.1f * 6.2831853f * std::cos(6.2831853f * u) * std::cos(6.2831853f * v);
		const float dv = -0.1f * 6.2831853f * std::sin(6.2831853f * u) * std::sin(6.2831853f * v);
		const Vec4f expected = normalise(Vec4f(-du, -dv, 1, 0));
		EXPECT_GT(dot3(N, expected), 0.999f) << i;
		EXPECT_NEAR(pos.z, waves(u, v), 1e-5f);

		// A ray ending just before the hit does not report it.
		EXPECT_EQ(q->traceRay(Ray(origin, dir, 0, (float)t * 0.9f), h), -1.0);
	}
}

// A flat field whose bounds are loose over large rectangles (up to 0.5) and exact over small
// ones: the coarse levels mark upper cells whose finer nodes then hold nothing.
const char* const LOOSE_THEN_TIGHT =
	"def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"
	"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : if x(hi) - x(lo) > 0.2 then vec2(0.0, 0.5) else vec2(0.0, 0.0)\n";

TEST(DisplacedQuad, GridIsFinerNearTheCameraAndKeepsOnlyOccupiedNodes)
{
	Reference<DisplacedQuad> q = makeQuad(LOOSE_THEN_TIGHT);
	buildFor(*q, Vec4f(0.5f, 0.5f, 1e4f, 1));
	ASSERT_EQ(q->grid->nodes.size(), 1u); // far away: the root alone, as a leaf
	EXPECT_EQ(q->grid->nodes[0].firstChild, 0);

	testing::internal::CaptureStdout();
	buildFor(*q, Vec4f(0.1f, 0.1f, 0.02f, 1));
	const std::string log = testing::internal::GetCapturedStdout();
	const std::vector<MultiLevelGridNode>& nodes = q->grid->nodes;
	ASSERT_GT(nodes.size(), 1u);
	// Compaction removed the empty upper nodes.
	const size_t old_pos = log.find("\told num nodes: "), new_pos = log.find("\tnew num nodes: ");
	ASSERT_NE(old_pos, std::string::npos);
	ASSERT_NE(new_pos, std::string::npos);
	EXPECT_GT(std::stoul(log.substr(old_pos + 16)), std::stoul(log.substr(new_pos + 16)));
	EXPECT_EQ(std::stoul(log.substr(new_pos + 16)), nodes.size());

	// Every kept node has occupied cells; children counts match masks; depth 5 is reached near
	// the camera only.
	std::vector<int> depth(nodes.size(), -1);
	std::vector<Vec4f> node_min(nodes.size());
	depth[0] = 0;
	node_min[0] = q->grid->gridMin;
	int max_depth = 0;
	for(size_t i = 0; i < nodes.size(); ++i)
	{
		EXPECT_NE(nodes[i].cellMask, 0u) << i;
		if(nodes[i].firstChild == 0)
			continue;
		ASSERT_LE((size_t)nodes[i].firstChild + __builtin_popcountll(nodes[i].cellMask), nodes.size());
		int c = 0;
		for(int bit = 0; bit < 64; ++bit)
			if((nodes[i].cellMask >> bit) & 1)
			{
				const int k = nodes[i].firstChild + c++;
				const float w = q->grid->cellWidths[depth[i]];
				depth[k] = depth[i] + 1;
				node_min[k] = node_min[i] + Vec4f((float)(bit & 3) * w, (float)((bit >> 2) & 3) * w, (float)(bit >> 4) * w, 0);
				max_depth = std::max(max_depth, depth[k]);
				if(depth[k] == MultiLevelGrid::MAX_DEPTH)
				{
					EXPECT_LT(std::fabs(node_min[k].x - 0.1f), 0.2f);
					EXPECT_LT(std::fabs(node_min[k].y - 0.1f), 0.2f);
				}
			}
	}
	EXPECT_EQ(max_depth, MultiLevelGrid::MAX_DEPTH);

	// Rays still meet the plane through the compacted grid.
	HitInfo h;
	EXPECT_NEAR(q->traceRay(Ray(Vec4f(0.3f, 0.6f, 0.8f, 1), Vec4f(0, 0, -1, 0), 0, BIG), h), 0.8, 0.011);
}

TEST(DisplacedQuad, CompileAndSignatureFailures)
{
	EXPECT_EQ(constructionError("def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"), "Failed to find function 'getBounds(opaque, vec2, vec2)'");
	EXPECT_EQ(constructionError("def evalDisplacement(opaque env, vec2 uv) vec2 : uv\n"
		"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : vec2(0.0, 0.0)\n"), "evalDisplacement(opaque, vec2)  must return real.");
	EXPECT_EQ(constructionError("def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"
		"def getBounds(opaque env, vec2 lo, vec2 hi) real : 0.0\n"), "getBounds(opaque, vec2, vec2)  must return vec2.");
	const std::string syntax = constructionError("def evalDisplacement(opaque env, vec2 uv) real : (\n");
	EXPECT_NE(syntax.find("buffer"), std::string::npos) << syntax; // the language's message with its position
}

TEST(DisplacedQuad, ThreadsTracingAtOnceMatchOneThread)
{
	Reference<DisplacedQuad> q = makeQuad(WAVES);
	buildFor(*q, Vec4f(0.5f, 0.5f, 1, 1));
	std::vector<Ray> rays;
	PCG32 rng(4);
	for(int i = 0; i < 256; ++i)
		rays.push_back(Ray(Vec4f(rng.unitRandom(), rng.unitRandom(), 0.5f, 1),
			normalise(Vec4f(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, -1, 0)), 0, BIG));
	std::vector<double> single(rays.size());
	for(size_t i = 0; i < rays.size(); ++i)
	{
		HitInfo h;
		single[i] = q->traceRay(rays[i], h);
	}
	std::vector<int> mismatches(16, 0);
	std::vector<std::thread> threads;
	for(int t = 0; t < 16; ++t)
		threads.emplace_back([&, t]
		{
			for(size_t i = 0; i < rays.size(); ++i)
			{
				HitInfo h;
				if(q->traceRay(rays[i], h) != single[i])
					++mismatches[t];
			}
		});
	for(std::thread& th : threads)
		th.join();
	for(int t = 0; t < 16; ++t)
		EXPECT_EQ(mismatches[t], 0);
}
