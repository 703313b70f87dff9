#include "render/world/LightSelector.h"

#include "render/geometry/PathSampler.h"
#include "core/CancelledException.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

typedef LightSelector::Light Light;

Vec4f randomUnit(PCG32& rng)
{
	while(true)
	{
		const Vec4f v(2 * rng.unitRandom() - 1, 2 * rng.unitRandom() - 1, 2 * rng.unitRandom() - 1, 0);
		const float l2 = length2(v);
		if(l2 > 1e-4f && l2 <= 1)
			return v * (1 / std::sqrt(l2));
	}
}

// Lights in a 10-unit cube, sizes from tiny to large, powers over three decades; about a
// third planar (a square facing a random direction, or one of a few shared normals).
std::vector<Light> randomLights(size_t n, uint64_t seed)
{
	PCG32 rng(seed);
	const Vec4f shared_normals[2] = {Vec4f(0, 0, -1, 0), Vec4f(0, 1, 0, 0)};
	std::vector<Light> lights(n);
	for(Light& l : lights)
	{
		const Vec4f c(10 * rng.unitRandom(), 10 * rng.unitRandom(), 10 * rng.unitRandom(), 1);
		const float h = 0.01f + 0.5f * rng.unitRandom() * rng.unitRandom();
		l.bounds = js::AABBox(c - Vec4f(h, h, h, 0), c + Vec4f(h, h, h, 0));
		l.power = std::pow(10.0f, 3 * rng.unitRandom());
		const uint32_t kind = rng.nextUInt() % 6;
		l.planar = kind < 2;
		l.normal = kind == 0 ? randomUnit(rng) : (kind == 1 ? shared_normals[rng.nextUInt() % 2] : Vec4f(0, 0, 0, 0));
	}
	return lights;
}

struct Fixture
{
	Fixture() : tm(3) {}

	void build(const std::vector<Light>& lights) { selector.build(tm, dont_cancel, lights, print); }

	Veltra::TaskManager tm;
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	LightSelector selector;
};

float field(const LightSelector::Node& node, int slot, int f)
{
	return node.groups[slot % node.num_groups][f][slot / node.num_groups];
}

// Importance of one child in double precision with an exact distance.
double importanceRef(const Vec4f& centre, double radius, double weight, bool planar, const Vec4f& normal, const Vec4f& P, const Vec4f& N,
	bool two_sided)
{
	const double vx = (double)centre.x - P.x, vy = (double)centre.y - P.y, vz = (double)centre.z - P.z;
	const double inv = 1 / std::sqrt(vx * vx + vy * vy + vz * vz);
	const double sin_a = std::min(1.0, radius * inv);
	double cos_r = (N.x * vx + N.y * vy + N.z * vz) * inv;
	if(two_sided)
		cos_r = std::fabs(cos_r);
	const double receiver = std::min(1.0, std::max(0.0, cos_r + 1.5707963267948966 * sin_a));
	const double emitter = planar ? std::min(1.0, std::max(0.0, -(normal.x * vx + normal.y * vy + normal.z * vz) * inv + 1.5707963267948966 * sin_a)) : 1.0;
	return emitter * receiver * (1 - std::sqrt(1 - sin_a * sin_a)) * weight;
}

} // namespace


TEST(LightSelectorTest, TreeLayoutAndBackPointers)
{
	for(size_t n : {size_t(1), size_t(5), size_t(32), size_t(33), size_t(300), size_t(3000)})
	{
		SCOPED_TRACE(n);
		Fixture fx;
		const std::vector<Light> lights = randomLights(n, n);
		fx.build(lights);
		const AlignedVector<LightSelector::Node, 64>& nodes = fx.selector.getNodes();
		ASSERT_GT(nodes.size(), 0u);
		EXPECT_EQ(nodes[0].parent, -1);
		EXPECT_EQ(nodes[0].parent_slot, -1);

		std::vector<int> light_seen(n, 0);
		for(size_t i = 0; i < nodes.size(); ++i)
		{
			const LightSelector::Node& node = nodes[i];
			const int f = node.num_groups;
			ASSERT_GE(f, 1);
			ASSERT_LE(f, 8);
			int children = 0;
			while(children < 32 && node.child_indices[children] != LightSelector::EMPTY_SLOT)
				++children;
			EXPECT_EQ(f, (children + 3) / 4) << "node " << i;
			for(int j = children; j < 32; ++j)
				EXPECT_EQ(node.child_indices[j], LightSelector::EMPTY_SLOT);
			for(int j = children; j < 4 * f; ++j)
			{
				EXPECT_EQ(field(node, j, LightSelector::Radius), 1.0f);
				EXPECT_EQ(field(node, j, LightSelector::Weight), 0.0f);
				EXPECT_EQ(field(node, j, LightSelector::CentreX), 0.0f);
				uint32_t mask;
				const float m = field(node, j, LightSelector::PlanarMask);
				std::memcpy(&mask, &m, 4);
				EXPECT_EQ(mask, 0u);
			}
			for(int j = 0; j < children; ++j)
			{
				const int c = node.child_indices[j];
				if(node.is_leaf)
				{
					ASSERT_LT((size_t)c, n);
					light_seen[c]++;
					EXPECT_EQ(fx.selector.getLightNode(c), (int)i);
					EXPECT_EQ(fx.selector.getLightSlot(c), j);
					// The child's data in group j mod f, lane j div f.
					const Light& l = lights[c];
					const Vec4f centre = (l.bounds.min + l.bounds.max) * 0.5f;
					EXPECT_EQ(field(node, j, LightSelector::CentreX), centre.x);
					const Vec4f d = l.bounds.min - centre;
					const float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
					EXPECT_FLOAT_EQ(field(node, j, LightSelector::Weight), l.power * 0.025330294f / r2);
					uint32_t mask;
					const float m = field(node, j, LightSelector::PlanarMask);
					std::memcpy(&mask, &m, 4);
					EXPECT_EQ(mask, l.planar ? 0xFFFFFFFFu : 0u);
				}
				else
				{
					ASSERT_GT(c, (int)i);
					ASSERT_LT((size_t)c, nodes.size());
					EXPECT_EQ(nodes[c].parent, (int)i);
					EXPECT_EQ(nodes[c].parent_slot, j);
				}
			}
		}
		for(size_t k = 0; k < n; ++k)
			EXPECT_EQ(light_seen[k], 1) << "light " << k;
	}
}

// The collapsed tree's root power is the sum of all powers: the weight of an interior child
// is its subtree's power over its sphere, checked here through the root's children.
TEST(LightSelectorTest, InteriorWeightsSumTheirLightsPowers)
{
	Fixture fx;
	const std::vector<Light> lights = randomLights(500, 5);
	fx.build(lights);
	const AlignedVector<LightSelector::Node, 64>& nodes = fx.selector.getNodes();
	ASSERT_EQ(nodes[0].is_leaf, 0);

	// Power below each node, from the lights upwards.
	std::vector<double> power(nodes.size(), 0);
	for(size_t k = 0; k < lights.size(); ++k)
		for(int node = fx.selector.getLightNode(k); node >= 0; node = nodes[node].parent)
			power[node] += lights[k].power;
	double root_sum = 0;
	for(int j = 0; j < 32 && nodes[0].child_indices[j] != LightSelector::EMPTY_SLOT; ++j)
	{
		const float r = field(nodes[0], j, LightSelector::Radius);
		const double child_power = field(nodes[0], j, LightSelector::Weight) * (double)r * r / 0.025330294;
		EXPECT_NEAR(child_power, power[nodes[0].child_indices[j]], 1e-4 * power[nodes[0].child_indices[j]]);
		root_sum += child_power;
	}
	EXPECT_NEAR(root_sum, power[0], 1e-4 * power[0]);
}

// sample's frequencies against pdf (chi-square), the returned probability against pdf of the
// choice, for random points and normals, one- and two-sided. A subtree whose lights all lie
// behind a one-sided receiver can still have importance as a whole; sample then finds nothing
// below it and returns -1, so the pdfs sum to 1 less the probability of -1 (a cell of its own).
TEST(LightSelectorTest, SampleFrequenciesMatchPdf)
{
	for(size_t n : {size_t(20), size_t(200), size_t(1500)})
	{
		Fixture fx;
		const std::vector<Light> lights = randomLights(n, 100 + n);
		fx.build(lights);
		PCG32 rng(9 + n);
		const float dummy = 0;
		PathSampler sampler(&dummy, 0, &rng);
		for(int trial = 0; trial < 4; ++trial)
		{
			const Vec4f P(12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 1);
			const Vec4f N = randomUnit(rng);
			const bool two_sided = (trial % 2) == 1;
			SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);

			std::vector<double> expected(n + 1);
			double pdf_sum = 0;
			for(size_t k = 0; k < n; ++k)
			{
				const float p = fx.selector.pdf(P, N, two_sided, (int)k);
				ASSERT_GE(p, 0.0f);
				pdf_sum += p;
				expected[k] = p;
			}
			EXPECT_LE(pdf_sum, 1.0 + 1e-4);
			expected[n] = std::max(0.0, 1.0 - pdf_sum); // -1: nothing chosen

			const int num_samples = 200000;
			std::vector<double> observed(n + 1, 0);
			for(int s = 0; s < num_samples; ++s)
			{
				float prob = -1;
				const int k = fx.selector.sample(P, N, two_sided, sampler, prob);
				ASSERT_GE(k, -1);
				ASSERT_LT(k, (int)n);
				observed[k < 0 ? n : (size_t)k] += 1;
				if(k >= 0 && s < 2000)
				{
					ASSERT_NEAR(prob, expected[k], 1e-5f * expected[k]);
				}
			}
			for(double& e : expected)
				e *= num_samples;
			EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-4);
		}
	}
}

// One to four lights make a root leaf of one group, sampled without the tree walk: the
// frequencies still follow pdf (chi-square, with "nothing chosen" a cell of its own), the
// returned probability is pdf's, and each call draws exactly one number.
TEST(LightSelectorTest, FewLightsSampleFrequenciesMatchPdf)
{
	for(size_t n = 1; n <= 4; ++n)
	{
		Fixture fx;
		std::vector<Light> lights = randomLights(n, 40 + n);
		for(Light& l : lights) // a few lights around the points, some of them behind one-sided receivers
			l.bounds = js::AABBox(l.bounds.min * 0.3f + Vec4f(0, 0, 0, 0.7f), l.bounds.max * 0.3f + Vec4f(0, 0, 0, 0.7f));
		fx.build(lights);
		ASSERT_EQ(fx.selector.getNodes().size(), 1u);
		PCG32 rng(3 + n);
		const float dummy = 0;
		PathSampler sampler(&dummy, 0, &rng);
		for(int trial = 0; trial < 6; ++trial)
		{
			const Vec4f P(3 * rng.unitRandom(), 3 * rng.unitRandom(), 3 * rng.unitRandom(), 1);
			const Vec4f N = randomUnit(rng);
			const bool two_sided = (trial % 3) == 2;
			SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);

			std::vector<double> expected(n + 1);
			double pdf_sum = 0;
			for(size_t k = 0; k < n; ++k)
			{
				expected[k] = fx.selector.pdf(P, N, two_sided, (int)k);
				pdf_sum += expected[k];
			}
			EXPECT_LE(pdf_sum, 1.0 + 1e-5);
			expected[n] = pdf_sum > 0.5 ? 0.0 : 1.0; // all lights dark: nothing is ever chosen

			const int num_samples = 40000;
			std::vector<double> observed(n + 1, 0);
			for(int s = 0; s < num_samples; ++s)
			{
				float prob = -1;
				const uint32_t index_before = sampler.index;
				const int k = fx.selector.sample(P, N, two_sided, sampler, prob);
				ASSERT_EQ(sampler.index, index_before + (pdf_sum > 0 ? 1u : 0u));
				ASSERT_GE(k, -1);
				ASSERT_LT(k, (int)n);
				observed[k < 0 ? n : (size_t)k] += 1;
				if(k >= 0)
				{
					ASSERT_EQ(prob, (float)expected[k]);
				}
			}
			for(double& e : expected)
				e *= num_samples;
			EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-4);
		}
	}
}

// Without planar lights a two-sided receiver gives every light some importance: no subtree
// is dark and the pdfs sum to 1.
TEST(LightSelectorTest, PdfsSumToOneWhenNothingIsDark)
{
	std::vector<Light> lights = randomLights(1000, 21);
	for(Light& l : lights)
		l.planar = false;
	Fixture fx;
	fx.build(lights);
	PCG32 rng(2);
	for(int trial = 0; trial < 10; ++trial)
	{
		const Vec4f P(12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 1);
		const Vec4f N = randomUnit(rng);
		double sum = 0;
		for(size_t k = 0; k < lights.size(); ++k)
			sum += fx.selector.pdf(P, N, true, (int)k);
		EXPECT_NEAR(sum, 1.0, 1e-4) << "trial " << trial;
	}
}

// totalWeight against an independent double-precision sum with exact distances (the
// selector uses the reciprocal square root estimate, about 12 bits).
TEST(LightSelectorTest, TotalWeightMatchesDoublePrecisionSum)
{
	Fixture fx;
	const std::vector<Light> lights = randomLights(25, 3); // one leaf: the root's children are the lights
	fx.build(lights);
	PCG32 rng(4);
	for(int trial = 0; trial < 20; ++trial)
	{
		const Vec4f P(12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 12 * rng.unitRandom() - 1, 1);
		const Vec4f N = randomUnit(rng);
		const bool two_sided = trial % 2 == 1;
		double ref = 0;
		for(const Light& l : lights)
		{
			const Vec4f c = (l.bounds.min + l.bounds.max) * 0.5f;
			const Vec4f d = l.bounds.min - c;
			const double r2 = (double)d.x * d.x + (double)d.y * d.y + (double)d.z * d.z;
			ref += importanceRef(c, std::sqrt(r2), l.power * 0.025330294 / r2, l.planar, l.normal, P, N, two_sided);
		}
		ref *= 2 * M_PI;
		EXPECT_NEAR(fx.selector.totalWeight(P, N, two_sided), ref, 3e-3 * ref + 1e-12) << "trial " << trial;
	}
}

TEST(LightSelectorTest, PlanarLightFacingAwayIsNeverChosen)
{
	std::vector<Light> lights = randomLights(60, 8);
	// Light 0: a unit square at z = 20 emitting upwards; the point lies far below it.
	lights[0].bounds = js::AABBox(Vec4f(4.5f, 4.5f, 20, 1), Vec4f(5.5f, 5.5f, 20, 1));
	lights[0].planar = true;
	lights[0].normal = Vec4f(0, 0, 1, 0);
	lights[0].power = 1.0e4f;
	Fixture fx;
	fx.build(lights);

	const Vec4f P(5, 5, 5, 1), N(0, 0, 1, 0);
	EXPECT_EQ(fx.selector.pdf(P, N, false, 0), 0.0f);
	EXPECT_EQ(fx.selector.pdf(P, N, true, 0), 0.0f);
	PCG32 rng(1);
	const float dummy = 0;
	PathSampler sampler(&dummy, 0, &rng);
	for(int s = 0; s < 20000; ++s)
	{
		float prob;
		ASSERT_NE(fx.selector.sample(P, N, s % 2 == 1, sampler, prob), 0);
	}
}

TEST(LightSelectorTest, NoLightsAndOneLight)
{
	Fixture fx;
	fx.build({});
	PCG32 rng(1);
	const float dummy = 0;
	PathSampler sampler(&dummy, 0, &rng);
	float prob = 0.5f;
	const Vec4f P(0, 0, 0, 1), N(0, 0, 1, 0);
	EXPECT_EQ(fx.selector.sample(P, N, false, sampler, prob), -1);
	EXPECT_EQ(fx.selector.totalWeight(P, N, false), 0.0f);
	ASSERT_EQ(fx.selector.getNodes().size(), 1u);
	EXPECT_EQ(fx.selector.getNodes()[0].is_leaf, 1);
	EXPECT_EQ(fx.selector.getNodes()[0].num_groups, 0);

	// One light above the point: always chosen, probability 1. Below it one-sided nothing is
	// chosen; two-sided it is.
	Light l;
	l.bounds = js::AABBox(Vec4f(-1, -1, 3, 1), Vec4f(1, 1, 4, 1));
	l.power = 10;
	l.planar = false;
	l.normal = Vec4f(0, 0, 0, 0);
	fx.build({l});
	const LightSelector::Node& root = fx.selector.getNodes()[0];
	EXPECT_EQ(root.is_leaf, 1);
	EXPECT_EQ(root.num_groups, 1);
	EXPECT_EQ(root.child_indices[0], 0);
	EXPECT_EQ(fx.selector.getLightNode(0), 0);
	EXPECT_EQ(fx.selector.getLightSlot(0), 0);
	EXPECT_EQ(fx.selector.sample(P, N, false, sampler, prob), 0);
	EXPECT_EQ(prob, 1.0f);
	EXPECT_EQ(fx.selector.pdf(P, N, false, 0), 1.0f);
	EXPECT_GT(fx.selector.totalWeight(P, N, false), 0.0f);

	const Vec4f P_above(0, 0, 20, 1);
	EXPECT_EQ(fx.selector.sample(P_above, N, false, sampler, prob), -1);
	EXPECT_EQ(fx.selector.totalWeight(P_above, N, false), 0.0f);
	EXPECT_EQ(fx.selector.pdf(P_above, N, false, 0), 0.0f);
	EXPECT_EQ(fx.selector.sample(P_above, N, true, sampler, prob), 0);
	EXPECT_EQ(prob, 1.0f);

	// A light the tree does not hold.
	EXPECT_EQ(fx.selector.pdfAt(P, N, false, -1, 0), 1.0f);
	EXPECT_EQ(fx.selector.pdf(P, N, false, 5), 1.0f);
}

// Of many equal lights, the one beside the point gets more than its share.
TEST(LightSelectorTest, NearbyLightGetsMoreThanItsShare)
{
	std::vector<Light> lights;
	for(int i = 0; i < 10; ++i)
		for(int j = 0; j < 10; ++j)
		{
			Light l;
			const Vec4f c(2.0f * i, 2.0f * j, 5, 1);
			l.bounds = js::AABBox(c - Vec4f(0.1f, 0.1f, 0.1f, 0), c + Vec4f(0.1f, 0.1f, 0.1f, 0));
			l.power = 1;
			l.planar = false;
			l.normal = Vec4f(0, 0, 0, 0);
			lights.push_back(l);
		}
	Fixture fx;
	fx.build(lights);
	const int near = 4 * 10 + 7;
	const Vec4f P(8, 14, 4.5f, 1), N(0, 0, 1, 0);
	EXPECT_GT(fx.selector.pdf(P, N, false, near), 5.0f / lights.size());
}

TEST(LightSelectorTest, CancelledBuildThrows)
{
	class AlwaysCancel : public ShouldCancelCallback
	{
	public:
		bool shouldCancel() override { return true; }
	} cancel;
	Veltra::TaskManager tm(2);
	StandardPrintOutput print;
	LightSelector selector;
	EXPECT_THROW(selector.build(tm, cancel, randomLights(50, 1), print), Veltra::CancelledException);
	PCG32 rng(1);
	const float dummy = 0;
	PathSampler sampler(&dummy, 0, &rng);
	float prob;
	EXPECT_EQ(selector.sample(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), false, sampler, prob), -1);
}
