/*
 * Checks the rough diffuse model against closed forms, against itself and against statistics. The
 * formula is compared with hand-worked cases and the Lambertian limit, then evaluateBSDF is
 * checked for symmetry and used as the reference for the weights and densities that scatter
 * returns. A histogram confirms that directions really follow the stated density. The final tests
 * cover construction, the data record, keys and linked GPU code. Random generators have fixed
 * seeds, so a failure repeats.
 */
#include "render/materials/OrenNayar.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/BufferOutStream.h"
#include "core/ChiSquareTestUtils.h"
#include "core/TestUtils.h"

#include <cstring>

using namespace MaterialTestFixtures;

namespace
{

// Each lane differs, so swapped or repeated lanes cannot go unnoticed.
const SpectralVector RAMP(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);

// Displacement, emission and normal map stay null and the layer index is 3; tests that need others
// call the constructor themselves.
Reference<OrenNayar> makeOrenNayar(const Reference<SpectrumMatParameter>& albedo, float sigma, const Reference<DisplaceMatParameter>& bump = nullptr,
	const Reference<SpectrumMatParameter>& base_emission = nullptr)
{
	return new OrenNayar(albedo, new ConstantScalarMatParameter(sigma), bump, nullptr, base_emission, nullptr, nullptr, 3, MaterialSharedSettings());
}

// A random pair of directions on the side of N.
void upperPair(PCG32& rng, const Vec4f& N, Vec4f& a, Vec4f& b)
{
	a = uniformSphere(rng);
	b = uniformSphere(rng);
	// Mirroring through the origin keeps the directions uniform over the hemisphere without
	// drawing again.
	if(dot3(a, N) < 0)
		a = -a;
	if(dot3(b, N) < 0)
		b = -b;
}

} // namespace


TEST(OrenNayar, ZeroOrNegativeSigmaIsLambertian)
{
	const WavelengthInfo wl(0.3f);
	PCG32 rng(21);
	// The negative value shows that sigma is clamped before it is squared; otherwise -0.7 would
	// act like 0.7.
	for(float sigma : { 0.f, -0.7f })
	{
		Reference<OrenNayar> m = makeOrenNayar(new FixedSpectrumParam(RAMP), sigma);
		// The oblique normal brings the local frame into play, which an error in the axes could
		// survive with N along z.
		for(const Vec4f& N : { Vec4f(0, 0, 1, 0), normalised(-0.4f, 0.7f, 0.2f) })
		{
			const FullHitInfo hit = flatHit(N);
			for(int i = 0; i < 300; ++i)
			{
				Vec4f a, b;
				upperPair(rng, N, a, b);
				if(i == 0)
					a = N; // along the normal: the azimuth is undefined
				EvalBSDFResults r;
				m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
				// On a flat hit the shading and geometric cosines are equal, so the correction
				// factor is 1 and the bare value remains.
				expectLanesNear(r.bsdfs, RAMP * INV_PI, 1e-6f);
				EXPECT_NEAR(r.p_a_given_b, dot3(a, N) * INV_PI, 1e-6f);
				EXPECT_NEAR(r.p_b_given_a, dot3(b, N) * INV_PI, 1e-6f);
			}
		}
	}
}


TEST(OrenNayar, ValueByHandAndReciprocity)
{
	// V at 60 degrees, L along the normal: the azimuth term vanishes and beta = 0, so the value is
	// rho^2 I + rho A1 with A1 = 1/pi - (s / (s + 0.33)) / 2pi and I = 0.17/pi s / (s + 0.13); sigma = 1.
	{
		SpectralVector v;
		orenNayarValue(Vec4f(std::sqrt(3.f) / 2, 0, 0.5f, 0), Vec4f(0, 0, 1, 0), RAMP, 1.f, v);
		const double A1 = 1 / M_PI - (1 / 1.33) / (2 * M_PI), I = 0.17 / M_PI / 1.13;
		for(int i = 0; i < 8; ++i)
			EXPECT_NEAR(v[i], RAMP[i] * RAMP[i] * I + RAMP[i] * A1, 1e-6) << i;
	}
	// Perpendicular azimuths, equal angles: C2 vanishes; C3 = (1 - 0) tan(theta) s9 theta^4 2/pi^5.
	{
		const float th = 0.6f;
		SpectralVector v;
		// V leans along x and L along y, so cos_phi is 0. Both angles are 0.6, which makes alpha^2
		// beta^2 equal 0.6^4 and the half sum of the angles 0.6 again.
		orenNayarValue(Vec4f(std::sin(th), 0, std::cos(th), 0), Vec4f(0, std::sin(th), std::cos(th), 0), SpectralVector(1.f), 0.5f, v);
		const double s = 0.25, A1 = 1 / M_PI - (s / (s + 0.33)) / (2 * M_PI);
		const double B = A1 + std::tan(th) * (s / (s + 0.09)) * std::pow(th, 4) * 2 / std::pow(M_PI, 5);
		const double I = 0.17 / M_PI * s / (s + 0.13);
		// With albedo 1 both rho and rho squared drop out, leaving the plain sum.
		EXPECT_NEAR(v[0], B + I, 1e-6);
	}

	const WavelengthInfo wl(0.7f);
	PCG32 rng(8);
	for(float sigma : { 0.2f, 0.9f, 1.5f })
	{
		Reference<OrenNayar> m = makeOrenNayar(new FixedSpectrumParam(RAMP), sigma);
		const Vec4f N = normalised(0.3f, -0.2f, 0.9f);
		const FullHitInfo hit = flatHit(N);
		for(int i = 0; i < 500; ++i)
		{
			Vec4f a, b;
			upperPair(rng, N, a, b);
			EvalBSDFResults ab, ba;
			m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
			m->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
			// The tolerance is absolute up to a value of 1 and relative above it.
			for(int l = 0; l < 8; ++l)
				EXPECT_NEAR(ab.bsdfs[l], ba.bsdfs[l], 1e-5f * std::max(1.f, ab.bsdfs[l])) << sigma;
			// Swapping the arguments swaps the roles of the two densities. They agree here because
			// the shading and geometric normals coincide; with a tilted normal they would use
			// different axes.
			EXPECT_NEAR(ab.p_a_given_b, ba.p_b_given_a, 1e-6f);
			// Opposite sides give nothing.
			EvalBSDFResults opp;
			m->evaluateBSDF(FLAT_ARGS, hit, a, -b, wl, true, opp);
			EXPECT_EQ(opp.bsdfs, SpectralVector(0.f));
			EXPECT_EQ(opp.p_a_given_b, 0.f);
		}
	}
}


// With albedo 1 no more leaves than came in, and the weights are value x cosine / density.
TEST(OrenNayar, WhiteFurnaceAndWeights)
{
	const WavelengthInfo wl(0.5f);
	for(float sigma : { 0.f, 0.5f, 1.5f })
	{
		Reference<OrenNayar> m = makeOrenNayar(uniformAlbedo(1.f), sigma);
		for(const Vec4f& N : { Vec4f(0, 0, 1, 0), normalised(0.5f, 0.5f, -0.3f) })
		{
			const FullHitInfo hit = flatHit(N);
			const ScatterArgs sargs = { N, 0.f, false, false };
			for(float cos_in : { 1.f, 0.7f, 0.2f })
			{
				// The helper vector is parallel to neither normal, so the cross product has a
				// usable length. t is then a unit tangent, and w a unit vector: cosine 0.7 goes
				// with sine 0.714.
				const Vec4f t = normalise(crossProduct(N, Vec4f(0.3f, 0.9f, 0.1f, 0)));
				const Vec4f w = N * cos_in + t * std::sqrt(1 - cos_in * cos_in);
				PCG32 rng(4);
				const float dummy = 0.f;
				PathSampler sampler(&dummy, 0, &rng);
				double sum = 0;
				const int n = 20000;
				for(int i = 0; i < n; ++i)
				{
					ScatterResults r;
					ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, -w, false, false, r));
					sum += r.bsdf[2];
					// Each single weight is 1 here, not just the mean: the value 1 / pi times pi,
					// whatever direction was drawn.
					if(sigma == 0.f)
					{
						ASSERT_NEAR(r.bsdf[2], 1.f, 1e-5f);
					}
					EvalBSDFResults e;
					m->evaluateBSDF(FLAT_ARGS, hit, r.dir, w, wl, true, e);
					// scatter and evaluateBSDF compute this by separate routes. The sampled
					// direction goes first because the non-adjoint case samples a for a given b.
					ASSERT_NEAR(r.bsdf[2], e.bsdfs[2] * dot3(r.dir, N) / r.p_out_given_in, 1e-4f);
					ASSERT_NEAR(r.p_out_given_in, e.p_a_given_b, 1e-5f);
					ASSERT_NEAR(r.p_in_given_out, e.p_b_given_a, 1e-5f);
				}
				// The mean weight estimates the share of light reflected; the 0.005 leaves room
				// for sampling noise.
				EXPECT_LE(sum / n, 1.0 + 0.005) << sigma << " " << cos_in;
				if(sigma > 0.f)
				{
					EXPECT_LT(sum / n, 0.999) << "rough surfaces lose some light";
				}
			}
		}
	}
}


TEST(OrenNayar, SampledDirectionsFollowTheReturnedDensity)
{
	Reference<OrenNayar> m = makeOrenNayar(uniformAlbedo(0.8f), 0.7f);
	for(bool adjoint : { false, true })
	{
		const Vec4f N = normalised(-0.7f, 0.2f, -0.4f);
		const FullHitInfo hit = flatHit(N);
		// u and w complete N to an orthonormal frame in which the azimuth is measured.
		const Vec4f u = normalise(crossProduct(N, Vec4f(1, 0, 0, 0)));
		const Vec4f w = crossProduct(N, u);
		const int z_bins = 10, phi_bins = 16, n = 100000;
		std::vector<double> observed(z_bins * phi_bins, 0.0), expected(z_bins * phi_bins, 0.0);
		PCG32 rng(5);
		const float dummy = 0.f;
		PathSampler sampler(&dummy, 0, &rng);
		const ScatterArgs sargs = { N, 0.f, false, false };
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			// Light arrives head-on and the normals coincide, so adjoint and ordinary sampling
			// must give the same distribution.
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), -N, adjoint, false, r));
			const float z = dot3(r.dir, N);
			ASSERT_NEAR(r.p_out_given_in, z * INV_PI, 1e-5f);
			float phi = std::atan2(dot3(r.dir, w), dot3(r.dir, u));
			if(phi < 0)
				phi += 2 * PI;
			// Rows are bins of z, columns bins of azimuth: z = 0.37 and phi = pi land in 3 x 16 +
			// 8 = 56. The minima keep z = 1 and phi = 2 pi inside the last bins.
			observed[std::min(z_bins - 1, (int)(z * z_bins)) * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
		}
		for(int zi = 0; zi < z_bins; ++zi)
			for(int pi = 0; pi < phi_bins; ++pi)
			{
				const double z0 = (double)zi / z_bins, z1 = (double)(zi + 1) / z_bins;
				// This integrates z / pi over the bin. The lowest row expects 100000 x 0.005 x
				// 0.125 = 62.5 samples per bin and the highest 1187.5, so no bin is too thin for
				// the chi-square test.
				expected[zi * phi_bins + pi] = n * (z1 * z1 - z0 * z0) / 2 * (2 * M_PI / phi_bins) / M_PI;
			}
		// The p-value is small when the counts do not fit the density.
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001) << adjoint;
	}
}


// Shading normal tilted off the geometric one: adjoint weights carry the factor pi and match the
// swapped evaluation; nothing leaves below the geometric surface.
TEST(OrenNayar, TiltedShadingWeightsMatchEvaluateBSDF)
{
	Reference<OrenNayar> m = makeOrenNayar(new FixedSpectrumParam(RAMP), 0.6f);
	const WavelengthInfo wl(0.45f);
	FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	hit.shading_normal = normalised(0.3f, -0.2f, 1.f);
	// The pre-bump normal gets the same tilt, so the limit on the factor is measured from the
	// shading normal itself.
	hit.pre_bump_normal = hit.shading_normal;
	PCG32 rng(3);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { hit.geometric_normal, 0.f, false, false };
	int accepted[2] = { 0, 0 };
	for(int i = 0; i < 1000; ++i)
	{
		Vec4f v = uniformSphere(rng);
		// Lifting z keeps v clear of the horizon: the lowest result is 0.3 / sqrt(1.09), about
		// 0.29. The adjoint weight divides by this cosine, so grazing directions would magnify
		// rounding errors.
		v.z = std::fabs(v.z) + 0.3f;
		v = normalise(v);
		if(dot3(v, hit.shading_normal) <= 0.f)
			v = hit.shading_normal; // the non-adjoint weight does not look at the viewer's side of the shading normal
		for(bool adjoint : { false, true })
		{
			ScatterResults r;
			if(!m->scatter(sargs, sampler, hit, wl, -v, adjoint, false, r))
				continue;
			// The bool serves as index: 0 counts ordinary samples, 1 adjoint ones.
			++accepted[adjoint];
			ASSERT_GT(dot3(r.dir, hit.geometric_normal), 0.f);
			EvalBSDFResults e;
			// In the adjoint case the known direction v takes the first place and the sampled one
			// the second, the reverse of the ordinary case.
			if(adjoint)
				m->evaluateBSDF(FLAT_ARGS, hit, v, r.dir, wl, true, e);
			else
				m->evaluateBSDF(FLAT_ARGS, hit, r.dir, v, wl, true, e);
			for(int l = 0; l < 8; ++l)
				ASSERT_NEAR(r.bsdf[l], e.bsdfs[l] * dot3(r.dir, hit.geometric_normal) / r.p_out_given_in, 2e-4f);
		}
	}
	// Samples between the two tilted horizons are rejected; this bound makes sure the loop did not
	// pass by skipping nearly everything.
	EXPECT_GT(accepted[0], 900);
	EXPECT_GT(accepted[1], 900);
}


TEST(OrenNayar, ConstructionRecordKeyAndParameters)
{
	// Both non-constant kinds must be refused with the same message, and the albedo's count must
	// fall back to 1 after the throw.
	for(int kind : { SpectrumMatParameter::TextureKind, SpectrumMatParameter::ShaderKind })
	{
		const Reference<SpectrumMatParameter> albedo = uniformAlbedo(0.5f);
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makeOrenNayar(albedo, 0.3f, nullptr, new FixedSpectrumParam(SpectralVector(1.f), kind)); }),
			"Base emission parameter must be constant, not shader or texture.");
		EXPECT_EQ(albedo->getRefCount(), 1);
	}

	Reference<OrenNayar> m = new OrenNayar(nullptr, new ConstantScalarMatParameter(0.4f), new FixedDisplaceParam(1), nullptr, uniformAlbedo(2.f),
		nullptr, nullptr, 6, MaterialSharedSettings());
	EXPECT_EQ(m->type_id, (uint32_t)Material::OrenNayarType);
	EXPECT_EQ(m->getName(), "OrenNayar");
	EXPECT_TRUE(m->scatters_nothing && m->is_emitter && m->has_bump && m->do_russian_roulette);
	EXPECT_FALSE(m->transmits_light || m->delta_bsdf_only || m->has_normal_map);
	SpectralVector e;
	int32_t layer = 0;
	m->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	// A missing emission counts as a factor of 1, so the base emission of 2 comes through
	// unchanged.
	EXPECT_EQ(e, SpectralVector(2.f));
	EXPECT_EQ(layer, 6);

	// Record: the family's 108 bytes, then sigma's.
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), m->getMaterialDataSize());
	ASSERT_EQ(m->getMaterialDataSize(), 124);
	// 124 bytes are 31 words. The family fills words 0 to 26, sigma words 27 to 30, and a constant
	// sigma keeps its value in the last one.
	int32_t w[31];
	std::memcpy(w, stream.buf.data(), 124);
	float sigma_value;
	std::memcpy(&sigma_value, &w[30], 4);
	EXPECT_EQ(w[0], 3);   // bump
	EXPECT_EQ(w[19], 6);  // layer
	EXPECT_EQ(w[27], -1); // constant sigma
	// Exact equality is fair, since the float is stored and read back without arithmetic.
	EXPECT_EQ(sigma_value, 0.4f);

	EXPECT_EQ(makeOrenNayar(uniformAlbedo(0.5f), 0.3f)->getSorvelCodeKey(), "oren_nayar");
	const Reference<ScalarMatParameter> shader_sigma = new ConstantScalarMatParameter(0.3f);
	shader_sigma->kind = ScalarMatParameter::ShaderKind; // no code of its own: the digest of nothing
	Reference<OrenNayar> sm = new OrenNayar(uniformAlbedo(0.5f), shader_sigma, nullptr, nullptr, nullptr, nullptr, nullptr, 0, MaterialSharedSettings());
	EXPECT_EQ(sm->getSorvelCodeKey(), "oren_nayar_nonbasic_" + std::to_string(XXH64("", 0, 1)));
	const std::string code = "def eval(vec3 pos) vec3 : vec3(0.5)";
	// A shader albedo adds a digest of its source, hashed with seed 1, so materials with different
	// shader code get different keys.
	EXPECT_EQ(makeOrenNayar(new FixedSpectrumParam(RAMP, SpectrumMatParameter::ShaderKind, code), 0.3f)->getSorvelCodeKey(),
		"oren_nayar_nonbasic_" + std::to_string(XXH64(code.data(), code.size(), 1)));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "on");
	// Null parameters such as the normal map and the emission are registered too, each under the
	// given prefix.
	for(const char* name : { "albedo", "sigma", "bump", "normal_map", "base_emission", "emission", "layer_index" })
		EXPECT_EQ(infos.count(std::string("on::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

TEST(OrenNayarGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	const std::string expected = MaterialGpuTest::all_entry_points;
	// The texture bump matters: it is what makes the header ask for the shading normal to be
	// recomputed.
	Reference<OrenNayar> m = makeOrenNayar(uniformAlbedo(0.5f), 0.4f, new FixedDisplaceParam(DisplaceMatParameter::TextureKind), uniformAlbedo(1.f));
	SorvelParamInfos infos;
	// The names must be in infos before the context is made, and under the key that the context is
	// given.
	m->registerSorvelParams(infos, m->getSorvelCodeKey());
	SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 40);
	SorvelCodePieces pieces;
	try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
	ASSERT_FALSE(pieces.empty());
	EXPECT_EQ(pieces.back()->name, "OrenNayar::emitSorvelCode");
	// The piece starts with two definitions in this order, both carrying the suffix 5: the start
	// offset of 40, then the recompute flag.
	const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 40\n" + makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5") + " = true\n";
	EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
	// Linking resolves the pieces against each other and must find the full set of entry points,
	// which a missing symbol would break.
	EXPECT_EQ(linkMaterialCode(mangling, pieces), expected);
}

#endif
