#include "render/integrators/MetropolisRenderer.h"

#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/PathTraceRenderer.h"
#include "render/integrators/RenderTestScene.h"
#include "render/integrators/SharedSampleState.h"
#include "render/camera/SkyLight.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolTable.h"
#include "core/TestAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using namespace EmitterTestUtils;

namespace
{

// f(x, y) = 0.2 + 3 x^2 + y for x < 0.75, else 0: the light value of a sample at image
// position (x, y) = (value 0, value 1).
double f(double x, double y) { return x < 0.75 ? 0.2 + 3 * x * x + y : 0.0; }

// The integral of f over [x0, x1] x [y0, y1].
double integralF(double x0, double x1, double y0, double y1)
{
	x1 = std::min(x1, 0.75);
	if(x1 <= x0)
		return 0;
	const double w = x1 - x0, h = y1 - y0;
	return (0.2 * w + (x1 * x1 * x1 - x0 * x0 * x0)) * h + w * 0.5 * (y1 * y1 - y0 * y0);
}

// A path builder whose splats are known functions of its first values: an XYZ light splat of
// f (scalar contribution f) and an auxiliary splat of 1 (channel 1) at (value 0, value 1).
// With extra_dim >= 0 it also reads that dimension. dark: no light splat at all.
class FunctionBuilder : public PathBuilder
{
public:
	FunctionBuilder(PCG32& rng_) : rng(rng_) {}

	void trace(int32_t, int32_t, int32_t, int32_t, const float*, uint32_t, LazySampleVector* v, SplatList& splats, uint32_t& count) override
	{
		splats.clear();
		const float x = v->get(0, rng), y = v->get(1, rng);
		if(extra_dim >= 0)
			v->get((uint32_t)extra_dim, rng);
		if(!dark)
		{
			const float c = (float)f(x, y);
			if(c > 0)
				splats.push({ x, y, { c, c, c }, 0, SplatKind_Light3 });
			splats.push({ x, y, { 1, 1, 1 }, 1, SplatKind_Auxiliary1 });
		}
		count = (uint32_t)splats.size();
		++traces;
	}
	std::string getStatsText(double, double) override { return std::string(); }
	void resetStats() override {}
	void prepare() override { ++prepares; }
	void setMaxContributionScale(float) override {}
	void setRealtime(bool) override {}

	PCG32& rng;
	int extra_dim = -1;
	bool dark = false;
	int prepares = 0;
	uint64_t traces = 0;
};

// Sums what reaches it into BINS x BINS image bins: light (channel 0, middle value) and
// auxiliary (channel 1) mass separately.
class BinningSplatter : public Splatter
{
public:
	static const int BINS = 4;

	void splat(const SplatSample* s, size_t n, float*, size_t, size_t, int, int, int, int, bool) const override
	{
		for(size_t i = 0; i < n; ++i)
		{
			const int bx = std::min(BINS - 1, (int)(s[i].x * BINS)), by = std::min(BINS - 1, (int)(s[i].y * BINS));
			(s[i].channel_offset == 0 ? light : aux)[by * BINS + bx] += s[i].channel_offset == 0 ? s[i].val1 : s[i].val0;
		}
	}
	double getSupportRadius() const override { return 0.5; }
	std::string getDescription() const override { return "bins"; }

	mutable double light[BINS * BINS] = {};
	mutable double aux[BINS * BINS] = {};
};


class MetropolisRendererTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	MetropolisRendererTest() : shared(11) {}

	std::unique_ptr<MetropolisRenderer> make(uint32_t seed, int32_t bootstrap)
	{
		return std::make_unique<MetropolisRenderer>(world, seed, settings, master, shared,
			[&](PCG32& rng) -> Reference<PathBuilder> {
				builder = new FunctionBuilder(rng);
				return builder;
			},
			bootstrap);
	}

	World world;
	RendererSettings settings;
	MasterBuffer master;
	SharedSampleState shared;
	Reference<FunctionBuilder> builder; // the last one made
	BufferedPrintOutput print_output;
};

} // namespace


// Splatted light mass per bin converges to f's integral over the bin, and auxiliary mass to the
// bin's area (what independent sampling gives), for several large-step probabilities and with
// every rejection restarting the chain.
TEST_F(MetropolisRendererTest, SplattedMassMatchesTheIntegral)
{
	struct Case
	{
		double p;
		int32_t max_rejections;
	};
	for(const Case& c : { Case{ 0.4, 1000 }, Case{ 1.0, 1000 }, Case{ 0.1, 1000 }, Case{ 0.4, 1 } })
	{
		settings.large_mutation_prob = c.p;
		settings.max_num_consec_rejections = c.max_rejections;
		std::unique_ptr<MetropolisRenderer> r = make(3, 4096);
		BinningSplatter bins;
		const uint32_t passes = 1024, per_pass = 1024;
		uint64_t counted = 0;
		for(uint32_t i = 0; i < passes; ++i)
			counted += r->renderPass(bins, per_pass, false, print_output);
		counted += r->renderPass(bins, 0, true, print_output); // the thread's flush
		const double n = (double)passes * per_pass;
		ASSERT_EQ((double)counted, n); // every iteration counted once its splats are in
		const int B = BinningSplatter::BINS;
		double total = 0;
		for(double l : bins.light)
			total += l / n;
		EXPECT_NEAR(total, integralF(0, 1, 0, 1), (c.max_rejections > 1 ? 0.02 : 0.05) * integralF(0, 1, 0, 1)) << "p " << c.p << " rejections " << c.max_rejections;
		for(int by = 0; by < B; ++by)
			for(int bx = 0; bx < B; ++bx)
			{
				const double want = integralF(bx / (double)B, (bx + 1) / (double)B, by / (double)B, (by + 1) / (double)B);
				const double got = bins.light[by * B + bx] / n;
				// A restart seeds a state uniformly among the contributing ones, not in
				// proportion to f: with a restart after every rejection only the total holds.
				if(c.max_rejections > 1)
				{
					EXPECT_NEAR(got, want, 0.05 * want + 1e-9) << "p " << c.p << " rejections " << c.max_rejections << " bin " << bx << "," << by;
				}
				EXPECT_NEAR(bins.aux[by * B + bx] / n, 1.0 / (B * B), 0.03 / (B * B)) << "p " << c.p << " bin " << bx << "," << by;
			}
	}
}


// The bootstrap splats every splat at full weight; a flushing pass leaves nothing held back;
// after reset (which re-prepares the builder and drops buffered splats) a new bootstrap does
// again.
TEST_F(MetropolisRendererTest, BootstrapAndReset)
{
	std::unique_ptr<MetropolisRenderer> r = make(5, 2048);
	EXPECT_EQ(builder->prepares, 1);
	for(int round = 0; round < 2; ++round)
	{
		BinningSplatter bins;
		r->renderPass(bins, 1024, false, print_output);
		r->renderPass(bins, 1024, false, print_output);
		EXPECT_FALSE(r->inBootstrap());
		r->splat_buffer.flush(bins);
		double aux = 0;
		for(double a : bins.aux)
			aux += a;
		EXPECT_EQ(aux, 2048.0) << "round " << round; // one unit splat per bootstrap sample
		r->renderPass(bins, 10, false, print_output); // into the buffer
		ASSERT_GT(r->splat_buffer.count, 0u);
		r->renderPass(bins, 0, true, print_output); // a pause or stop flushes what is held
		EXPECT_EQ(r->splat_buffer.count, 0u);
		double aux_flushed = 0;
		for(double a : bins.aux)
			aux_flushed += a;
		EXPECT_GT(aux_flushed, aux);
		r->renderPass(bins, 10, false, print_output); // into the buffer, then dropped by reset
		r->reset();
		EXPECT_EQ(r->splat_buffer.count, 0u);
		EXPECT_TRUE(r->inBootstrap());
		EXPECT_EQ(builder->prepares, 2 + round);
	}
}


// Where no light reaches the camera the chain keeps seeding: every pass returns its count after
// a bounded amount of work and nothing light-valued is splatted.
TEST_F(MetropolisRendererTest, DarkSceneKeepsPassesBounded)
{
	std::unique_ptr<MetropolisRenderer> r = make(7, 100);
	builder->dark = true;
	BinningSplatter bins;
	uint64_t counted = 0;
	for(int i = 0; i < 4; ++i)
	{
		const uint64_t before = builder->traces;
		counted += r->renderPass(bins, 1024, false, print_output);
		EXPECT_LE(builder->traces - before, 1024u * (uint64_t)MetropolisRenderer::MAX_SEEDING_STEPS_PER_ITERATION);
	}
	EXPECT_EQ(counted, 4096u); // with nothing to splat the count is let go every 2048 iterations
	EXPECT_TRUE(r->seeding());
	r->splat_buffer.flush(bins);
	for(double l : bins.light)
		EXPECT_EQ(l, 0.0);
}


// After warm-up a pass allocates nothing, chunk claims and buffer flushes included.
TEST_F(MetropolisRendererTest, PassesAllocateNothingAfterWarmUp)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under this build";
	settings.large_mutation_prob = 0.5; // many chunk claims
	std::unique_ptr<MetropolisRenderer> r = make(17, 2048);
	BinningSplatter bins;
	for(int i = 0; i < 8; ++i)
		r->renderPass(bins, 1024, false, print_output);
	const long before = thread_allocations;
	for(int i = 0; i < 64; ++i)
		r->renderPass(bins, 1024, false, print_output);
	EXPECT_EQ(thread_allocations, before);
}


// Small-step offsets follow the density their law implies (chi-square over 20 bins).
TEST_F(MetropolisRendererTest, SmallStepOffsetDensity)
{
	std::unique_ptr<MetropolisRenderer> r = make(9, 0);
	const float s = r->s, s1 = r->s1, k = r->k;
	EXPECT_NEAR(k, -2 * std::log(20.0), 1e-5);
	MetropolisState& c = r->states[0];
	MetropolisState& p = r->states[1];
	c.samples.values.resize(64);
	for(float& v : c.samples.values)
		v = 0.5f;
	c.mutated_dims = 64;

	// P(offset <= o): u in [0.5, 1) gives the negative offsets, increasing with u; u in [0, 0.5)
	// the positive ones, decreasing with u.
	const auto cdf = [&](double o) {
		return o < 0 ? std::log((s1 - o) / s) / k : 1.0 - std::log((o + s1) / s) / k;
	};
	const int BINS = 20;
	const double lo = -0.95 * s, hi = 0.95 * s;
	std::vector<double> counts(BINS, 0);
	const int steps = 4000;
	for(int i = 0; i < steps; ++i)
	{
		r->smallStep(c, p);
		for(int d = 0; d < 64; ++d)
		{
			const double o = (double)p.samples.values[d] - 0.5;
			counts[std::min(BINS - 1, std::max(0, (int)((o - lo) / (hi - lo) * BINS)))] += 1;
		}
	}
	const double n = steps * 64.0;
	double chi2 = 0;
	for(int b = 0; b < BINS; ++b)
	{
		const double o0 = lo + (hi - lo) * b / BINS, o1 = lo + (hi - lo) * (b + 1) / BINS;
		const double prob = cdf(o1) - cdf(o0);
		chi2 += (counts[b] - n * prob) * (counts[b] - n * prob) / (n * prob);
	}
	EXPECT_LT(chi2, 43.8); // 99.9% point of chi-square with 19 degrees of freedom
}


// Wrapping into [0, 1): the worked cases, and any start and offset.
TEST_F(MetropolisRendererTest, MutatedValuesStayInTheUnitInterval)
{
	struct Case
	{
		float v, want;
	};
	for(const Case& c : { Case{ 0.001f - 0.003f, 0.998f }, Case{ -1e-9f, 0.99999994f }, Case{ 1.25f, 0.25f }, Case{ -2.75f, 0.25f },
			 Case{ 0.0f, 0.0f }, Case{ 1.0f, 0.0f } })
		EXPECT_NEAR(MetropolisRenderer::wrapUnit(c.v), c.want, 1e-6f) << c.v;

	PCG32 g(4);
	for(int i = 0; i < 200000; ++i)
	{
		const float v = (g.unitRandom() - 0.5f) * (i % 2 ? 4.0f : 0.04f);
		const float w = MetropolisRenderer::wrapUnit(v);
		ASSERT_GE(w, 0.0f) << v;
		ASSERT_LT(w, 1.0f) << v;
		const float o = MetropolisRenderer::smallStepOffset(g.unitRandom(), 0.01f, 0.0005f, -2 * std::log(20.0f));
		ASSERT_LE(std::fabs(o), 0.0095f + 1e-7f);
	}
}


// A path that reads past the 64 values extends its vector from the generator, and later small
// steps perturb those dimensions too.
TEST_F(MetropolisRendererTest, ValuesPastTheSixtyFourthAreMutated)
{
	std::unique_ptr<MetropolisRenderer> r = make(13, 0);
	builder->extra_dim = 80;
	MetropolisState& c = r->states[0];
	MetropolisState& p = r->states[1];
	r->largeStep(c);
	ASSERT_EQ(c.samples.values.size(), 81u);
	EXPECT_EQ(c.mutated_dims, 81);
	r->smallStep(c, p);
	ASSERT_EQ(p.samples.values.size(), 81u);
	EXPECT_NE(p.samples.values[80], c.samples.values[80]);
	EXPECT_NEAR(p.samples.values[80], c.samples.values[80], 0.0095f + 1e-6f);
}


// Chunks are never claimed twice, also across the 2^32 wrap, and rotation values drawn anew at
// the wrap do not change the values of a chunk already claimed.
TEST_F(MetropolisRendererTest, ChunkClaimsAndRotationAtTheWrap)
{
	const uint32_t C = MetropolisRenderer::CHUNK_POINTS;
	shared.nextIndex = (1ull << 32) - C;
	std::unique_ptr<MetropolisRenderer> a = make(1, 0), b = make(2, 0);
	MetropolisState st;
	st.mutated_dims = 0;
	st.contribution = 0;
	a->largeStep(st); // claims the last chunk below 2^32 and copies the rotation values
	const std::vector<uint32_t> rot_a(a->rotation, a->rotation + 64);
	b->largeStep(st); // start 0: draws new rotation values
	EXPECT_EQ(b->chunk_start, 0u);
	EXPECT_NE(std::vector<uint32_t>(b->rotation, b->rotation + 64), rot_a);
	EXPECT_EQ(std::vector<uint32_t>(shared.rotation.data(), shared.rotation.data() + 64),
		std::vector<uint32_t>(b->rotation, b->rotation + 64));

	// a's next values still come from its own point and rotation copy.
	SobolTable table;
	std::vector<uint32_t> pts((size_t)C * 64);
	table.evalPoints(a->chunk_start, pts.data());
	a->largeStep(st);
	const uint32_t p = shared.permutation[1];
	for(int d = 0; d < 64; ++d)
		EXPECT_EQ(st.samples.values[d], (float)(uint32_t)(pts[(size_t)p * 64 + d] + rot_a[d]) * 2.3283062977608182e-10f) << d;

	// Threads claiming across the wrap: every chunk start once.
	shared.nextIndex = (1ull << 32) - 6ull * C;
	std::vector<std::unique_ptr<MetropolisRenderer>> rs;
	for(uint32_t i = 0; i < 3; ++i)
		rs.push_back(make(20 + i, 0));
	std::vector<std::vector<uint32_t>> starts(3);
	std::vector<std::thread> threads;
	for(int t = 0; t < 3; ++t)
		threads.emplace_back([&, t] {
			MetropolisState s;
			s.mutated_dims = 0;
			s.contribution = 0;
			for(uint32_t i = 0; i < 4 * C; ++i)
			{
				rs[t]->largeStep(s);
				if(rs[t]->cursor == 0)
					starts[t].push_back(rs[t]->chunk_start);
				for(float v : s.samples.values)
					ASSERT_TRUE(v >= 0.f && v < 1.f);
			}
		});
	for(std::thread& t : threads)
		t.join();
	std::set<uint32_t> all;
	for(const std::vector<uint32_t>& s : starts)
		for(uint32_t x : s)
		{
			EXPECT_TRUE(all.insert(x).second) << x;
			EXPECT_EQ(x % C, 0u);
		}
	EXPECT_EQ(all.size(), 12u);
	EXPECT_EQ(all.count(0u), 1u);
}


namespace
{

const int IMAGE = 24;
const int BUF = IMAGE + 2 * RenderTestScene::MARGIN;

// Renders scenes with Metropolis over either builder and with the progressive path tracer on
// the calling thread, and compares 7 x 7 block means of the beauty Y over independent seeds.
class MetropolisSceneTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	MetropolisSceneTest() : task_manager(1) { RenderTestScene::initWorld(world, IMAGE); }

	void build()
	{
		RenderTestScene::build(world, task_manager);
		RenderTestScene::initMasterBuffer(master, world, false);
	}

	enum Kind
	{
		PathTrace,
		MetropolisMLT,
		MetropolisBidir
	};

	// Beauty Y per buffer pixel per sample density after passes passes of 1024 samples.
	std::vector<double> render(Kind kind, uint32_t seed, uint32_t passes)
	{
		{
			Lock l(master.frontLock);
			std::fill(master.channels.frontData.begin(), master.channels.frontData.end(), 0.f);
		}
		SharedSampleState shared(seed * 7 + 1);
		Reference<PerThreadRenderer> r;
		world.settings.bidirectional = kind == MetropolisBidir;
		if(kind == PathTrace)
			r = new PathTraceRenderer(world, seed, world.settings, master, &shared, nullptr);
		else
			r = new MetropolisRenderer(world, seed, world.settings, master, shared,
				[&](PCG32& rng) -> Reference<PathBuilder> {
					if(kind == MetropolisBidir)
						return new BidirPathTracer(world, master, rng, world.settings);
					return new MLTPathTracer(world, master, rng, world.settings);
				},
				8192);
		FastSubpixelSplatter splatter;
		double samples = 0;
		for(uint32_t i = 0; i < passes; ++i)
			samples += r->renderPass(splatter, 1024, false, print_output);
		if(kind == PathTrace)
			static_cast<PathTraceRenderer*>(r.getPointer())->splat_buffer.flush(splatter);
		else
			static_cast<MetropolisRenderer*>(r.getPointer())->splat_buffer.flush(splatter);
		const RenderChannels& ch = master.channels;
		std::vector<double> im((size_t)(BUF * BUF));
		for(size_t p = 0; p < im.size(); ++p)
			im[p] = ch.frontData[p * ch.stride + (size_t)ch.layers[0].offset + 1] * (double)(BUF * BUF) / samples;
		return im;
	}

	static std::vector<double> blockMeans(const std::vector<double>& im)
	{
		std::vector<double> r;
		for(int by = 2; by + 7 <= BUF - 2; by += 7)
			for(int bx = 2; bx + 7 <= BUF - 2; bx += 7)
			{
				double s = 0;
				for(int y = by; y < by + 7; ++y)
					for(int x = bx; x < bx + 7; ++x)
						s += im[(size_t)(y * BUF + x)];
				r.push_back(s / 49);
			}
		return r;
	}

	struct Estimate
	{
		std::vector<double> mean, se; // per block, over the seeds
	};

	Estimate estimate(Kind kind, uint32_t passes, int seeds = 4)
	{
		std::vector<std::vector<double>> runs;
		for(int s = 0; s < seeds; ++s)
			runs.push_back(blockMeans(render(kind, 100 + (uint32_t)s * 17 + (uint32_t)kind, passes)));
		Estimate e;
		for(size_t b = 0; b < runs[0].size(); ++b)
		{
			double m = 0, v = 0;
			for(const std::vector<double>& r : runs)
				m += r[b];
			m /= seeds;
			for(const std::vector<double>& r : runs)
				v += (r[b] - m) * (r[b] - m);
			e.mean.push_back(m);
			e.se.push_back(std::sqrt(v / (seeds - 1) / seeds));
		}
		return e;
	}

	static void expectAgree(const Estimate& a, const Estimate& b, const std::string& what)
	{
		double scale = 0;
		for(double m : a.mean)
			scale = std::max(scale, m);
		for(size_t i = 0; i < a.mean.size(); ++i)
			EXPECT_NEAR(a.mean[i], b.mean[i], 4 * std::sqrt(a.se[i] * a.se[i] + b.se[i] * b.se[i]) + 0.01 * scale)
				<< what << " block " << i;
	}

	// A floor and a box under a sun low enough for the box's shadow to show beside it.
	void expectSunlitBoxAgreement(bool sky)
	{
		const double sun_dir[3] = { 0.45 / 0.9920181, 0.3 / 0.9920181, 0.84 / 0.9920181 };
		world.setBackgroundEmitter(new SkyLight(sun_dir, 2.2, false, sky, 0, 0));
		std::vector<Tri> floor;
		addQuad(floor, -4, -4, 4, 4, 0);
		RenderTestScene::addObject(world, floor, RenderTestScene::diffuse(0.7f), task_manager);
		RenderTestScene::addObject(world, boxTris(Vec4f(-1.2f, -0.8f, 0, 1), Vec4f(0.6f, 0.6f, 1.2f, 1)), RenderTestScene::diffuse(0.5f),
			task_manager);
		build();
		const Estimate pt = estimate(PathTrace, 48);
		expectAgree(pt, estimate(MetropolisMLT, 48), "over the path tracer");
		expectAgree(pt, estimate(MetropolisBidir, 48), "over the bidirectional tracer");
	}

	Veltra::TaskManager task_manager;
	World world;
	MasterBuffer master;
	BufferedPrintOutput print_output;
};

} // namespace


// A closed diffuse cube of albedo rho under a uniform environment: the background shows what
// the environment alone gives, the cube rho times that, over either path builder.
TEST_F(MetropolisSceneTest, WhiteFurnace)
{
	const float L = 1.5f, rho = 0.5f;
	world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	RenderTestScene::addObject(world, boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), RenderTestScene::diffuse(rho), task_manager);
	build();
	const double E = RenderTestScene::seenY(L);
	for(Kind kind : { MetropolisMLT, MetropolisBidir })
	{
		const std::vector<double> im = render(kind, 3, 96);
		const RenderTestScene::FurnaceMeans m = RenderTestScene::furnaceMeans(im, BUF);
		EXPECT_NEAR(m.outside, E, 0.03 * E) << "kind " << kind;
		EXPECT_NEAR(m.inside, rho * E, 0.03 * rho * E) << "kind " << kind;
	}
}


// A floor and a box under a low sun, alone and with its sky: Metropolis over either builder
// agrees with the path tracer block by block, the box's shadow included.
TEST_F(MetropolisSceneTest, SunlitBoxAgreesWithThePathTracer)
{
	expectSunlitBoxAgreement(false);
}

TEST_F(MetropolisSceneTest, SunAndSkyLitBoxAgreesWithThePathTracer)
{
	expectSunlitBoxAgreement(true);
}


// A floor with a box, a small area light and a dim environment: Metropolis over either builder
// agrees with the path tracer block by block within standard errors over independent seeds.
TEST_F(MetropolisSceneTest, AgreesWithThePathTracer)
{
	world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(0.3f), 0));
	std::vector<Tri> floor, light;
	addQuad(floor, -4, -4, 4, 4, 0);
	addQuad(light, 1.f, -1.8f, 1.8f, -1.f, 1.5f, 0, true);
	RenderTestScene::addObject(world, floor, RenderTestScene::diffuse(0.7f), task_manager);
	RenderTestScene::addObject(world, boxTris(Vec4f(-1.2f, -0.8f, 0, 1), Vec4f(0.6f, 0.6f, 1.2f, 1)), RenderTestScene::diffuse(0.5f),
		task_manager);
	RenderTestScene::addObject(world, light, new EmitTestMaterial(8.f), task_manager);
	build();
	const Estimate pt = estimate(PathTrace, 96);
	expectAgree(pt, estimate(MetropolisMLT, 96), "over the path tracer");
	expectAgree(pt, estimate(MetropolisBidir, 96), "over the bidirectional tracer");
}
