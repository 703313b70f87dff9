/*
 * Checks the glass against reference formulas worked out separately in double precision, then
 * checks its GPU record, code key and registered names. The scattering tests draw many samples
 * from a fixed seed, compare each weight and probability with the formula, and compare the
 * pass-through count with its expected frequency. A last test, built only when the stored code
 * directory is defined, emits and links the GPU code for both forms.
 */
#include "render/materials/ArchGlass.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestParams.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/BufferOutStream.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>

using namespace MaterialTest;

namespace
{

// Layer index 4 is set here and expected again in word 19 of the record test. The medium is
// present even when sigma is 0, so the null-medium branches are not reached through this helper.
Reference<ArchGlass> makeGlass(bool single_face, float ior = 1.5f, float sigma = 0.f,
	const Reference<SpectrumMatParameter>& layer = nullptr, const Reference<SpectrumMatParameter>& emission = nullptr)
{
	return new ArchGlass(new AbsorbingMedium(ior, sigma), layer, nullptr, nullptr, nullptr, emission, nullptr, 4, single_face,
		MaterialSharedSettings());
}

// Unpolarised reflectance from air into index n, the mean of the squared s and p amplitudes. At n
// = 1.5 and c = 1 they are -0.2 and 0.2, giving 0.04.
double fresnel(double n, double c)
{
	const double cos_t = std::sqrt(1 - (1 - c * c) / (n * n));
	const double rs = (c - n * cos_t) / (c + n * cos_t), rp = (n * c - cos_t) / (n * c + cos_t);
	return 0.5 * (rs * rs + rp * rp);
}

// The pane's transmittance as the sum over internal bounces: t^2 T sum_k (R T)^(2k).
double paneSeries(double R, double T)
{
	// The first term is light that crosses both interfaces without an internal reflection; each
	// further pair of reflections multiplies it by (R T)^2. Summing term by term checks the closed
	// form without reusing it.
	double sum = 0, term = (1 - R) * (1 - R) * T;
	for(int k = 0; k < 400; ++k, term *= R * T * R * T)
		sum += term;
	return sum;
}

} // namespace


// Both forms pass light through bit for bit; the closed form with weight 1 and density 1 - R,
// the non-absorbing single face with weight 1 both ways.
TEST(ArchGlass, PassThroughAndWeights)
{
	// A tilted normal keeps the mirror direction from being right merely by flipping one axis.
	const Vec4f N = normalised(0.3f, 0.1f, 1.f);
	const FullHitInfo hit = flatHit(N);
	for(bool single : { false, true })
		for(float c : { 0.1f, 0.5f, 1.f })
		{
			Reference<ArchGlass> g = makeGlass(single);
			const Vec4f d = -atCosine(N, c);
			PCG32 rng(9);
			const float dummy = 0;
			PathSampler sampler(&dummy, 0, &rng);
			const double R = fresnel(1.5, c);
			const double P = R + (1 - R) * (1 - R) * R / (1 - R * R);
			int passed = 0;
			const int n = 40000;
			for(int i = 0; i < n; ++i)
			{
				ScatterResults r;
				// The adjoint flag alternates between samples, and the expectations are the same
				// for both values.
				ASSERT_TRUE(g->scatter({ N, 0.f, false, true }, sampler, hit, WavelengthInfo(0.4f), d, i % 2 == 0, false, r));
				EXPECT_TRUE(r.sampled_delta && r.sampled_specular);
				for(int l = 0; l < 8; ++l)
					ASSERT_NEAR(r.bsdf[l], 1.f, 2e-5f);
				// The incoming direction runs against N, so a negative dot product means the light
				// went through and a positive one that it was mirrored.
				if(dot3(r.dir, N) < 0)
				{
					++passed;
					ASSERT_EQ(r.dir, d);
					ASSERT_NEAR(r.p_out_given_in, single ? 1 - P : 1 - R, 1e-5);
				}
				else
				{
					ASSERT_NEAR(dot3(r.dir, N), c, 1e-5f);
					ASSERT_NEAR(r.p_in_given_out, single ? P : R, 1e-5);
				}
			}
			const double q = single ? 1 - P : 1 - R;
			// The tolerance is four standard errors of a binomial frequency. For q = 0.5 and 40000
			// samples that is 4 * 0.0025 = 0.01. The small constant covers rounding when the
			// spread is tiny.
			EXPECT_NEAR((double)passed / n, q, 4 * std::sqrt(q * (1 - q) / n) + 1e-9) << single << " " << c;
		}
	// At normal incidence on glass of index 1.5: R = 0.04 and the pane reflects 0.0769.
	SpectralVector T;
	float q;
	PathSampler none;
	makeGlass(true)->paneTransmittance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), Vec4f(0, 0, -1, 0), WavelengthInfo(0.5f), none, T, q);
	EXPECT_NEAR(1 - q, 0.04 + 0.9216 * 0.04 / 0.9984, 1e-5);
	EXPECT_NEAR(T[0], 1 - (0.04 + 0.9216 * 0.04 / 0.9984), 1e-5); // lossless: what is not reflected passes
}


// An absorbing pane: paneTransmittance is the closed-form sum over the internal bounces along the
// slanted path, its probability the pass-through frequency of scatter, and the single-face scatter
// weights are the pane's transmittance and reflectance over their choice probabilities.
TEST(ArchGlass, AbsorbingPane)
{
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	const float sigma = 40.f; // per unit length: T = exp(-40 * 0.006 / cos_t) ~ 0.8
	Reference<ArchGlass> g = makeGlass(true, 1.5f, sigma);
	EXPECT_EQ(g->internal_medium, nullptr);
	EXPECT_EQ(g->thickness, 0.006f);
	for(float c : { 0.2f, 0.6f, 0.95f })
	{
		const Vec4f d = -atCosine(N, c);
		const double R = fresnel(1.5, c);
		// The slanted path is computed from the literal 0.006 and 1.5^2 = 2.25, so a change to
		// PANE_THICKNESS makes this test fail.
		const double s = 0.006 / std::sqrt(1 - (1 - (double)c * c) / 2.25);
		const double T = std::exp(-sigma * s);
		SpectralVector tau;
		float q;
		PathSampler none;
		g->paneTransmittance(hit.hitpos, N, d, WavelengthInfo(0.5f), none, tau, q);
		EXPECT_NEAR(tau[5], paneSeries(R, T), 1e-5) << c;
		const double P = R + (1 - R) * (1 - R) * R / (1 - R * R);
		EXPECT_NEAR(q, 1 - P, 1e-6);

		PCG32 rng(21);
		const float dummy = 0;
		PathSampler sampler(&dummy, 0, &rng);
		int passed = 0;
		const int n = 20000;
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			ASSERT_TRUE(g->scatter({ N, 0.f, false, true }, sampler, hit, WavelengthInfo(0.5f), d, false, false, r));
			// Exact equality can tell the two outcomes apart because scatter copies the direction
			// when light passes.
			if(r.dir == d)
			{
				++passed;
				// The weight is the pane's share divided by the choice probability, so their
				// product gives the share back. This holds with absorption, where the weight is no
				// longer one.
				ASSERT_NEAR(r.bsdf[1] * r.p_out_given_in, paneSeries(R, T), 1e-5);
			}
			else
				ASSERT_NEAR(r.bsdf[1] * r.p_out_given_in, R + (1 - R) * (1 - R) * T * T * R / (1 - R * R * T * T), 1e-5);
		}
		EXPECT_NEAR((double)passed / n, q, 4 * std::sqrt(q * (1 - q) / n)) << c;
	}

	// A closed object: the interior path converted to the refracted length through a slab.
	Reference<ArchGlass> block = makeGlass(false, 1.5f, 2.f);
	EXPECT_NE(block->internal_medium, nullptr);
	SpectralVector tau;
	PathSampler none;
	const float c = 0.6f, b = 0.5f;
	block->interiorTransmittance(Vec4f(0, 0, 0, 1), N, -atCosine(N, c), b, WavelengthInfo(0.5f), none, tau);
	// The slab is 0.6 * 0.5 = 0.3 thick and the refracted path 0.355 long, so sigma = 2 leaves
	// exp(-0.709) = 0.492.
	EXPECT_NEAR(tau[0], std::exp(-2.0 * c * b / std::sqrt(1 - (1 - (double)c * c) / 2.25)), 1e-5);

	// Light from behind the shading normal ends the path.
	ScatterResults r;
	// Travelling along N makes the cosine -1, so scatter returns before it draws from the sampler.
	EXPECT_FALSE(g->scatter({ N, 0.f, false, true }, none, hit, WavelengthInfo(0.5f), N, false, false, r));
}


TEST(ArchGlass, ConstructionRecordKeyAndRegistration)
{
	// A textured base emission is refused in the constructor, so no object comes into being.
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([] {
		new ArchGlass(new AbsorbingMedium(1.5f), nullptr, nullptr, nullptr, new KindSpectrumParam(1.f, SpectrumMatParameter::TextureKind),
			nullptr, nullptr, 0, true, MaterialSharedSettings());
	}), "Base emission parameter must be constant, not shader or texture.");

	Reference<ArchGlass> g = makeGlass(true, 1.52f);
	g->uid = 11;
	EXPECT_EQ(g->type_id, (uint32_t)Material::ArchGlassType);
	EXPECT_TRUE(g->delta_bsdf_only && g->edge_transmittance);
	EXPECT_FALSE(g->transmits_light || g->is_dispersive);
	EXPECT_EQ(g->getName(), "ArchGlass");
	EXPECT_EQ(g->getAlbedoRGB(FullHitInfo{}), Colour4f(1.f, 1.f, 1.f, 1.f));
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	g->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 116);
	EXPECT_EQ(g->getMaterialDataSize(), 116);
	// The 116 bytes are read as 29 words. The prefix fills words 0 to 21, the flag and index are
	// words 22 and 23, and the absorption record starts at word 24.
	int32_t w[29];
	std::memcpy(w, stream.buf.data(), 116);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	EXPECT_EQ(w[19], 4);
	EXPECT_EQ(w[20], 11);
	EXPECT_EQ(w[22], 1);
	EXPECT_EQ(f(23), 1.52f);
	EXPECT_EQ(w[24], -1); // the absorption coefficient: a constant record, 0 without one
	EXPECT_EQ(f(26), 0.f);

	// The key: "arch_glass", and a code set of its own for shader parameters.
	EXPECT_EQ(g->getSorvelCodeKey(), "arch_glass");
	// A texture leaves the key unchanged, since only shader parameters bring code of their own.
	EXPECT_EQ(makeGlass(true, 1.5f, 0.f, new KindSpectrumParam(0.5f, SpectrumMatParameter::TextureKind, "t"))->getSorvelCodeKey(), "arch_glass");
	// The shader sources are joined with the layer transmittance before the emission, then hashed.
	// The 8 is the length of "layer em", so other strings here need another length.
	EXPECT_EQ(makeGlass(true, 1.5f, 0.f, new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "layer "),
		new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "em"))->getSorvelCodeKey(),
		"arch_glass_nonbasic_" + std::to_string(XXH64("layer em", 8, 1)));

	SorvelParamInfos infos;
	g->registerSorvelParams(infos, "arch_glass");
	// These names have to be registered exactly once each under the material's key.
	for(const char* name : { "absorption_layer_transmittance", "bump", "normal_map", "base_emission", "emission", "layer_index", "absorption",
		"single_face", "ior" })
		EXPECT_EQ(infos.count(std::string("arch_glass::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

#include "render/materials/MaterialGpuTestUtils.h"

TEST(ArchGlassGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	for(bool single : { false, true })
	{
		Reference<ArchGlass> g = makeGlass(single);
		SorvelParamInfos infos;
		// Registration comes first because the emit context is built from the filled infos, under
		// the same key.
		g->registerSorvelParams(infos, g->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(g->getSorvelCodeKey(), mangling, infos, 24);
		SorvelCodePieces pieces;
		try { pieces = g->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "ArchGlass::emitSorvelCode");
		// The stock piece has to open with its own record offset, here the 24 given to the
		// context, under a name hashed with suffix 5.
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 24\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(MaterialGpuTest::linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
	}
}

#endif
