/*
 * Checks the smooth interface material against closed-form optics and against a byte-exact data
 * record. The tests fill a SpecularSpec, turn it into a material with makeSpecular, and compare
 * scatter's directions, weights and densities with Snell's law and the double-precision fresnel
 * helper. Random numbers come either from a seeded generator, where frequencies are measured, or
 * from a short preset array, where a test must force reflection or refraction. The later tests
 * cover the constructor's errors, the written record, the code key and the emitted GPU code.
 */
#include "render/materials/Specular.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestParams.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/BufferOutStream.h"
#include "core/LookupTable2D.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>

using namespace MaterialTest;

namespace
{

// The defaults describe clear glass of index 1.5 with no dispersion, no tint, no emission and no
// measured tables, so a test sets just what it is about.
struct SpecularSpec
{
	bool transparent = true;
	float ior = 1.5f;
	float cauchy_b = 0.f;
	Reference<SpectrumMatParameter> absorption_layer;
	Reference<SpectrumMatParameter> base_emission;
	Reference<SpectrumMatParameter> emission;
	Reference<DisplaceMatParameter> bump;
	std::unique_ptr<LookupTable2D> ext, in, trans;
};

// Moves the three tables out of the spec, which leaves them null there: a spec with tables builds
// one such material, while a spec without tables can be used again. The layer index is fixed at 2,
// a value the record test looks for.
Reference<Specular> makeSpecular(SpecularSpec& s)
{
	return new Specular(s.transparent, new AbsorbingMedium(s.ior, 0.f, s.cauchy_b), s.absorption_layer, s.bump, nullptr, s.base_emission,
		s.emission, nullptr, 2, std::move(s.ext), std::move(s.in), std::move(s.trans), MaterialSharedSettings());
}

// A table over 380..720 nm (w columns) and angles 0..pi/2 (h rows) of one value.
std::unique_ptr<LookupTable2D> flatTable(float value, int w = 8, int h = 5)
{
	Array2D<float> grid(w, h);
	for(size_t i = 0; i < grid.getWidth() * grid.getHeight(); ++i)
		grid.getData()[i] = value;
	return std::make_unique<LookupTable2D>(grid, 380.f, 720.f, 1.5707964f);
}

// Unpolarised Fresnel reflectance in double, from Snell's law.
double fresnel(double n_i, double n_t, double cos_i)
{
	// Snell's law with sin_i taken from the cosine. From 1.5 to 1 at cosine 0.7, sin_i is 0.714
	// and sin_t comes to 1.071, so there is no refracted ray and the result is 1.
	const double sin_t = n_i / n_t * std::sqrt(1 - cos_i * cos_i);
	// Must come before cos_t, whose square root would otherwise get a negative argument.
	if(sin_t >= 1)
		return 1;
	const double cos_t = std::sqrt(1 - sin_t * sin_t);
	// At normal incidence from 1 to 1.5, rs is -0.2 and rp is 0.2, which gives the familiar 0.04.
	const double rs = (n_i * cos_i - n_t * cos_t) / (n_i * cos_i + n_t * cos_t);
	const double rp = (n_t * cos_i - n_i * cos_t) / (n_t * cos_i + n_i * cos_t);
	return 0.5 * (rs * rs + rp * rp);
}

// A sampler driven by a seeded generator. The preset count is 0, so draws come from rng, which
// tests may copy, restore or compare to control and inspect what was drawn. The sampler is
// declared last because it takes the addresses of the two members before it.
struct Sampling
{
	explicit Sampling(uint64_t seed) : rng(seed), sampler(&dummy, 0, &rng) {}
	PCG32 rng;
	float dummy = 0.f;
	PathSampler sampler;
};

} // namespace


// Reflection obeys the mirror law, refraction Snell's law in the plane of incidence; the
// reflection frequency is the analytic Fresnel reflectance, the two probabilities add up to 1,
// and (adjoint) every sample weight is 1, so a white furnace returns exactly what came in.
TEST(Specular, ReflectionRefractionAndFresnel)
{
	const Vec4f N = normalised(0.1f, -0.2f, 1.f);
	AbsorbingMedium air(1.f);
	FullHitInfo hit = flatHit(N);
	hit.external_medium = &air;
	const WavelengthInfo wl(0.37f);
	SpecularSpec s;
	Reference<Specular> m = makeSpecular(s);
	for(bool entering : { true, false })
		for(float c : { 0.05f, 0.3f, 0.7f, 1.f })
		{
			// From inside, the critical cosine is sqrt(1 - 1/2.25) = 0.745, so 0.05, 0.3 and 0.7
			// are totally reflected and just 1.0 can refract. From outside, each of the four
			// cosines can do both.
			const double n_i = entering ? 1.0 : 1.5, n_t = entering ? 1.5 : 1.0;
			const double R = fresnel(n_i, n_t, c);
			const Vec4f v = atCosine(N, c);
			// The ray arrives on the N side in both cases; the last field alone says whether that
			// side is outside the object.
			const ScatterArgs args = { N, 0.f, false, entering };
			Sampling smp(5);
			const int n = 20000;
			int reflected = 0;
			double furnace = 0;
			for(int i = 0; i < n; ++i)
			{
				ScatterResults r;
				ASSERT_TRUE(m->scatter(args, smp.sampler, hit, wl, -v, true, false, r));
				EXPECT_TRUE(r.sampled_delta && r.sampled_specular);
				furnace += r.bsdf[3];
				if(dot3(r.dir, N) > 0)
				{
					++reflected;
					// The mirror direction is 2 (N.v) N - v, and N.v is c by construction.
					const Vec4f mirror = N * (2 * c) - v;
					ASSERT_NEAR(dot3(r.dir, mirror), 1.f, 1e-6f);
					ASSERT_NEAR(r.p_out_given_in, R, 1e-5);
				}
				else
				{
					const double sin_i = std::sqrt(1.0 - c * c);
					// At normal incidence rounding can push the squared cosine just above 1; the
					// clamp keeps the square root real.
					const double sin_t = std::sqrt(std::max(0.0, 1.0 - (double)dot3(r.dir, N) * dot3(r.dir, N)));
					ASSERT_NEAR(sin_t, sin_i * n_i / n_t, 2e-5);
					ASSERT_NEAR(dot3(crossProduct(N, v), r.dir), 0.f, 1e-6f); // in the plane of incidence
					ASSERT_NEAR(r.p_in_given_out + R, 1.0, 1e-5); // adjoint: the forward choice probability
				}
			}
			EXPECT_NEAR(furnace / n, 1.0, 1e-6) << entering << " " << c;
			// The tolerance is four standard deviations of a binomial frequency: for R = 0.04 and
			// 20000 samples that is about 0.0055. The added 1e-9 keeps it above zero under total
			// reflection, where the deviation vanishes.
			EXPECT_NEAR((double)reflected / n, R, 4 * std::sqrt(R * (1 - R) / n) + 1e-9) << entering << " " << c;
		}
}


// Radiance (not adjoint) through the interface scales by (n_i / n_t)^2, and the reverse density
// carries the cosine ratio; the absorption layer tints refracted light only.
TEST(Specular, RefractionWeightsAndAbsorptionLayer)
{
	const Vec4f N(0, 0, 1, 0);
	AbsorbingMedium air(1.f);
	FullHitInfo hit = flatHit(N);
	hit.external_medium = &air;
	SpecularSpec s;
	s.absorption_layer = uniform(0.25f);
	Reference<Specular> m = makeSpecular(s);
	const Vec4f v = atCosine(N, 0.6f);
	const ScatterArgs args = { N, 0.f, false, true };
	Sampling smp(1);
	int refracted = 0;
	for(int i = 0; i < 200; ++i)
	{
		ScatterResults r, a;
		// Restoring the generator before the second call gives both calls the same numbers, so
		// both pick the same branch. Without it one could reflect while the other refracts, and
		// the comparison below would mix the two.
		PCG32 saved = smp.rng;
		ASSERT_TRUE(m->scatter(args, smp.sampler, hit, WavelengthInfo(0.5f), -v, false, false, r));
		smp.rng = saved;
		ASSERT_TRUE(m->scatter(args, smp.sampler, hit, WavelengthInfo(0.5f), -v, true, false, a));
		if(r.dir.z < 0)
		{
			++refracted;
			// (1 / 1.5)^2 = 0.444, so the 0.25 tint becomes 0.111 for radiance and stays 0.25 for
			// the adjoint.
			const float eta2 = 1.f / 2.25f;
			EXPECT_FLOAT_EQ(r.bsdf[0], 0.25f * eta2);
			EXPECT_FLOAT_EQ(a.bsdf[0], 0.25f);
			// At cosine 0.6 the refracted cosine is 0.846, so the reverse density is 0.6 / 0.846 x
			// 0.444 = 0.315 times the forward one.
			EXPECT_NEAR(r.p_in_given_out, 0.6f / std::fabs(r.dir.z) * eta2 * r.p_out_given_in, 1e-6f);
			// In the adjoint case the two densities trade places: p_in_given_out holds the choice
			// probability, and the factor uses the inverse cosine ratio, 0.846 / 0.6 x 0.444 =
			// 0.627.
			EXPECT_NEAR(a.p_out_given_in, std::fabs(r.dir.z) / 0.6f * eta2 * a.p_in_given_out, 1e-6f);
		}
		else
			EXPECT_EQ(r.bsdf[0], 1.f);
	}
	// Reflectance at this angle is about 0.065, so some 187 of the 200 samples should refract. The
	// bound makes sure the refraction checks really ran.
	EXPECT_GT(refracted, 100);
}


TEST(Specular, EdgeCases)
{
	const Vec4f N(0, 0, 1, 0);
	AbsorbingMedium air(1.f);
	FullHitInfo hit = flatHit(N);
	hit.external_medium = &air;
	const WavelengthInfo wl(0.5f);

	// A mirror: always the mirror direction with weight and densities 1.
	{
		SpecularSpec s;
		s.transparent = false;
		Reference<Specular> m = makeSpecular(s);
		Sampling smp(2);
		for(int i = 0; i < 50; ++i)
		{
			ScatterResults r;
			ASSERT_TRUE(m->scatter({ N, 0.f, false, true }, smp.sampler, hit, wl, -atCosine(N, 0.4f), false, false, r));
			EXPECT_EQ(r.bsdf, SpectralVector(1.f));
			EXPECT_EQ(r.p_out_given_in, 1.f);
			EXPECT_EQ(r.p_in_given_out, 1.f);
			EXPECT_NEAR(r.dir.z, 0.4f, 1e-6f);
		}
		EXPECT_EQ(m->getAlbedoRGB(hit), Colour4f(1.f, 1.f, 1.f, 1.f));
		EXPECT_FALSE(m->is_dispersive);
	}
	// Equal indices: the refracted direction is exactly the incoming one.
	{
		SpecularSpec s;
		s.ior = 1.f;
		Reference<Specular> m = makeSpecular(s);
		EXPECT_TRUE(m->edge_transmittance);
		Sampling smp(3);
		const Vec4f d = -atCosine(N, 0.3f);
		ScatterResults r;
		ASSERT_TRUE(m->scatter({ N, 0.f, false, true }, smp.sampler, hit, wl, d, false, false, r));
		// Compared exactly, not within a tolerance. Equal indices reflect nothing, so no draw can
		// choose the mirror direction, and the index ratio of 1 leaves the weight at 1 even for
		// radiance.
		EXPECT_EQ(r.dir, d);
		EXPECT_EQ(r.bsdf, SpectralVector(1.f));
	}
	// Inside beyond the critical angle: a mirror reflection with densities 1, no number drawn.
	{
		SpecularSpec s;
		Reference<Specular> m = makeSpecular(s);
		Sampling smp(4);
		ScatterResults r;
		// Cosine 0.5 lies below the critical 0.745: sin_i is 0.866, and 1.5 times that is 1.299,
		// beyond 1.
		ASSERT_TRUE(m->scatter({ N, 0.f, false, false }, smp.sampler, hit, wl, -atCosine(N, 0.5f), false, false, r));
		EXPECT_EQ(r.p_out_given_in, 1.f);
		EXPECT_EQ(r.p_in_given_out, 1.f);
		EXPECT_NEAR(r.dir.z, 0.5f, 1e-6f);
		// A new generator with the same seed must give the same next number, which holds only if
		// scatter took none.
		PCG32 fresh(4);
		EXPECT_EQ(smp.rng.unitRandom(), fresh.unitRandom());
		// Light from below the shading normal ends the path.
		EXPECT_FALSE(m->scatter({ N, 0.f, false, true }, smp.sampler, hit, wl, atCosine(N, 0.5f), false, false, r));
	}
	// A dispersive medium bends two hero wavelengths differently; microStructureScatter always
	// uses 550 nm.
	{
		SpecularSpec s;
		s.cauchy_b = 0.02f;
		Reference<Specular> m = makeSpecular(s);
		EXPECT_TRUE(m->is_dispersive);
		const Vec4f d = -atCosine(N, 0.5f);
		Vec4f dirs[2];
		Vec4f micro[2];
		for(int k = 0; k < 2; ++k)
		{
			// Draws that always refract.
			const float pre[4] = { 0.99f, 0.99f, 0.99f, 0.99f };
			// The generator is null, so scatter and microStructureScatter have these four numbers
			// between them in each round.
			PathSampler sampler(pre, 4, nullptr);
			ScatterResults r;
			ASSERT_TRUE(m->scatter({ N, 0.f, false, true }, sampler, hit, WavelengthInfo(k ? 0.9f : 0.1f), d, false, false, r));
			dirs[k] = r.dir;
			float p;
			Vec2f amps[3];
			ASSERT_TRUE(m->microStructureScatter(sampler, hit, nullptr, 3, d, micro[k], amps, p));
			// Three wavelengths are asked for but none supplied: the index is the one at 550 nm
			// for each, so the amplitudes agree.
			EXPECT_EQ(amps[2].x, amps[0].x);
		}
		EXPECT_GT(dirs[0].z, -1.f);
		EXPECT_LT(dot3(dirs[0], dirs[1]), 1.f - 1e-7f);
		EXPECT_EQ(micro[0], micro[1]);
		// Cauchy's term is B over the squared wavelength in micrometres: 0.55^2 = 0.3025, which
		// adds 0.066 and gives about 1.566.
		EXPECT_NEAR(m->internalIOR(550.f), 1.5f + 0.02f / 0.3025f, 2e-3f);
	}
}


// microStructureScatter: s and p amplitudes of the analytic Fresnel equations; reflection
// probability R, transmission 1 - R.
TEST(Specular, MicroStructureScatterAmplitudes)
{
	const Vec4f N(0, 0, 1, 0);
	AbsorbingMedium air(1.f);
	FullHitInfo hit = flatHit(N);
	hit.external_medium = &air;
	SpecularSpec s;
	Reference<Specular> m = makeSpecular(s);
	const double c = 0.8, n = 1.5;
	// With c = 0.8 and n = 1.5, cos_t is 0.917, rs is -0.264 and rp is 0.134, so R is about 0.044.
	// The draw 0.01 therefore reflects and 0.9 transmits.
	const double cos_t = std::sqrt(1 - (1 - c * c) / (n * n));
	const double rs = (c - n * cos_t) / (c + n * cos_t), rp = (n * c - cos_t) / (n * c + cos_t);
	for(float u : { 0.01f, 0.9f })
	{
		const float pre[1] = { u };
		PathSampler sampler(pre, 1, nullptr);
		Vec4f dir;
		Vec2f amp[2];
		float p;
		ASSERT_TRUE(m->microStructureScatter(sampler, hit, nullptr, 2, -atCosine(N, (float)c), dir, amp, p));
		if(u < 0.5f)
		{
			// Amplitudes keep their sign, unlike reflectances: rs is negative here because the ray
			// enters the denser medium.
			EXPECT_NEAR(amp[1].x, rs, 1e-5);
			EXPECT_NEAR(amp[1].y, rp, 1e-5);
			EXPECT_NEAR(p, fresnel(1, n, c), 1e-5);
			EXPECT_NEAR(dir.z, c, 1e-6);
		}
		else
		{
			// The s transmission amplitude equals 1 + rs, here 0.736. The p amplitude has no such
			// short form, so the next check uses the full formula, 1.6 / 2.117 = 0.756.
			EXPECT_NEAR(amp[0].x, 1 + rs, 1e-5);
			EXPECT_NEAR(amp[0].y, 2 * c / (cos_t + n * c), 1e-5);
			EXPECT_NEAR(p, 1 - fresnel(1, n, c), 1e-5);
			EXPECT_NEAR(dir.z, -cos_t, 1e-5);
		}
	}
}


// Measured tables: the reflection probability from the averaged coefficients (1 where nothing
// is transmitted, 0.5 where all are 0), weights C / P and T / (1 - P); size errors name the table.
TEST(Specular, MeasuredTables)
{
	{
		SpecularSpec s;
		s.ext = flatTable(0.3f);
		s.in = flatTable(0.3f);
		s.trans = flatTable(0.f);
		Reference<Specular> m = makeSpecular(s);
		ASSERT_TRUE(m->external_reflect_prob.nonNull());
		// One probability sample for each of flatTable's five angle rows.
		EXPECT_EQ(m->external_reflect_prob->n, 5);
		EXPECT_FLOAT_EQ(m->external_reflect_prob->value(0.3f), 1.f);
	}
	{
		SpecularSpec s;
		s.ext = flatTable(0.f);
		s.in = flatTable(0.f);
		s.trans = flatTable(0.f);
		Reference<Specular> m = makeSpecular(s);
		EXPECT_FLOAT_EQ(m->external_reflect_prob->value(0.7f), 0.5f);
		EXPECT_FLOAT_EQ(m->internal_reflect_prob->value(0.1f), 0.5f);
	}
	{
		SpecularSpec s;
		s.ext = flatTable(0.2f);
		s.in = flatTable(0.2f);
		s.trans = flatTable(0.6f);
		Reference<Specular> m = makeSpecular(s);
		// Reflection over reflection plus transmission: 0.2 / (0.2 + 0.6) = 0.25. The draws below,
		// 0.1 and 0.9, fall on either side of it.
		EXPECT_NEAR(m->external_reflect_prob->value(0.5f), 0.25f, 1e-6f);
		const Vec4f N(0, 0, 1, 0);
		AbsorbingMedium air(1.f);
		FullHitInfo hit = flatHit(N);
		hit.external_medium = &air;
		for(float u : { 0.1f, 0.9f })
		{
			const float pre[1] = { u };
			PathSampler sampler(pre, 1, nullptr);
			ScatterResults r;
			ASSERT_TRUE(m->scatter({ N, 0.f, false, true }, sampler, hit, WavelengthInfo(0.5f), -atCosine(N, 0.8f), true, false, r));
			if(u < 0.25f)
			{
				// Both branches come to a weight of 0.8, so the expected return is 0.2 + 0.6, the
				// light the tables let through.
				EXPECT_NEAR(r.bsdf[2], 0.2f / 0.25f, 1e-5f);
				EXPECT_NEAR(r.p_out_given_in, 0.25f, 1e-6f);
			}
			else
			{
				EXPECT_NEAR(r.bsdf[2], 0.6f / 0.75f, 1e-5f);
				EXPECT_LT(r.dir.z, 0.f);
			}
		}
	}
	const struct { int which; const char* message; } bad[] = {
		{ 0, "Specular: the external reflection table needs at least two angle samples" },
		{ 1, "Specular: the internal reflection table needs at least two angle samples" },
		{ 2, "Specular: the transmission table needs at least two angle samples" },
	};
	// Each case shrinks one table to a single angle row and gives the other two four rows, so the
	// message must name the one at fault. The spec is rebuilt each time because makeSpecular
	// empties it.
	for(const auto& b : bad)
	{
		SpecularSpec s;
		s.ext = flatTable(0.1f, 8, b.which == 0 ? 1 : 4);
		s.in = flatTable(0.1f, 8, b.which == 1 ? 1 : 4);
		s.trans = flatTable(0.1f, 8, b.which == 2 ? 1 : 4);
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makeSpecular(s); }), b.message);
	}
	SpecularSpec partial;
	partial.ext = flatTable(0.1f);
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makeSpecular(partial); }),
		"Specular: the external reflection, internal reflection and transmission tables must be given together");
	// The emission check comes first.
	SpecularSpec both;
	// This spec also breaks both table rules, with one table alone and a single angle row, so the
	// emission message shows which check runs first.
	both.ext = flatTable(0.1f, 8, 1);
	both.base_emission = new KindSpectrumParam(1.f, SpectrumMatParameter::ShaderKind);
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makeSpecular(both); }), "Base emission parameter must be constant, not shader or texture.");
}


TEST(Specular, MaterialDataRecordKeyAndRegistration)
{
	SpecularSpec s;
	s.cauchy_b = 0.004f;
	Reference<Specular> m = makeSpecular(s);
	m->uid = 7;
	EXPECT_EQ(m->type_id, (uint32_t)Material::SpecularType);
	EXPECT_TRUE(m->delta_bsdf_only);
	EXPECT_FALSE(m->hasNonDeltaComponent(FullHitInfo{}) || m->transmits_light);
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 120);
	EXPECT_EQ(m->getMaterialDataSize(), 120);
	// Thirty 4-byte words: the surface prefix takes words 0 to 21, the absorption layer 22 to 26,
	// then the index in 27, Cauchy B in 28 and the transparent flag in 29. Moving a field means
	// changing these positions and the GPU reader together.
	int32_t w[30];
	std::memcpy(w, stream.buf.data(), 120);
	// Copies the bytes of a word into a float, since reading an int32_t through a float pointer
	// would be undefined.
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	EXPECT_EQ(w[19], 2);
	EXPECT_EQ(w[20], 7);
	EXPECT_EQ(w[22], -1); // the unit absorption layer: a constant record
	EXPECT_EQ(f(24), 1.f);
	EXPECT_EQ(f(27), 1.5f);
	EXPECT_EQ(f(28), 0.004f);
	EXPECT_EQ(w[29], 1);

	EXPECT_EQ(m->getSorvelCodeKey(), "specular");
	SpecularSpec t;
	// Shader parameters add their source to the hashed text, absorption layer first: "a " and "e"
	// give the three bytes "a e". The trailing space makes a change in joining or trimming
	// visible.
	t.absorption_layer = new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "a ");
	t.emission = new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "e");
	EXPECT_EQ(makeSpecular(t)->getSorvelCodeKey(), "specular_nonbasic_" + std::to_string(XXH64("a e", 3, 1)));
	// As a texture the emission adds no source, so the hash covers just "a ".
	t.emission = new KindSpectrumParam(0.5f, SpectrumMatParameter::TextureKind, "e");
	EXPECT_EQ(makeSpecular(t)->getSorvelCodeKey(), "specular_nonbasic_" + std::to_string(XXH64("a ", 2, 1)));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "specular");
	for(const char* name : { "absorption_layer_transmittance", "bump", "normal_map", "base_emission", "emission", "layer_index", "ior", "cauchy_b",
		"transparent" })
		EXPECT_EQ(infos.count(std::string("specular::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

#include "render/materials/MaterialGpuTestUtils.h"

TEST(SpecularGPU, EmittedCodeLinksAndTypeChecks)
{
	// One mangling serves both emitting and linking, so the names the pieces use are the names the
	// linker looks up.
	NameMangling mangling;
	for(bool with_layer : { false, true })
	{
		SpecularSpec s;
		if(with_layer)
			s.absorption_layer = uniform(0.5f);
		Reference<Specular> m = makeSpecular(s);
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 40);
		SorvelCodePieces pieces;
		// Turns a code generation error into a test failure that shows the position in the source.
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		// The material's own piece comes last, after the pieces it builds on. It starts with the
		// record's offset, 40 from the context, under a name that ends in the suffix "5".
		EXPECT_EQ(pieces.back()->name, "Specular::emitSorvelCode");
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 40\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(MaterialGpuTest::linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
	}
}

#endif
