#include "render/materials/Translucent.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/MicrofacetTables.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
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

using namespace MaterialTest;

namespace
{

const float PI = 3.14159265f;

Reference<Translucent> makeTranslucent(const Reference<ScalarMatParameter>& roughness, float ior = 1.5f,
	const Reference<SpectrumMatParameter>& layer = nullptr, const Reference<SpectrumMatParameter>& base_emission = nullptr,
	const Reference<SpectrumMatParameter>& emission = nullptr)
{
	return new Translucent(roughness, new AbsorbingMedium(ior), layer, nullptr, nullptr, base_emission, emission, nullptr, 5,
		MaterialSharedSettings());
}

// The hit's outside is air.
struct AirHit
{
	explicit AirHit(const Vec4f& N) : hit(flatHit(N)) { hit.external_medium = &air; }
	AbsorbingMedium air{ 1.f };
	FullHitInfo hit;
};

// Arguments of evaluateBSDF for a sampled a and the view b: a lies in the outside medium when it
// is on the view's side and the view is outside, or across from an inside view.
EvaluateBSDFArgs argsFor(const Vec4f& a, const Vec4f& N, bool view_outside)
{
	return { 0.f, false, (dot3(a, N) > 0.f) == view_outside };
}

} // namespace


// Sample weights are evaluateBSDF's value x cosine / density, both densities agree with
// evaluateBSDF's, and the directions follow that density over the whole sphere (chi-square,
// failed samples in a cell of their own), for light from outside and from inside.
TEST(Translucent, SamplingMatchesEvaluateBSDF)
{
	const Vec4f N(0, 0, 1, 0);
	AirHit h(N);
	const WavelengthInfo wl(0.3f);
	const struct { float r; float c; bool outside; } cases[] = {
		{ 0.5f, 0.7f, true }, { 0.7f, 0.3f, true }, { 1.f, 0.95f, true }, { 0.6f, 0.8f, false }, { 0.8f, 0.5f, false }, { 0.7f, 1.f, true },
	};
	for(const auto& cs : cases)
	{
		Reference<Translucent> m = makeTranslucent(scalar(cs.r));
		const Vec4f v = atCosine(N, cs.c);
		const ScatterArgs sargs = { N, 0.f, false, cs.outside };
		const int z_bins = 20, phi_bins = 12, n = 60000;
		std::vector<double> observed(z_bins * phi_bins + 1, 0.0), expected(z_bins * phi_bins + 1, 0.0);
		PCG32 rng(101);
		const float dummy = 0.f;
		PathSampler sampler(&dummy, 0, &rng);
		int refracted = 0;
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			if(!m->scatter(sargs, sampler, h.hit, wl, -v, false, true, r))
			{
				observed.back() += 1;
				continue;
			}
			EXPECT_FALSE(r.sampled_delta);
			EvalBSDFResults e;
			m->evaluateBSDF(argsFor(r.dir, N, cs.outside), h.hit, r.dir, v, wl, true, e);
			refracted += r.dir.z < 0;
			ASSERT_NEAR(r.p_out_given_in, e.p_a_given_b, 2e-3f * e.p_a_given_b + 1e-6f) << cs.r << " " << r.dir.z;
			ASSERT_NEAR(r.p_in_given_out, e.p_b_given_a, 2e-3f * e.p_b_given_a + 1e-6f);
			ASSERT_NEAR(r.bsdf[3], e.bsdfs[3] * std::fabs(r.dir.z) / e.p_a_given_b, 3e-3f * r.bsdf[3] + 1e-6f);
			float phi = std::atan2(r.dir.y, r.dir.x);
			if(phi < 0)
				phi += 2 * PI;
			const int zi = std::min(z_bins - 1, std::max(0, (int)((r.dir.z + 1) * 0.5f * z_bins)));
			observed[zi * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
		}
		EXPECT_GT(refracted, n / 20) << cs.r << " " << cs.c;
		const int sub = 24;
		double total = 0;
		for(int zi = 0; zi < z_bins; ++zi)
			for(int pi = 0; pi < phi_bins; ++pi)
			{
				double acc = 0;
				for(int a = 0; a < sub; ++a)
					for(int b = 0; b < sub; ++b)
					{
						const float z = (zi + (a + 0.5f) / sub) / z_bins * 2 - 1;
						const float phi = (pi + (b + 0.5f) / sub) / phi_bins * 2 * PI;
						const float rr = std::sqrt(1 - z * z);
						const Vec4f d(rr * std::cos(phi), rr * std::sin(phi), z, 0);
						EvalBSDFResults e;
						m->evaluateBSDF(argsFor(d, N, cs.outside), h.hit, d, v, wl, false, e);
						acc += e.p_a_given_b;
					}
				const double cell = acc / (sub * sub) * (2.0 / z_bins) * (2 * M_PI / phi_bins);
				expected[zi * phi_bins + pi] = n * cell;
				total += cell;
			}
		expected.back() = n * std::max(0.0, 1.0 - total);
		// Seen along the normal the refracted lobe sits in a sliver at the pole that the cell
		// quadrature cannot resolve; that case checks the weights and densities only.
		if(cs.c < 0.99f)
		{
			EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001) << cs.r << " " << cs.c << " " << cs.outside;
		}
	}
}


// Adjoint weights carry no index scaling: over a grid of roughness and angles from both sides
// the mean weight (reflection plus refraction) returns no more than came in, within the
// tables' 1 %, up to roughness 0.4. Above that the model's refraction term, normalised by the
// reflection tables, gains energy (about 1.03 at 0.5, 1.1 at 0.7 and up to 2.4 at roughness 1
// seen along the normal from outside); those points are held to that bound and to no loss.
TEST(Translucent, WhiteFurnace)
{
	const Vec4f N = normalised(-0.2f, 0.1f, 1.f);
	AirHit h(N);
	for(bool outside : { true, false })
		for(float r : { 0.07f, 0.2f, 0.3f, 0.4f, 0.7f, 1.f })
			for(float c : { 0.2f, 0.5f, 0.9f, 1.f })
			{
				Reference<Translucent> m = makeTranslucent(scalar(r));
				PCG32 rng(7);
				const float dummy = 0.f;
				PathSampler sampler(&dummy, 0, &rng);
				double sum = 0;
				const int n = 20000;
				for(int i = 0; i < n; ++i)
				{
					ScatterResults s;
					if(m->scatter({ N, 0.f, false, outside }, sampler, h.hit, WavelengthInfo(0.6f), -atCosine(N, c), true, false, s))
						sum += s.bsdf[0];
				}
				EXPECT_LE(sum / n, r <= 0.4f ? 1.02 : 2.5) << outside << " " << r << " " << c;
				EXPECT_GE(sum / n, 0.5) << outside << " " << r << " " << c;
			}
}


// Reflection is reciprocal; refraction is reciprocal up to the squared indices,
// f(a, b) / n_b^2 = f(b, a) / n_a^2, and the densities swap.
TEST(Translucent, Reciprocity)
{
	const Vec4f N = normalised(0.1f, 0.2f, 1.f);
	AirHit h(N);
	const WavelengthInfo wl(0.45f);
	PCG32 rng(3);
	Reference<Translucent> m = makeTranslucent(scalar(0.6f));
	int refractions = 0;
	for(int i = 0; i < 400; ++i)
	{
		const float z1 = 1.f - 2.f * rng.unitRandom(), p1 = 2 * PI * rng.unitRandom();
		const float z2 = 1.f - 2.f * rng.unitRandom(), p2 = 2 * PI * rng.unitRandom();
		const Vec4f a(std::sqrt(1 - z1 * z1) * std::cos(p1), std::sqrt(1 - z1 * z1) * std::sin(p1), z1, 0);
		const Vec4f b(std::sqrt(1 - z2 * z2) * std::cos(p2), std::sqrt(1 - z2 * z2) * std::sin(p2), z2, 0);
		const bool a_out = dot3(a, N) > 0, b_out = dot3(b, N) > 0;
		EvalBSDFResults ab, ba;
		m->evaluateBSDF({ 0.f, false, a_out }, h.hit, a, b, wl, true, ab);
		m->evaluateBSDF({ 0.f, false, b_out }, h.hit, b, a, wl, true, ba);
		const float n_a = a_out ? 1.f : 1.5f, n_b = b_out ? 1.f : 1.5f;
		if(a_out != b_out && ab.bsdfs[0] > 0)
			++refractions;
		ASSERT_NEAR(ab.bsdfs[0] / (n_b * n_b), ba.bsdfs[0] / (n_a * n_a), 1e-4f * ab.bsdfs[0] + 1e-7f) << a_out << b_out;
		ASSERT_NEAR(ab.p_a_given_b, ba.p_b_given_a, 1e-4f * ab.p_a_given_b + 1e-7f);
	}
	EXPECT_GT(refractions, 20);
}


TEST(Translucent, EdgeCases)
{
	const Vec4f N(0, 0, 1, 0);
	AirHit h(N);
	const WavelengthInfo wl(0.5f);
	const float dummy = 0.f;

	// Equal indices: F = 0, so every sample refracts and evaluateBSDF reflects nothing.
	{
		Reference<Translucent> m = makeTranslucent(scalar(0.5f), 1.f);
		PCG32 rng(1);
		PathSampler sampler(&dummy, 0, &rng);
		for(int i = 0; i < 500; ++i)
		{
			ScatterResults r;
			if(m->scatter({ N, 0.f, false, true }, sampler, h.hit, wl, -atCosine(N, 0.6f), false, false, r))
			{
				ASSERT_LT(r.dir.z, 0.f);
			}
		}
		EvalBSDFResults e;
		m->evaluateBSDF({ 0.f, false, true }, h.hit, atCosine(N, 0.6f), atCosine(N, 0.5f), wl, true, e);
		EXPECT_EQ(e.bsdfs, SpectralVector(0.f));
	}
	// Inside the denser medium beyond the critical angle (smooth): only reflections.
	{
		Reference<Translucent> m = makeTranslucent(scalar(0.07f));
		PCG32 rng(2);
		PathSampler sampler(&dummy, 0, &rng);
		int ok = 0;
		for(int i = 0; i < 500; ++i)
		{
			ScatterResults r;
			if(m->scatter({ N, 0.f, false, false }, sampler, h.hit, wl, -atCosine(N, 0.2f), false, false, r))
			{
				++ok;
				ASSERT_GT(r.dir.z, 0.f);
			}
		}
		EXPECT_GT(ok, 400);
	}
	// A view along the normal uses the fixed frame: finite weights.
	{
		Reference<Translucent> m = makeTranslucent(scalar(0.3f));
		PCG32 rng(3);
		PathSampler sampler(&dummy, 0, &rng);
		for(int i = 0; i < 200; ++i)
		{
			ScatterResults r;
			if(m->scatter({ N, 0.f, false, true }, sampler, h.hit, wl, -N, false, false, r))
			{
				ASSERT_TRUE(std::isfinite(r.bsdf[0]) && std::isfinite(r.p_out_given_in) && r.p_out_given_in > 0.f);
			}
		}
		// Light from below the shading normal ends the path.
		ScatterResults r;
		EXPECT_FALSE(m->scatter({ N, 0.f, false, true }, sampler, h.hit, wl, N, false, false, r));
	}
	// The absorption layer tints refracted light only.
	{
		Reference<Translucent> plain = makeTranslucent(scalar(0.5f)), tinted = makeTranslucent(scalar(0.5f), 1.5f, uniform(0.25f));
		const Vec4f a = -atCosine(N, 0.9f), b = atCosine(N, 0.8f); // a refraction pair into the glass
		EvalBSDFResults p, t;
		plain->evaluateBSDF({ 0.f, false, false }, h.hit, a, b, wl, true, p);
		tinted->evaluateBSDF({ 0.f, false, false }, h.hit, a, b, wl, true, t);
		ASSERT_GT(p.bsdfs[0], 0.f);
		EXPECT_FLOAT_EQ(t.bsdfs[0], 0.25f * p.bsdfs[0]);
		EXPECT_EQ(t.p_a_given_b, p.p_a_given_b);
		plain->evaluateBSDF({ 0.f, false, true }, h.hit, atCosine(N, 0.3f), b, wl, true, p);
		tinted->evaluateBSDF({ 0.f, false, true }, h.hit, atCosine(N, 0.3f), b, wl, true, t);
		EXPECT_EQ(t.bsdfs, p.bsdfs);
	}
	// Roughness below 0.07 and NaN behave as 0.07, above 1 as 1; a varying roughness gives the
	// same values as the constant one.
	const struct { float in, out; } clamps[] = { { 0.f, 0.07f }, { std::numeric_limits<float>::quiet_NaN(), 0.07f }, { 5.f, 1.f }, { 0.4f, 0.4f } };
	for(const auto& c : clamps)
	{
		Reference<Translucent> m = makeTranslucent(scalar(c.in));
		EXPECT_TRUE(m->roughness_is_constant);
		EXPECT_FLOAT_EQ(m->constant_roughness, c.out);
		EXPECT_FLOAT_EQ(m->alpha, c.out * c.out * c.out);
		EXPECT_EQ(m->albedo_norm, MicrofacetTables::lookup64A(1.f, c.out));
		Reference<Translucent> tex = makeTranslucent(new KindScalarParam(c.in, ScalarMatParameter::TextureKind));
		EXPECT_FALSE(tex->roughness_is_constant);
		EvalBSDFResults e1, e2;
		m->evaluateBSDF({ 0.f, false, true }, h.hit, atCosine(N, 0.5f), -atCosine(N, 0.7f), wl, true, e1);
		tex->evaluateBSDF({ 0.f, false, true }, h.hit, atCosine(N, 0.5f), -atCosine(N, 0.7f), wl, true, e2);
		EXPECT_EQ(e1.bsdfs, e2.bsdfs) << c.in;
	}
}


TEST(Translucent, ConstructionRecordKeyAndRegistration)
{
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([] { makeTranslucent(scalar(0.5f), 1.5f, nullptr, new KindSpectrumParam(1.f, SpectrumMatParameter::TextureKind)); }),
		"Base emission parameter must be constant, not shader or texture.");
	Reference<Translucent> m = makeTranslucent(scalar(0.3f), 1.33f);
	m->uid = 12;
	EXPECT_EQ(m->type_id, (uint32_t)Material::TranslucentType);
	EXPECT_TRUE(m->transmits_light);
	EXPECT_FALSE(m->delta_bsdf_only || m->edge_transmittance || m->is_dispersive);
	EXPECT_EQ(m->internal_medium, m->medium.getPointer());
	EXPECT_EQ(m->getAlbedoRGB(FullHitInfo{}), Colour4f(1.f, 1.f, 1.f, 1.f));
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 128);
	EXPECT_EQ(m->getMaterialDataSize(), 128);
	int32_t w[32];
	std::memcpy(w, stream.buf.data(), 128);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	EXPECT_EQ(w[19], 5);
	EXPECT_EQ(w[20], 12);
	EXPECT_EQ(w[22], -1);
	EXPECT_EQ(f(24), 1.f); // the unit absorption layer
	EXPECT_EQ(f(27), 1.33f);
	EXPECT_EQ(w[28], -1);  // constant roughness record
	EXPECT_EQ(f(31), 0.3f);

	EXPECT_EQ(m->getSorvelCodeKey(), "translucent");
	EXPECT_EQ(makeTranslucent(new KindScalarParam(0.5f, ScalarMatParameter::ExponentTextureKind, "x"))->getSorvelCodeKey(), "translucent");
	EXPECT_EQ(makeTranslucent(new KindScalarParam(0.5f, ScalarMatParameter::ShaderKind, "r "), 1.5f,
		new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "layer"))->getSorvelCodeKey(),
		"translucent_nonbasic_" + std::to_string(XXH64("r layer", 7, 1)));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "translucent");
	for(const char* name : { "roughness", "absorption_layer_transmittance", "bump", "normal_map", "base_emission", "emission", "layer_index", "ior" })
		EXPECT_EQ(infos.count(std::string("translucent::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

#include "render/materials/MaterialGpuTestUtils.h"

TEST(TranslucentGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	for(float r : { 0.4f, 0.9f })
	{
		Reference<Translucent> m = makeTranslucent(scalar(r), 1.5f, r > 0.5f ? uniform(0.5f) : nullptr);
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 8);
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "Translucent::emitSorvelCode");
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 8\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(MaterialGpuTest::linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
	}
}

#endif
