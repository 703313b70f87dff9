/*
 * Checks a two-sided sheet material on the CPU and, when a stored-code directory is defined,
 * through its emitted shader code. A small spec struct holds the sheet's parameters and a factory
 * turns the spec's current state into a new material, so a test changes one field and builds
 * again. The CPU tests cover constructor errors, values and densities for direction pairs,
 * sampling against evaluation, and the byte record with its key and registered names. The shader
 * test registers parameters first, because the emit context is built from them, then emits and
 * links.
 */
#include "render/materials/DoubleSidedThinMaterial.h"

#include "render/materials/BlendMaterial.h"
#include "render/materials/Coating.h"
#include "render/materials/Diffuse.h"
#include "render/materials/LayeredMaterialTestUtils.h"
#include "render/materials/NullMaterial.h"
#include "render/spectral/MaterialDataWriter.h"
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

// The two sides differ in every default (albedo 0.8 and 0.3, roughness 0.3 and 0.6, Fresnel scale
// 1 and 0.5), so code that mixes up front and back gives a different number. Copying a spec shares
// its materials; tests replace the references in a copy, which leaves the source spec alone.
struct SheetSpec
{
	Reference<Material> front = diffuse(0.8f);
	Reference<Material> back = diffuse(0.3f);
	float r_f = 0.6f;
	float transmittance = 0.9f;
	float front_roughness = 0.3f, back_roughness = 0.6f;
	float front_fresnel = 1.f, back_fresnel = 0.5f;
	float ior = 1.5f;
	Reference<SpectrumMatParameter> base_emission;
	Reference<DisplaceMatParameter> bump;
};

// Builds a new sheet on each call, with layer index 4 and no displacement, emission or normal map.
// The record test looks for that 4, and a sheet built by hand must pass it too to get equal bytes.
Reference<DoubleSidedThinMaterial> sheet(const SheetSpec& s)
{
	return new DoubleSidedThinMaterial(s.bump, nullptr, s.base_emission, nullptr, nullptr, s.front, s.back, MaterialTest::scalar(s.r_f),
		MaterialTest::uniform(s.transmittance), MaterialTest::scalar(s.front_roughness), MaterialTest::scalar(s.back_roughness),
		MaterialTest::scalar(s.front_fresnel), MaterialTest::scalar(s.back_fresnel), s.ior, 4, SETTINGS);
}

} // namespace


// Construction fails in this order: a front material with a medium (even when the back has one
// too), a back material with one, the index, then a base emission that is not a constant.
TEST(DoubleSidedThinMaterial, ConstructorChecks)
{
	MaterialTest::AbsorbingMedium medium(1.3f);
	Reference<Material> with_medium = diffuse(0.5f);
	with_medium->internal_medium = &medium;
	SheetSpec s;
	s.front = with_medium;
	s.back = with_medium;
	// All four faults are present from the start. Each step below repairs just the one reported
	// last, so the next message proves the order of the checks.
	s.ior = 0.5f;
	s.base_emission = new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind);
	// Captures the spec by reference, so each call builds from the fields as they are at that
	// moment.
	auto message = [&] { return TestUtils::messageOf<MaterialExcep>([&] { sheet(s); }); };
	EXPECT_EQ(message(), "Front material for a double-sided thin material can't be transmitting with an internal medium.  Front material type: Diffuse");
	s.front = diffuse(0.5f);
	EXPECT_EQ(message(), "Back material for a double-sided thin material can't be transmitting with an internal medium.  Back material type: Diffuse");
	s.back = diffuse(0.5f);
	EXPECT_EQ(message(), "Coating: ior must be >= 1");
	// An ior of exactly 1 is accepted: the error moves on to the base emission.
	s.ior = 1.f;
	EXPECT_EQ(message(), "Base emission parameter must be constant, not shader or texture.");
	s.base_emission = nullptr;
	EXPECT_EQ(message(), TestUtils::no_exception);
	// Detaches the local medium from the material once the failing cases are done; the sheets
	// built below use the plain diffuse sides set above.
	with_medium->internal_medium = nullptr;
	EXPECT_TRUE(sheet(s)->transmits_light);
	EXPECT_TRUE(sheet(s)->internal_medium == nullptr);
}


// The side seen selects the coat and the material; r_f 1 leaves no transmission (value and
// density 0), r_f 0 no material part; values are reciprocal on flat shading.
TEST(DoubleSidedThinMaterial, SidesLimitsAndReciprocity)
{
	// The geometric normal is +z, so the sign of a direction's z tells which side it lies on.
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	const WavelengthInfo wl(0.6f);
	PCG32 rng(8);
	for(int i = 0; i < 60; ++i)
	{
		// Directions cover the whole sphere, so the pairs include reflection on either side and
		// transmission both ways.
		const Vec4f a = uniformSphere(rng), b = uniformSphere(rng);
		SheetSpec s;
		EvalBSDFResults ab, ba;
		sheet(s)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ab);
		sheet(s)->evaluateBSDF(FLAT_ARGS, hit, b, a, wl, true, ba);
		expectLanesNear(ab.bsdfs, ba.bsdfs, 1e-4f * ab.bsdfs[0] + 1e-6f);
		// With the arguments swapped, b takes the place of dir_a, so p_a_given_b of the second
		// call is the density of b given a, the same quantity as p_b_given_a of the first.
		EXPECT_NEAR(ab.p_b_given_a, ba.p_a_given_b, 1e-4f * ab.p_b_given_a + 1e-6f);

		const bool through = a.z * b.z < 0.f;
		s.r_f = 1.f;
		EvalBSDFResults r;
		sheet(s)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
		if(through)
		{
			// Exact zeros are expected, not small values: transmission is chosen with probability
			// 1 - r_f, which is 0 here.
			EXPECT_EQ(r.bsdfs, SpectralVector(0.f));
			EXPECT_EQ(r.p_a_given_b, 0.f);
			EXPECT_EQ(r.p_b_given_a, 0.f);
		}

		// r_f 0: the materials do not matter; the seen side's coat does.
		s.r_f = 0.f;
		EvalBSDFResults x, y;
		sheet(s)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, x);
		// Copied after r_f became 0, so x and y differ in the side albedos alone (0.8 to 0, 0.3 to
		// 0.1).
		SheetSpec t = s;
		t.front = diffuse(0.f);
		t.back = diffuse(0.1f);
		sheet(t)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, y);
		expectLanesNear(x.bsdfs, y.bsdfs, 1e-6f);

		// Swapping the sides' materials and coats mirrors the sheet.
		if(!through && a.z > 0.f)
		{
			SheetSpec m = s;
			// r_f is still 0 in s, which would hide the materials; 0.6 brings them back into the
			// comparison.
			m.r_f = 0.6f;
			std::swap(m.front, m.back);
			std::swap(m.front_roughness, m.back_roughness);
			std::swap(m.front_fresnel, m.back_fresnel);
			FullHitInfo flipped = hit;
			// Turning the normal makes both directions lie on the back side. That side of m now
			// holds the former front: albedo 0.8, roughness 0.3, Fresnel scale 1. Transmittance
			// and ior belong to the whole sheet and need no swap.
			flipped.geometric_normal = Vec4f(0, 0, -1, 0);
			EvalBSDFResults p, q;
			SheetSpec o = s;
			o.r_f = 0.6f;
			sheet(o)->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, p);
			sheet(m)->evaluateBSDF(FLAT_ARGS, flipped, a, b, wl, true, q);
			expectLanesNear(p.bsdfs, q.bsdfs, 1e-6f);
		}
	}
}


// Weights are value x cos / density, densities those of evaluation, directions follow them, from
// either side; with white materials, clear transmission and coats the sheet returns no more than
// came in.
TEST(DoubleSidedThinMaterial, SamplingMatchesEvaluationAndFurnace)
{
	const Vec4f v = normalised(-0.3f, 0.2f, 0.8f);
	SheetSpec s;
	for(bool back_face : { false, true })
		LayeredMaterialTest::checkSamplingAgainstEvaluation(*sheet(s), v, back_face ? 21 : 22, 40000, back_face ? "back" : "front", back_face);

	// Only the materials and the transmittance become lossless; r_f 0.6 and the two unequal coats
	// stay, so reflection and transmission both take part in the energy total.
	SheetSpec white;
	white.front = diffuse(1.f);
	white.back = diffuse(1.f);
	white.transmittance = 1.f;
	const double furnace = LayeredMaterialTest::checkSamplingAgainstEvaluation(*sheet(white), v, 23, 40000, "white");
	// The margin of 0.01 above 1 leaves room for sampling noise; the lower bound catches a sheet
	// that loses much of the light.
	EXPECT_LE(furnace, 1.01);
	EXPECT_GE(furnace, 0.9);

	// A blend and a coating as the sides' materials.
	SheetSpec layered;
	layered.front = new BlendMaterial(diffuse(0.2f), diffuse(0.9f), nullptr, nullptr, nullptr, nullptr, nullptr,
		new ConstantDisplaceMatParameter(0.3), false, 0, SETTINGS);
	layered.back = new Coating(nullptr, MaterialTest::scalar(0.f), nullptr, nullptr, MaterialTest::scalar(0.5f), nullptr, nullptr, nullptr, 0,
		nullptr, 1.4f, diffuse(0.5f), false, SETTINGS);
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*sheet(layered), v, 24, 40000, "layered front");
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*sheet(layered), v, 25, 40000, "layered back", true);
}


// Record: front, back, then the sheet's 192 bytes; the key joins the sides' keys (a blank after
// the comma when basic, none when not) and changes with shader code only.
TEST(DoubleSidedThinMaterial, RecordKeyAndRegistration)
{
	SheetSpec s;
	const Reference<DoubleSidedThinMaterial> m = sheet(s);
	// Two diffuse records of 108 bytes and the sheet's own 192 make 408.
	ASSERT_EQ(m->getMaterialDataSize(), 408);
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 408);
	int32_t w[102];
	std::memcpy(w, stream.buf.data(), 408);
	// Copies the bits of a word into a float, since the record mixes integers and floats.
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	const int o = 54; // 216 bytes in
	// A diffuse record keeps its constant albedo in word 24; the back's record starts 27 words
	// later.
	EXPECT_FLOAT_EQ(f(24), 0.8f);
	EXPECT_FLOAT_EQ(f(27 + 24), 0.3f);
	EXPECT_EQ(w[o + 19], 4);
	// The prefix takes 88 bytes, words 0 to 21 of the sheet's part. r_f fills words 22 to 25 and
	// transmittance 26 to 30, then come four coat records of four words each. A constant sits in
	// the last word of its record, hence 25, 30, 34, 38, 42 and 46, with ior last at 47.
	EXPECT_FLOAT_EQ(f(o + 25), 0.6f);  // r_f
	EXPECT_FLOAT_EQ(f(o + 30), 0.9f);  // transmittance
	EXPECT_FLOAT_EQ(f(o + 34), 0.3f);  // front roughness
	EXPECT_FLOAT_EQ(f(o + 38), 0.6f);  // back roughness
	EXPECT_FLOAT_EQ(f(o + 42), 1.f);   // front Fresnel scale
	EXPECT_FLOAT_EQ(f(o + 46), 0.5f);  // back Fresnel scale
	EXPECT_FLOAT_EQ(f(o + 47), 1.5f);  // ior

	EXPECT_EQ(m->getSorvelCodeKey(), "double_sided_thin(diffuse, diffuse)");
	auto bumpKey = [&](const std::string& code) {
		SheetSpec t = s;
		t.bump = new FixedDisplaceParam(DisplaceMatParameter::ShaderKind, code);
		return sheet(t)->getSorvelCodeKey();
	};
	// The hash covers the bump code alone: one byte, with seed 1.
	EXPECT_EQ(bumpKey("x"), "double_sided_thin(diffuse,diffuse)_nonbasic_" + std::to_string(XXH64("x", 1, 1)));
	EXPECT_NE(bumpKey("y"), bumpKey("x"));

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "k");
	// Bump, normal map and both emissions are null in this sheet, yet their names must be
	// registered. The sides register under the key with _front and _back appended.
	for(const char* name : { "k::r_f", "k::transmittance", "k::front_roughness", "k::back_roughness", "k::front_fresnel_scale",
		"k::back_fresnel_scale", "k::bump", "k::normal_map", "k::base_emission", "k::emission", "k::layer_index", "k::ior", "k_front::albedo",
		"k_back::albedo" })
		EXPECT_EQ(infos.count(name), 1u) << name;
}


// A side without a Fresnel scale has the full coat: it keys, records, registers and reflects as
// a scale of 1; missing materials or required parameters are refused with a message.
TEST(DoubleSidedThinMaterial, MissingParametersGiveDefaultOrError)
{
	SheetSpec s;
	// The spec's default back scale is 0.5; it must be 1 to equal a missing one.
	s.back_fresnel = 1.f;
	const Reference<DoubleSidedThinMaterial> explicit_one = sheet(s);
	const Reference<DoubleSidedThinMaterial> missing = new DoubleSidedThinMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, s.front, s.back,
		MaterialTest::scalar(s.r_f), MaterialTest::uniform(s.transmittance), MaterialTest::scalar(s.front_roughness),
		MaterialTest::scalar(s.back_roughness), nullptr, nullptr, s.ior, 4, SETTINGS);
	EXPECT_EQ(missing->getSorvelCodeKey(), explicit_one->getSorvelCodeKey());
	ASSERT_EQ(missing->getMaterialDataSize(), explicit_one->getMaterialDataSize());
	BufferOutStream a, b;
	MaterialDataWriter wa(a), wb(b);
	missing->writeMaterialData(wa);
	explicit_one->writeMaterialData(wb);
	EXPECT_EQ(a.buf, b.buf);
	SorvelParamInfos infos;
	missing->registerSorvelParams(infos, "k");
	EXPECT_EQ(infos.count("k::front_fresnel_scale") + infos.count("k::back_fresnel_scale"), 2u);

	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	// The other direction points up, so the first pair reflects off the front and the second
	// passes through the sheet, which involves both coats.
	for(const Vec4f& dir : { normalised(0.3f, 0.1f, 0.9f), normalised(0.1f, -0.2f, -0.9f) })
	{
		EvalBSDFResults ra, rb;
		missing->evaluateBSDF(FLAT_ARGS, hit, dir, normalised(-0.2f, 0.3f, 0.8f), WavelengthInfo(0.5f), true, ra);
		explicit_one->evaluateBSDF(FLAT_ARGS, hit, dir, normalised(-0.2f, 0.3f, 0.8f), WavelengthInfo(0.5f), true, rb);
		expectLanesNear(ra.bsdfs, rb.bsdfs, 1e-6f);
	}

	// Kept in a named string because the table below stores pointers into it.
	const std::string no_parts = "Double-sided thin material: r_f, transmittance and both roughnesses must be given.";
	const struct { bool front, back, r_f, transmittance, roughness; const char* message; } cases[] = {
		{ false, true, true, true, true, "Double-sided thin material: front and back materials must be given." },
		{ true, false, true, true, true, "Double-sided thin material: front and back materials must be given." },
		{ true, true, false, true, true, no_parts.c_str() },
		{ true, true, true, false, true, no_parts.c_str() },
		{ true, true, true, true, false, no_parts.c_str() },
	};
	for(const auto& c : cases)
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] {
			// The roughness flag controls the front's; the back's is always given. Both Fresnel
			// scales are null throughout, which must not change the message.
			DoubleSidedThinMaterial m(nullptr, nullptr, nullptr, nullptr, nullptr, c.front ? s.front : nullptr, c.back ? s.back : nullptr,
				c.r_f ? MaterialTest::scalar(0.5f) : nullptr, c.transmittance ? MaterialTest::uniform(0.5f) : nullptr,
				c.roughness ? MaterialTest::scalar(0.3f) : nullptr, MaterialTest::scalar(0.3f), nullptr, nullptr, 1.5f, 0, SETTINGS);
		}), c.message);
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

TEST(DoubleSidedThinMaterialGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	SheetSpec plain;
	SheetSpec layered;
	layered.front = new Coating(nullptr, MaterialTest::scalar(0.f), nullptr, nullptr, MaterialTest::scalar(0.5f), nullptr, nullptr, nullptr, 0,
		nullptr, 1.4f, diffuse(0.5f), false, SETTINGS);
	// The blend holds two sheets, so the sheet's code is emitted twice in one program and its
	// names must not clash.
	const std::vector<std::pair<std::string, Reference<Material>>> stacks = {
		{ "two diffuse", sheet(plain) },
		{ "coated front", sheet(layered) },
		{ "blend of layered", new BlendMaterial(sheet(plain), sheet(layered), nullptr, nullptr, nullptr, nullptr, nullptr,
			new ConstantDisplaceMatParameter(0.5), false, 0, SETTINGS) },
	};
	for(const auto& s : stacks)
	{
		const Reference<Material>& m = s.second;
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 8);
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Veltra::Exception& e) { FAIL() << s.first << ": " << e.what(); }
		ASSERT_FALSE(pieces.empty());
		// Names with a bare side or layer ending, without the suffix 5, must not survive in the
		// emitted source.
		for(const auto& p : pieces)
			for(const char* placeholder : { "evaluateBSDF_front", "scatter_back", "getAlbedoRGB_front", "evaluateBSDF_substrate", "scatter_a" })
				EXPECT_EQ(p->source.find(makeHashedIdentifier(placeholder)), std::string::npos) << s.first << " " << p->name;
		EXPECT_EQ(linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points) << s.first;
	}
	const Reference<Material> m = sheet(plain);
	SorvelParamInfos infos;
	m->registerSorvelParams(infos, m->getSorvelCodeKey());
	const SorvelCodePieces pieces = m->emitSorvelCode(MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 8), "5");
	// The sheet's own piece comes last, after those of its sides.
	EXPECT_EQ(pieces.back()->name, "DoubleSidedThinMaterial::emitSorvelCode");
	// Word 8 and the two diffuse sides' 27 words (108 bytes) each.
	EXPECT_EQ(pieces.back()->source.find(makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 62\n"), 0u);
}

#endif
