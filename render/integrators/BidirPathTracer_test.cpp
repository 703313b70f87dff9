#include "render/integrators/BidirPathTracer.h"

#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/Aperture.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/PhaseFunction.h"
#include "render/materials/Phong.h"
#include "render/materials/Specular.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestAllocationCounter.h"
#include "core/ChiSquareTestUtils.h"

#include "render/integrators/TracerSampling.h"
#include "render/integrators/TracerTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace EmitterTestUtils;
using TracerTestUtils::MeanSE;
using TracerTestUtils::meanSE;
using TracerTestUtils::InterfaceTestMaterial;
using TracerTestUtils::grey;
using TracerTestUtils::ballTris;
using TracerTestUtils::setReceiverQuad;
using TracerTestUtils::traceFreeSample;

namespace
{

const int BUF = 16; // buffer pixels per side: an 8 x 8 image with its 4-pixel border

typedef std::array<double, 3> XYZ;

Reference<Material> diffuse(float rho)
{
	return new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(rho)), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
		false, MaterialSharedSettings());
}


Reference<Material> glass(const Reference<Medium>& inside)
{
	return new Specular(true, inside, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
		MaterialSharedSettings());
}

Reference<PhaseFunction> henyeyGreenstein(float g) { return new HenyeyGreensteinPhaseFunction(new UniformSpectrum(g)); }


// A perfect mirror: one delta lobe, nothing to connect to.
class MirrorTestMaterial : public EmitTestMaterial
{
public:
	MirrorTestMaterial() : EmitTestMaterial(0) {}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
		EvalBSDFResults& r) const override
	{
		r.bsdfs = SpectralVector(0.f);
		r.p_a_given_b = r.p_b_given_a = 0;
	}
	bool scatter(const ScatterArgs& args, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f& dir, bool, bool,
		ScatterResults& r) const override
	{
		const Vec4f& n = args.geometric_normal;
		r.dir = normalise(dir - n * (2 * dot3(dir, n)));
		r.bsdf = SpectralVector(0.9f);
		r.p_out_given_in = r.p_in_given_out = 1;
		r.sampled_delta = true;
		r.sampled_specular = true;
		return true;
	}
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return false; }
};

} // namespace

// The densities both ways and |cos| of a vertex, as the tracer's connections read them.
struct BidirPathTracerTestAccess
{
	static void evalVertex(const BidirPathTracer& t, const BidirPathTracer::Vertex& v, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl,
		SpectralVector& f, float& p_a_given_b, float& p_b_given_a)
	{
		t.evalVertex(v, a, b, wl, 0, f, p_a_given_b, p_b_given_a);
	}
	static float cosAt(const BidirPathTracer::Vertex& v, const Vec4f& dir) { return BidirPathTracer::cosAt(v, dir); }
	static void evalVertexFully(const BidirPathTracer& t, const BidirPathTracer::Vertex& v, const Vec4f& a, const Vec4f& b,
		const WavelengthInfo& wl, SpectralVector& f, float& p_a_given_b, float& p_b_given_a)
	{
		t.evalVertexFully(v, a, b, wl, 0, f, p_a_given_b, p_b_given_a);
	}
	static Vec4f lightWayBack(const BidirPathTracer& t, int l) { return t.light_prev[l].dir; }
};

namespace
{

class BidirPathTracerTest : public ::testing::Test
{
public: // the scene helpers below build on it
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	BidirPathTracerTest() : task_manager(3) { reset(); }

	void reset()
	{
		world.reset(new World());
		world->settings.width = world->settings.height = BUF - 8;
		world->settings.max_depth = 8;
		world->scene_radius = 10;
		world->scene_radius_without_cameras = 10;
	}

	void setUniformBackground(float L) { world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0)); }

	void addTris(const std::vector<Tri>& tris, const Reference<Material>& material)
	{
		Reference<RayMesh> mesh = makeMesh("ob" + std::to_string(world->objects.size()), tris, task_manager);
		mesh->opaque_by_material.assign(1, !(material->internal_medium || material->transmits_light));
		world->addObject(makeObject(mesh, { material }));
	}

	// A camera above the origin looking down -z (orthographic over a view of view_size metres; a
	// thin lens of 1 cm radius seeing about 4 m at the origin; or spherical); the world build's
	// steps for these scenes; the buffer layout.
	void build(float camera_z = 5, int camera_kind = Camera::CameraType_Orthographic, float view_size = 4)
	{
		const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0, -1 };
		TransformKeyframe k;
		k.translation = Vec4f(0, 0, camera_z, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		k.time = 0;
		if(camera_kind == Camera::CameraType_ThinLensPerspective)
		{
			const ApertureRef aperture = new CircularAperture(Reference<Map2D>(), task_manager);
			const double d = 0.036 * camera_z / 4;
			world->setCamera(new ThinLensCamera({ k }, up, fwd, 0.01, camera_z, 0.036, 0.036, 0.036, 0.036, d, 0, 1, &aperture, "", 0, 0,
				false));
		}
		else if(camera_kind == Camera::CameraType_Spherical)
			world->setCamera(new SphericalCamera({ k }, up, fwd, 1, BUF - 8, BUF - 8, 4));
		else
			world->setCamera(new OrthographicCamera({ k }, up, fwd, view_size, view_size, view_size, view_size, 1));

		buildScene(*world, task_manager);
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		world->buildEmitters(print_output, task_manager);
		world->setPortalEmissionScales();
		for(const RenderObjectRef& ob : world->objects)
			ob->buildEmitterInfo(world->background_emitter.getPointer(), task_manager);
		world->buildLightDistribution();
		world->light_selector.build(task_manager, cancel, world->area_lights, print_output);
		world->computeCameraMedia(nullptr);

		RenderChannelInfo info;
		info.alpha = true;
		master.channels.buildLayout(info, (size_t)world->getNumLightLayers(), { "default" }, false);
	}

	// The first six values of sample s of pixel p (the rest come from the generator).
	static void firstValues(int p, int s, float* u)
	{
		PCG32 g((uint64_t)p * 100003 + (uint64_t)s, 7);
		for(int i = 0; i < 6; ++i)
			u[i] = g.unitRandom();
	}

	double beautyY(const SampleSplat& s) const
	{
		return s.channel == master.channels.layers[0].offset && s.kind == SplatKind_Light3 ? s.value[1] : 0.0;
	}

	// Every sample's beauty Y, [pixel][sample]: the camera's splats (the first count) where the
	// sample was taken, light-traced ones in the pixel they land in.
	std::vector<std::vector<double>> render(PathBuilder& tracer, int spp, int first_sample = 0)
	{
		std::vector<std::vector<double>> out((size_t)(BUF * BUF), std::vector<double>((size_t)spp));
		SplatList splats;
		uint32_t count;
		float u[6];
		for(int y = 0; y < BUF; ++y)
			for(int x = 0; x < BUF; ++x)
				for(int s = 0; s < spp; ++s)
				{
					firstValues(y * BUF + x, s + first_sample, u);
					tracer.trace(x, y, BUF, BUF, u, 6, nullptr, splats, count);
					EXPECT_LE(count, splats.size());
					for(size_t i = 0; i < splats.size(); ++i)
					{
						const int px = i < count ? x : std::min(BUF - 1, (int)(splats[i].x * BUF));
						const int py = i < count ? y : std::min(BUF - 1, (int)(splats[i].y * BUF));
						out[(size_t)(py * BUF + px)][(size_t)s] += beautyY(splats[i]);
					}
				}
		return out;
	}

	// The expected Y of a camera sample seeing radiance L in every lane.
	static double seenY(float L, int p, int s)
	{
		float u[6];
		firstValues(p, s, u);
		const WavelengthInfo wl(u[1]);
		return toXYZ(SpectralVector(L / 8), SpectralXYZWeights[wl.bin_row]).y;
	}

	// Block means (4 x 4 pixels) of two images agree within 5 standard errors.
	static void expectSameBlocks(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b, const char* what)
	{
		double total = 0;
		for(int by = 0; by < BUF; by += 4)
			for(int bx = 0; bx < BUF; bx += 4)
			{
				std::vector<double> va, vb;
				for(int y = by; y < by + 4; ++y)
					for(int x = bx; x < bx + 4; ++x)
					{
						va.insert(va.end(), a[(size_t)(y * BUF + x)].begin(), a[(size_t)(y * BUF + x)].end());
						vb.insert(vb.end(), b[(size_t)(y * BUF + x)].begin(), b[(size_t)(y * BUF + x)].end());
					}
				const MeanSE ma = meanSE(va), mb = meanSE(vb);
				total += ma.mean;
				EXPECT_LE(std::fabs(ma.mean - mb.mean), 5 * std::sqrt(ma.se * ma.se + mb.se * mb.se) + 1e-9)
					<< what << " block " << bx << "," << by << ": " << ma.mean << " vs " << mb.mean;
			}
		EXPECT_GT(total, 0) << what;
	}

	// A closed diffuse room 4 m wide and 3 m high without its ceiling: floor, four walls and,
	// unless left out, a box on the floor.
	void addRoom(bool centre_box = true)
	{
		std::vector<Tri> room;
		addQuad(room, -2, -2, 2, 2, 0);
		addTris(room, diffuse(0.7f));
		addTris(boxTris(Vec4f(-2.2f, -2, 0, 1), Vec4f(-2, 2, 3, 1)), diffuse(0.6f));
		addTris(boxTris(Vec4f(2, -2, 0, 1), Vec4f(2.2f, 2, 3, 1)), diffuse(0.6f));
		addTris(boxTris(Vec4f(-2, -2.2f, 0, 1), Vec4f(2, -2, 3, 1)), diffuse(0.6f));
		addTris(boxTris(Vec4f(-2, 2, 0, 1), Vec4f(2, 2.2f, 3, 1)), diffuse(0.6f));
		if(centre_box)
			addTris(boxTris(Vec4f(-0.5f, -0.5f, 0, 1), Vec4f(0.5f, 0.5f, 1, 1)), diffuse(0.5f));
	}

	// Renders what scene adds to a fresh world (objects, camera, build) with both tracers from
	// independent samples, 32 per pixel: [0] the bidirectional tracer's image, [1] the path tracer's.
	template <class Scene>
	std::array<std::vector<std::vector<double>>, 2> renderWithBothTracers(int max_depth, Scene scene)
	{
		std::array<std::vector<std::vector<double>>, 2> images;
		for(int variant = 0; variant < 2; ++variant)
		{
			reset();
			world->settings.max_depth = max_depth;
			scene();
			Reference<PathBuilder> tracer;
			if(variant == 0)
				tracer = new BidirPathTracer(*world, master, rng, world->settings);
			else
				tracer = new MLTPathTracer(*world, master, rng, world->settings);
			images[variant] = render(*tracer, 32, 1000 * variant);
		}
		return images;
	}

	// The same, expecting the same block means.
	template <class Scene>
	void expectAgreementWithThePathTracer(const char* what, int max_depth, Scene scene)
	{
		const auto images = renderWithBothTracers(max_depth, scene);
		expectSameBlocks(images[0], images[1], what);
	}

	// Heap allocations of the calling thread over 10,000 samples after 2,000 of warm-up; sum
	// receives their beauty.
	long allocationsAfterWarmUp(PathBuilder& tracer, double& sum)
	{
		SplatList splats;
		uint32_t count;
		float u[6];
		const auto run = [&](int from, int to) {
			double total = 0;
			for(int s = from; s < to; ++s)
			{
				firstValues(s % (BUF * BUF), s, u);
				tracer.trace(s % BUF, (s / BUF) % BUF, BUF, BUF, u, 6, nullptr, splats, count);
				for(const SampleSplat& sp : splats)
					total += beautyY(sp);
			}
			return total;
		};
		run(0, 2000);
		const long before = thread_allocations;
		sum = run(2000, 12000);
		return thread_allocations - before;
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	MasterBuffer master;
	PCG32 rng{ 1234, 5 };
};

// Densities of a random path of n vertices over six orders of magnitude, with delta vertices of
// density delta_density (the end vertex delta for delta emission; with end_keeps_density it
// keeps a random density).
void randomPath(PCG32& g, int n, float delta_density, bool end_keeps_density, float* pc, float* pl, bool* delta)
{
	for(int i = 0; i < n; ++i)
	{
		delta[i] = i > 0 && g.unitRandom() < (i < n - 1 ? 0.25f : 0.2f);
		const bool fixed = delta[i] && !(end_keeps_density && i == n - 1);
		pc[i] = fixed ? delta_density : std::exp(6 * g.unitRandom() - 3);
		pl[i] = fixed ? delta_density : std::exp(6 * g.unitRandom() - 3);
	}
}

} // namespace


// For any densities, the weights of all strategies that can form a path sum to one; a delta
// vertex excludes the connections on its edges, a light end the light walk cannot start from
// leaves only the camera walk's hit.
TEST(BidirMisWeights, StrategiesOfOnePathSumToOne)
{
	PCG32 g(99, 3);
	for(int trial = 0; trial < 2000; ++trial)
	{
		const int n = 3 + (int)(g.unitRandom() * 8);
		float pc[16], pl[16];
		bool delta[16];
		randomPath(g, n, 0.f, false, pc, pl, delta);
		const bool end_connectable = g.unitRandom() < 0.8f;
		const bool camera_reachable = g.unitRandom() < 0.7f;
		double sum = 0;
		int num_valid = 0;
		for(int s = 0; s <= n - 1; ++s)
		{
			bool valid = s == 0 ? !delta[n - 1]
			                    : end_connectable && (s == 1 ? !delta[n - 1] && !delta[n - 2] : !delta[n - s] && !delta[n - s - 1]);
			if(s == n - 1) // light tracing: never the light point alone
				valid = valid && camera_reachable && s >= 2;
			if(valid)
			{
				sum += BidirPathTracer::misWeight(pc, pl, delta, n, s, end_connectable, camera_reachable);
				++num_valid;
			}
		}
		if(num_valid > 0) // else no strategy forms the path
		{
			ASSERT_NEAR(sum, 1.0, 1e-5) << "trial " << trial << " n " << n;
		}
		if(!end_connectable)
		{
			ASSERT_FLOAT_EQ(BidirPathTracer::misWeight(pc, pl, delta, n, 0, false), 1.f);
		}
	}
	// Two strategies with equal densities share the path equally.
	const float ones[4] = { 1, 1, 1, 1 };
	const bool none[4] = { false, false, false, false };
	EXPECT_NEAR(BidirPathTracer::misWeight(ones, ones, none, 3, 0, true), 0.5f, 1e-6);
}


// The tracer's own weights (running sums per walk, the connection's four densities) for every
// split of one path: each equals misWeight over the whole path's arrays and, over the
// strategies that form the path, they sum to one. What each walk stored at the joined vertices
// (the reverse densities and the delta flag of the connection) must not be read.
TEST_F(BidirPathTracerTest, WeightsOfTheSubpathsSplitsSumToOne)
{
	std::vector<Tri> tris;
	addQuad(tris, -1, -1, 1, 1, 0);
	addTris(tris, diffuse(0.5f));
	build();
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	PCG32 g(7, 11);
	const auto garbage = [&]() { return g.unitRandom() < 0.3f ? 0.f : std::exp(8 * g.unitRandom() - 4); };
	for(int trial = 0; trial < 3000; ++trial)
	{
		const int n = 2 + (int)(g.unitRandom() * 9);
		float pc[16], pl[16];
		bool delta[16];
		randomPath(g, n, 1.f, true, pc, pl, delta);
		const bool end_connectable = g.unitRandom() < 0.8f;
		tracer->path_camera_reachable = g.unitRandom() < 0.7f;
		double sum = 0;
		int num_valid = 0;
		for(int s = 0; s <= n - 1; ++s)
		{
			const int t = n - s;
			for(int i = 0; i < t; ++i)
			{
				BidirPathTracer::Vertex& v = tracer->camera_path[(size_t)i];
				v.pdf_fwd = pc[i];
				v.pdf_rev = i >= t - 2 ? garbage() : pl[i];
				v.delta = i == t - 1 ? g.unitRandom() < 0.5f : delta[i];
			}
			for(int j = 0; j < s; ++j)
			{
				BidirPathTracer::Vertex& v = tracer->light_path[(size_t)j];
				v.pdf_fwd = pl[n - 1 - j];
				v.pdf_rev = j >= s - 2 ? garbage() : pc[n - 1 - j];
				v.delta = j == s - 1 && j > 0 ? g.unitRandom() < 0.5f : delta[n - 1 - j];
			}
			tracer->prepareWeights(tracer->camera_path, t, true, tracer->cam_weight_sums);
			tracer->prepareWeights(tracer->light_path, s, false, tracer->light_weight_sums);
			const float w = tracer->weightFor(s, t, pl[t - 1], t >= 2 ? pl[t - 2] : 0.f, s >= 1 ? pc[t] : 0.f, s >= 2 ? pc[t + 1] : 0.f,
				s >= 1 || end_connectable);
			// The joined vertices scatter by a non-delta lobe in the connection (the light point's
			// delta emission stays).
			bool joined_delta[16];
			std::copy(delta, delta + n, joined_delta);
			joined_delta[t - 1] = false;
			if(s >= 1)
				joined_delta[t] = false;
			joined_delta[n - 1] = s >= 1 && delta[n - 1];
			const bool reach = t == 1 || tracer->path_camera_reachable;
			const float expected = BidirPathTracer::misWeight(pc, pl, joined_delta, n, s, s >= 1 || end_connectable, reach);
			ASSERT_NEAR(w, expected, 1e-5f * expected + 1e-12f) << "trial " << trial << " n " << n << " s " << s;

			bool valid = s == 0 ? !delta[n - 1]
			                    : end_connectable && (s == 1 ? !delta[n - 1] && !delta[n - 2] : !delta[n - s] && !delta[n - s - 1]);
			if(t == 1) // light tracing: never the light point alone
				valid = valid && tracer->path_camera_reachable && s >= 2;
			if(valid)
			{
				sum += w;
				++num_valid;
			}
		}
		if(num_valid > 0) // else no strategy forms the path
		{
			ASSERT_NEAR(sum, 1.0, 1e-5) << "trial " << trial << " n " << n;
		}
	}
}


// Fixed short paths camera -> x1 -> ... -> a point of an area light, with every density taken
// from the real pieces: the camera's point density of x1, the materials' densities both ways,
// the light's area density times its selection probability and its direction density. For
// each camera kind the weights of all strategies forming the path sum to one, both by
// misWeight and by the tracer's own running sums; the strategies joining at a mirror vertex
// form nothing, and the others then take the whole path.
TEST_F(BidirPathTracerTest, WeightsOfFixedPathsFromRealPiecesSumToOne)
{
	static SharedDataCache cache("/nonexistent_data_dir");
	const Reference<Material> glossy = new Phong(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.5f)), nullptr, nullptr,
		nullptr, new ConstantScalarMatParameter(0.2f), nullptr, nullptr, nullptr, 0, "", nullptr, 1.5f, cache, MaterialSharedSettings());
	const Reference<Material> mirror = new Specular(false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
		nullptr, MaterialSharedSettings());
	enum Wall { NoWall, DiffuseWall, MirrorWall };
	struct Case
	{
		const char* name;
		bool glossy_floor;
		Wall wall;
		Vec4f x1, x2; // floor point; wall point (with a wall)
	};
	const Case cases[] = {
		{ "diffuse", false, NoWall, Vec4f(0.3f, -0.2f, 0, 1), Vec4f() },
		{ "glossy", true, NoWall, Vec4f(-0.4f, 0.5f, 0, 1), Vec4f() },
		{ "diffuse, wall", false, DiffuseWall, Vec4f(0.2f, -0.6f, 0, 1), Vec4f(1.5f, 0.3f, 1.1f, 1) },
		{ "glossy, wall", true, DiffuseWall, Vec4f(0.9f, 0.4f, 0, 1), Vec4f(1.5f, -0.2f, 0.8f, 1) },
		{ "mirror wall", false, MirrorWall, Vec4f(0.9f, 0.1f, 0, 1), Vec4f(1.5f, 0.1f, 1.25f, 1) },
	};
	const int kinds[] = { Camera::CameraType_ThinLensPerspective, Camera::CameraType_Orthographic, Camera::CameraType_Spherical };
	const float light_z = 2.5f;
	const WavelengthInfo wl(0.37f);

	// Area density at b of leaving a towards b with solid-angle density pdf.
	const auto toArea = [](float pdf, const Vec4f& a, const Vec4f& b, const Vec4f& n_b) {
		Vec4f d = b - a;
		d.w = 0;
		const float dist2 = dot3(d, d);
		return pdf * std::fabs(dot3(n_b, d)) / (dist2 * std::sqrt(dist2));
	};
	const auto unit = [](const Vec4f& from, const Vec4f& to) {
		Vec4f d = to - from;
		d.w = 0;
		return normalise(d);
	};

	for(const Case& c : cases)
		for(const int kind : kinds)
		{
			SCOPED_TRACE(std::string(c.name) + ", camera " + (kind == Camera::CameraType_ThinLensPerspective ? "thin lens" : kind == Camera::CameraType_Orthographic ? "orthographic" : "spherical"));
			reset();
			std::vector<Tri> floor, light;
			addQuad(floor, -2, -2, 2, 2, 0);
			addTris(floor, c.glossy_floor ? glossy : diffuse(0.6f));
			if(c.wall != NoWall)
			{
				const Vec4f a(1.5f, -2, 0, 1), b(1.5f, 2, 0, 1), cc(1.5f, 2, 3, 1), d(1.5f, -2, 3, 1);
				addTris({ Tri{ a, b, cc, 0 }, Tri{ a, cc, d, 0 } },
					c.wall == MirrorWall ? mirror : diffuse(0.5f));
			}
			addQuad(light, -1, -1, 1, 1, light_z, 0, true); // facing down
			addTris(light, new EmitTestMaterial(2.f));
			build(5, kind);
			Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
			tracer->path_camera_reachable = true;

			// The path's points; the light point lies where the last segment reaches the light's plane
			// (the mirror's reflection of x1 -> x2).
			std::vector<Vec4f> x = { Vec4f(0, 0, 0, 1), c.x1 }; // x[0]: the lens point, set below
			if(c.wall == NoWall)
				x.push_back(Vec4f(0.1f, 0.2f, light_z, 1));
			else
			{
				x.push_back(c.x2);
				Vec4f r = unit(c.x1, c.x2);
				if(c.wall == MirrorWall)
					r.x = -r.x;
				else
					r = unit(c.x2, Vec4f(-0.3f, 0.4f, light_z, 1));
				x.push_back(withW(c.x2 + r * ((light_z - c.x2.z) / r.z), 1));
			}
			const int n = (int)x.size();
			ASSERT_LE(n, 4);

			// Hit records of the surface points, each found by a short ray from the side the path is on.
			std::vector<FullHitInfo> hits((size_t)n);
			for(int i = 1; i < n; ++i)
			{
				const Vec4f towards = i == n - 1 ? Vec4f(0, 0, 1, 0) : x[(size_t)i].z == 0 ? Vec4f(0, 0, -1, 0) : Vec4f(1, 0, 0, 0);
				ASSERT_GE(world->traceRay(TracerSampling::makeRay(withW(x[(size_t)i] - towards * 0.25f, 1), towards, 0, TracerSampling::MAX_FLOAT), 0, false, hits[(size_t)i]), 0);
				ASSERT_NEAR(hits[(size_t)i].hitpos.x, x[(size_t)i].x, 1e-4f);
				ASSERT_NEAR(hits[(size_t)i].hitpos.z, x[(size_t)i].z, 1e-4f);
			}
			ASSERT_TRUE(hits[(size_t)n - 1].emitting);

			// The camera's point and its density of x1 (no render regions).
			const Camera& camera = *world->camera;
			CameraPointSample cp;
			ASSERT_TRUE(camera.sampleRayToPoint(x[1], Vec2f(0.3f, 0.7f), 0, cp));
			x[0] = cp.lensPos;
			float pc[4] = { 1, 0, 0, 0 }, pl[4] = { 0, 0, 0, 0 };
			bool delta[4] = { false, false, false, false };
			pc[1] = camera.getPointPdf(x[0], x[1], 0) * std::fabs(dot3(hits[1].geometric_normal, unit(x[0], x[1]))) * tracer->inv_region_factor;
			ASSERT_GT(pc[1], 0);

			// Scattering vertices: the camera walk leaves along a (to the light) having come along b.
			for(int i = 1; i < n - 1; ++i)
			{
				const FullHitInfo& h = hits[(size_t)i];
				const Vec4f a = unit(x[(size_t)i], x[(size_t)i + 1]), b = unit(x[(size_t)i], x[(size_t)i - 1]);
				float p_a = 1, p_b = 1; // the walks count a delta lobe's densities as 1
				delta[i] = !h.material->hasNonDeltaComponent(h);
				if(delta[i])
				{
					// The mirror itself sends the arriving ray on to the light point.
					const float u[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
					PathSampler sampler(u, 4, &rng);
					ScatterArgs sargs;
					sargs.geometric_normal = dot3(b, h.geometric_normal) > 0 ? h.geometric_normal : -h.geometric_normal;
					sargs.time = 0;
					sargs.use_shading_normals = true;
					sargs.entering_medium = false;
					ScatterResults sr;
					ASSERT_TRUE(h.material->scatter(sargs, sampler, h, wl, -b, false, true, sr));
					ASSERT_TRUE(sr.sampled_delta);
					ASSERT_NEAR(dot3(sr.dir, a), 1.f, 1e-5f);
				}
				else
				{
					BidirPathTracer::Vertex& v = tracer->camera_path[(size_t)i];
					v.hit = h;
					v.pos = x[(size_t)i];
					v.n_g = h.geometric_normal;
					v.medium = nullptr;
					v.medium_vertex = false;
					SpectralVector f;
					BidirPathTracerTestAccess::evalVertex(*tracer, v, a, b, wl, f, p_a, p_b);
					ASSERT_GT(f.maxVal(), 0);
				}
				ASSERT_GT(p_a, 0);
				ASSERT_GT(p_b, 0);
				pc[i + 1] = toArea(p_a, x[(size_t)i], x[(size_t)i + 1], hits[(size_t)i + 1].geometric_normal);
				if(i >= 2)
					pl[i - 1] = toArea(p_b, x[(size_t)i], x[(size_t)i - 1], hits[(size_t)i - 1].geometric_normal);
			}
			ASSERT_EQ(delta[2], c.wall == MirrorWall);

			// The light point.
			const FullHitInfo& lh = hits[(size_t)n - 1];
			EmissionEval ev;
			lh.hitobject->evalLightSample(*world, lh, unit(x[(size_t)n - 1], x[(size_t)n - 2]), wl, 0, ev);
			const float sel = lh.hitobject->getEmitterInfo()->selection_probability;
			ASSERT_GT(sel * ev.area_pdf, 0);
			ASSERT_GT(ev.dir_pdf, 0);
			pl[n - 1] = sel * ev.area_pdf;
			pl[n - 2] = toArea(ev.dir_pdf, x[(size_t)n - 1], x[(size_t)n - 2], hits[(size_t)n - 2].geometric_normal);

			// Strategy s forms the path unless its connection touches the mirror (s = n - 1: light
			// tracing, the camera reached).
			const auto forms = [&](int s) { return s == 0 || (!delta[n - s] && !delta[n - s - 1]); };
			double sum = 0, tracer_sum = 0, sum_ignoring_delta = 0;
			int num_forming = 0;
			const bool none[4] = { false, false, false, false };
			for(int s = 0; s <= n - 1; ++s)
			{
				const int t = n - s;
				const float w = BidirPathTracer::misWeight(pc, pl, delta, n, s, true, true);
				for(int i = 0; i < t; ++i)
				{
					BidirPathTracer::Vertex& v = tracer->camera_path[(size_t)i];
					v.pdf_fwd = pc[i];
					v.pdf_rev = pl[i];
					v.delta = delta[i];
				}
				for(int j = 0; j < s; ++j)
				{
					BidirPathTracer::Vertex& v = tracer->light_path[(size_t)j];
					v.pdf_fwd = pl[n - 1 - j];
					v.pdf_rev = pc[n - 1 - j];
					v.delta = delta[n - 1 - j];
				}
				tracer->prepareWeights(tracer->camera_path, t, true, tracer->cam_weight_sums);
				tracer->prepareWeights(tracer->light_path, s, false, tracer->light_weight_sums);
				const float wt = tracer->weightFor(s, t, pl[t - 1], t >= 2 ? pl[t - 2] : 0.f, s >= 1 ? pc[t] : 0.f, s >= 2 ? pc[t + 1] : 0.f, true);
				if(forms(s))
				{
					EXPECT_GT(w, 0) << "s " << s;
					EXPECT_NEAR(wt, w, 1e-4f * w) << "s " << s;
					sum += w;
					tracer_sum += wt;
					sum_ignoring_delta += BidirPathTracer::misWeight(pc, pl, none, n, s, true, true);
					++num_forming;
				}
			}
			EXPECT_EQ(num_forming, c.wall == MirrorWall ? n - 2 : n);
			EXPECT_NEAR(sum, 1.0, 1e-4);
			EXPECT_NEAR(tracer_sum, 1.0, 1e-4);
			// Counted, the mirror's strategies would take a share of the path (small for the
			// spherical camera, whose density of x1 is low).
			if(c.wall == MirrorWall)
			{
				EXPECT_LT(sum_ignoring_delta, 1.0 - 1e-5);
			}
		}
}


// An area light seen directly has weight 1 (light tracing to the camera is not a strategy
// here): each sample is exactly the emitter's radiance.
TEST_F(BidirPathTracerTest, EmitterSeenDirectlyHasWeightOne)
{
	std::vector<Tri> tris;
	addQuad(tris, -3, -3, 3, 3, 0);
	addTris(tris, new EmitTestMaterial(2.5f));
	build();
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	const auto img = render(*tracer, 4);
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < 4; ++s)
			ASSERT_NEAR(img[(size_t)p][(size_t)s], seenY(2.5f, p, s), 1e-5 * seenY(2.5f, p, s)) << p << " " << s;
}


// White furnace: a diffuse cube of albedo rho under a uniform environment converges to rho
// times the empty scene's value.
TEST_F(BidirPathTracerTest, WhiteFurnace)
{
	const float L = 1.5f;
	for(float rho : { 0.3f, 1.f })
	{
		reset();
		setUniformBackground(L);
		addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), diffuse(rho));
		build();
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
		const int spp = 16;
		const auto img = render(*tracer, spp);
		// The cube covers buffer pixels 4 to 11.
		std::vector<double> d;
		for(int y = 4; y <= 11; ++y)
			for(int x = 4; x <= 11; ++x)
				for(int s = 0; s < spp; ++s)
					d.push_back(img[(size_t)(y * BUF + x)][(size_t)s] / seenY(L, y * BUF + x, s) - rho);
		const MeanSE m = meanSE(d);
		EXPECT_LE(std::fabs(m.mean), 4 * m.se + 1e-4) << "rho " << rho << " mean " << m.mean;
	}
}


// The bidirectional image agrees with the unidirectional tracer's: a floor under a small area
// light and the environment, a closed diffuse room lit by a ceiling light, and the floor scene
// with a mirror box (delta vertices inside paths), seen by the orthographic camera; the floor
// scene through the thin lens and the room from a spherical camera inside it (light tracing
// through each camera's ray map).
TEST_F(BidirPathTracerTest, AgreesWithThePathTracer)
{
	for(int scene = 0; scene < 5; ++scene)
	{
		const char* names[5] = { "floor", "room", "mirror", "floor, thin lens", "room, spherical" };
		expectAgreementWithThePathTracer(names[scene], 6, [&]() {
			if(scene == 0 || scene == 2 || scene == 3)
			{
				setUniformBackground(0.3f);
				std::vector<Tri> floor;
				addQuad(floor, -4, -4, 4, 4, 0);
				addTris(floor, diffuse(0.8f));
				if(scene == 0)
					addTris(boxTris(Vec4f(0.3f, -1.2f, 0, 1), Vec4f(1.3f, 0.2f, 0.7f, 1)), diffuse(0.5f));
				else
					addTris(boxTris(Vec4f(0.3f, -1.2f, 0, 1), Vec4f(1.3f, 0.2f, 0.7f, 1)), new MirrorTestMaterial());
				std::vector<Tri> light;
				addQuad(light, -0.6f, -0.6f, 0.6f, 0.6f, 1.2f, 0, true);
				addTris(light, new EmitTestMaterial(4.f));
			}
			else
			{
				// A room seen from inside through its open top's camera: floor, four walls, a
				// ceiling light facing down, a box.
				addRoom();
				std::vector<Tri> light;
				addQuad(light, -1, -1, 1, 1, 2.5f, 0, true);
				addTris(light, new EmitTestMaterial(3.f));
			}
			if(scene == 3)
				build(5.f, Camera::CameraType_ThinLensPerspective);
			else if(scene == 4)
				build(1.5f, Camera::CameraType_Spherical);
			else
				build(scene == 1 ? 2.4f : 5.f);
		});
	}
}


// Light cannot enter a closed box. A camera inside one under a bright environment sees nothing,
// even where it looks at the floor right beside a wall, far from the origin (the walks and
// connections leaving the floor there must not slip through the wall); with a lamp inside, the
// picture is the same under a sun and sky as with no environment.
TEST_F(BidirPathTracerTest, ClosedBoxKeepsTheEnvironmentOut)
{
	const auto renderBox = [&](int environment, bool lamp, const Vec4f& lo, const Vec4f& hi, float view_size, int spp) {
		reset();
		world->scene_radius = world->scene_radius_without_cameras = 200;
		if(environment == 1)
			setUniformBackground(1e6f);
		else if(environment == 2)
			world->setBackgroundEmitter(new TracerTestUtils::SunTestEmitter(1e8f, 1e5f, 0.01f));
		addTris(boxTris(lo, hi), diffuse(0.9f));
		if(lamp)
		{
			std::vector<Tri> light;
			addQuad(light, -0.5f, -0.5f, 0.5f, 0.5f, 5.8f, 0, true);
			addTris(light, new EmitTestMaterial(4.f));
		}
		build(5, Camera::CameraType_Orthographic, view_size);
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
		return render(*tracer, spp);
	};

	// The camera sees a 20 um square of the floor, 100 m down, ending 5 um short of the wall at +x.
	int lit = 0;
	for(const std::vector<double>& pixel : renderBox(1, false, Vec4f(-2.5f, -2.5f, -100, 1), Vec4f(1.5e-5f, 2.5f, 6, 1), 2e-5f, 4))
		lit += (int)std::count_if(pixel.begin(), pixel.end(), [](double y) { return y != 0; });
	EXPECT_EQ(lit, 0);

	const Vec4f lo(-2.5f, -2.5f, 0, 1), hi(2.5f, 2.5f, 6, 1);
	expectSameBlocks(renderBox(0, true, lo, hi, 4, 16), renderBox(2, true, lo, hi, 4, 16), "sun and sky");
}


// A floor and a box lit by a sun low enough for the box's shadow to show beside it, alone and
// with its sky. The sun is a disc of 0.27 degrees: found by sampling it from the surfaces, as the
// unidirectional tracer does, both images have block means (4 x 4 pixels) that agree within
// 5 standard errors, and the bidirectional blocks are no noisier than twice the path tracer's
// (a camera walk that has to meet the sun by chance would give a black image with fireflies).
TEST_F(BidirPathTracerTest, SunAndSkyAgreeWithThePathTracer)
{
	for(bool sky : { false, true })
	{
		const auto images = renderWithBothTracers(6, [&] {
			const double sun_dir[3] = { 0.45 / 0.9920181, 0.3 / 0.9920181, 0.84 / 0.9920181 };
			world->setBackgroundEmitter(new SkyLight(sun_dir, 2.2, false, sky, 0, 0));
			std::vector<Tri> floor;
			addQuad(floor, -4, -4, 4, 4, 0);
			addTris(floor, diffuse(0.8f));
			addTris(boxTris(Vec4f(0.3f, -1.2f, 0, 1), Vec4f(1.3f, 0.2f, 0.7f, 1)), diffuse(0.5f));
			build();
		});
		const char* what = sky ? "sun and sky" : "sun alone";
		expectSameBlocks(images[0], images[1], what);
		double min_mean = 1e30, max_mean = 0;
		for(int by = 0; by < BUF; by += 4)
			for(int bx = 0; bx < BUF; bx += 4)
			{
				MeanSE m[2];
				for(int v = 0; v < 2; ++v)
				{
					std::vector<double> values;
					for(int y = by; y < by + 4; ++y)
						for(int x = bx; x < bx + 4; ++x)
							values.insert(values.end(), images[v][(size_t)(y * BUF + x)].begin(), images[v][(size_t)(y * BUF + x)].end());
					m[v] = meanSE(values);
				}
				EXPECT_LE(m[0].se, 2 * m[1].se + 1e-6 * m[1].mean) << what << " block " << bx << "," << by;
				min_mean = std::min(min_mean, m[1].mean);
				max_mean = std::max(max_mean, m[1].mean);
			}
		// The shadow darkens some blocks well below the sunlit ones.
		EXPECT_LT(min_mean, 0.8 * max_mean) << what;
	}
}


// A tilted square light with delta emission (normal (1, 0, -1) / sqrt 2, centre (-2.5, 0, 2.5),
// out of view) over a diffuse floor of albedo rho: the floor's parallelogram |x| < 0.42,
// |y| < 0.3 has radiance rho Le cos45 / pi, found by light walks alone (light tracing here);
// the rest is dark. Returns that radiance.
// The light alone; returns the radiance of a floor of albedo rho in its patch.
static float addDeltaLight(BidirPathTracerTest& t, float rho)
{
	const float Le = 3.f;
	const float r2 = std::sqrt(0.5f);
	const Vec4f C(-2.5f, 0, 2.5f, 1), e1(r2 * 0.3f, 0, r2 * 0.3f, 0), e2(0, 0.3f, 0, 0);
	const Vec4f a = C - e1 - e2, b = C + e1 - e2, c = C + e1 + e2, d = C - e1 + e2;
	Reference<EmitTestMaterial> light_mat = new EmitTestMaterial(Le);
	light_mat->delta_emission = true;
	t.addTris({ Tri{ a, c, b, 0 }, Tri{ a, d, c, 0 } }, light_mat);
	return rho * Le * r2 / 3.14159265f;
}

static float buildDeltaLightScene(BidirPathTracerTest& t)
{
	const float rho = 0.5f;
	std::vector<Tri> floor;
	addQuad(floor, -4, -4, 4, 4, 0);
	t.addTris(floor, diffuse(rho));
	const float L = addDeltaLight(t, rho);
	t.build();
	return L;
}

// Pixels 7 and 8 (x and y in [-0.25, 0.25]) lie inside the lit patch: their mean converges to
// radiance L (over the samples' wavelengths). Returns the relative standard error.
static double expectPatchRadiance(const std::vector<std::vector<double>>& img, int spp, float L, const std::string& what)
{
	double ref = 0;
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < spp; ++s)
			ref += BidirPathTracerTest::seenY(L, p, s);
	ref /= BUF * BUF * spp;
	std::vector<double> inside;
	for(int y = 7; y <= 8; ++y)
		for(int x = 7; x <= 8; ++x)
			for(int s = 0; s < spp; ++s)
				inside.push_back(img[(size_t)(y * BUF + x)][(size_t)s] / ref - 1);
	const MeanSE m = meanSE(inside);
	EXPECT_LT(std::fabs(m.mean), 4 * m.se + 0.01) << what << ": " << m.mean << " +- " << m.se;
	return m.se;
}


TEST_F(BidirPathTracerTest, DeltaEmissionLightsTheFloorAlongItsNormal)
{
	const float L = buildDeltaLightScene(*this);
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	const int spp = 16;
	const auto img = render(*tracer, spp);
	// Columns 0 to 5 and 10 to 15 lie outside the lit patch.
	EXPECT_LT(expectPatchRadiance(img, spp, L, "delta light"), 0.05);
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
			if(x <= 5 || x >= 10)
			{
				for(int s = 0; s < spp; ++s)
					ASSERT_EQ(img[(size_t)(y * BUF + x)][(size_t)s], 0.0) << x << " " << y;
			}
}


// Light tracing over a render region (samples drawn over the region): light landing outside it
// adds nothing, inside it keeps its value.
TEST_F(BidirPathTracerTest, LightTracingStaysInsideRenderRegions)
{
	world->settings.render_regions.push_back(RendererRenderRegion{ 0, -1, 4, 100 }); // buffer columns 4 to 7
	const float L = buildDeltaLightScene(*this);
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	SplatList splats;
	uint32_t count;
	float u[6];
	const int batches = 16, per_batch = 20000;
	std::vector<double> inside;
	double ref = 0;
	for(int b = 0; b < batches; ++b)
	{
		double sum = 0;
		for(int i = 0; i < per_batch; ++i)
		{
			firstValues(b, i, u);
			tracer->trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
			const WavelengthInfo wl(u[1]);
			ref += toXYZ(SpectralVector(L / 8), SpectralXYZWeights[wl.bin_row]).y;
			for(size_t k = count; k < splats.size(); ++k)
			{
				const int px = (int)(splats[k].x * BUF), py = (int)(splats[k].y * BUF);
				ASSERT_TRUE(px >= 4 && px <= 7) << px;
				if(px == 7 && (py == 7 || py == 8))
					sum += beautyY(splats[k]);
			}
		}
		inside.push_back(sum / 2 * (BUF * BUF) / per_batch); // per-pixel value: samples spread over all pixels
	}
	ref /= batches * per_batch;
	const MeanSE m = meanSE(inside);
	EXPECT_LT(std::fabs(m.mean / ref - 1), 4 * m.se / ref + 0.01) << m.mean << " +- " << m.se << " vs " << ref;
}


// An exit portal is a light the light walk starts from: a closed diffuse room whose open top is
// a portal onto a uniform environment agrees with the unidirectional tracer.
TEST_F(BidirPathTracerTest, ExitPortalRoomAgreesWithThePathTracer)
{
	expectAgreementWithThePathTracer("portal room", 6, [&]() {
		setUniformBackground(1.f);
		addRoom();
		std::vector<Tri> portal;
		addQuad(portal, -2, -2, 2, 2, 3, 0, true); // facing into the room
		addTris(portal, new ExitPortalMaterial(world.get()));
		build(2.4f);
	});
}


// After warm-up a sample allocates nothing: area light, environment, several bounces; then the
// same with a fog box and a dispersive glass ball of fog.
// Each walk vertex's evaluation prepared on arrival (against the way back, which all its
// connections share) gives the material's own numbers for every way on, after every sample:
// on the camera walk and the light walk, in a room of diffuse walls.
TEST_F(BidirPathTracerTest, PreparedVertexEvaluationsEqualTheMaterials)
{
	addTris(boxTris(Vec4f(-2, -2, 0, 1), Vec4f(2, 2, 3, 1)), diffuse(0.7f));
	addTris(boxTris(Vec4f(-0.5f, -0.5f, 0, 1), Vec4f(0.5f, 0.5f, 1, 1)), diffuse(0.4f));
	std::vector<Tri> light;
	addQuad(light, -0.6f, -0.6f, 0.6f, 0.6f, 2.9f, 0, true);
	addTris(light, new EmitTestMaterial(4.f));
	build(2.5f); // inside the room, under the light, looking down
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	SplatList splats;
	uint32_t count;
	float u[6];
	int checked_camera = 0, checked_light = 0;
	PCG32 dirs(5);
	const auto check = [&](const BidirPathTracer::Vertex& v, const Vec4f& b, const WavelengthInfo& wl, int& checked) {
		if(!v.has_fixed)
			return;
		++checked;
		for(int i = 0; i < 8; ++i)
		{
			const float z = 2 * dirs.unitRandom() - 1, phi = 6.2831853f * dirs.unitRandom(), r = std::sqrt(std::max(0.f, 1 - z * z));
			const Vec4f a(r * std::cos(phi), r * std::sin(phi), z, 0);
			SpectralVector f, g;
			float pa, pb, qa, qb;
			BidirPathTracerTestAccess::evalVertex(*tracer, v, a, b, wl, f, pa, pb);
			BidirPathTracerTestAccess::evalVertexFully(*tracer, v, a, b, wl, g, qa, qb);
			for(int k = 0; k < 8; ++k)
				ASSERT_EQ(f[k], g[k]);
			ASSERT_EQ(pa, qa);
			ASSERT_EQ(pb, qb);
		}
	};
	for(int i = 0; i < 400; ++i)
	{
		firstValues(i % (BUF * BUF), i, u);
		tracer->trace((i / 7) % BUF, i % BUF, BUF, BUF, u, 6, nullptr, splats, count);
		const WavelengthInfo wl(u[1]);
		for(int t = 1; t < tracer->num_camera; ++t)
		{
			const BidirPathTracer::Vertex& z = tracer->camera_path[(size_t)t];
			Vec4f back = tracer->camera_path[(size_t)t - 1].pos - z.pos;
			back.w = 0;
			check(z, back / std::sqrt(dot3(back, back)), wl, checked_camera);
		}
		for(int l = 1; l < tracer->num_light; ++l)
			check(tracer->light_path[(size_t)l], BidirPathTracerTestAccess::lightWayBack(*tracer, l), wl, checked_light);
	}
	EXPECT_GT(checked_camera, 300);
	EXPECT_GT(checked_light, 300);
}


TEST_F(BidirPathTracerTest, NoHeapAllocationAfterWarmUp)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
	for(bool media : { false, true })
	{
		reset();
		setUniformBackground(0.3f);
		std::vector<Tri> floor;
		addQuad(floor, -4, -4, 4, 4, 0);
		addTris(floor, diffuse(0.8f));
		std::vector<Tri> light;
		addQuad(light, -0.6f, -0.6f, 0.6f, 0.6f, media ? 2.2f : 1.2f, 0, true);
		addTris(light, new EmitTestMaterial(4.f));
		Reference<Medium> fog, inside;
		if(!media)
			addTris(boxTris(Vec4f(0.3f, -1.2f, 0, 1), Vec4f(1.3f, 0.2f, 0.7f, 1)), diffuse(0.9f));
		else
		{
			fog = new BasicMedium("fog", 10, 1.f, 0, grey(0.2f), henyeyGreenstein(0.4f), grey(1.5f), 1.7f, false, nullptr);
			addTris(boxTris(Vec4f(-1.5f, -1.5f, 0, 1), Vec4f(0, 1.5f, 1.5f, 1)), new InterfaceTestMaterial(fog.getPointer()));
			inside = new BasicMedium("glass", 10, 1.5f, 0.02f, grey(0.1f), new UniformPhaseFunction(), grey(1.f), 1.1f, false, nullptr);
			addTris(ballTris(Vec4f(0.8f, 0, 0.7f, 1), 0.7f), glass(inside));
		}
		build();
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
		double sum;
		EXPECT_EQ(allocationsAfterWarmUp(*tracer, sum), 0) << (media ? "media" : "surfaces");
		EXPECT_GT(sum, 0);
	}
}


// The spectral buckets of a receiver render replace the buffer's channels.
static void useReceiverLayout(MasterBuffer& master, int N)
{
	RenderChannelInfo info;
	info.spectral = true;
	info.spectralNumBuckets = N;
	master.channels.buildLayout(info, 1, { "default" }, false);
}


// A receiver quad (tilted, off the origin) inside a closed uniform emitter of radiance L (a box
// whose walls emit L inwards and absorb everything; a uniform environment): its front side
// receives irradiance pi L everywhere, in every wavelength bucket; the light reaching its back
// side is not recorded. Only the light subpath is built, and its splats land anywhere on the
// quad (none count as the sample's own).
TEST_F(BidirPathTracerTest, ReceiverQuadInsideAUniformEmitterRecordsPiL)
{
	const double PI = 3.141592653589793;
	const float L = 0.7f;
	const int N = 16;
	for(bool environment : { false, true })
	{
		reset();
		if(environment)
			setUniformBackground(L);
		else
		{
			std::vector<Tri> box = boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1));
			for(Tri& t : box)
				std::swap(t.b, t.c); // facing in
			addTris(box, new EmitTestMaterial(L));
		}
		setReceiverQuad(world->settings, { -0.4, -0.2, 0.3 }, { 0.8, 0, 0 }, { 0, 0.5, 0.5 });
		world->settings.receiver_num_wavelength_buckets = N;
		world->addReceiverQuad();
		build();
		world->scene_radius_without_cameras = (float)world->computeSceneRadius(false);
		useReceiverLayout(master, N);
		const int first = master.channels.spectral.offset;
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);

		// Per sample: each bucket's sum, and each quadrant's of the quad (over all buckets).
		const int samples = 100000;
		std::vector<std::vector<double>> buckets((size_t)N, std::vector<double>((size_t)samples));
		std::vector<std::vector<double>> quadrants(4, std::vector<double>((size_t)samples));
		SplatList splats;
		uint32_t count;
		PCG32 g(41, 3);
		for(int n = 0; n < samples; ++n)
		{
			traceFreeSample(*tracer, g, splats, count);
			ASSERT_EQ(count, 0u);
			for(const SampleSplat& sp : splats)
			{
				ASSERT_EQ(sp.kind, SplatKind_Auxiliary1);
				ASSERT_TRUE(sp.channel >= first && sp.channel < first + N) << sp.channel;
				ASSERT_TRUE(sp.x >= 0 && sp.x <= 1 && sp.y >= 0 && sp.y <= 1) << sp.x << " " << sp.y;
				buckets[(size_t)(sp.channel - first)][(size_t)n] += sp.value[0];
				quadrants[(size_t)((sp.x >= 0.5f) + 2 * (sp.y >= 0.5f))][(size_t)n] += 4.0 * sp.value[0] / N;
			}
		}
		const double E = PI * L;
		for(int b = 0; b < N; ++b)
		{
			const MeanSE m = meanSE(buckets[(size_t)b]);
			EXPECT_NEAR(m.mean, E, 4 * m.se) << "bucket " << b << (environment ? ", environment" : ", box");
			EXPECT_LT(m.se, 0.05 * E);
		}
		for(int q = 0; q < 4; ++q)
		{
			const MeanSE m = meanSE(quadrants[(size_t)q]);
			EXPECT_NEAR(m.mean, E, 4 * m.se) << "quadrant " << q << (environment ? ", environment" : ", box");
		}
	}
}


// A far-field render records radiant intensity over the map (phi / 2 pi, theta / pi) of
// directions w. A small one-sided square emitter (area A, radiance L, tilted normal n) gives
// L A max(0, w.n), and nothing at all in bins wholly behind it; a white convex box under a
// uniform environment L (a furnace: everything leaving the scene's sphere has radiance L) gives
// L pi R^2 in every direction, R the radius of the disc environment light enters through. Bin
// sums against their integrals by a chi-square over the bins. The map splats follow the
// sample's own.
TEST_F(BidirPathTracerTest, FarFieldFollowsTheCosineLawAndTheFurnace)
{
	const double PI = 3.141592653589793;
	const int N = 16;
	for(int scene = 0; scene < 2; ++scene)
	{
		reset();
		const float L = scene == 0 ? 2.f : 0.6f, h = 0.05f, A = 4 * h * h;
		const Vec4f n = normalise(Vec4f(0.6f, -0.3f, 0.5f, 0));
		if(scene == 0)
		{
			const Vec4f e1 = normalise(crossProduct(n, Vec4f(0, 0, 1, 0))), e2 = crossProduct(n, e1);
			const Vec4f a = Vec4f(0, 0, 0, 1) - (e1 + e2) * h, b = Vec4f(0, 0, 0, 1) + (e1 - e2) * h;
			const Vec4f c = Vec4f(0, 0, 0, 1) + (e1 + e2) * h, d = Vec4f(0, 0, 0, 1) - (e1 - e2) * h;
			addTris({ Tri{ a, b, c, 0 }, Tri{ a, c, d, 0 } }, new EmitTestMaterial(L)); // facing n
		}
		else
		{
			setUniformBackground(L);
			addTris(boxTris(Vec4f(-0.5f, -0.3f, -0.4f, 1), Vec4f(0.4f, 0.5f, 0.2f, 1)), diffuse(1.f));
		}
		world->settings.far_field_receiver = true;
		world->settings.receiver_num_wavelength_buckets = N;
		build();
		world->scene_radius_without_cameras = (float)world->computeSceneRadius(false);
		const double R = world->scene_radius_without_cameras;
		useReceiverLayout(master, N);
		const int first = master.channels.spectral.offset;
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);

		const int K = 8; // bins per map axis
		const int samples = 50000;
		std::vector<double> sum((size_t)(K * K)), sum2((size_t)(K * K));
		SplatList splats;
		uint32_t count;
		PCG32 g(43, 5);
		for(int s = 0; s < samples; ++s)
		{
			traceFreeSample(*tracer, g, splats, count);
			double y = 0; // the sample's value over all buckets / N, at one map position
			int bin = -1;
			for(size_t k = count; k < splats.size(); ++k)
			{
				const SampleSplat& sp = splats[k];
				if(sp.kind == SplatKind_Light3)
					continue; // light traced to the camera
				ASSERT_EQ(sp.kind, SplatKind_Auxiliary1);
				ASSERT_TRUE(sp.channel >= first && sp.channel < first + N) << sp.channel;
				ASSERT_TRUE(sp.x >= 0 && sp.x < 1 && sp.y >= 0 && sp.y <= 1) << sp.x << " " << sp.y;
				const int b = std::min(K - 1, (int)(sp.y * K)) * K + std::min(K - 1, (int)(sp.x * K));
				ASSERT_TRUE(bin < 0 || bin == b);
				bin = b;
				y += sp.value[0] / N;
			}
			for(size_t k = 0; k < count; ++k)
				ASSERT_NE(splats[k].channel, first) << "a camera splat in the map";
			if(bin >= 0)
			{
				sum[(size_t)bin] += y;
				sum2[(size_t)bin] += y * y;
			}
		}
		// Bins a light walk reaches fewer than 50 times in expectation are pooled (the normal
		// approximation of the bin sums needs more). The rows at the poles stay out: there the
		// values grow as 1 / sin(theta) while their density falls as sin(theta), and their
		// variance has no bound.
		double chi2 = 0, pooled_sum = 0, pooled_sum2 = 0, pooled_expected = 0;
		int dof = 0;
		const auto addCell = [&](double s1, double s2, double expected) {
			const double mean = s1 / samples;
			const double var = std::max(s2 / samples - mean * mean, 1e-30);
			chi2 += (mean - expected) * (mean - expected) / (var / samples);
			++dof;
		};
		for(int bv = 0; bv < K; ++bv)
			for(int bu = 0; bu < K; ++bu)
			{
				// The integral of the intensity over the bin (map area) by the midpoint rule, and
				// the bin's probability (emitter: cosine-distributed escapes; furnace: about uniform).
				const int M = 200;
				double expected = 0, prob = 0;
				for(int iv = 0; iv < M; ++iv)
					for(int iu = 0; iu < M; ++iu)
					{
						const double phi = 2 * PI * (bu + (iu + 0.5) / M) / K, theta = PI * (bv + (iv + 0.5) / M) / K;
						const double cos_n = std::max(0.0, std::sin(theta) * (std::cos(phi) * n.x + std::sin(phi) * n.y) + std::cos(theta) * n.z);
						expected += scene == 0 ? L * A * cos_n : L * PI * R * R;
						prob += (scene == 0 ? cos_n / PI : 0.25 / PI) * 2 * PI * PI * std::sin(theta);
					}
				expected /= (double)M * M * K * K;
				prob /= (double)M * M * K * K;
				const size_t k = (size_t)(bv * K + bu);
				if(expected == 0)
				{
					EXPECT_EQ(sum[k], 0.0) << "bin " << bu << "," << bv << " lies behind the emitter";
				}
				else if(bv == 0 || bv == K - 1)
					continue;
				else if(prob * samples < 50)
				{
					pooled_sum += sum[k];
					pooled_sum2 += sum2[k];
					pooled_expected += expected;
				}
				else
					addCell(sum[k], sum2[k], expected);
			}
		if(pooled_expected > 0)
			addCell(pooled_sum, pooled_sum2, pooled_expected);
		ASSERT_GT(dof, 25);
		EXPECT_GT(TestUtils::chiSquareSurvival(chi2, dof), 1e-3) << (scene == 0 ? "emitter" : "furnace") << ": chi2 " << chi2 << " over " << dof
			<< " bins";
	}
}


// Lossless objects vanish in a uniform surrounding of radiance L: a glass ball; a scattering-only
// medium behind an index-1 boundary (isotropic and forward-scattering); a glass ball filled with
// fog; the same with a dispersive glass (every path through it collapses to its hero wavelength,
// connections between two such walks too); fog of index 1.5 behind a lossless diffuse
// transmitter. The surrounding is the environment (found by the camera walk alone) or a closed
// emitting box tight around the object and the camera, from which most light walks enter the
// object: connections, light-point connections and light tracing then join medium vertices.
TEST_F(BidirPathTracerTest, LosslessObjectsVanishInAUniformSurrounding)
{
	const float L = 1.5f;
	enum Object { Glass, Fog, ForwardFog, FoggyGlass, DispersiveFoggyGlass, DenseFogInTissue };
	const struct { Object object; bool enclosure; const char* name; } cases[] = {
		{ Glass, false, "glass ball, environment" },
		{ Fog, false, "fog, environment" },
		{ Glass, true, "glass ball, emitting box" },
		{ Fog, true, "fog, emitting box" },
		{ ForwardFog, true, "forward-scattering fog, emitting box" },
		{ FoggyGlass, true, "glass ball of fog, emitting box" },
		{ DispersiveFoggyGlass, true, "dispersive glass ball of fog, emitting box" },
		{ DenseFogInTissue, true, "fog of index 1.5 in a diffuse transmitter, emitting box" } };
	for(const auto& c : cases)
	{
		reset();
		world->settings.max_depth = 250; // lossless: paths end by leaving (or, rarely, by the depth limit)
		if(c.enclosure)
			addTris(TracerTestUtils::flipped(boxTris(Vec4f(-1.6f, -1.6f, -1.6f, 1), Vec4f(1.6f, 1.6f, 1.6f, 1))), new EmitTestMaterial(L));
		else
			setUniformBackground(L);
		Reference<Medium> medium;
		switch(c.object)
		{
		case Glass:
			medium = new BasicMedium("glass", 10, 1.5f, 0, grey(0.f), nullptr, grey(0.f), 0.f, false, nullptr);
			addTris(ballTris(Vec4f(0, 0, 0, 1), 1), glass(medium));
			break;
		case Fog:
		case ForwardFog:
			medium = new BasicMedium("fog", 10, 1.f, 0, grey(0.f), c.object == Fog ? new UniformPhaseFunction() : henyeyGreenstein(0.6f),
				grey(1.5f), 1.5f, false, nullptr);
			addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), new InterfaceTestMaterial(medium.getPointer()));
			break;
		case DenseFogInTissue:
			// The rough boundary is a vertex of every path through it: no straight connection
			// crosses it, although its index matches the fog's from inside.
			medium = new BasicMedium("fog", 10, 1.5f, 0, grey(0.f), new UniformPhaseFunction(), grey(1.5f), 1.5f, false, nullptr);
			addTris(ballTris(Vec4f(0, 0, 0, 1), 1), new DiffuseTransmitter(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(1)),
				nullptr, nullptr, nullptr, nullptr, nullptr, 0, medium.getPointer(), MaterialSharedSettings()));
			break;
		case FoggyGlass:
		case DispersiveFoggyGlass:
			medium = new BasicMedium("foggy glass", 10, 1.5f, c.object == FoggyGlass ? 0.f : 0.05f, grey(0.f), henyeyGreenstein(0.3f), grey(1.f),
				1.f, false, nullptr);
			ASSERT_EQ(medium->dispersive, c.object == DispersiveFoggyGlass);
			addTris(ballTris(Vec4f(0, 0, 0, 1), 1), glass(medium));
			break;
		}
		build(1.5f); // inside the box
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
		// Several strategies share the media's paths here, with much noise: more samples.
		const int spp = c.enclosure && c.object != Glass ? 64 : 8;
		const auto img = render(*tracer, spp);
		// The object covers buffer pixels 4 to 11.
		std::vector<double> d;
		for(int y = 4; y <= 11; ++y)
			for(int x = 4; x <= 11; ++x)
				for(int s = 0; s < spp; ++s)
					d.push_back(img[(size_t)(y * BUF + x)][(size_t)s] / seenY(L, y * BUF + x, s) - 1);
		const MeanSE m = meanSE(d);
		EXPECT_LE(std::fabs(m.mean), 4 * m.se + 2e-3) << c.name << ": " << m.mean << " +- " << m.se;
	}
}


// An absorbing slab of thickness d in front of a uniform emitter: every sample sees
// L exp(-sigma d). The slab lies in a clear medium of the same index: of higher precedence it
// absorbs; of lower precedence the clear medium holds sway inside it and every sample sees L.
TEST_F(BidirPathTracerTest, AbsorbingSlabBeforeAnEmitter)
{
	const float L = 2.f, d = 0.8f;
	for(float sigma : { 0.5f, 2.f })
		for(int slab_precedence : { 5, 20 })
		{
			reset();
			std::vector<Tri> emitter;
			addQuad(emitter, -4, -4, 4, 4, 0);
			addTris(emitter, new EmitTestMaterial(L));
			const Reference<Medium> clear = new BasicMedium("clear", 10, 1.f, 0, grey(0.f), nullptr, grey(0.f), 0.f, false, nullptr);
			const Reference<Medium> absorber = new BasicMedium("absorber", slab_precedence, 1.f, 0, grey(sigma), nullptr, grey(0.f), 0.f, false,
				nullptr);
			addTris(boxTris(Vec4f(-3.5f, -3.5f, 0.2f, 1), Vec4f(3.5f, 3.5f, 2.5f, 1)), new InterfaceTestMaterial(clear.getPointer()));
			addTris(boxTris(Vec4f(-3, -3, 1, 1), Vec4f(3, 3, 1 + d, 1)), new InterfaceTestMaterial(absorber.getPointer()));
			build();
			Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
			const auto img = render(*tracer, 2);
			const float seen = slab_precedence > 10 ? L * std::exp(-sigma * d) : L;
			for(int p = 0; p < BUF * BUF; ++p)
				for(int s = 0; s < 2; ++s)
					ASSERT_NEAR(img[(size_t)p][(size_t)s], seenY(seen, p, s), 1e-4 * seenY(seen, p, s))
						<< "sigma " << sigma << " precedence " << slab_precedence << " pixel " << p;
		}
}


// Lit media agree with the unidirectional tracer: an absorbing, forward-scattering fog on a
// diffuse floor under a small area light and a dim environment, seen by the orthographic camera
// and through the thin lens (light tracing into the fog); a glass ball on the floor; a glass
// ball of the same fog.
TEST_F(BidirPathTracerTest, LitMediaAgreeWithThePathTracer)
{
	for(int scene = 0; scene < 4; ++scene)
	{
		const char* names[4] = { "fog", "fog, thin lens", "glass ball", "glass ball of fog" };
		Reference<Medium> medium;
		expectAgreementWithThePathTracer(names[scene], 8, [&]() {
			setUniformBackground(0.2f);
			std::vector<Tri> floor;
			addQuad(floor, -4, -4, 4, 4, 0);
			addTris(floor, diffuse(0.8f));
			std::vector<Tri> light;
			addQuad(light, -0.6f, -0.6f, 0.6f, 0.6f, 2.2f, 0, true);
			addTris(light, new EmitTestMaterial(6.f));
			if(scene <= 1)
			{
				medium = new BasicMedium("fog", 10, 1.f, 0, grey(0.3f), henyeyGreenstein(0.4f), grey(1.2f), 1.5f, false, nullptr);
				addTris(boxTris(Vec4f(-1.2f, -1, 0, 1), Vec4f(0.8f, 1, 1.2f, 1)), new InterfaceTestMaterial(medium.getPointer()));
			}
			else
			{
				medium = new BasicMedium("glass", 10, 1.5f, 0, grey(scene == 2 ? 0.f : 0.3f), scene == 2 ? nullptr : henyeyGreenstein(0.4f),
					grey(scene == 2 ? 0.f : 1.2f), scene == 2 ? 0.f : 1.5f, false, nullptr);
				addTris(ballTris(Vec4f(0.3f, -0.2f, 0.8f, 1), 0.8f), glass(medium));
			}
			build(5.f, scene == 1 ? Camera::CameraType_ThinLensPerspective : Camera::CameraType_Orthographic);
		});
	}
}


namespace
{

// The buffer layout with every lighting channel, alpha and spectral output.
void layoutWithChannels(MasterBuffer& master, const World& world)
{
	RenderChannelInfo info;
	info.alpha = true;
	info.spectral = true;
	info.directLighting = info.indirectLighting = info.specularReflectionLighting = info.refractionLighting = true;
	info.transmissionLighting = info.emissionLighting = info.participatingMediaLighting = info.sssLighting = true;
	master.channels.buildLayout(info, (size_t)world.getNumLightLayers(), { "default" }, false);
}

void enableLightingChannels(RendererSettings& s)
{
	s.direct_lighting_channel = s.indirect_lighting_channel = s.specular_reflection_lighting_channel = s.refraction_lighting_channel = true;
	s.transmission_lighting_channel = s.emission_lighting_channel = s.participating_media_lighting_channel = s.sss_lighting_channel = true;
}

// The lighting channels' offsets in LightingSum order.
std::array<uint32_t, 8> lightingOffsets(const RenderChannels& ch)
{
	return { (uint32_t)ch.directLighting.offset, (uint32_t)ch.indirectLighting.offset, (uint32_t)ch.specularReflectionLighting.offset,
		(uint32_t)ch.refractionLighting.offset, (uint32_t)ch.transmissionLighting.offset, (uint32_t)ch.emissionLighting.offset,
		(uint32_t)ch.participatingMediaLighting.offset, (uint32_t)ch.sssLighting.offset };
}

} // namespace


// A closed room lit by a ceiling light with a mirror box and a small emitting patch on the floor:
// every light value goes to exactly one lighting channel, so the channels add up to the beauty
// in every sample (light-traced splats included); the channels the scene has (direct,
// indirect, specular reflection, emission) agree with the unidirectional tracer's, and the
// others stay empty.
TEST_F(BidirPathTracerTest, LightingChannelsPartitionTheBeautyAndAgreeWithThePathTracer)
{
	const int spp = 32;
	std::vector<std::vector<double>> images[2][8];
	for(int variant = 0; variant < 2; ++variant)
	{
		reset();
		world->settings.max_depth = 6;
		enableLightingChannels(world->settings);
		addRoom(false);
		addTris(boxTris(Vec4f(0.2f, -1, 0, 1), Vec4f(1.2f, 0.5f, 1, 1)), new MirrorTestMaterial());
		std::vector<Tri> light, patch;
		addQuad(light, -1, -1, 1, 1, 2.5f, 0, true);
		addTris(light, new EmitTestMaterial(3.f));
		addQuad(patch, -1.5f, -1.5f, -0.8f, -0.8f, 0.01f);
		addTris(patch, new EmitTestMaterial(1.f));
		build(2.4f);
		layoutWithChannels(master, *world);
		const std::array<uint32_t, 8> lighting = lightingOffsets(master.channels);
		const uint32_t beauty = (uint32_t)master.channels.layers[0].offset;

		Reference<PathBuilder> tracer;
		if(variant == 0)
			tracer = new BidirPathTracer(*world, master, rng, world->settings);
		else
			tracer = new MLTPathTracer(*world, master, rng, world->settings);
		for(int c = 0; c < 8; ++c)
			images[variant][c].assign((size_t)(BUF * BUF), std::vector<double>((size_t)spp));
		SplatList splats;
		uint32_t count;
		float u[6];
		for(int y = 0; y < BUF; ++y)
			for(int x = 0; x < BUF; ++x)
				for(int s = 0; s < spp; ++s)
				{
					firstValues(y * BUF + x, s + 1000 * variant, u);
					tracer->trace(x, y, BUF, BUF, u, 6, nullptr, splats, count);
					double beauty_sum[3] = { 0, 0, 0 }, channel_sum[3] = { 0, 0, 0 };
					for(size_t i = 0; i < splats.size(); ++i)
					{
						const SampleSplat& sp = splats[i];
						if(sp.kind != SplatKind_Light3)
							continue;
						const int px = i < count ? x : std::min(BUF - 1, (int)(sp.x * BUF));
						const int py = i < count ? y : std::min(BUF - 1, (int)(sp.y * BUF));
						for(int k = 0; k < 3; ++k)
							(sp.channel == beauty ? beauty_sum : channel_sum)[k] += sp.value[k];
						for(int c = 0; c < 8; ++c)
							if(sp.channel == lighting[(size_t)c])
								images[variant][c][(size_t)(py * BUF + px)][(size_t)s] += sp.value[1];
					}
					for(int k = 0; k < 3; ++k)
						ASSERT_NEAR(channel_sum[k], beauty_sum[k], 1e-5 * (1 + std::fabs(beauty_sum[k])))
							<< "variant " << variant << " pixel " << x << "," << y << " sample " << s;
				}
	}
	const char* names[8] = { "direct", "indirect", "specular reflection", "refraction", "transmission", "emission", "media", "sss" };
	for(int c : { (int)Sum_Direct, (int)Sum_Indirect, (int)Sum_SpecularReflection, (int)Sum_Emission })
		expectSameBlocks(images[0][c], images[1][c], names[c]);
	for(int c : { (int)Sum_Refraction, (int)Sum_Transmission, (int)Sum_ParticipatingMedia, (int)Sum_SubsurfaceScattering })
		for(const std::vector<double>& pixel : images[0][c])
			for(double v : pixel)
				ASSERT_EQ(v, 0.0) << names[c];
}


// A foreground-alpha render of the delta-lit floor (a 3 m square under a uniform environment):
// every floor sample carries alpha e = 1, background samples leave nothing (their environment
// included) and light tracing lands on the floor only; the lit patch, reached by light walks
// alone, still converges to its radiance (plus the environment's rho L).
TEST_F(BidirPathTracerTest, ForegroundAlphaOfALightTracedPatch)
{
	const float rho = 0.5f, L_env = 0.2f;
	world->settings.render_foreground_alpha = true;
	setUniformBackground(L_env);
	std::vector<Tri> floor;
	addQuad(floor, -1.5f, -1.5f, 1.5f, 1.5f, 0); // buffer pixels 2 to 13
	addTris(floor, diffuse(rho));
	// The light hides about 0.7 % of the sky from the patch: 0.1 % of the expected value.
	const float L = addDeltaLight(*this, rho) + rho * L_env;
	build();
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
	const uint32_t alpha = (uint32_t)master.channels.alpha.offset;

	const int spp = 16;
	SplatList splats;
	uint32_t count;
	float u[6];
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
			for(int s = 0; s < spp; ++s)
			{
				firstValues(y * BUF + x, s, u);
				tracer->trace(x, y, BUF, BUF, u, 6, nullptr, splats, count);
				const bool on_floor = x >= 2 && x <= 13 && y >= 2 && y <= 13;
				int alphas = 0;
				for(size_t i = 0; i < count; ++i)
					if(splats[i].channel == alpha)
					{
						++alphas;
						ASSERT_EQ(splats[i].value[0], 1.f);
					}
				ASSERT_EQ(alphas, on_floor ? 1 : 0) << x << "," << y;
				if(!on_floor)
				{
					ASSERT_EQ(count, 0u) << x << "," << y;
				}
				for(size_t i = count; i < splats.size(); ++i)
				{
					const int px = (int)(splats[i].x * BUF), py = (int)(splats[i].y * BUF);
					ASSERT_TRUE(px >= 2 && px <= 13 && py >= 2 && py <= 13) << px << "," << py;
				}
			}
	expectPatchRadiance(render(*tracer, spp), spp, L, "foreground alpha");
}


// A camera section plane at z = 3 cuts away a black sheet at z = 3.5 that hides the floor: camera
// rays start past it (an emitting floor is then seen exactly) and so do light-tracing
// connections (the delta-lit floor's patch, reached by light walks alone, converges to its
// radiance). Without the plane both images are black.
TEST_F(BidirPathTracerTest, SectionPlaneCutsAwayWhatLiesInFrontOfIt)
{
	const float Le = 2.f, rho = 0.5f;
	for(int delta_lit = 0; delta_lit < 2; ++delta_lit)
		for(int with_plane = 0; with_plane < 2; ++with_plane)
		{
			reset();
			std::vector<Tri> floor, sheet;
			addQuad(floor, -4, -4, 4, 4, 0);
			addQuad(sheet, -3, -3, 3, 3, 3.5f);
			addTris(sheet, diffuse(0.f));
			float L = Le;
			if(delta_lit)
			{
				addTris(floor, diffuse(rho));
				L = addDeltaLight(*this, rho);
			}
			else
				addTris(floor, new EmitTestMaterial(Le));
			build();
			if(with_plane)
				world->camera_section_planes.push_back(SectionPlane{ Vec4f(0, 0, -1, 0), -3.f, 1, {} }); // cuts z >= 3
			Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
			const int spp = 8;
			const auto img = render(*tracer, spp);
			const std::string what = std::string(delta_lit ? "delta-lit floor" : "emitting floor") + (with_plane ? ", plane" : ", no plane");
			if(!with_plane)
			{
				for(const std::vector<double>& pixel : img)
					for(double v : pixel)
						ASSERT_EQ(v, 0.0) << what;
				continue;
			}
			if(!delta_lit)
			{
				for(int p = 0; p < BUF * BUF; ++p)
					for(int s = 0; s < spp; ++s)
						ASSERT_NEAR(img[(size_t)p][(size_t)s], seenY(Le, p, s), 1e-5 * seenY(Le, p, s)) << what << " " << p;
				continue;
			}
			expectPatchRadiance(img, spp, L, what);
		}
}


// A recording sample vector shows which dimensions each part reads: 0 to 5 for time,
// wavelengths, image and lens; 6 and 8 for aperture diffraction only when it is on; the camera
// walk the even dimensions from 6 (10 after diffraction) in order; the light walk the odd ones
// from 7 in order; dimension 7 picks the light only with two or more lights (with one it is the
// light walk's first).
TEST_F(BidirPathTracerTest, EachPartReadsOnlyItsDimensions)
{
	struct Case
	{
		const char* name;
		bool floor;       // the camera sees a diffuse floor (else nothing)
		int lights;       // area lights out of view over the floor (else a uniform environment)
		bool diffraction;
		bool post_process = false; // diffraction left to the image: no dimensions
	};
	const Case cases[] = {
		{ "nothing seen", false, 0, false },
		{ "nothing seen, diffraction", false, 0, true },
		{ "floor, environment", true, 0, false },
		{ "floor, environment, diffraction", true, 0, true },
		{ "floor, environment, post-process diffraction", true, 0, true, true },
		{ "floor, one light", true, 1, false },
		{ "floor, two lights, diffraction", true, 2, true },
	};
	for(const Case& c : cases)
	{
		reset();
		world->settings.aperture_diffraction = c.diffraction;
		world->settings.post_process_diffraction = c.post_process;
		if(c.lights == 0)
			setUniformBackground(1.f);
		if(c.floor)
		{
			std::vector<Tri> floor;
			addQuad(floor, -4, -4, 4, 4, 0);
			addTris(floor, diffuse(0.8f));
		}
		for(int l = 0; l < c.lights; ++l)
		{
			std::vector<Tri> light;
			addQuad(light, 2.5f, -1.5f + 2 * l, 3.5f, -0.5f + 2 * l, 1.f, 0, true); // x > 2: out of view, facing down
			addTris(light, new EmitTestMaterial(2.f));
		}
		build();
		Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);
		SplatList splats;
		uint32_t count;
		int camera_reads = 0, light_reads = 0;
		for(int sample = 0; sample < 200; ++sample)
		{
			LazySampleVector lazy;
			std::vector<uint32_t> reads;
			lazy.record = &reads;
			tracer->trace(sample % BUF, (sample / BUF) % BUF, BUF, BUF, nullptr, 0, &lazy, splats, count);
			// The first six in order, then diffraction's two, then each walk in its own order.
			ASSERT_GE(reads.size(), 6u) << c.name;
			for(uint32_t i = 0; i < 6; ++i)
				ASSERT_EQ(reads[i], i) << c.name;
			const bool diffraction = c.diffraction && !c.post_process;
			size_t next = 6;
			if(diffraction)
			{
				ASSERT_GE(reads.size(), 8u) << c.name;
				EXPECT_EQ(reads[6], 6u) << c.name;
				EXPECT_EQ(reads[7], 8u) << c.name;
				next = 8;
			}
			uint32_t even = diffraction ? 10 : 6, odd = 7;
			for(size_t i = next; i < reads.size(); ++i)
			{
				if(reads[i] % 2 == 0)
				{
					ASSERT_EQ(reads[i], even) << c.name << " read " << i;
					even += 2;
					++camera_reads;
				}
				else
				{
					ASSERT_EQ(reads[i], odd) << c.name << " read " << i;
					odd += 2;
					++light_reads;
				}
			}
			if(!c.floor || c.lights == 0)
			{
				ASSERT_EQ(odd, 7u) << c.name << ": no light walk";
			}
			if(!c.floor)
			{
				ASSERT_EQ(even, c.diffraction ? 10u : 6u) << c.name << ": no camera walk";
			}
		}
		if(c.floor)
		{
			EXPECT_GT(camera_reads, 0) << c.name;
		}
		if(c.lights > 0)
		{
			EXPECT_GT(light_reads, 0) << c.name;
		}

		if(c.lights > 0)
		{
			// Dimension 7: with two lights it alone picks the light (the lights are equal, so
			// below 1/2 the first); with one it moves the light point.
			PCG32 g(17, 3);
			for(int trial = 0; trial < 20; ++trial)
			{
				float u[12];
				for(float& v : u)
					v = g.unitRandom();
				Vec4f pos[2];
				const RenderObject* chosen[2];
				for(int k = 0; k < 2; ++k)
				{
					u[7] = k == 0 ? 0.2f : 0.8f;
					tracer->trace(3, 3, BUF, BUF, u, 12, nullptr, splats, count);
					chosen[k] = tracer->light_path[0].hit.hitobject;
					pos[k] = tracer->light_path[0].pos;
				}
				if(c.lights == 2)
				{
					EXPECT_EQ(chosen[0], world->light_list[0]) << c.name;
					EXPECT_EQ(chosen[1], world->light_list[1]) << c.name;
				}
				else
					EXPECT_GT(std::fabs(pos[0].x - pos[1].x) + std::fabs(pos[0].y - pos[1].y), 1e-3f) << c.name;
			}
		}
	}
}


// First-hit and spectral channels, over the delta-lit floor under an environment: every camera
// sample writes the floor's normal (0, 0, 1), its depth 5 (the camera's height) and its
// position once, weighted by e = 1; the spectral buckets (10 of 31 nm from 390 nm: one lane
// each) carry the same light as the beauty, for the camera's splats and for light-traced ones.
TEST_F(BidirPathTracerTest, FirstHitAndSpectralChannels)
{
	RendererSettings& st = world->settings;
	st.compute_normals_channel = st.depth_channel = st.position_channel = true;
	st.normalise_depth_channel = false;
	st.spectral_output = true;
	st.spectral_output_start_wavelength = 390;
	st.spectral_output_bucket_width = 31;
	st.spectral_output_num_wavelength_buckets = 10;
	setUniformBackground(0.2f);
	buildDeltaLightScene(*this);
	RenderChannelInfo info;
	info.alpha = true;
	info.normals = info.depth = info.position = info.spectral = true;
	info.spectralNumBuckets = 10;
	info.spectralStartWavelength = 390;
	info.spectralBucketWidth = 31;
	master.channels.buildLayout(info, (size_t)world->getNumLightLayers(), { "default" }, false);
	const RenderChannels& ch = master.channels;
	ASSERT_TRUE(ch.spectral.isPresent());
	Reference<BidirPathTracer> tracer = new BidirPathTracer(*world, master, rng, world->settings);

	SplatList splats;
	uint32_t count;
	float u[6];
	int light_traced = 0;
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < 8; ++s)
		{
			firstValues(p, s, u);
			tracer->trace(p % BUF, p / BUF, BUF, BUF, u, 6, nullptr, splats, count);
			const WavelengthInfo wl(u[1]);
			const float (*rows)[4] = SpectralXYZWeights[wl.bin_row];
			int normals = 0, depths = 0, positions = 0;
			double beauty[2] = { 0, 0 }, spectral[2] = { 0, 0 };
			for(size_t i = 0; i < splats.size(); ++i)
			{
				const SampleSplat& sp = splats[i];
				const int part = i < count ? 0 : 1;
				if(sp.channel == (uint32_t)ch.normals.offset)
				{
					++normals;
					EXPECT_NEAR(sp.value[0], 0, 1e-6);
					EXPECT_NEAR(sp.value[1], 0, 1e-6);
					EXPECT_NEAR(sp.value[2], 1, 1e-6);
				}
				else if(sp.channel == (uint32_t)ch.depth.offset)
				{
					++depths;
					EXPECT_NEAR(sp.value[0], 5, 1e-4);
				}
				else if(sp.channel == (uint32_t)ch.position.offset)
				{
					++positions;
					EXPECT_NEAR(sp.value[2], 0, 1e-4);
					EXPECT_LE(std::max(std::fabs(sp.value[0]), std::fabs(sp.value[1])), 2.f + 1e-4f);
				}
				else if(sp.channel == (uint32_t)ch.layers[0].offset)
					beauty[part] += sp.value[1];
				else if(sp.channel >= (uint32_t)ch.spectral.offset && sp.channel < (uint32_t)ch.spectral.offset + 10)
				{
					const int b = (int)sp.channel - (int)ch.spectral.offset;
					int lane = -1;
					for(int k = 0; k < 8; ++k)
						if((int)((wl.wavelengths[k] - 390) / 31) == b)
							lane = k;
					ASSERT_GE(lane, 0) << b;
					spectral[part] += sp.value[0] * (31.0 / 310) * rows[lane][1];
				}
			}
			light_traced += splats.size() > count ? 1 : 0;
			ASSERT_EQ(normals, 1);
			ASSERT_EQ(depths, 1);
			ASSERT_EQ(positions, 1);
			for(int part = 0; part < 2; ++part)
				ASSERT_NEAR(spectral[part], beauty[part], 1e-5 * (1 + beauty[part])) << "pixel " << p << " sample " << s << " part " << part;
		}
	EXPECT_GT(light_traced, 100);
}
