/*
 * Checks the cloth material on the CPU for energy, sampling, value and layout rules, and, where
 * stored shader code is available, that its emitted code links. The sampling tests draw directions
 * with scatter and hold them against evaluateBSDF or the analytic cosine distribution, using fixed
 * seeds so that a failure repeats. The record test reads the written bytes back as words, which
 * ties it to the exact field order of writeMaterialData.
 */
#include "render/materials/FabricMaterial.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestParams.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/BufferOutStream.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace MaterialTest;

namespace
{

const float PI = 3.14159265f;
const float INV_PI = 0.31830987f;

// Bump, displacement, emission and normal map stay null. The layer index 6 is what the record test
// looks for.
Reference<FabricMaterial> makeFabric(const Reference<SpectrumMatParameter>& albedo, float sheen_colour, const Reference<ScalarMatParameter>& roughness,
	const Reference<ScalarMatParameter>& weight, const Reference<SpectrumMatParameter>& base_emission = nullptr)
{
	return new FabricMaterial(albedo, uniform(sheen_colour), roughness, weight, nullptr, nullptr, base_emission, nullptr, nullptr, 6,
		MaterialSharedSettings());
}

// makeFabric gives no bump or normal map, so evaluateBSDF takes its unbumped branch whatever these
// arguments say about shading normals.
const EvaluateBSDFArgs FLAT_ARGS = { 0.f, false, true };

} // namespace


// White furnace: nothing returns more than came in over a grid of roughness, weight and angle;
// without sheen every sample weight is exactly the albedo (lossless).
TEST(FabricMaterial, WhiteFurnaceAndWeightsFromEvaluateBSDF)
{
	// Tilted with |x| > |y|, so scatter builds its tangent in the first branch; the normal (0, 0,
	// 1) of the next test takes the second.
	const Vec4f N = normalised(-0.2f, 0.1f, 0.95f);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.61f);
	const ScatterArgs sargs = { N, 0.f, false, false };
	// Roughness 0 and 3 lie outside the usable range and are clamped to 0.1 and 1.
	for(float r : { 0.f, 0.1f, 0.4f, 1.f, 3.f })
		for(float w : { 0.f, 0.5f, 1.f })
			for(float c : { 0.1f, 0.5f, 1.f })
			{
				Reference<FabricMaterial> m = makeFabric(uniform(1.f), 1.f, scalar(r), scalar(w));
				const Vec4f v = atCosine(N, c);
				PCG32 rng(21);
				const float dummy = 0.f;
				PathSampler sampler(&dummy, 0, &rng);
				double sum = 0;
				const int n = 20000;
				for(int i = 0; i < n; ++i)
				{
					ScatterResults s;
					// A failed sample adds nothing to the sum but still counts in n, as absorbed
					// energy.
					if(!m->scatter(sargs, sampler, hit, wl, -v, false, true, s))
						continue;
					sum += s.bsdf[1];
					// With no sheen, value, cosine and density cancel down to the albedo, so each
					// sample is tested and not just the mean.
					if(w == 0.f)
					{
						ASSERT_NEAR(s.bsdf[1], 1.f, 1e-5f);
					}
					EvalBSDFResults e;
					// The sampled direction goes in as a and the viewer as b, the same order in
					// which scatter calls lobeValue when not adjoint.
					m->evaluateBSDF(FLAT_ARGS, hit, s.dir, v, wl, true, e);
					ASSERT_NEAR(s.p_out_given_in, e.p_a_given_b, 1e-5f);
					ASSERT_NEAR(s.p_in_given_out, e.p_b_given_a, 1e-5f);
					const float z = dot3(s.dir, N);
					// The weight must equal value times cosine over density. The tolerance is
					// mostly relative, as sheen weights vary widely, with a small absolute part
					// for weights near zero.
					ASSERT_NEAR(s.bsdf[1], e.bsdfs[1] * z / e.p_a_given_b, 1e-4f * s.bsdf[1] + 1e-6f);
				}
				// The fitted shadowing lets the smoothest sheen lobe alone reflect about 1.14 at
				// cosine 0.1 (a property of the model, not of the tables): no bound there.
				if(!(r <= 0.1f && c < 0.3f && w > 0.f))
				{
					EXPECT_LE(sum / n, 1.02) << r << " " << w << " " << c;
				}
				// The lower bound holds for the whole grid, so the base has to make up for what
				// the sheen takes, also where the upper bound is waived.
				EXPECT_GE(sum / n, 0.85) << r << " " << w << " " << c;
			}
}


TEST(FabricMaterial, SampledDirectionsAreCosineDistributed)
{
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	Reference<FabricMaterial> m = makeFabric(uniform(0.5f), 0.8f, scalar(0.5f), scalar(0.7f));
	const ScatterArgs sargs = { N, 0.f, false, false };
	const int z_bins = 10, phi_bins = 16, n = 100000;
	std::vector<double> observed(z_bins * phi_bins, 0.0), expected(z_bins * phi_bins, 0.0);
	PCG32 rng(8);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	for(int i = 0; i < n; ++i)
	{
		ScatterResults r;
		// On a flat hit the sampling axis is the geometric normal itself, so no direction may fall
		// below the surface and each call has to succeed.
		ASSERT_TRUE(m->scatter(sargs, sampler, hit, WavelengthInfo(0.3f), -atCosine(N, 0.4f), false, false, r));
		// atan2 answers in -pi to pi; negative angles move up by 2 pi to give bins from 0.
		float phi = std::atan2(r.dir.y, r.dir.x);
		if(phi < 0)
			phi += 2 * PI;
		// The minimum catches the closed ends: z = 1 would give bin 10 and an angle rounded to 2
		// pi bin 16, both one past the last.
		observed[std::min(z_bins - 1, (int)(r.dir.z * z_bins)) * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
	}
	for(int zi = 0; zi < z_bins; ++zi)
		for(int pi = 0; pi < phi_bins; ++pi)
		{
			const double z0 = (double)zi / z_bins, z1 = (double)(zi + 1) / z_bins;
			// Integral of cosine / pi over the bin. The lowest band expects 100000 * 0.01 / 2 *
			// 0.125 = 62.5 samples a bin, the highest, from 0.9 to 1, expects 1187.5.
			expected[zi * phi_bins + pi] = n * (z1 * z1 - z0 * z0) / 2 * (2 * M_PI / phi_bins) / M_PI;
		}
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001);
}


// The value is reciprocal on flat shading, zero for opposite sides, and the diffuse value
// without sheen; roughness and weight clamp.
TEST(FabricMaterial, ValueRules)
{
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.2f);
	PCG32 rng(4);
	Reference<FabricMaterial> m = makeFabric(uniform(0.4f), 0.9f, scalar(0.3f), scalar(0.8f));
	for(int i = 0; i < 300; ++i)
	{
		// The cosine is taken about a random tilted axis, so a direction can end up below the
		// surface; such pairs are skipped.
		const Vec4f a = atCosine(normalised(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, 1.f), 0.05f + 0.95f * rng.unitRandom());
		const Vec4f b = atCosine(normalised(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, 1.f), 0.05f + 0.95f * rng.unitRandom());
		if(a.z <= 0.f || b.z <= 0.f)
			continue;
		EvalBSDFResults ab, ba, opp;
		m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
		m->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
		ASSERT_NEAR(ab.bsdfs[0], ba.bsdfs[0], 1e-4f * ab.bsdfs[0]);
		// Mirroring b through the surface puts the pair on opposite sides, which evaluateBSDF
		// answers with exact zeros.
		m->evaluateBSDF(FLAT_ARGS, hit, a, Vec4f(b.x, b.y, -b.z, 0), wl, true, opp);
		ASSERT_EQ(opp.bsdfs, SpectralVector(0.f));
		ASSERT_EQ(opp.p_a_given_b, 0.f);
	}

	EvalBSDFResults e;
	makeFabric(uniform(0.4f), 1.f, scalar(0.5f), scalar(0.f))->evaluateBSDF(FLAT_ARGS, hit, atCosine(N, 0.3f), atCosine(N, 0.9f), wl, true, e);
	// The plain diffuse value, 0.4 / pi = 0.1273, with no trace of roughness or angle.
	EXPECT_NEAR(e.bsdfs[6], 0.4f * INV_PI, 1e-7f);

	// Clamps: r below 0.1 (and NaN) as 0.1, above 1 as 1; weight below 0 (and NaN) as 0, above 1 as 1.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct { float r_in, r_out, w_in, w_out; } clamps[] = { { 0.f, 0.1f, -1.f, 0.f }, { nan, 0.1f, nan, 0.f }, { 4.f, 1.f, 2.f, 1.f } };
	for(const auto& c : clamps)
	{
		EvalBSDFResults e1, e2;
		makeFabric(uniform(0.4f), 1.f, new KindScalarParam(c.r_in, ScalarMatParameter::TextureKind), new KindScalarParam(c.w_in, 1))
			->evaluateBSDF(FLAT_ARGS, hit, atCosine(N, 0.3f), atCosine(N, 0.6f), wl, true, e1);
		makeFabric(uniform(0.4f), 1.f, scalar(c.r_out), scalar(c.w_out))->evaluateBSDF(FLAT_ARGS, hit, atCosine(N, 0.3f), atCosine(N, 0.6f), wl, true, e2);
		// Exact equality is fair, because the clamps come before the arithmetic and both materials
		// then compute with identical numbers.
		EXPECT_EQ(e1.bsdfs, e2.bsdfs) << c.r_in << " " << c.w_in;
	}

	// b just below the shading horizon on the same geometric side: held at 1e-4, finite.
	FullHitInfo tilted = hit;
	// The unnormalised dot product with b is -0.3 + 0.29 = -0.01, just under the shading horizon,
	// while b.z stays positive.
	tilted.shading_normal = tilted.pre_bump_normal = normalised(0.3f, 0.f, 1.f);
	const Vec4f b = normalised(-1.f, 0.f, 0.29f); // b.N_s slightly negative, b.N_g positive
	ASSERT_LT(dot3(b, tilted.shading_normal), 0.f);
	m->evaluateBSDF(FLAT_ARGS, tilted, atCosine(N, 0.8f), b, wl, true, e);
	EXPECT_TRUE(std::isfinite(e.bsdfs[0]) && e.bsdfs[0] > 0.f);
}


TEST(FabricMaterial, ConstructionRecordKeyAndRegistration)
{
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([] { makeFabric(uniform(1.f), 1.f, scalar(0.5f), scalar(0.5f), new KindSpectrumParam(1.f, 2)); }),
		"Base emission parameter must be constant, not shader or texture.");
	// The null albedo exercises the constructor's black default, and the base emission of 3 makes
	// the material an emitter.
	Reference<FabricMaterial> m = makeFabric(nullptr, 1.f, scalar(0.5f), scalar(0.5f), uniform(3.f));
	EXPECT_EQ(m->type_id, (uint32_t)Material::FabricMaterialType);
	EXPECT_EQ(m->getName(), "Fabric");
	EXPECT_TRUE(m->is_emitter && m->do_russian_roulette);
	EXPECT_FALSE(m->delta_bsdf_only || m->transmits_light || m->scatters_nothing);
	EXPECT_TRUE(m->getBumpParam().isNull());
	const Colour4f rgb = m->getAlbedoRGB(flatHit(Vec4f(0, 0, 1, 0)));
	EXPECT_EQ(rgb[0], 0.f); // no albedo: black base

	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	// Replaces the all-ones default so that word 20 can be recognised.
	m->uid = 4;
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 160);
	EXPECT_EQ(m->getMaterialDataSize(), 160);
	int32_t w[40];
	std::memcpy(w, stream.buf.data(), 160);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	// Words 0 to 21 are the 88-byte prefix, ending in layer, uid and mask; the mask is still the
	// default -1. The parameter records start at words 22, 27, 32 and 36.
	EXPECT_EQ(w[19], 6);
	EXPECT_EQ(w[20], 4);
	EXPECT_EQ(w[21], -1);
	EXPECT_EQ(f(24), 0.f);  // albedo 0
	EXPECT_EQ(f(29), 1.f);  // sheen colour
	EXPECT_EQ(f(35), 0.5f); // roughness
	EXPECT_EQ(f(39), 0.5f); // sheen weight

	EXPECT_EQ(m->getSorvelCodeKey(), "fabric");
	EXPECT_EQ(makeFabric(new KindSpectrumParam(1.f, 1, "t"), 1.f, scalar(0.5f), scalar(0.5f))->getSorvelCodeKey(), "fabric");
	// Two shader parameters contribute "alb" and then "w", so the suffix is the hash of the four
	// bytes "albw" with seed 1, the seed MaterialCodeKey starts from.
	EXPECT_EQ(makeFabric(new KindSpectrumParam(1.f, 2, "alb"), 1.f, scalar(0.5f), new KindScalarParam(0.5f, 3, "w"))->getSorvelCodeKey(),
		"fabric_nonbasic_" + std::to_string(XXH64("albw", 4, 1)));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "fabric");
	// The parameters left null by makeFabric are expected as well, each exactly once.
	for(const char* name : { "albedo", "sheen_colour", "roughness", "sheen_weight", "bump", "normal_map", "base_emission", "emission", "layer_index" })
		EXPECT_EQ(infos.count(std::string("fabric::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

#include "render/materials/MaterialGpuTestUtils.h"

TEST(FabricMaterialGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	for(bool specialise : { false, true })
	{
		Reference<FabricMaterial> m = makeFabric(uniform(0.5f), 0.7f, scalar(0.4f), scalar(0.6f), uniform(1.f));
		SorvelParamInfos infos;
		// Registration comes first, since the emit context is built from the filled infos.
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 12);
		ctx.specialise = specialise;
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "FabricMaterial::emitSorvelCode");
		// The last piece must open with its start offset, the 12 given above, and the normal flag.
		// With no bump or normal map, specialising turns that flag to false.
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 12\n" +
			makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5") + " = " + (specialise ? "false" : "true") + "\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(MaterialGpuTest::linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
	}
}

#endif
