/*
 * Checks the Diffuse material in isolation: its sampling, evaluation, construction, binary record
 * and emitted shader code. makeDiffuse and the fixtures' flatHit supply the inputs, and results
 * are held against closed forms or against a second route to the same number, above all scatter
 * against evaluateBSDF, where weight = value x cosine / density. Random directions come from PCG32
 * with fixed seeds, so a failing run repeats. Two tests install a shared shading normal function
 * and put null back at their end; leaving it set would change the normals of tests that run after
 * them. The shader code test is compiled only when its stored-code macro is defined.
 */
#include "render/shading/ShaderMatParameters.h"
#include "render/materials/Diffuse.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestFixtures.h"

#include "render/materials/MaterialShadingNormal.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/GpuInterfaceTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/BaseException.h"
#include "sorvel/VirtualMachine.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/FileUtils.h"
#include "core/BufferOutStream.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>

using namespace MaterialTestFixtures;

namespace
{

// The argument order differs from the constructor's: normal_map comes before emission here and
// after it there. Displacement and base emission are null and the layer index is fixed at 2, a
// value that MaterialDataRecord expects to find in the written record.
Reference<Diffuse> makeDiffuse(const Reference<SpectrumMatParameter>& albedo, const Reference<DisplaceMatParameter>& bump = nullptr,
	const Reference<Vec3MatParameter>& normal_map = nullptr, const Reference<SpectrumMatParameter>& emission = nullptr, bool random_colours = false)
{
	// The two nullptr arguments are displacement and base emission, in that order.
	return new Diffuse(albedo, bump, nullptr, nullptr, emission, normal_map, 2, random_colours, MaterialSharedSettings());
}


} // namespace


// With albedo 1 no energy may be lost, which is checked twice for each normal: through the weights
// that scatter returns, and through a Monte Carlo integral of what evaluateBSDF returns. The two
// loops fail separately, so a wrong sampler can be told from a wrong value.
TEST(Diffuse, WhiteFurnace)
{
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(1.f));
	const WavelengthInfo wl(0.37f);
	// The normals cover both directions along z, another axis and an oblique one, so that a
	// tangent frame which breaks down for one of them shows up.
	for(const Vec4f& N : { Vec4f(0, 0, 1, 0), Vec4f(0, 0, -1, 0), Vec4f(1, 0, 0, 0), normalised(0.3f, -0.5f, 0.8f) })
	{
		const FullHitInfo hit = flatHit(N);
		PCG32 rng(17);

		// Every sample weight is exactly 1 on flat shading with albedo 1.
		const ScatterArgs sargs = { N, 0.f, false, false };
		for(int i = 0; i < 2000; ++i)
		{
			const float dummy = 0.f;
			// The sample array is passed with length 0, so the numbers are drawn from rng; dummy
			// only provides a valid pointer.
			PathSampler sampler(&dummy, 0, &rng);
			ScatterResults r;
			// dir_in points towards the surface, so the vector before negation must lie on N's
			// side. For N = (0, 0, -1) it is (0.2, -0.1, -0.7) before normalising, and its dot
			// product with N is 0.7.
			const Vec4f dir_in = -normalised(N.x + 0.2f, N.y - 0.1f, N.z + 0.3f);
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, dir_in, false, false, r));
			EXPECT_EQ(r.bsdf, SpectralVector(1.f));
		}

		// Integral of value x cosine over the hemisphere of b, uniform directions over the
		// sphere (density 1 / 4 pi): 1.
		const Vec4f b = normalised(N.x + 0.1f, N.y + 0.2f, N.z + 0.4f);
		// A sample is worth 4 cos on b's side and 0 on the other, which has mean 1 and variance
		// 8/3 - 1 = 5/3. With 200000 samples the standard error is about 0.0029, so the tolerance
		// of 0.01 is some 3.5 standard errors. A smaller n needs a wider tolerance.
		const int n = 200000;
		double sum = 0;
		for(int i = 0; i < n; ++i)
		{
			const Vec4f a = uniformSphere(rng);
			EvalBSDFResults r;
			m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
			// The factor 4 pi divides by the density of uniform directions on the sphere. One lane
			// is enough, since uniformAlbedo gives the lanes the same value.
			sum += r.bsdfs[3] * std::fabs(dot3(a, N)) * 4 * PI;
		}
		EXPECT_NEAR(sum / n, 1.0, 0.01);
	}
}


// Bins sampled directions by height and azimuth and compares the counts with the cosine law in a
// chi-square test. It catches a sampler whose directions don't follow the density it reports,
// which the check on p_out_given_in alone would miss.
TEST(Diffuse, SampledDirectionsFollowTheReturnedDensity)
{
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(0.8f));
	const WavelengthInfo wl(0.6f);
	for(const Vec4f& N : { Vec4f(0, 0, 1, 0), Vec4f(0, 1, 0, 0), normalised(-0.7f, 0.2f, -0.4f) })
	{
		const FullHitInfo hit = flatHit(N);
		// A frame to bin in, independent of the material's own.
		const Vec4f u = normalise(crossProduct(N, std::fabs(N.x) < 0.9f ? Vec4f(1, 0, 0, 0) : Vec4f(0, 1, 0, 0)));
		// N and u are perpendicular unit vectors, so w has unit length without normalising.
		const Vec4f w = crossProduct(N, u);

		// The height bins are 0.1 wide, so the lowest ring expects the fewest samples: 100000 x
		// 0.01 / 16 = 62.5 in each cell. That is ample for a chi-square test; many more bins, or
		// far fewer samples, would make the p-value unreliable.
		const int z_bins = 10, phi_bins = 16, n = 100000;
		std::vector<double> observed(z_bins * phi_bins, 0.0), expected(z_bins * phi_bins, 0.0);
		PCG32 rng(5);
		const float dummy = 0.f;
		PathSampler sampler(&dummy, 0, &rng);
		const ScatterArgs sargs = { N, 0.f, false, false };
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, -N, false, false, r));
			const float z = dot3(r.dir, N);
			// Besides being a requirement on the sampler, this keeps zi from going negative when
			// it is used as an index below.
			ASSERT_GT(z, 0.f);
			ASSERT_NEAR(length(r.dir), 1.f, 1e-5f);
			ASSERT_NEAR(r.p_out_given_in, z * INV_PI, 1e-5f); // the density the samples must follow
			float phi = std::atan2(dot3(r.dir, w), dot3(r.dir, u));
			// atan2 returns angles from -pi to pi, while the bins run from 0 to 2 pi.
			if(phi < 0)
				phi += 2 * PI;
			// z = 1 would give bin 10, one past the end, so it is put in the last bin. The azimuth
			// needs the same, because a tiny negative angle plus 2 pi can round to 2 pi.
			const int zi = std::min(z_bins - 1, (int)(z * z_bins));
			const int pi = std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins));
			observed[zi * phi_bins + pi] += 1;
		}
		// Integral of z / pi over a cell: (z1^2 - z0^2) / 2 * dphi / pi.
		for(int zi = 0; zi < z_bins; ++zi)
			for(int pi = 0; pi < phi_bins; ++pi)
			{
				const double z0 = (double)zi / z_bins, z1 = (double)(zi + 1) / z_bins;
				// The bins of one ring share the same expected count, and the whole table adds up
				// to n: 16 x n x (sum of z1^2 - z0^2 = 1) / 16.
				expected[zi * phi_bins + pi] = n * (z1 * z1 - z0 * z0) / 2 * (2 * M_PI / phi_bins) / M_PI;
			}
		// A correct sampler would fall under 0.001 about once in a thousand seeds. As the seed is
		// fixed, the outcome changes only when the sampling code or its use of random numbers
		// does.
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001);
	}
}


// Three checks on flat shading: one worked value, reciprocity over random pairs, and agreement of
// scatter with evaluateBSDF. The eight lanes have different albedos, so that lanes swapped or
// copied on the way are noticed.
TEST(Diffuse, FlatShadingValueIsSymmetricAndWeightsAreValueTimesCosineOverDensity)
{
	Reference<Diffuse> m = makeDiffuse(new FixedSpectrumParam(SpectralVector(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f)));
	const WavelengthInfo wl(0.2f);
	const Vec4f N = normalised(0.2f, 0.1f, 1.f);
	const FullHitInfo hit = flatHit(N);
	PCG32 rng(99);

	// 60 degrees from the normal: 0.5 / 0.5 / pi, density 0.5 / pi.
	{
		EvalBSDFResults r;
		m->evaluateBSDF(FLAT_ARGS, flatHit(Vec4f(0, 0, 1, 0)), Vec4f(std::sqrt(3.f) / 2, 0, 0.5f, 0), Vec4f(0, 0, 1, 0), wl, true, r);
		expectLanesNear(r.bsdfs, SpectralVector(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f) * INV_PI, 1e-6f);
		EXPECT_NEAR(r.p_a_given_b, 0.5f * INV_PI, 1e-6f);
		// b lies along the normal, so its cosine is 1 and the reverse density is 1 / pi, twice the
		// forward one.
		EXPECT_NEAR(r.p_b_given_a, INV_PI, 1e-6f);
	}

	for(int i = 0; i < 500; ++i)
	{
		Vec4f a = uniformSphere(rng), b = uniformSphere(rng);
		// A pair on opposite sides evaluates to zero and would prove nothing, so b is flipped to
		// a's side.
		if(dot3(a, N) * dot3(b, N) <= 0)
			b = -b;
		EvalBSDFResults ab, ba;
		m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
		m->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
		expectLanesNear(ab.bsdfs, ba.bsdfs, 1e-5f);
		// Swapping the directions swaps the roles of the two densities, while the value above
		// stays the same.
		EXPECT_NEAR(ab.p_a_given_b, ba.p_b_given_a, 1e-5f);
	}

	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { N, 0.f, false, false };
	for(int i = 0; i < 500; ++i)
	{
		const Vec4f dir_in = -normalised(0.3f, -0.2f, 0.9f);
		ScatterResults r;
		ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, dir_in, false, false, r));
		EvalBSDFResults e;
		// evaluateBSDF takes both directions pointing away from the surface, so the incoming one
		// is negated. The sampled direction goes in as a, which makes p_a_given_b the density it
		// was drawn with.
		m->evaluateBSDF(FLAT_ARGS, hit, r.dir, -dir_in, wl, true, e);
		expectLanesNear(r.bsdf, e.bsdfs * (std::fabs(dot3(r.dir, N)) / r.p_out_given_in), 1e-4f);
		EXPECT_NEAR(r.p_out_given_in, e.p_a_given_b, 1e-5f);
		EXPECT_NEAR(r.p_in_given_out, e.p_b_given_a, 1e-5f);
		// A sample marked as delta has no finite density to compare, so a diffuse sample must
		// carry neither flag.
		EXPECT_FALSE(r.sampled_delta);
		EXPECT_FALSE(r.sampled_specular);
	}
}


// A hit whose shading and pre-bump normals lean away from the geometric normal.
TEST(Diffuse, BumpedWeightsMatchEvaluateBSDFBothWays)
{
	// The tilts are about 30 degrees for the shading normal and 13 for the pre-bump normal, enough
	// for the correction factor to differ from 1 in both transport directions.
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(0.9f));
	const WavelengthInfo wl(0.45f);
	FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	hit.shading_normal = normalised(0.5f, -0.3f, 1.f);
	hit.pre_bump_normal = normalised(0.1f, 0.2f, 1.f);
	PCG32 rng(3);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	// The third entry leaves shading normals switched off in the arguments. The leaning normals
	// stored in the hit still steer the samples, which is why non-adjoint ones can be rejected
	// below.
	const ScatterArgs sargs = { hit.geometric_normal, 0.f, false, false };
	int accepted = 0;
	for(int i = 0; i < 1000; ++i)
	{
		Vec4f v = uniformSphere(rng);
		// Folds v to the upper side and lifts it off the horizon, as the correction factor divides
		// by the cosine to the geometric normal and is ill-conditioned at grazing angles.
		v.z = std::fabs(v.z) + 0.05f;
		v = normalise(v);
		for(bool adjoint : { false, true })
		{
			ScatterResults r;
			if(!m->scatter(sargs, sampler, hit, wl, -v, adjoint, false, r))
			{
				// Rejection is allowed for non-adjoint samples alone; an adjoint call has to
				// deliver a sample.
				ASSERT_FALSE(adjoint);
				continue;
			}
			ASSERT_GT(dot3(r.dir, hit.geometric_normal), 0.f);
			EvalBSDFResults e;
			if(adjoint)
			{
				// The value with the directions swapped, times cosine over density.
				m->evaluateBSDF(FLAT_ARGS, hit, v, r.dir, wl, true, e);
				expectLanesNear(r.bsdf, e.bsdfs * (std::fabs(dot3(r.dir, hit.geometric_normal)) / r.p_out_given_in), 1e-4f);
				EXPECT_NEAR(r.p_in_given_out, e.p_a_given_b, 1e-5f);
			}
			else
			{
				++accepted;
				// Here the sampled direction is the first argument, and in the adjoint branch it
				// is the second. With leaning normals the value isn't symmetric, so exchanging the
				// two orders makes the comparison fail.
				m->evaluateBSDF(FLAT_ARGS, hit, r.dir, v, wl, true, e);
				expectLanesNear(r.bsdf, e.bsdfs * (std::fabs(dot3(r.dir, hit.geometric_normal)) / r.p_out_given_in), 1e-4f);
			}
		}
	}
	// Guards against passing with next to nothing compared. A 30 degree tilt puts about 7 percent
	// of a cosine lobe under the surface, so around 930 of the 1000 samples should come through.
	EXPECT_GT(accepted, 900);
}


// Uses a strong tilt so that many directions sampled around the shading normal end up under the
// geometric surface, where scatter has to return false instead of a direction.
TEST(Diffuse, NonAdjointSamplesBelowTheSurfaceAreRejected)
{
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(0.5f));
	FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	hit.shading_normal = normalised(1.f, 0.f, 0.4f); // 68 degrees off
	PCG32 rng(11);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { hit.geometric_normal, 0.f, false, false };
	int rejected = 0;
	for(int i = 0; i < 1000; ++i)
	{
		ScatterResults r;
		if(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), false, false, r))
			EXPECT_GT(dot3(r.dir, hit.geometric_normal), 0.f);
		else
			++rejected;
	}
	// A cosine lobe tilted by t has (1 - cos t) / 2 of its mass under the surface. Here cos t =
	// 0.371, which predicts about 314 rejections, so the wide limits mainly rule out rejecting
	// almost nothing or almost everything.
	EXPECT_GT(rejected, 50);
	EXPECT_LT(rejected, 950);
}


// No light passes through this material, so directions on opposite sides, or one lying in the
// surface, must give zero for the value and for both densities.
TEST(Diffuse, OppositeSidesGiveZeros)
{
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(1.f));
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	const struct { Vec4f a, b; } cases[] = {
		{ normalised(0, 0.3f, 0.9f), normalised(0.1f, 0, -1) },
		{ normalised(0.4f, 0, -0.5f), normalised(0, 0.2f, 1) },
		{ Vec4f(1, 0, 0, 0), Vec4f(0, 0, 1, 0) }, // a in the surface
	};
	for(const auto& c : cases)
	{
		EvalBSDFResults r;
		// The densities start from a nonzero number, so an early return that leaves the outputs
		// unwritten can't pass as zero.
		r.p_a_given_b = r.p_b_given_a = 7.f;
		m->evaluateBSDF(FLAT_ARGS, hit, c.a, c.b, WavelengthInfo(0.5f), true, r);
		EXPECT_EQ(r.bsdfs, SpectralVector(0.f));
		EXPECT_EQ(r.p_a_given_b, 0.f);
		EXPECT_EQ(r.p_b_given_a, 0.f);
	}
	// Both below: the normals are turned to a's side.
	EvalBSDFResults r;
	m->evaluateBSDF(FLAT_ARGS, hit, normalised(0.5f, 0, -1), Vec4f(0, 0, -1, 0), WavelengthInfo(0.5f), true, r);
	EXPECT_NEAR(r.bsdfs[0], INV_PI, 1e-6f);
	// The cosine is 1 / sqrt(1.25) = 0.894, the same as for the mirrored pair above the surface.
	EXPECT_NEAR(r.p_a_given_b, dot3(normalised(0.5f, 0, 1), Vec4f(0, 0, 1, 0)) * INV_PI, 1e-6f);
}


namespace
{
// Read by tiltedShadingNormal at call time, so it has to be set before an evaluation that goes
// through that function.
Vec4f tilted_shading_normal;
Vec4f tiltedShadingNormal(const FullHitInfo&, const Vec4f&, float) { return tilted_shading_normal; }
}

// Near the horizon the ratio of shading cosine to geometric cosine grows without bound, so the
// material limits it. The test pins down the limit, when the installed function is consulted, and
// the range of the result.
TEST(Diffuse, BumpedNormalsRespectTheCorrectionLimit)
{
	const WavelengthInfo wl(0.5f);
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	tilted_shading_normal = Vec4f(std::sin(PI / 3), 0, std::cos(PI / 3), 0); // 60 degrees towards +x
	setMaterialShadingNormalFunc(tiltedShadingNormal);
	const EvaluateBSDFArgs bump_args = { 0.f, true, true };

	// With a bump the world's shading normal is used; without, the hit's.
	Reference<Diffuse> bumped = makeDiffuse(uniformAlbedo(1.f), new FixedDisplaceParam(DisplaceMatParameter::TextureKind));
	Reference<Diffuse> plain = makeDiffuse(uniformAlbedo(1.f));

	// a 3 degrees above the surface, leaning towards the shading normal: min(5 a.N_p, a.N_s) / a.N_g = 5.
	const Vec4f a(std::sin(87 * PI / 180), 0, std::cos(87 * PI / 180), 0);
	EvalBSDFResults r;
	bumped->evaluateBSDF(bump_args, hit, a, Vec4f(0, 0, 1, 0), wl, true, r);
	// a.N_g = cos 87 = 0.0523 and a.N_s = cos 27 = 0.891. The smaller of 5 x 0.0523 = 0.262 and
	// 0.891 is 0.262, and dividing by 0.0523 gives 5. Without the limit the factor would be about
	// 17.
	EXPECT_NEAR(r.bsdfs[0], 5 * INV_PI, 1e-5f);
	// The limit applies to the value alone: the density keeps the full cosine to the tilted
	// normal, 0.891 / pi.
	EXPECT_NEAR(r.p_a_given_b, dot3(a, tilted_shading_normal) * INV_PI, 1e-6f);
	plain->evaluateBSDF(bump_args, hit, a, Vec4f(0, 0, 1, 0), wl, true, r);
	EXPECT_NEAR(r.bsdfs[0], INV_PI, 1e-6f);
	bumped->evaluateBSDF(FLAT_ARGS, hit, a, Vec4f(0, 0, 1, 0), wl, true, r); // shading normals off
	EXPECT_NEAR(r.bsdfs[0], INV_PI, 1e-6f);

	// Everywhere the factor c pi stays within [0, 5].
	PCG32 rng(23);
	for(int i = 0; i < 2000; ++i)
	{
		Vec4f x = uniformSphere(rng);
		x.z = std::fabs(x.z);
		bumped->evaluateBSDF(bump_args, hit, x, Vec4f(0, 0, 1, 0), wl, true, r);
		EXPECT_GE(r.bsdfs[2], 0.f);
		// The small excess allows for rounding where the limit is reached exactly.
		EXPECT_LE(r.bsdfs[2], 5 * INV_PI * 1.0001f);
	}
	// The function is shared state, so it is cleared before other tests evaluate bumped materials.
	setMaterialShadingNormalFunc(nullptr);
}


// A bumped normal that leans with the view direction, so that a cached evaluation must have
// worked it out for the right one.
Vec4f viewLeaningShadingNormal(const FullHitInfo&, const Vec4f& dir, float) { return normalise(Vec4f(0.4f * dir.x, 0.4f * dir.y, 1.f, 0.f)); }


// The comparisons are exact, not within a tolerance, so the prepared and the direct evaluation
// must do the same floating-point operations. Reordering the arithmetic in one of them is enough
// to fail here.
TEST(Diffuse, FixedDirectionEvaluationEqualsEvaluateBSDF)
{
	// One b, many a: the prepared form gives evaluateBSDF's numbers, for flat and tilted shading
	// normals, a bump whose normal depends on b, and the debug colours. Shading normals along the
	// geometric normal, either way round, take the flat form.
	const WavelengthInfo wl(0.61f);
	setMaterialShadingNormalFunc(viewLeaningShadingNormal);
	const SpectralVector albedo(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
	struct Case
	{
		Reference<Diffuse> m;
		EvaluateBSDFArgs args;
		Vec4f shading_normal, pre_bump_normal;
		// What prepareFixedB is expected to report. In the last case below the shading normal is
		// straight and the pre-bump normal alone leans, which is enough to rule out the flat form.
		bool flat;
	};
	const Case cases[] = {
		{ makeDiffuse(new FixedSpectrumParam(albedo)), FLAT_ARGS, Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), true },
		{ makeDiffuse(new FixedSpectrumParam(albedo)), FLAT_ARGS, Vec4f(0, 0, -1, 0), Vec4f(0, 0, -1, 0), true },
		{ makeDiffuse(new FixedSpectrumParam(albedo, SpectrumMatParameter::TextureKind)), { 0.f, true, true }, normalised(0.5f, -0.3f, 1.f),
			normalised(0.1f, 0.2f, 1.f), false },
		{ makeDiffuse(new FixedSpectrumParam(albedo), new FixedDisplaceParam(DisplaceMatParameter::TextureKind)), { 0.f, true, true },
			normalised(0.2f, 0.1f, 1.f), normalised(-0.2f, 0.3f, 1.f), false },
		{ makeDiffuse(uniformAlbedo(0.3f), nullptr, nullptr, nullptr, true), { 0.f, true, true }, normalised(0.3f, 0.f, 1.f),
			Vec4f(0, 0, 1, 0), false },
		{ makeDiffuse(new FixedSpectrumParam(albedo)), FLAT_ARGS, Vec4f(0, 0, 1, 0), normalised(0.1f, 0.2f, 1.f), false },
	};
	PCG32 rng(41);
	for(const Case& c : cases)
	{
		FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
		hit.shading_normal = c.shading_normal;
		hit.pre_bump_normal = c.pre_bump_normal;
		// Matters to the random colour case, whose albedo is derived from this index.
		hit.hitinfo.sub_elem_index = 12;
		for(int j = 0; j < 20; ++j)
		{
			const Vec4f b = uniformSphere(rng); // either side
			FixedBSDFEval fixed;
			// The prepared form belongs to this one hit, b and wavelength set, so it is built
			// again for each b and then serves fifty different a.
			ASSERT_TRUE(c.m->prepareFixedB(c.args, hit, b, wl, fixed));
			ASSERT_EQ(fixed.flat, c.flat) << c.shading_normal.toString() << " " << c.pre_bump_normal.toString();
			for(int i = 0; i < 50; ++i)
			{
				const Vec4f a = uniformSphere(rng);
				EvalBSDFResults want, got;
				c.m->evaluateBSDF(c.args, hit, a, b, wl, true, want);
				fixed.eval(a, got);
				for(int k = 0; k < 8; ++k)
					ASSERT_EQ(got.bsdfs[k], want.bsdfs[k]);
				ASSERT_EQ(got.p_a_given_b, want.p_a_given_b);
				ASSERT_EQ(got.p_b_given_a, want.p_b_given_a);
			}
			// Scatter takes the albedo from it and samples the same.
			for(bool adjoint : { false, true })
			{
				// Both samplers get the same two numbers but share rng. Scatter must need no more
				// than these two, since further numbers would come from rng one after the other
				// and differ between the calls.
				const float u[2] = { (float)rng.unitRandom(), (float)rng.unitRandom() };
				// The geometric normal handed to scatter has to face the side that b is on, and b
				// may lie on either.
				ScatterArgs plain = { b.z > 0 ? hit.geometric_normal : -hit.geometric_normal, 0.f, c.args.use_shading_normals, false };
				ScatterArgs given = plain;
				// Stored as a pointer, so fixed must outlive the scatter call.
				given.fixed = &fixed;
				PathSampler s1(u, 2, &rng), s2(u, 2, &rng);
				ScatterResults want, got;
				const bool ok = c.m->scatter(plain, s1, hit, wl, -b, adjoint, true, want);
				// Both calls must agree on rejection too; after a rejection there is no sample to
				// compare.
				ASSERT_EQ(c.m->scatter(given, s2, hit, wl, -b, adjoint, true, got), ok);
				if(!ok)
					continue;
				for(int k = 0; k < 8; ++k)
					ASSERT_EQ(got.bsdf[k], want.bsdf[k]);
				ASSERT_EQ(got.p_in_given_out, want.p_in_given_out);
			}
		}
	}
	setMaterialShadingNormalFunc(nullptr);

	// Shader code may read the directions: no fixed form.
	FixedBSDFEval fixed;
	EXPECT_FALSE(makeDiffuse(new FixedSpectrumParam(albedo, SpectrumMatParameter::ShaderKind))
		->prepareFixedB(FLAT_ARGS, flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), wl, fixed));
}


// A null albedo is accepted: the material puts a parameter in its place, so getAlbedoParam isn't
// null afterwards and evaluation gives zeros. The last line checks that an ordinary albedo doesn't
// set the flag.
TEST(Diffuse, BlackOrMissingAlbedoScattersNothing)
{
	for(const Reference<SpectrumMatParameter>& albedo : { Reference<SpectrumMatParameter>(), uniformAlbedo(0.f) })
	{
		Reference<Diffuse> m = makeDiffuse(albedo);
		EXPECT_TRUE(m->scatters_nothing);
		ASSERT_TRUE(m->getAlbedoParam().nonNull());
		EvalBSDFResults r;
		m->evaluateBSDF(FLAT_ARGS, flatHit(Vec4f(0, 0, 1, 0)), normalised(0.2f, 0, 1), Vec4f(0, 0, 1, 0), WavelengthInfo(0.1f), true, r);
		EXPECT_EQ(r.bsdfs, SpectralVector(0.f));
	}
	EXPECT_FALSE(makeDiffuse(uniformAlbedo(0.5f))->scatters_nothing);
}


// Lanes under 0 become 0, lanes over 1 become 1, and NaN becomes 0. The NaN lane depends on
// argument order: std::max(0.f, x) returns 0 for a NaN x, whereas std::max(x, 0.f) returns the
// NaN.
TEST(Diffuse, AlbedoIsClampedToUnitRange)
{
	Reference<Diffuse> m = makeDiffuse(new FixedSpectrumParam(SpectralVector(-1.f, 0.5f, 2.f, std::nanf(""), 1.f, 0.f, 0.25f, 3.f)));
	EvalBSDFResults r;
	m->evaluateBSDF(FLAT_ARGS, flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), WavelengthInfo(0.1f), true, r);
	expectLanesNear(r.bsdfs, SpectralVector(0.f, 0.5f, 1.f, 0.f, 1.f, 0.f, 0.25f, 1.f) * INV_PI, 1e-6f);
	const Colour4f rgb = m->getAlbedoRGB(flatHit(Vec4f(0, 0, 1, 0)));
	EXPECT_EQ(rgb[0], 0.f);
	EXPECT_EQ(rgb[1], 0.25f);
	EXPECT_EQ(rgb[2], 1.f);
}


TEST(Diffuse, RandomTriangleColours)
{
	// Red is (7 x index mod 5) x 0.7 / 5 and green is (9 x index mod 13) x 0.7 / 13, in signed
	// 32-bit arithmetic. Index 1 gives 2 x 0.14 = 0.28 and 9 x 0.7 / 13 = 0.4846. The remainder
	// takes the sign of the product, hence the negative colours in the last case.
	const struct { uint32_t index; float r, g; } cases[] = {
		{ 0, 0.f, 0.f },
		{ 1, 0.28f, 0.48461538f },
		{ 2, 0.56f, 0.26923077f },  // 14 mod 5 = 4, 18 mod 13 = 5
		{ 5, 0.f, 0.32307692f },    // 35 mod 5 = 0, 45 mod 13 = 6
		{ 0x80000000u, -0.42f, -0.59230769f }, // both products wrap to -2^31: remainders -3 and -11
	};
	// The albedo of 0.3 must not show in the results: with random colours on, the triangle's
	// colour takes its place.
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(0.3f), nullptr, nullptr, nullptr, true);
	const WavelengthInfo wl(0.7f);
	for(const auto& c : cases)
	{
		const Colour3f col = randomTriangleColour(c.index);
		EXPECT_NEAR(col.r, c.r, 1e-6f) << c.index;
		EXPECT_NEAR(col.g, c.g, 1e-6f) << c.index;
		EXPECT_EQ(col.b, 0.7f);

		FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
		hit.hitinfo.sub_elem_index = c.index;
		SpectralVector expected;
		rgbToSpectral(col, wl, expected);
		EvalBSDFResults r;
		m->evaluateBSDF(FLAT_ARGS, hit, Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), wl, true, r);
		expectLanesNear(r.bsdfs, expected * INV_PI, 1e-6f);
	}
}


// Covers the one rejected configuration, then the flags that the constructor derives from its
// parameters and the shared settings.
TEST(Diffuse, ConstructionRulesAndErrors)
{
	const Reference<SpectrumMatParameter> texture_emission = new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind);
	for(int kind : { SpectrumMatParameter::TextureKind, SpectrumMatParameter::ShaderKind })
	{
		const Reference<SpectrumMatParameter> base = new FixedSpectrumParam(SpectralVector(1.f), kind);
		const Reference<SpectrumMatParameter> albedo = uniformAlbedo(0.5f);
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { Diffuse d(albedo, nullptr, nullptr, base, nullptr, nullptr, 0, false, MaterialSharedSettings()); }),
			"Base emission parameter must be constant, not shader or texture.");
		// When a constructor throws, C++ destroys the members already built, so the count falls
		// back to the one reference held here.
		EXPECT_EQ(albedo->getRefCount(), 1); // the partly built material released it
	}

	MaterialSharedSettings settings;
	settings.backface_emit = true;
	settings.emission_sampling_factor = 0.f;
	Reference<Diffuse> m = new Diffuse(uniformAlbedo(0.5f), new FixedDisplaceParam(0), nullptr, uniformAlbedo(2.f), texture_emission,
		nullptr, 4, false, settings);
	EXPECT_EQ(m->type_id, (uint32_t)Material::DiffuseType);
	EXPECT_EQ(m->getName(), "Diffuse");
	EXPECT_TRUE(m->is_emitter && m->backface_emit && m->has_bump && m->has_bump_or_normal_map && m->do_russian_roulette);
	EXPECT_FALSE(m->has_normal_map || m->has_displacement || m->delta_bsdf_only || m->transmits_light || m->scatters_nothing);
	// The factor of 0 in the settings is raised to the minimum and not taken over as it is.
	EXPECT_EQ(m->emission_sampling_factor, Material::MIN_EMISSION_SAMPLING_FACTOR);
	EXPECT_EQ(m->getLayerIndex(), 4);
	EXPECT_FALSE(m->needsEmissionKernel()); // a texture emission
	EXPECT_TRUE(makeDiffuse(uniformAlbedo(1.f), nullptr, nullptr, new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind))->needsEmissionKernel());
	EXPECT_FALSE(makeDiffuse(uniformAlbedo(1.f))->needsEmissionKernel());

	SpectralVector e;
	int32_t layer = -1;
	m->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	// Base emission 2 times texture emission 1 gives 2; adding them would give 3. Starting layer
	// at -1 shows that the call wrote it.
	EXPECT_EQ(e, SpectralVector(2.f));
	EXPECT_EQ(layer, 4);
}


// Pins the binary layout that shader code reads by word position. The 27 words are bump 0 to 3,
// normal map 4 to 8, base emission 9 to 13, emission 14 to 18, layer 19, uid 20, mask 21 and
// albedo 22 to 26. Moving a field means changing the reading side as well.
TEST(Diffuse, MaterialDataRecord)
{
	BufferOutStream stream;
	MaterialDataWriter writer(stream);

	// Empty optional records, then one with every parameter.
	Reference<Diffuse> plain = makeDiffuse(new FixedSpectrumParam(SpectralVector(1.f)));
	plain->uid = 12;
	plain->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), plain->getMaterialDataSize());
	ASSERT_EQ(plain->getMaterialDataSize(), 108);
	int32_t w[27];
	std::memcpy(w, stream.buf.data(), 108);
	// Reads a word as a float through memcpy, since casting the pointer would break the aliasing
	// rules.
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	const int32_t expected_ints[] = { -1, 0, 0, 0, /*normal map*/ -1, 0, 0, 0, 0, /*base emission*/ -1, 0, 0, 0, 0, /*emission*/ -1, 0 };
	for(int i = 0; i < 16; ++i)
		EXPECT_EQ(w[i], expected_ints[i]) << i;
	// A missing emission still writes 1 in its three colour words, whereas a missing base emission
	// writes zeros.
	EXPECT_EQ(f(16), 1.f);
	EXPECT_EQ(f(17), 1.f);
	EXPECT_EQ(f(18), 1.f);
	EXPECT_EQ(w[19], 2);  // layer
	EXPECT_EQ(w[20], 12); // uid
	EXPECT_EQ(w[21], -1); // mask
	EXPECT_EQ(w[22], 7);  // albedo record
	EXPECT_EQ(w[23], 1);
	EXPECT_EQ(f(24), 0.25f);
	EXPECT_EQ(f(26), 0.75f);

	// The writer keeps appending to the same stream, so the buffer is emptied to make the second
	// record start at word 0.
	stream.buf.clear();
	Reference<Diffuse> full = new Diffuse(uniformAlbedo(0.5f), new FixedDisplaceParam(1), nullptr, uniformAlbedo(1.f),
		new FixedSpectrumParam(SpectralVector(1.f), 1), new FixedVec3Param(0), 3, false, MaterialSharedSettings());
	full->material_mask_index = 5;
	full->writeMaterialData(writer);
	ASSERT_EQ(stream.buf.size(), 108u);
	std::memcpy(w, stream.buf.data(), 108);
	EXPECT_EQ(w[0], 3); EXPECT_EQ(w[1], 2); EXPECT_EQ(w[2], 1); EXPECT_EQ(f(3), 0.125f); // bump
	EXPECT_EQ(w[4], 4); EXPECT_EQ(w[5], 1);                                              // normal map
	EXPECT_EQ(w[9], -1); EXPECT_EQ(f(11), 1.f);                                           // constant base emission
	EXPECT_EQ(w[14], 7); EXPECT_EQ(f(16), 0.25f);                                         // emission
	EXPECT_EQ(w[19], 3);
	EXPECT_EQ(w[20], -1); // uid not set: all bits
	EXPECT_EQ(w[21], 5);
	EXPECT_EQ(w[22], -1); EXPECT_EQ(f(24), 0.5f);                                         // constant albedo
}


// Materials with equal keys can share shader code, so the key may depend only on what changes that
// code. Constants and textures leave it at the plain name; user shader code adds a digest of its
// text.
TEST(Diffuse, CodeKeyAndParameterRegistration)
{
	auto shaderAlbedo = [](const std::string& code) { return Reference<SpectrumMatParameter>(new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind, code)); };
	EXPECT_EQ(makeDiffuse(uniformAlbedo(0.5f))->getSorvelCodeKey(), "diffuse");
	EXPECT_EQ(makeDiffuse(new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind, "x"), new FixedDisplaceParam(1, "y"),
		new FixedVec3Param(Vec3MatParameter::TextureKind, "z"))->getSorvelCodeKey(), "diffuse");

	const std::string key = makeDiffuse(shaderAlbedo("def eval(vec3 pos) vec3 : vec3(0.5)"))->getSorvelCodeKey();
	// The length 35 is the number of characters in the string and 1 is the seed. Both have to
	// follow if the text is edited.
	const uint64_t digest = XXH64("def eval(vec3 pos) vec3 : vec3(0.5)", 35, 1);
	EXPECT_EQ(key, "diffuse_nonbasic_" + std::to_string(digest));
	EXPECT_EQ(makeDiffuse(shaderAlbedo("def eval(vec3 pos) vec3 : vec3(0.5)"))->getSorvelCodeKey(), key);
	EXPECT_NE(makeDiffuse(shaderAlbedo("def eval(vec3 pos) vec3 : vec3(0.25)"))->getSorvelCodeKey(), key);
	// A shader normal map (kind 1), bump or emission (kind 2) changes the key too.
	EXPECT_NE(makeDiffuse(uniformAlbedo(1.f), nullptr, new FixedVec3Param(Vec3MatParameter::ShaderKind, "n"))->getSorvelCodeKey(), "diffuse");
	EXPECT_NE(makeDiffuse(uniformAlbedo(1.f), new FixedDisplaceParam(DisplaceMatParameter::ShaderKind, "b"))->getSorvelCodeKey(), "diffuse");
	EXPECT_NE(makeDiffuse(uniformAlbedo(1.f), nullptr, nullptr, shaderAlbedo("e"))->getSorvelCodeKey(), "diffuse");

	// Null parameters are registered too. That lets isParamNull tell an absent bump from a present
	// albedo when code is specialised.
	SorvelParamInfos infos;
	makeDiffuse(uniformAlbedo(0.5f))->registerSorvelParams(infos, "diffuse");
	for(const char* name : { "albedo", "bump", "normal_map", "base_emission", "emission", "layer_index" })
		EXPECT_EQ(infos.count(std::string("diffuse::") + name), 1u) << name;
	SorvelEmitContext ctx;
	ctx.param_infos = &infos;
	EXPECT_TRUE(ctx.isParamNull("diffuse::bump"));
	EXPECT_FALSE(ctx.isParamNull("diffuse::albedo"));
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

// Emits the material's code under suffix 5, then links and type-checks it against the expected
// entry points, first with simple parameters and then with albedos given as user shader code.
TEST(DiffuseGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	const std::string expected = MaterialGpuTest::all_entry_points;
	const struct { bool with_bump; bool specialise; const char* recompute; } cases[] = {
		{ false, false, "true" },
		{ false, true, "false" }, // specialised without bump and normal map: the hit's shading normal serves
		{ true, false, "true" },
		{ true, true, "true" },
	};
	for(const auto& c : cases)
	{
		Reference<Diffuse> m = new Diffuse(uniformAlbedo(0.5f), c.with_bump ? new FixedDisplaceParam(DisplaceMatParameter::TextureKind) : nullptr,
			nullptr, uniformAlbedo(2.f), nullptr, nullptr, 1, false, MaterialSharedSettings());
		SorvelParamInfos infos;
		// The names are registered under the code key, and the emit context gets the same key as
		// its prefix; with different prefixes the null checks would look up names that don't
		// exist.
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 88);
		ctx.specialise = c.specialise;
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "Diffuse code");
		// The material's own source is the last piece and must open with these two definitions.
		// The names are hashed, so the header is built with the same function that the emitter
		// uses.
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 88\n" +
			makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5") + " = " + c.recompute + "\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(linkMaterialCode(mangling, pieces), expected) << c.with_bump << c.specialise;
	}

	// Albedo from user shader code, in both the RGB and the spectral form: its two emitted
	// buffers (the renamed user code and the wrapper) link with the material's own code.
	Sorvel::VirtualMachine::init();
	PerlinNoise::init();
	// The first form returns a colour from a position, while the second also takes a wavelength
	// and returns one number for it.
	for(const char* code : { "def eval(vec3 pos) vec3 : vec3(x(pos) * 0.5, 0.25, 1.0) + normalOS()",
		"def eval(real wavelen, vec3 pos) real : wavelen * 0.001 + y(pos)" })
	{
		Reference<SpectrumMatParameter> albedo;
		try { albedo = new ShaderSpectrumMatParameter(nullptr, code, std::string(VELTRA_SOURCE_DIR) + "/data", {}, "", ""); }
		catch(Veltra::Exception& e) { FAIL() << code << ": " << e.what(); }
		Reference<Diffuse> m = new Diffuse(albedo, nullptr, nullptr, uniformAlbedo(2.f), nullptr, nullptr, 1, false, MaterialSharedSettings());
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 88);
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << code << ": " << e.messageWithPosition(); }
		EXPECT_EQ(linkMaterialCode(mangling, pieces), expected) << code;
	}

	// Without the stored files the loader's error comes through.
	Reference<Diffuse> m = makeDiffuse(uniformAlbedo(0.5f));
	SorvelEmitContext ctx;
	ctx.data_dir = "/nonexistent";
	// The default context with a directory that doesn't exist must raise an exception, not yield
	// empty or partial code.
	EXPECT_THROW(m->emitSorvelCode(ctx, "5"), Veltra::Exception);
}

#endif
