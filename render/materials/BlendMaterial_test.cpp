#include "render/materials/BlendMaterial.h"

#include "render/materials/Coating.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DoubleSidedThinMaterial.h"
#include "render/materials/LayeredMaterialTestUtils.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/Phong.h"
#include "render/geometry/DisplaceContext.h"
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

Reference<Material> diffuse(float albedo, const Reference<SpectrumMatParameter>& base_emission = nullptr, int32_t layer = 0)
{
	return new Diffuse(uniformAlbedo(albedo), nullptr, nullptr, base_emission, nullptr, nullptr, layer, false, SETTINGS);
}

SharedDataCache& testCache()
{
	static SharedDataCache cache("/nonexistent_data_dir");
	return cache;
}

Reference<Material> phong(float roughness, float albedo = 0.5f)
{
	return new Phong(uniformAlbedo(albedo), nullptr, nullptr, nullptr, MaterialTest::scalar(roughness), nullptr, nullptr, nullptr, 0, "",
		nullptr, 1.5f, testCache(), SETTINGS);
}

Reference<BlendMaterial> blendOf(const Reference<Material>& a, const Reference<Material>& b, float factor, bool step = false,
	int32_t layer = 0, const Reference<SpectrumMatParameter>& base_emission = nullptr)
{
	return new BlendMaterial(a, b, nullptr, nullptr, base_emission, nullptr, nullptr, new ConstantDisplaceMatParameter(factor), step, layer,
		SETTINGS);
}

// A blend factor that reads the texture coordinates: u at a UV query, the hit's first
// sub-element coordinate at a hit.
class CoordFactor : public FixedDisplaceParam
{
public:
	CoordFactor() : FixedDisplaceParam(DisplaceMatParameter::TextureKind) {}
	float eval(const DisplaceEvalContext& c) const override { return c.hitinfo->sub_elem_coords[0]; }
	float evalAtUV(const Vec2f& uv) const override { return uv.x; }
	bool isConstant() const override { return false; }
	int getUVSetIndex() const override { return 2; }
};

void expectSameResults(const EvalBSDFResults& x, const EvalBSDFResults& y, const std::string& what)
{
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(x.bsdfs[i], y.bsdfs[i], 1e-6f * std::fabs(y.bsdfs[i]) + 1e-7f) << what << " lane " << i;
	EXPECT_NEAR(x.p_a_given_b, y.p_a_given_b, 1e-6f * y.p_a_given_b + 1e-7f) << what;
	EXPECT_NEAR(x.p_b_given_a, y.p_b_given_a, 1e-6f * y.p_b_given_a + 1e-7f) << what;
}

} // namespace


// Factors 0 and 1 (and those that clamp or step to them) forward to one material; between, the
// value and both densities are the weighted sums; a material blended with itself is itself.
TEST(BlendMaterial, EvaluationIsTheWeightedSum)
{
	const Reference<Material> A = diffuse(0.8f), B = phong(0.3f);
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	const WavelengthInfo wl(0.3f);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct { float factor; bool step; float c; } cases[] = {
		{ 0.f, false, 0.f }, { 1.f, false, 1.f }, { -0.3f, false, 0.f }, { 1.7f, false, 1.f }, { nan, false, 0.f },
		{ 0.3f, false, 0.3f }, { 0.5f, true, 1.f }, { 0.49f, true, 0.f }, { nan, true, 0.f },
	};
	PCG32 rng(5);
	for(const auto& cs : cases)
	{
		const Reference<BlendMaterial> m = blendOf(A, B, cs.factor, cs.step);
		const Reference<BlendMaterial> self = blendOf(B, B, cs.factor, cs.step);
		for(int i = 0; i < 50; ++i)
		{
			const Vec4f a = uniformSphere(rng), b = normalised(0.3f, -0.2f, 0.5f + rng.unitRandom());
			EvalBSDFResults r, ra, rb, rs, expected;
			m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, r);
			A->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, ra);
			B->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, rb);
			expected.bsdfs = ra.bsdfs * (1.f - cs.c) + rb.bsdfs * cs.c;
			expected.p_a_given_b = ra.p_a_given_b * (1.f - cs.c) + rb.p_a_given_b * cs.c;
			expected.p_b_given_a = ra.p_b_given_a * (1.f - cs.c) + rb.p_b_given_a * cs.c;
			expectSameResults(r, expected, "factor " + std::to_string(cs.factor));
			self->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, true, rs);
			expectSameResults(rs, rb, "self");
		}
		EXPECT_EQ(m->factorOf(cs.factor), cs.c);
	}
}


// Sampling: weights are value x cos / mixture density, densities are the blended ones, and the
// directions follow them; a furnace of two white diffuse materials gives exactly 1 per sample,
// one of a white diffuse and a glossy material no more than 1. Nested blends too.
TEST(BlendMaterial, SamplingMatchesEvaluation)
{
	const Vec4f v = normalised(0.4f, 0.1f, 0.8f);
	const Reference<Material> white = diffuse(1.f);
	const Reference<BlendMaterial> two_white = blendOf(white, diffuse(1.f), 0.35f);
	EXPECT_NEAR(LayeredMaterialTest::checkSamplingAgainstEvaluation(*two_white, v, 1, 20000, "white"), 1.0, 1e-4);

	const Reference<BlendMaterial> glossy = blendOf(white, phong(0.2f, 1.f), 0.6f);
	EXPECT_LE(LayeredMaterialTest::checkSamplingAgainstEvaluation(*glossy, v, 2, 40000, "glossy"), 1.0);

	const Reference<BlendMaterial> nested = blendOf(blendOf(phong(0.5f), diffuse(0.3f), 0.25f), phong(0.35f, 0.f), 0.7f);
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*nested, v, 3, 40000, "nested");

	// Layered materials on both sides: a coating and a double-sided sheet.
	const Reference<Material> coated = new Coating(MaterialTest::uniform(50.f), MaterialTest::scalar(1e-3f), nullptr, nullptr,
		MaterialTest::scalar(0.4f), nullptr, nullptr, nullptr, 0, nullptr, 1.5f, diffuse(0.7f), true, SETTINGS);
	const Reference<Material> sheet = new DoubleSidedThinMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, diffuse(0.6f), diffuse(0.2f),
		MaterialTest::scalar(0.5f), MaterialTest::uniform(0.8f), MaterialTest::scalar(0.3f), MaterialTest::scalar(0.5f),
		MaterialTest::scalar(1.f), MaterialTest::scalar(1.f), 1.4f, 0, SETTINGS);
	LayeredMaterialTest::checkSamplingAgainstEvaluation(*blendOf(coated, sheet, 0.45f), v, 4, 40000, "layered");
}


// A delta sample keeps the chosen material's weight; its densities take the choice probability.
TEST(BlendMaterial, DeltaSampleFromANullMaterial)
{
	const Reference<Material> null_mat = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	const Reference<BlendMaterial> m = blendOf(null_mat, diffuse(0.5f), 0.25f);
	const Vec4f N(0, 0, 1, 0);
	const FullHitInfo hit = flatHit(N);
	const ScatterArgs sargs = { N, 0.f, false, true };
	PCG32 rng(9);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	int deltas = 0;
	const int n = 4000;
	for(int i = 0; i < n; ++i)
	{
		ScatterResults r;
		ASSERT_TRUE(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), false, true, r));
		if(r.sampled_delta)
		{
			++deltas;
			EXPECT_EQ(r.bsdf, SpectralVector(1.f));
			EXPECT_FLOAT_EQ(r.p_out_given_in, 0.75f);
			EXPECT_FLOAT_EQ(r.p_in_given_out, 0.75f);
		}
	}
	EXPECT_NEAR(deltas / (double)n, 0.75, 0.03);
}


// Construction fails in this order: delta pair with a null material, delta pair with different
// media, then a base emission that is not a constant (which never reaches a later fatal error).
TEST(BlendMaterial, ConstructorChecks)
{
	const Reference<Material> null_mat = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	const Reference<Material> null_mat2 = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	const Reference<Material> d = diffuse(0.5f);
	const Reference<SpectrumMatParameter> texture_emission = new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind);
	auto build = [&](const Reference<Material>& a, const Reference<Material>& b, const Reference<SpectrumMatParameter>& e) {
		return TestUtils::messageOf<MaterialExcep>([&] { blendOf(a, b, 0.5f, false, 0, e); });
	};
	EXPECT_EQ(build(null_mat, null_mat2, texture_emission), "Can't blend a null material with another delta material. (specular or null)");

	// Two delta-only stand-ins with their own media.
	MaterialTest::AbsorbingMedium m1(1.5f), m2(1.3f);
	Reference<Material> delta1 = new NullMaterial(nullptr, nullptr, 0, SETTINGS), delta2 = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	delta1->type_id = Material::SpecularType;
	delta2->type_id = Material::SpecularType;
	delta1->internal_medium = &m1;
	delta2->internal_medium = &m2;
	EXPECT_EQ(build(delta1, delta2, texture_emission),
		"Blend Material Error: both materials 'a' and 'b' are delta materials (specular or null), and the internal media differ.");
	delta2->internal_medium = &m1;
	EXPECT_EQ(build(delta1, delta2, texture_emission), "Base emission parameter must be constant, not shader or texture.");
	EXPECT_EQ(build(delta1, delta2, nullptr), TestUtils::no_exception);
	EXPECT_EQ(build(null_mat, d, nullptr), TestUtils::no_exception);
	EXPECT_EQ(blendOf(delta1, d, 0.5f)->internal_medium, &m1);
	EXPECT_EQ(blendOf(d, delta1, 0.5f)->internal_medium, &m1);
	delta1->internal_medium = delta2->internal_medium = nullptr;
}


// Emitted power follows what evaluation emits: the factor clamped and stepped, never a negative
// power, none for a material the factor hides. The layer is the highest, compared signed.
TEST(BlendMaterial, EmissionPowerAndLayers)
{
	const Reference<Material> bright = diffuse(0.5f, MaterialTest::uniform(4.f), 2), dim = diffuse(0.5f, MaterialTest::uniform(1.f), -1);
	float P_a = 0.f, P_b = 0.f;
	ASSERT_TRUE(bright->getConstantEmittedPower(P_a));
	ASSERT_TRUE(dim->getConstantEmittedPower(P_b));
	ASSERT_GT(P_a, P_b);
	const struct { float factor; bool step; float c; } cases[] = {
		{ 0.25f, false, 0.25f }, { -0.3f, false, 0.f }, { 1.7f, false, 1.f }, { 0.3f, true, 0.f }, { 0.6f, true, 1.f },
	};
	for(const auto& c : cases)
	{
		float power = -1.f;
		ASSERT_TRUE(blendOf(bright, dim, c.factor, c.step)->getConstantEmittedPower(power));
		EXPECT_NEAR(power, (1.f - c.c) * P_a + c.c * P_b, 1e-4f) << c.factor << c.step;
	}
	// A non-emitting material the factor hides does not matter; one it shows gives 0.
	float power = -1.f;
	ASSERT_TRUE(blendOf(diffuse(0.5f), bright, 1.7f)->getConstantEmittedPower(power));
	EXPECT_NEAR(power, P_a, 1e-4f);
	ASSERT_TRUE(blendOf(diffuse(0.5f), bright, -2.f)->getConstantEmittedPower(power));
	EXPECT_EQ(power, 0.f);

	// Evaluation agrees with the power: c = 0.25 weights the two radiances, the stronger side's layer.
	SpectralVector e;
	int32_t layer = 7;
	blendOf(bright, dim, 0.25f)->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_NEAR(e[3], 3.25f, 1e-5f);
	EXPECT_EQ(layer, 2);
	// Equal peaks go to b.
	blendOf(diffuse(0.5f, MaterialTest::uniform(1.f), 3), diffuse(0.5f, MaterialTest::uniform(1.f), 4), 0.5f)
		->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(layer, 4);

	EXPECT_EQ(blendOf(bright, dim, 0.5f)->getLayerIndex(), 2);
	EXPECT_EQ(blendOf(dim, bright, 0.5f, false, -1)->getLayerIndex(), 2);
	EXPECT_EQ(blendOf(diffuse(0.5f, nullptr, 5), diffuse(0.5f, nullptr, 3), 0.5f, false, 2)->getLayerIndex(), 5);

	// Its own base emission wins: layer and power are its own.
	const Reference<BlendMaterial> own = blendOf(bright, dim, 0.5f, false, 6, MaterialTest::uniform(2.f));
	ASSERT_TRUE(own->getConstantEmittedPower(power));
	EXPECT_NEAR(power, P_b * 2.f, 1e-4f);
	own->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(layer, 6);
	EXPECT_EQ(e, SpectralVector(2.f));
	EXPECT_TRUE(blendOf(bright, dim, 0.5f)->needsEmissionKernel());
	EXPECT_FALSE(own->needsEmissionKernel());
}


// The null probability comes from the texture coordinates of the factor's UV set; a displacement
// ignores a null material's side.
TEST(BlendMaterial, NullProbabilityAndDisplacement)
{
	const Reference<Material> null_mat = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	const Reference<BlendMaterial> m = new BlendMaterial(diffuse(0.5f), null_mat, nullptr, nullptr, nullptr, nullptr, nullptr,
		new CoordFactor(), false, 0, SETTINGS);
	EXPECT_EQ(m->null_prob_uv_set_index, 2);
	EXPECT_EQ(blendOf(diffuse(0.5f), null_mat, 0.5f)->null_prob_uv_set_index, 0);
	for(float u : { -0.5f, 0.f, 0.25f, 1.f, 3.f })
		EXPECT_FLOAT_EQ(m->nullProbabilityAtUV(Vec2f(u, 0.f)), std::min(std::max(u, 0.f), 1.f)) << u;
	FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	hit.hitinfo.sub_elem_coords[0] = 0.4f;
	EXPECT_FLOAT_EQ(m->nullProbability(hit), 0.4f);
	EXPECT_TRUE(m->hasNonDeltaComponent(hit));
	EXPECT_EQ(m->getName(), "BlendMaterial");
}


// The record: a's and b's records first, then the blend's own 112 bytes; keys are built from the
// sub-keys and change with shader code only; parameters register under the prefixes.
TEST(BlendMaterial, RecordKeyAndRegistration)
{
	const Reference<BlendMaterial> m = new BlendMaterial(diffuse(0.5f), diffuse(0.2f), nullptr, nullptr, nullptr, nullptr, nullptr,
		new ConstantDisplaceMatParameter(0.25), true, 3, SETTINGS);
	m->uid = 17;
	ASSERT_EQ(m->getMaterialDataSize(), 328);
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), 328);
	int32_t w[82];
	std::memcpy(w, stream.buf.data(), 328);
	auto f = [&](int i) { float x; std::memcpy(&x, &w[i], 4); return x; };
	EXPECT_FLOAT_EQ(f(24), 0.5f);      // a's albedo constant
	EXPECT_FLOAT_EQ(f(27 + 24), 0.2f); // b's
	const int o = 54;                  // the blend's own record, at byte 216
	EXPECT_EQ(w[o], -1);               // no bump
	EXPECT_EQ(w[o + 19], 3);           // layer
	EXPECT_EQ(w[o + 20], 17);          // uid
	EXPECT_EQ(w[o + 21], -1);          // mask
	EXPECT_EQ(w[o + 22], -1);          // constant factor record
	EXPECT_FLOAT_EQ(f(o + 25), 0.25f);
	EXPECT_EQ(w[o + 26], 1);           // step_blend
	EXPECT_EQ(w[o + 27], 0);           // no direct emission

	EXPECT_EQ(m->getSorvelCodeKey(), "blend(diffuse,diffuse)");
	auto shaderBlend = [&](const std::string& code) {
		return Reference<BlendMaterial>(new BlendMaterial(diffuse(0.5f), phong(0.3f), nullptr, nullptr, nullptr, nullptr, nullptr,
			new FixedDisplaceParam(DisplaceMatParameter::ShaderKind, code), false, 0, SETTINGS))->getSorvelCodeKey();
	};
	const std::string key = shaderBlend("def eval() real : 0.5");
	EXPECT_EQ(key, "blend(diffuse,phong)_nonbasic_" + std::to_string(XXH64("def eval() real : 0.5", 21, 1)));
	EXPECT_EQ(shaderBlend("def eval() real : 0.5"), key);
	EXPECT_NE(shaderBlend("def eval() real : 0.25"), key);
	EXPECT_EQ(Reference<BlendMaterial>(new BlendMaterial(diffuse(0.5f), phong(0.3f), nullptr, nullptr, nullptr, nullptr, nullptr,
		new FixedDisplaceParam(DisplaceMatParameter::TextureKind, "x"), false, 0, SETTINGS))->getSorvelCodeKey(), "blend(diffuse,phong)");

	SorvelParamInfos infos;
	m->registerSorvelParams(infos, "k");
	for(const char* name : { "k::blend", "k::bump", "k::normal_map", "k::base_emission", "k::emission", "k::layer_index", "k::step_blend",
		"k::direct_emission", "k_a::albedo", "k_b::albedo", "k_b::layer_index" })
		EXPECT_EQ(infos.count(name), 1u) << name;
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

// Every stack's code links with the standard library and the GPU support stand-ins: no
// placeholder name left, the sub-materials' offsets as the record places them.
TEST(BlendMaterialGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	const Reference<Material> null_mat = new NullMaterial(MaterialTest::uniform(1.f), nullptr, 0, SETTINGS);
	const std::vector<std::pair<std::string, Reference<BlendMaterial>>> stacks = {
		{ "diffuse/diffuse", blendOf(diffuse(0.5f), diffuse(0.2f), 0.3f) },
		{ "phong/null", blendOf(phong(0.3f), null_mat, 0.3f, true) },
		{ "nested", blendOf(blendOf(diffuse(0.5f), phong(0.2f), 0.5f), diffuse(0.1f), 0.3f) },
		{ "own bump and emission", new BlendMaterial(diffuse(0.5f), phong(0.3f), new FixedDisplaceParam(DisplaceMatParameter::TextureKind),
			nullptr, MaterialTest::uniform(2.f), nullptr, new FixedVec3Param(Vec3MatParameter::TextureKind), new ConstantDisplaceMatParameter(0.5), false, 1, SETTINGS) },
	};
	for(const auto& s : stacks)
	{
		const Reference<BlendMaterial>& m = s.second;
		SorvelParamInfos infos;
		m->registerSorvelParams(infos, m->getSorvelCodeKey());
		const SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 40);
		SorvelCodePieces pieces;
		try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Veltra::Exception& e) { FAIL() << s.first << ": " << e.what(); }
		ASSERT_FALSE(pieces.empty());
		EXPECT_EQ(pieces.back()->name, "BlendMaterial code (UID: 4294967295)");
		const int32_t own = 40 + (m->a->getMaterialDataSize() + m->b->getMaterialDataSize()) / 4; // in 32-bit words
		bool found = false;
		for(const auto& p : pieces)
			if(p->name == "MATERIAL_START_OFFSET code")
				found = p->source.find(makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = " + std::to_string(own) + "\n") == 0;
		EXPECT_TRUE(found) << s.first;
		for(const auto& p : pieces)
			for(const char* placeholder : { "evaluateBSDF_a", "scatter_b", "getAlbedoRGB_a", "MAT_A_OFFSET", "getPartialDerivs_bump_b" })
				EXPECT_EQ(p->source.find(makeHashedIdentifier(placeholder)), std::string::npos) << s.first << " " << p->name << " " << placeholder;
		EXPECT_EQ(linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points) << s.first;
	}
}

#endif


namespace
{

// A blend factor equal to the first texture coordinate the evaluator gives.
class UFactor : public FixedDisplaceParam
{
public:
	UFactor() : FixedDisplaceParam(DisplaceMatParameter::TextureKind) {}
	float eval(const DisplaceEvalContext& c) const override { return c.uvcoord_evaluator->getUVCoords(*c.hitinfo, 0).x; }
	bool isConstant() const override { return false; }
};

Reference<Material> displaced(float height)
{
	return new Diffuse(uniformAlbedo(0.5f), nullptr, new ConstantDisplaceMatParameter(height), nullptr, nullptr, nullptr, 0, false, SETTINGS);
}

} // namespace


// Without a displacement of its own the blend mixes its materials' (a null material's side never
// counts), and the polygon test samples that mixture: linear across the quad it matches the
// vertices, a mask's step does not.
TEST(BlendMaterial, DisplacementAndPolygonVariation)
{
	DisplaceUVCoordEvaluator evaluator;
	evaluator.texcoords = { Vec2f(0.25f, 0.f) };
	const HitInfo h(0u, 0.f, 0.f);
	DisplaceEvalContext ctx;
	ctx.hitinfo = &h;
	ctx.uvcoord_evaluator = &evaluator;
	ctx.N_ws = Vec4f(0, 0, 1, 0);
	ctx.N_os = Vec4f(0.f);
	ctx.mean_curvature = 0.f;
	ctx.time = 0.f;
	const Reference<Material> null_mat = new NullMaterial(nullptr, nullptr, 0, SETTINGS);
	for(float factor : { 0.f, 0.5f, 1.f })
	{
		EXPECT_FLOAT_EQ(blendOf(null_mat, displaced(0.7f), factor)->evaluateDisplacement(ctx), 0.7f);
		EXPECT_FLOAT_EQ(blendOf(displaced(0.7f), null_mat, factor)->evaluateDisplacement(ctx), 0.7f);
	}
	for(bool step : { false, true })
	{
		const Reference<BlendMaterial> m = new BlendMaterial(displaced(0.f), displaced(1.f), nullptr, nullptr, nullptr, nullptr, nullptr,
			new UFactor(), step, 0, SETTINGS);
		EXPECT_TRUE(m->has_displacement);
		evaluator.texcoords = { Vec2f(0.25f, 0.f) }; // the polygon test below moves the evaluator
		EXPECT_FLOAT_EQ(m->evaluateDisplacement(ctx), step ? 0.f : 0.25f);

		const Vec2f uvs[4] = { Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) };
		PolygonDisplaceContext poly;
		poly.evaluator = &evaluator;
		poly.vert_texcoords = uvs;
		poly.num_verts = 4;
		poly.num_uv_sets = 1;
		for(int k = 0; k < 4; ++k)
		{
			poly.vert_pos_os[k] = Vec4f(uvs[k].x, uvs[k].y, 0, 1);
			poly.vert_displacements[k] = uvs[k].x;
		}
		poly.error_threshold = 0.01f;
		poly.N = 4;
		EXPECT_EQ(m->displacementVariesOverPolygon(poly), step) << step;
	}
	EXPECT_FALSE(blendOf(diffuse(0.5f), diffuse(0.5f), 0.5f)->displacementVariesOverPolygon(PolygonDisplaceContext()));
}
