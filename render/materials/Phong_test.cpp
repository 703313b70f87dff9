#include "render/materials/Phong.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/MicrofacetTables.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ComplexIOR.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/BufferOutStream.h"
#include "core/ChiSquareTestUtils.h"
#include "core/FileUtils.h"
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

struct PhongSpec
{
	Reference<SpectrumMatParameter> albedo = uniform(1.f);
	Reference<SpectrumMatParameter> specular_reflectivity;
	Reference<ScalarMatParameter> roughness = scalar(0.5f);
	Reference<ScalarMatParameter> fresnel_scale;
	Reference<SpectrumMatParameter> base_emission;
	Reference<SpectrumMatParameter> emission;
	std::string nk_path;
	float ior = 1.5f;
};

SharedDataCache& testCache()
{
	static SharedDataCache cache("/nonexistent_data_dir");
	return cache;
}

Reference<Phong> makePhong(const PhongSpec& s, SharedDataCache& cache = testCache())
{
	return new Phong(s.albedo, s.specular_reflectivity, nullptr, nullptr, s.roughness, s.base_emission, s.emission, nullptr, 3,
		s.nk_path, s.fresnel_scale, s.ior, cache, MaterialSharedSettings());
}

Vec4f uniformSphere(PCG32& rng)
{
	const float z = 1.f - 2.f * rng.unitRandom();
	const float phi = 2.f * PI * rng.unitRandom();
	const float r = std::sqrt(std::max(0.f, 1.f - z * z));
	return Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0.f);
}

// Mean sample weight of light from v (lane 0), failed samples counting 0: the directional albedo.
double directionalAlbedo(const Phong& m, const Vec4f& N, const Vec4f& v, int n, uint64_t seed, int lane = 0)
{
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.42f);
	const ScatterArgs sargs = { N, 0.f, false, false };
	PCG32 rng(seed);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	double sum = 0;
	for(int i = 0; i < n; ++i)
	{
		ScatterResults r;
		if(m.scatter(sargs, sampler, hit, wl, -v, false, false, r))
			sum += r.bsdf[lane];
	}
	return sum / n;
}

const EvaluateBSDFArgs FLAT_ARGS = { 0.f, false, true };

} // namespace


// Energy: with a white base and full coat the model is nearly lossless; nothing returns more
// than came in (within the tables' 1 %), over a grid of roughness and angles.
TEST(Phong, WhiteFurnace)
{
	const Vec4f N = normalised(0.2f, -0.3f, 0.9f);
	for(float r : { 0.07f, 0.2f, 0.5f, 1.f })
		for(float c : { 0.15f, 0.5f, 0.9f, 1.f })
		{
			PhongSpec s;
			s.roughness = scalar(r);
			const double white = directionalAlbedo(*makePhong(s), N, atCosine(N, c), 20000, 11);
			EXPECT_LE(white, 1.02) << r << " " << c;
			EXPECT_GE(white, 0.9) << r << " " << c; // white base under a white coat loses almost nothing

			// A pure Schlick reflector of reflectivity 1: the normalised lobe alone.
			s.albedo = nullptr;
			s.specular_reflectivity = uniform(1.f);
			const double lobe = directionalAlbedo(*makePhong(s), N, atCosine(N, c), 20000, 12);
			EXPECT_LE(lobe, 1.02) << r << " " << c;
		}
}


// Sample weights are evaluateBSDF's value x cosine / its density, and the sampled directions
// follow that density (chi-square over a cosine-azimuth grid, failed samples in a cell of their own).
TEST(Phong, SamplingMatchesEvaluateBSDF)
{
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.3f);
	const ScatterArgs sargs = { N, 0.f, false, false };
	const struct { float r; float albedo; bool refl; float c; } cases[] = {
		{ 0.5f, 0.8f, false, 0.7f }, { 0.8f, 0.5f, false, 0.3f }, { 1.f, 1.f, false, 0.95f }, { 0.6f, 0.f, true, 0.5f }, { 0.9f, 0.3f, false, 1.f },
	};
	for(const auto& cs : cases)
	{
		PhongSpec s;
		s.roughness = scalar(cs.r);
		s.albedo = uniform(cs.albedo);
		if(cs.refl)
			s.specular_reflectivity = uniform(0.4f);
		Reference<Phong> m = makePhong(s);
		const Vec4f v = atCosine(N, cs.c);

		const int z_bins = 10, phi_bins = 12, n = 60000;
		std::vector<double> observed(z_bins * phi_bins + 1, 0.0), expected(z_bins * phi_bins + 1, 0.0);
		PCG32 rng(77);
		const float dummy = 0.f;
		PathSampler sampler(&dummy, 0, &rng);
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			if(!m->scatter(sargs, sampler, hit, wl, -v, false, true, r))
			{
				observed.back() += 1;
				continue;
			}
			EvalBSDFResults e;
			m->evaluateBSDF(FLAT_ARGS, hit, r.dir, v, wl, true, e);
			const float z = r.dir.z;
			ASSERT_NEAR(r.p_out_given_in, e.p_a_given_b, 1e-3f * e.p_a_given_b + 1e-6f);
			ASSERT_NEAR(r.p_in_given_out, e.p_b_given_a, 1e-3f * e.p_b_given_a + 1e-6f);
			for(int l : { 0, 5 })
				ASSERT_NEAR(r.bsdf[l], e.bsdfs[l] * z / e.p_a_given_b, 2e-3f * r.bsdf[l] + 1e-6f);
			float phi = std::atan2(r.dir.y, r.dir.x);
			if(phi < 0)
				phi += 2 * PI;
			observed[std::min(z_bins - 1, (int)(z * z_bins)) * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
		}
		// The density integrated per cell (midpoint rule on a fine grid; d omega = dz dphi).
		const int sub = 24;
		double total = 0;
		for(int zi = 0; zi < z_bins; ++zi)
			for(int pi = 0; pi < phi_bins; ++pi)
			{
				double acc = 0;
				for(int a = 0; a < sub; ++a)
					for(int b = 0; b < sub; ++b)
					{
						const float z = (zi + (a + 0.5f) / sub) / z_bins;
						const float phi = (pi + (b + 0.5f) / sub) / phi_bins * 2 * PI;
						const float rr = std::sqrt(1 - z * z);
						EvalBSDFResults e;
						m->evaluateBSDF(FLAT_ARGS, hit, Vec4f(rr * std::cos(phi), rr * std::sin(phi), z, 0), v, wl, false, e);
						acc += e.p_a_given_b;
					}
				const double cell = acc / (sub * sub) * (1.0 / z_bins) * (2 * M_PI / phi_bins);
				expected[zi * phi_bins + pi] = n * cell;
				total += cell;
			}
		expected.back() = n * std::max(0.0, 1.0 - total);
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001) << cs.r << " " << cs.c;
	}
}


// The dielectric and reflectivity models are reciprocal on flat shading; pairs on opposite
// sides give zeros.
TEST(Phong, ReciprocityAndOppositeSides)
{
	const Vec4f N = normalised(0.1f, 0.2f, 1.f);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.55f);
	PCG32 rng(3);
	for(bool refl : { false, true })
		for(float r : { 0.1f, 0.4f, 1.f })
		{
			PhongSpec s;
			s.roughness = scalar(r);
			s.albedo = uniform(0.6f);
			if(refl)
				s.specular_reflectivity = uniform(0.3f);
			Reference<Phong> m = makePhong(s);
			for(int i = 0; i < 200; ++i)
			{
				Vec4f a = uniformSphere(rng), b = uniformSphere(rng);
				if(dot3(a, N) < 0) a = -a;
				if(dot3(b, N) < 0) b = -b;
				EvalBSDFResults ab, ba;
				m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
				m->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
				ASSERT_NEAR(ab.bsdfs[2], ba.bsdfs[2], 1e-4f * ab.bsdfs[2] + 1e-7f);
				ASSERT_NEAR(ab.p_a_given_b, ba.p_b_given_a, 1e-4f * ab.p_a_given_b + 1e-7f);

				EvalBSDFResults opp;
				m->evaluateBSDF(FLAT_ARGS, hit, a, -b, wl, true, opp);
				ASSERT_EQ(opp.bsdfs, SpectralVector(0.f));
				ASSERT_EQ(opp.p_a_given_b, 0.f);
				ASSERT_EQ(opp.p_b_given_a, 0.f);
			}
		}
}


// Adjoint sampling applies the shading-normal correction of the incoming direction; on flat
// shading both weights agree.
TEST(Phong, AdjointWeightsOnFlatShading)
{
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.5f);
	Reference<Phong> m = makePhong(PhongSpec());
	const ScatterArgs sargs = { N, 0.f, false, false };
	const Vec4f v = atCosine(N, 0.6f);
	for(int i = 0; i < 100; ++i)
	{
		PCG32 r1(i), r2(i);
		const float dummy = 0.f;
		PathSampler s1(&dummy, 0, &r1), s2(&dummy, 0, &r2);
		ScatterResults a, b;
		const bool ok_a = m->scatter(sargs, s1, hit, wl, -v, false, false, a);
		ASSERT_EQ(m->scatter(sargs, s2, hit, wl, -v, true, false, b), ok_a);
		if(ok_a)
		{
			EXPECT_EQ(a.dir, b.dir);
			EXPECT_NEAR(a.bsdf[0], b.bsdf[0], 1e-5f * a.bsdf[0]);
		}
	}
	// Light from below the shading normal ends the path.
	PCG32 rng(1);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	ScatterResults r;
	EXPECT_FALSE(m->scatter(sargs, sampler, hit, wl, v, false, false, r));
}


// The three reflection modes at normal incidence and low roughness reach their Fresnel limits;
// fresnel scale 0 leaves exactly the diffuse term.
TEST(Phong, FresnelLimits)
{
	const Vec4f N(0, 0, 1, 0);
	{
		PhongSpec s;
		s.albedo = nullptr;
		s.roughness = scalar(0.07f);
		s.specular_reflectivity = uniform(0.3f);
		EXPECT_NEAR(directionalAlbedo(*makePhong(s), N, N, 4000, 5), 0.3, 0.01);
	}

	TestUtils::TempDir dir;
	// A conductor with n = 0.2, k = 3 at every energy from 1 to 4 eV.
	FileUtils::writeEntireFile(dir.path() + "/metal.nk", "1 1.0 4.0 3\n0.2 3\n0.2 3\n0.2 3\n0.2 3\n");
	SharedDataCache cache(dir.path());
	PhongSpec s;
	s.roughness = scalar(0.07f);
	s.nk_path = "metal.nk";
	Reference<Phong> metal = makePhong(s, cache);
	ASSERT_NE(metal->nk_data, nullptr);
	EXPECT_TRUE(metal->no_diffuse_lobe);
	const double R0 = (0.8 * 0.8 + 9) / (1.2 * 1.2 + 9);
	EXPECT_NEAR(directionalAlbedo(*metal, N, N, 4000, 6, 3), R0, 0.01);
	const Colour4f rgb = metal->getAlbedoRGB(flatHit(N));
	EXPECT_NEAR(rgb[1], R0, 0.02); // the weights of a flat spectrum sum to about 1 per channel

	// Fresnel scale 0: rho / pi with t_a = t_b = 1.
	PhongSpec d;
	d.albedo = uniform(0.6f);
	d.fresnel_scale = scalar(0.f);
	EvalBSDFResults e;
	makePhong(d)->evaluateBSDF(FLAT_ARGS, flatHit(N), atCosine(N, 0.3f), atCosine(N, 0.8f), WavelengthInfo(0.2f), true, e);
	EXPECT_NEAR(e.bsdfs[4], 0.6f * INV_PI, 1e-6f);

	// Black albedo with fresnel scale 0: the lobe choice is 0 / 0 and is taken as 0 (no NaN).
	d.albedo = uniform(0.f);
	d.specular_reflectivity = nullptr;
	makePhong(d)->evaluateBSDF(FLAT_ARGS, flatHit(N), atCosine(N, 0.3f), atCosine(N, 0.8f), WavelengthInfo(0.2f), true, e);
	EXPECT_FALSE(std::isnan(e.p_a_given_b) || std::isnan(e.p_b_given_a));
	EXPECT_EQ(e.bsdfs, SpectralVector(0.f));
}


TEST(Phong, ConstructionRulesAndErrors)
{
	PhongSpec s;
	s.base_emission = new KindSpectrumParam(1.f, SpectrumMatParameter::TextureKind);
	s.ior = 0.5f; // the emission error comes first
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makePhong(s); }), "Base emission parameter must be constant, not shader or texture.");
	s.base_emission = uniform(2.f);
	s.ior = 0.99f;
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makePhong(s); }), "Phong: ior must be >= 1");
	s.ior = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makePhong(s); }), "Phong: ior must be >= 1");
	s.ior = 1.f;
	Reference<Phong> m = makePhong(s);
	EXPECT_EQ(m->ior_z, 1.f);
	EXPECT_TRUE(m->is_emitter);
	EXPECT_EQ(m->type_id, (uint32_t)Material::PhongType);
	EXPECT_EQ(m->getName(), "Phong");
	EXPECT_EQ(m->getLayerIndex(), 3);
	EXPECT_FALSE(m->delta_bsdf_only || m->transmits_light || m->scatters_nothing);
	EXPECT_TRUE(m->do_russian_roulette);

	// nk files: the cache's text, as a MaterialExcep.
	TestUtils::TempDir dir;
	FileUtils::writeEntireFile(dir.path() + "/bad.nk", "1 1.0 x\n");
	FileUtils::writeEntireFile(dir.path() + "/ev.nk", "2 1.0 4.0 1\n1 1\n1 1\n");
	for(const char* name : { "missing.nk", "bad.nk", "ev.nk" })
	{
		SharedDataCache cache(dir.path());
		PhongSpec p;
		p.nk_path = name;
		std::string expected;
		try { ComplexIOR(dir.path()).getNKData(name); } catch(Veltra::Exception& e) { expected = e.what(); }
		ASSERT_FALSE(expected.empty()) << name;
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makePhong(p, cache); }), expected) << name;
	}

	// Roughness clamp: below 0.07 and NaN behave as 0.07, above 1 as 1.
	const struct { float in, out; } clamps[] = { { 0.01f, 0.07f }, { -1.f, 0.07f }, { std::numeric_limits<float>::quiet_NaN(), 0.07f }, { 5.f, 1.f }, { 0.3f, 0.3f } };
	for(const auto& c : clamps)
	{
		PhongSpec p;
		p.roughness = scalar(c.in);
		Reference<Phong> ph = makePhong(p);
		EXPECT_FLOAT_EQ(ph->constant_R, c.out) << c.in;
		EXPECT_FLOAT_EQ(ph->alpha, c.out * c.out * c.out);
		// A varying roughness of the same value gives the same BSDF.
		p.roughness = new KindScalarParam(c.in, ScalarMatParameter::TextureKind);
		Reference<Phong> tex = makePhong(p);
		EXPECT_FALSE(tex->is_roughness_constant);
		const Vec4f N(0, 0, 1, 0);
		EvalBSDFResults e1, e2;
		ph->evaluateBSDF(FLAT_ARGS, flatHit(N), atCosine(N, 0.5f), atCosine(N, 0.7f), WavelengthInfo(0.1f), true, e1);
		tex->evaluateBSDF(FLAT_ARGS, flatHit(N), atCosine(N, 0.5f), atCosine(N, 0.7f), WavelengthInfo(0.1f), true, e2);
		EXPECT_NEAR(e1.bsdfs[0], e2.bsdfs[0], 1e-5f * e1.bsdfs[0]) << c.in;
	}
}


TEST(Phong, MaterialDataRecordKeyAndRegistration)
{
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	PhongSpec s;
	s.roughness = scalar(0.4f);
	Reference<Phong> m = makePhong(s);
	m->uid = 9;
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 704);
	EXPECT_EQ(m->getMaterialDataSize(), 704);
	std::vector<int32_t> w(176);
	std::memcpy(w.data(), stream.buf.data(), 704);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	EXPECT_EQ(w[19], 3);  // layer
	EXPECT_EQ(w[20], 9);  // uid
	EXPECT_EQ(w[21], -1); // mask
	EXPECT_EQ(f(25), 0.4f); // roughness record value
	EXPECT_EQ(f(29), 1.f);  // the default fresnel scale
	EXPECT_EQ(w[30], -1);   // no specular reflectivity
	EXPECT_EQ(f(40), 1.5f); // ior
	EXPECT_EQ(f(41), m->ior_z);
	EXPECT_EQ(w[42], 1);
	EXPECT_EQ(f(43), 0.4f);
	EXPECT_EQ(f(44), MicrofacetTables::lookup64A(1.f, 0.4f));
	EXPECT_EQ(f(45), MicrofacetTables::lookup32(0.4f, m->ior_z));
	EXPECT_EQ(w[46], 0);
	EXPECT_EQ(w[47], 0);
	for(int i = 48; i < 176; ++i)
		EXPECT_EQ(w[i], 0) << i;

	EXPECT_EQ(m->getSorvelCodeKey(), "phong");
	PhongSpec t;
	t.albedo = new KindSpectrumParam(0.5f, SpectrumMatParameter::TextureKind, "tex");
	t.roughness = new KindScalarParam(0.5f, ScalarMatParameter::TextureKind, "tex");
	EXPECT_EQ(makePhong(t)->getSorvelCodeKey(), "phong");
	t.roughness = new KindScalarParam(0.5f, ScalarMatParameter::ShaderKind, "r code");
	EXPECT_EQ(makePhong(t)->getSorvelCodeKey(), "phong_nonbasic_" + std::to_string(XXH64("r code", 6, 1)));
	t.albedo = new KindSpectrumParam(0.5f, SpectrumMatParameter::ShaderKind, "a ");
	// albedo first, then roughness
	EXPECT_EQ(makePhong(t)->getSorvelCodeKey(), "phong_nonbasic_" + std::to_string(XXH64("a r code", 8, 1)));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "phong");
	for(const char* name : { "albedo", "fresnel_scale", "roughness", "specular_reflectivity", "bump", "normal_map", "base_emission", "emission",
		"layer_index", "is_roughness_constant", "use_spec_refl", "use_nk_data", "ior", "ior_z", "constant_R", "constant_h_n_average",
		"constant_av_spec_albedo" })
		EXPECT_EQ(infos.count(std::string("phong::") + name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

#include "render/materials/MaterialGpuTestUtils.h"

TEST(PhongGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	TestUtils::TempDir dir;
	FileUtils::writeEntireFile(dir.path() + "/metal.nk", "1 1.0 4.0 1\n0.2 3\n0.2 3\n");
	SharedDataCache cache(dir.path());
	for(int mode = 0; mode < 3; ++mode)
	{
		PhongSpec s;
		if(mode == 1)
			s.specular_reflectivity = uniform(0.5f);
		if(mode == 2)
			s.nk_path = "metal.nk";
		Reference<Phong> m = makePhong(s, cache);
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 40);
		ctx.specialise = mode == 1;
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "Phong code");
		const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 40\n" +
			makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5") + " = " + (mode == 1 ? "false" : "true") + "\n" +
			makeHashedIdentifier("ALBEDO_USES_AB_VECTORS_5") + " = false\n";
		EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
		EXPECT_EQ(MaterialGpuTest::linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points) << mode;
	}
}

#endif


// The shipped gold file through the material: near-specular reflection at normal incidence is
// the Fresnel reflectance of the file's n + ik at each lane's wavelength, low in the blue and
// high in the red.
TEST(Phong, ShippedGoldReflectsItsFresnelValue)
{
	SharedDataCache cache(VELTRA_BIN_DIR);
	PhongSpec s;
	s.roughness = scalar(0.07f);
	s.nk_path = "nkdata/Au.nk";
	Reference<Phong> gold = makePhong(s, cache);
	ASSERT_NE(gold->nk_data, nullptr);
	const Vec4f N(0, 0, 1, 0);
	const WavelengthInfo wl(0.42f); // directionalAlbedo's wavelengths
	double R[8];
	for(int lane : { 1, 4, 6 }) // about 443, 559 and 637 nm
	{
		const float nm = wl.wavelengths[lane];
		const double n = gold->nk_data->n.value(nm), k = gold->nk_data->k.value(nm);
		const double fresnel = ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k);
		R[lane] = directionalAlbedo(*gold, N, N, 4000, 7, lane);
		EXPECT_NEAR(R[lane], fresnel, 0.01) << nm;
	}
	EXPECT_LT(R[1], 0.5);
	EXPECT_GT(R[6], 0.85);
	EXPECT_GT(R[4], R[1]);
}
