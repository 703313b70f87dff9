/*
 * Checks the coating against closed-form film optics, against its own sampling, and against the
 * exact record, key and parameter names it hands to the shader side. A test fills a CoatSpec,
 * changes a field or two and calls coating() for a new material rather than altering one, so specs
 * are copied and reused. Evaluation is compared with the bare substrate's result for the same two
 * directions, which leaves only the film's factor under test. The shader test is built only where
 * a stored code directory is configured.
 */
#include "render/materials/Coating.h"

#include "render/materials/BlendMaterial.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/LayeredMaterialTestUtils.h"
#include "render/materials/Phong.h"
#include "render/geometry/Fresnel.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SharedDataCache.h"
#include "core/BufferOutStream.h"
#include "core/TestUtils.h"

#include <cstring>
#include <limits>

using namespace MaterialTestFixtures;

namespace
{

const MaterialSharedSettings SETTINGS;

Reference<Material> diffuse(float albedo)
{
	return new Diffuse(uniformAlbedo(albedo), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, SETTINGS);
}

// One cache for the whole run, built at the first call and kept static so that it outlives the
// Phong materials it is passed to.
SharedDataCache& testCache()
{
	static SharedDataCache cache("/nonexistent_data_dir");
	return cache;
}

// A second scattering model to blend with diffuse(); the albedo and the index are fixed, so the
// roughness alone tells two of them apart.
Reference<Material> phong(float roughness)
{
	return new Phong(uniformAlbedo(0.5f), nullptr, nullptr, nullptr, MaterialTest::scalar(roughness), nullptr, nullptr, nullptr, 0, "",
		nullptr, 1.5f, testCache(), SETTINGS);
}

// The defaults describe a clear film: thickness 0, no interference, null absorption. The substrate
// has no default and has to be set before coating() is called.
struct CoatSpec
{
	Reference<Material> substrate;
	float roughness = 0.3f;
	float fresnel_scale = 1.f;
	float ior = 1.5f;
	float thickness = 0.f;
	bool interference = false;
	Reference<SpectrumMatParameter> absorption;
	Reference<SpectrumMatParameter> base_emission;
	// When set, this replaces roughness, which lets a test pass a shader or texture parameter.
	Reference<ScalarMatParameter> roughness_param;
};

// Wraps the plain numbers as constant parameters. The layer index is fixed at 1, unlike the 0 of
// diffuse(), so the two layers' words differ in the record.
Reference<Coating> coating(const CoatSpec& s)
{
	return new Coating(s.absorption, MaterialTest::scalar(s.thickness), nullptr, nullptr,
		s.roughness_param.nonNull() ? s.roughness_param : MaterialTest::scalar(s.roughness), s.base_emission, nullptr, nullptr, 1,
		MaterialTest::scalar(s.fresnel_scale), s.ior, s.substrate, s.interference, SETTINGS);
}

} // namespace


// A film that reflects nothing and neither absorbs nor interferes is its substrate; with
// absorption the substrate's value takes exp(-sigma L) over the path in the film; with
// interference the thin-film phase 4 pi n d cos_t / lambda + pi, down to 1 - 2 sqrt(F (1 - F)) at thickness 0.
TEST(Coating, FilmLimitsAndTransmission)
{
	const Reference<Material> sub = diffuse(0.7f);
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	const WavelengthInfo wl(0.21f);
	const float ior = 1.4f;
	PCG32 rng(4);
	for(int i = 0; i < 40; ++i)
	{
		// b has a z of at least 0.2 before normalising and so lies above the surface; a covers the
		// whole sphere, so many rounds put the two on opposite sides, where the diffuse substrate
		// gives zero.
		const Vec4f a = uniformSphere(rng), b = normalised(rng.unitRandom() - 0.5f, 0.3f, 0.2f + rng.unitRandom());
		EvalBSDFResults R;
		sub->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, R);

		CoatSpec clear;
		clear.substrate = sub;
		// Scale 0 removes the coat lobe and the bounces between film and substrate, while the
		// index still bends the paths inside the film.
		clear.fresnel_scale = 0.f;
		clear.ior = ior;
		// A thickness above zero shows that it has no effect while absorption and interference are
		// off.
		clear.thickness = 5e-7f;
		EvalBSDFResults r;
		coating(clear)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
		expectLanesNear(r.bsdfs, R.bsdfs, 1e-6f);
		EXPECT_NEAR(r.p_a_given_b, R.p_a_given_b, 1e-6f);
		EXPECT_NEAR(r.p_b_given_a, R.p_b_given_a, 1e-6f);
		// The formulas below need both directions above the surface; with a below it they would
		// only compare zeros.
		if(!(a.z > 0.f))
			continue;

		// A film with everything on is reciprocal on flat shading.
		CoatSpec full = clear;
		full.fresnel_scale = 0.8f;
		full.interference = true;
		// At normal incidence one passage gives 4e5 x 3e-7 = 0.12, so the way in and out leaves
		// exp(-0.24) = 0.79.
		full.absorption = MaterialTest::uniform(4e5f); // per metre: about 20% lost in the film
		full.thickness = 3e-7f; // a thin film: thicker ones' phases lose their precision in single floats
		EvalBSDFResults ab, ba;
		coating(full)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
		coating(full)->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
		expectLanesNear(ab.bsdfs, ba.bsdfs, 1e-4f * ab.bsdfs[0] + 1e-6f);

		const float c_a = a.z, c_b = b.z, th = 2e-3f;
		const Vec4f h = normalise(a + b);
		// The film's reflectance is taken at the half vector, not at the shading normal. The
		// minimum catches a dot product that rounding pushed above 1.
		const float F = fresnelDielectricApprox(ior, 1.f / ior, std::min(std::fabs(dot3(h, a)), 1.f));
		// Snell's law as a cosine: the sine shrinks by the index. For c = 0.6 and index 1.4 this
		// is sqrt(1 - 0.64 / 1.96) = 0.82.
		const auto cosIn = [&](float c) { return std::sqrt(1.f - (1.f - c * c) / (ior * ior)); };

		CoatSpec absorbing = clear;
		absorbing.thickness = th;
		// One coefficient per lane, from no loss to near extinction: at normal incidence L is
		// 0.004, so 100 leaves exp(-0.4) = 0.67 and 800 leaves exp(-3.2) = 0.04. The negative last
		// lane has to act as 0, not as a gain.
		absorbing.absorption = new FixedSpectrumParam(SpectralVector(0.f, 10.f, 50.f, 100.f, 200.f, 400.f, 800.f, -3.f));
		coating(absorbing)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
		// The two legs have their own angles, so their lengths are added: for cosines 1 and 0.6,
		// 0.002 + 0.002 / 0.82 = 0.0044.
		const float L = th / cosIn(c_a) + th / cosIn(c_b);
		for(int l = 0; l < 8; ++l)
		{
			const float sigma = std::max(0.f, absorbing.absorption.downcast<FixedSpectrumParam>()->value[l]);
			EXPECT_NEAR(r.bsdfs[l], R.bsdfs[l] * std::exp(-sigma * L), 1e-5f) << l;
		}

		// The copy keeps fresnel_scale 0, yet the expected factor uses the full F: the scale dims
		// the coat lobe, not the interference.
		CoatSpec iridescent = clear;
		iridescent.interference = true;
		for(float thickness : { 0.f, 3.5e-7f, 1.2e-6f })
		{
			iridescent.thickness = thickness;
			coating(iridescent)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
			const float c_h = std::min(std::fabs(dot3(h, a)), 1.f);
			for(int l = 0; l < 8; ++l)
			{
				// Wavelengths are in nanometres, hence the 1e-9. At normal incidence a 350 nm film
				// of index 1.4 gives a 490 nm lane 4 pi + pi = 5 pi, the same minimum as thickness
				// 0.
				const double phase = 4 * M_PI * thickness * ior * cosIn(c_h) / (wl.wavelengths[l] * 1e-9) + M_PI;
				// For F = 0.04 the swing is 2 sqrt(0.0384) = 0.39, so tau runs from 0.61 to 1.39.
				const double tau = 1 + 2 * std::sqrt(F * (1 - F)) * std::cos(phase);
				EXPECT_NEAR(r.bsdfs[l], R.bsdfs[l] * tau, 2e-4f * R.bsdfs[l] + 1e-6f) << thickness << " lane " << l;
			}
		}
	}
}


// Sample weights are value x cos / the mixture density, the densities those of evaluation, and
// the directions follow them, over a diffuse substrate, a blend of two models and a transmitter
// (through the film to the other side). A clear film over a white diffuse base loses nothing
// the tables do not lose; with absorption it returns less.
TEST(Coating, SamplingMatchesEvaluationAndFurnace)
{
	const Vec4f v = normalised(0.5f, -0.2f, 0.7f);
	for(float r : { 0.3f, 0.6f, 1.f })
	{
		CoatSpec s;
		s.substrate = diffuse(1.f);
		s.roughness = r;
		// The result serves as the share of light given back. A white base would return 1; the
		// bounds leave room for noise above and for the tables' losses below.
		const double white = LayeredMaterialTest::checkSamplingAgainstEvaluation(*coating(s), v, 11, 40000, "white " + std::to_string(r));
		EXPECT_LE(white, 1.01) << r;
		EXPECT_GE(white, 0.95) << r;
		s.thickness = 1e-3f;
		s.absorption = MaterialTest::uniform(300.f);
		// At normal incidence the film now passes exp(-300 x 0.002) = 0.55, so a drop of 0.1 is
		// easily met and stands clear of the noise.
		EXPECT_LT(LayeredMaterialTest::checkSamplingAgainstEvaluation(*coating(s), v, 12, 20000, "absorbing"), white - 0.1);
	}

	CoatSpec over_blend;
	// The blend nests a second choice of lobe below the coat's own, so the densities have to
	// account for both levels.
	over_blend.substrate = new BlendMaterial(diffuse(0.6f), phong(0.2f), nullptr, nullptr, nullptr, nullptr, nullptr,
		new ConstantDisplaceMatParameter(0.4), false, 0, SETTINGS);
	over_blend.interference = true;
	over_blend.thickness = 4e-7f;
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*coating(over_blend), v, 13, 40000, "over blend");

	CoatSpec sss;
	sss.substrate = new DiffuseTransmitter(uniformAlbedo(0.8f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, SETTINGS);
	sss.fresnel_scale = 0.7f;
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*coating(sss), v, 14, 40000, "over transmitter");

	// The viewer below the shading normal: no sample, none consumed.
	PCG32 rng(1);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const Vec4f N(0, 0, 1, 0);
	const ScatterArgs sargs = { N, 0.f, false, true };
	ScatterResults res;
	CoatSpec s;
	s.substrate = diffuse(0.5f);
	// dir_in points along the ray, so the viewer lies at -dir_in, whose z is -0.8.
	EXPECT_FALSE(coating(s)->scatter(sargs, sampler, flatHit(N), WavelengthInfo(0.5f), Vec4f(0, 0.6f, 0.8f, 0), false, false, res));
}


// Failures in order: the base emission's kind first, then the index; a zero absorption is dropped,
// ior 1 is accepted, the substrate's medium and transmission flags carry over.
TEST(Coating, ConstructorChecks)
{
	CoatSpec s;
	s.substrate = diffuse(0.5f);
	// Both faults are present at once, this one and the index below 1, so the message tells which
	// check runs first.
	s.base_emission = new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind);
	s.ior = 0.99f;
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { coating(s); }), "Base emission parameter must be constant, not shader or texture.");
	s.base_emission = nullptr;
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { coating(s); }), "Coating: ior must be >= 1");
	// Comparisons with NaN are false, so a check written as ior < 1 would let it through.
	s.ior = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { coating(s); }), "Coating: ior must be >= 1");
	s.ior = 1.f;
	s.absorption = MaterialTest::uniform(0.f);
	const Reference<Coating> c = coating(s);
	EXPECT_TRUE(c->absorption.isNull());
	EXPECT_FLOAT_EQ(c->ior_coord, 1.f);
	EXPECT_EQ(c->getName(), "Coating");

	// Roughness outside the range is clamped instead of rejected: 0 rises to 0.07 and 3 falls to
	// 1.
	s.roughness = 0.f;
	EXPECT_FLOAT_EQ(coating(s)->constant_roughness, 0.07f);
	s.roughness = 3.f;
	EXPECT_FLOAT_EQ(coating(s)->constant_roughness, 1.f);

	s.substrate = new DiffuseTransmitter(uniformAlbedo(0.8f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, SETTINGS);
	EXPECT_TRUE(coating(s)->transmits_light);
}


// Record: the substrate's first, the coating's 168 bytes after; the key wraps the substrate's
// and changes with shader code only; parameters register under the prefixes.
TEST(Coating, RecordKeyAndRegistration)
{
	CoatSpec s;
	s.substrate = diffuse(0.5f);
	s.ior = 1.25f;
	s.interference = true;
	s.thickness = 0.5f;
	const Reference<Coating> c = coating(s);
	// 27 words for the substrate and 42 for the coating make 69 words of four bytes.
	ASSERT_EQ(c->getMaterialDataSize(), 276);
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	c->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 276);
	int32_t w[69];
	std::memcpy(w, stream.buf.data(), 276);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	const int o = 27; // the coating's own record, 108 bytes in
	// The substrate's surface prefix fills words 0 to 21, and the albedo value is the third word
	// of the record behind it.
	EXPECT_FLOAT_EQ(f(24), 0.5f);
	// The layer index that coating() passes, the first of the prefix's last three words.
	EXPECT_EQ(w[o + 19], 1);
	// The coating's own fields start after its 22-word prefix. A scalar parameter takes four words
	// with its value in the last, which puts the fresnel scale at 24 + 3.
	EXPECT_FLOAT_EQ(f(o + 22), 1.25f);
	EXPECT_EQ(w[o + 23], 0);           // no absorption
	EXPECT_FLOAT_EQ(f(o + 27), 1.f);   // fresnel scale
	EXPECT_FLOAT_EQ(f(o + 31), 0.3f);  // roughness
	// A spectrum parameter takes five words. The dropped absorption still fills its place, so the
	// offsets after it do not depend on whether there is one.
	EXPECT_EQ(w[o + 32], -1);          // zero absorption constant
	EXPECT_FLOAT_EQ(f(o + 34), 0.f);
	EXPECT_EQ(w[o + 37], 1);           // interference
	EXPECT_FLOAT_EQ(f(o + 41), 0.5f);  // thickness

	EXPECT_EQ(c->getSorvelCodeKey(), "coating(diffuse)");
	// Builds the same coating with its roughness computed by the given shader text, so that two
	// keys can differ through that text alone.
	auto shaderKey = [&](const std::string& code) {
		CoatSpec t = s;
		t.roughness_param = new MaterialTest::KindScalarParam(0.3f, ScalarMatParameter::ShaderKind, code);
		return coating(t)->getSorvelCodeKey();
	};
	EXPECT_EQ(shaderKey("a"), "coating(diffuse)_nonbasic_" + std::to_string(XXH64("a", 1, 1)));
	EXPECT_NE(shaderKey("b"), shaderKey("a"));
	CoatSpec textured = s;
	textured.roughness_param = new MaterialTest::KindScalarParam(0.3f, ScalarMatParameter::TextureKind, "x");
	// A texture is data read by the same shader, so even a parameter that carries code text leaves
	// the key as it was.
	EXPECT_EQ(coating(textured)->getSorvelCodeKey(), "coating(diffuse)");

	// The substrate registers under the prefix with _substrate added, which keeps names that both
	// layers use, such as bump, apart.
	SorvelParamInfos infos;
	c->registerSorvelParams(infos, "k");
	for(const char* name : { "k::absorption", "k::roughness", "k::thickness", "k::fresnel_scale", "k::bump", "k::normal_map", "k::base_emission",
		"k::emission", "k::layer_index", "k::interference", "k::using_absorption", "k::ior", "k_substrate::albedo" })
		EXPECT_EQ(infos.count(name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

// Emits three stacks and links each one's pieces. The blend of coatings puts the coating itself
// below another material, so its names have to stay distinct when suffixes are nested.
TEST(CoatingGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	CoatSpec plain;
	plain.substrate = diffuse(0.5f);
	CoatSpec over_blend;
	over_blend.substrate = new BlendMaterial(diffuse(0.6f), phong(0.5f), nullptr, nullptr, nullptr, nullptr, nullptr,
		new ConstantDisplaceMatParameter(0.4), false, 0, SETTINGS);
	over_blend.absorption = MaterialTest::uniform(2.f);
	const std::vector<std::pair<std::string, Reference<Material>>> stacks = {
		{ "diffuse", coating(plain) },
		{ "blend", coating(over_blend) },
		{ "blend of coatings", new BlendMaterial(coating(plain), phong(0.4f), nullptr, nullptr, nullptr, nullptr, nullptr,
			new ConstantDisplaceMatParameter(0.4), false, 0, SETTINGS) },
	};
	for(const auto& s : stacks)
	{
		const Reference<Material>& m = s.second;
		SorvelParamInfos infos;
		// Registration and the emit context use the same key, because emission looks parameters up
		// under that prefix.
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 12);
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Veltra::Exception& e) { FAIL() << s.first << ": " << e.what(); }
		ASSERT_FALSE(pieces.empty());
		// The coating reaches its substrate through these names. One left in the text would be a
		// call that was not redirected to the substrate's suffixed function.
		for(const auto& p : pieces)
			for(const char* placeholder : { "evaluateBSDF_substrate", "scatter_substrate", "getAlbedoRGB_substrate" })
				EXPECT_EQ(p->source.find(makeHashedIdentifier(placeholder)), std::string::npos) << s.first << " " << p->name;
		EXPECT_EQ(linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points) << s.first;
	}
	const Reference<Material> c = coating(plain);
	SorvelParamInfos infos;
	c->registerSorvelParams(infos, "coating(diffuse)");
	const SorvelCodePieces pieces = c->emitSorvelCode(MaterialGpuTest::materialEmitContext("coating(diffuse)", mangling, infos, 12), "5");
	// The substrate's pieces come first because the coating's code calls them, so its own piece is
	// the last.
	EXPECT_EQ(pieces.back()->name, "Coating code");
	// Word 12 and the diffuse substrate's 27 words (108 bytes).
	EXPECT_EQ(pieces.back()->source.find(makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 39\n"), 0u);
}

#endif
