/*
 * Checks the rules that the Material base class shares between models: emission, emitted power,
 * settings and defaults, normal mapping, ID colours and code keys. A minimal concrete model
 * forwards to the shared functions under test and stubs out the rest, while fixed parameters
 * supply exact inputs, NaNs and negatives included. Most tests build a material through
 * makeMaterial, call one method and compare with values worked out by hand or by a second formula.
 * The normal-map test reuses one context and changes the evaluator behind it between cases, so the
 * order of its steps matters.
 */
#include "render/materials/Material.h"

#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/PathSampler.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TextureSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "sorvel/SourceBuffer.h"
#include "core/Matrix2f.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <set>

namespace
{

const float PI = 3.14159265f;

// A spectrum parameter returning fixed lanes (negatives and NaNs included) with a given kind
// and shader code.
class FixedSpectrumParam : public SpectrumMatParameter
{
public:
	// The luminance is given separately and not derived from the lanes, so a test can pair lanes
	// of 1 with a luminance of 0.75.
	FixedSpectrumParam(const SpectralVector& v, float lum = 1, int32_t kind_ = ConstantKind, const std::string& code_ = "")
	:	SpectrumMatParameter(kind_), value(v), lum_value(lum), code(code_) {}

	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, SpectralVector& out) const override { out = value; }
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return Colour4f(0.f); }
	// False even for all-zero lanes, so TestMaterial counts as an emitter whenever it has one of
	// these as base emission.
	bool isZero() const override { return false; }
	bool isConstant() const override { return kind == ConstantKind; }
	Colour4f getConstantRGB() const override { return Colour4f(0.f); }
	float luminance() const override { return lum_value; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return BasicSpectrumParamData(); }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	// Only the code text enters the hash, so value and luminance cannot affect a code key.
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }

	SpectralVector value;
	float lum_value;
	std::string code;
};

// A vec3 parameter of the shader kind returning a fixed vector.
class FixedVec3Param : public Vec3MatParameter
{
public:
	// addToCodeHash is left to the base class. TestMaterial's key does not read the normal map, so
	// these tests do not depend on it.
	explicit FixedVec3Param(const Vec4f& v) : Vec3MatParameter(ShaderKind), value(v) {}
	Vec4f eval(const HitInfo&, const UVCoordEvaluator&, const Vec4f&, const Vec4f&, const Vec4f&, const Vec4f&) const override { return value; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return BasicSpectrumParamData(); }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	Vec4f value;
};

// Coordinates with a fixed Jacobian.
class JacobianEvaluator : public UVCoordEvaluator
{
public:
	// The same Jacobian is returned for every UV set and hit. J is public so that a test can
	// replace it between evaluations.
	explicit JacobianEvaluator(const Matrix2f& J_) : J(J_) {}
	Vec2f getUVCoords(const HitInfo&, unsigned int) const override { return Vec2f(0.3f, 0.6f); }
	Vec2f getUVCoordsAndPartials(const HitInfo& h, unsigned int set, Matrix2f& J_out) const override { J_out = J; return getUVCoords(h, set); }
	void getPosAndGeomNormal(const HitInfo&, Vec4f& p, float& e, Vec4f& N) const override { p = Vec4f(0, 0, 0, 1); e = 0; N = Vec4f(0, 0, 1, 0); }
	Matrix2f J;
};


// The smallest model: emission, a normal map and one shader-capable albedo, with the shared
// rules of the base class.
class TestMaterial : public Material
{
public:
	TestMaterial(const Reference<SpectrumMatParameter>& albedo_, const Reference<SpectrumMatParameter>& base_emission_,
		const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, const MaterialSharedSettings& settings)
	:	Material(DiffuseType), albedo(albedo_), base_emission(base_emission_), emission(emission_), normal_map(normal_map_)
	{
		// The settings are copied by the base class; the flags below depend on the parameters and
		// are set by the model itself.
		applySharedSettings(settings);
		has_normal_map = has_bump_or_normal_map = normal_map.nonNull();
		// Base emission alone decides this. The other emission parameter is a modulator and does
		// not make a material emit by itself.
		is_emitter = base_emission.nonNull() && !base_emission->isZero();
		do_russian_roulette = true;
	}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults& r) const override
	{
		r.bsdfs = SpectralVector(0.f);
		r.p_a_given_b = r.p_b_given_a = 0;
	}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "TestMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& a, float& b) const override { a = b = 0; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo& hit, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& out, int32_t& layer) const override
	{
		evalEmissionShared(base_emission.getPointer(), emission.getPointer(), hit, dir, wl, out);
		// A fixed layer that differs from the -1 the test starts with, which shows that the output
		// was written.
		layer = 3;
	}
	bool getConstantEmittedPower(float& power) const override
	{
		return constantEmittedPowerShared(*this, base_emission.getPointer(), emission.getPointer(), power);
	}
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return albedo; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return base_emission; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return emission; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override
	{
		// Without a map the result is +z, not context.N. The tests here call this only on
		// materials that have a map.
		return normal_map.nonNull() ? computeNormalMappedNormalShared(*this, *normal_map, context) : Vec4f(0, 0, 1, 0);
	}
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override
	{
		// The order of the add calls is part of the key. Each flag is true only for a non-null
		// parameter of shader kind, and the null test has to come before the read of kind.
		MaterialCodeKey key;
		key.add(albedo.getPointer(), albedo.nonNull() && albedo->kind == SpectrumMatParameter::ShaderKind);
		key.add(emission.getPointer(), emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind);
		return key.key("testmat");
	}
	// Throws MaterialExcep with the name from getName() in the message, which is why there is no
	// return value.
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	Reference<SpectrumMatParameter> albedo, base_emission, emission;
	Reference<Vec3MatParameter> normal_map;
};

// The argument order differs from the constructor's: base emission and emission come first because
// most tests need only those, and albedo is fourth. With no arguments every parameter is null.
Reference<TestMaterial> makeMaterial(const Reference<SpectrumMatParameter>& base_emission = nullptr, const Reference<SpectrumMatParameter>& emission = nullptr,
	const MaterialSharedSettings& settings = MaterialSharedSettings(), const Reference<SpectrumMatParameter>& albedo = nullptr,
	const Reference<Vec3MatParameter>& normal_map = nullptr)
{
	return new TestMaterial(albedo, base_emission, emission, normal_map, settings);
}

Reference<SpectrumMatParameter> fixed(const SpectralVector& v, float lum = 1) { return new FixedSpectrumParam(v, lum); }

// A texture normal map whose image is one colour everywhere, with the texture matrix m and the
// linear colour coefficient k.
Reference<Vec3MatParameter> flatNormalMap(const Colour3f& colour, float k, const UVTexCoordGenerator& gen)
{
	Reference<ImageMapFloat> map = new ImageMapFloat(2, 2, 3);
	// The channels are interleaved, so i moves one RGB pixel at a time over the 2 x 2 image.
	for(size_t i = 0; i < map->numElements(); i += 3)
	{
		map->getData()[i] = colour.r;
		map->getData()[i + 1] = colour.g;
		map->getData()[i + 2] = colour.b;
	}
	TextureSampler sampler(map, Reference<TexCoordGenerator>(), 0, k, 0, 0, 1.f);
	sampler.buildGammaTable();
	return new TextureVec3MatParameter<UVTexCoordGenerator>(gen, sampler);
}

// The first four numbers are the matrix by rows, here s = u and t = v.
UVTexCoordGenerator identityGen() { return UVTexCoordGenerator(1, 0, 0, 1, 0, 0); }

} // namespace


TEST(MaterialTest, EmissionIsClampedAndModulated)
{
	// Lanes of base and mod are paired by position, so that a negative or NaN value turns up on
	// either side of the product.
	const SpectralVector base(1, -2, 3, std::nanf(""), 0.5f, 0, 2, 4);
	const SpectralVector mod(0.5f, 1, -1, 1, 2, 3, std::nanf(""), 0.25f);
	const WavelengthInfo wl(0.3f);
	const FullHitInfo hit{};
	const Vec4f dir(0, 0, 1, 0);
	SpectralVector out;
	int32_t layer = -1;

	// With no base emission the spectrum must still be written as zeros, since out starts
	// uninitialised.
	makeMaterial()->evalEmission(hit, dir, wl, out, layer);
	EXPECT_EQ(out, SpectralVector(0.f));
	EXPECT_EQ(layer, 3);

	makeMaterial(fixed(base))->evalEmission(hit, dir, wl, out, layer);
	// Negative and NaN lanes become 0 and the others pass unchanged; values above 1 are kept, as 3
	// and 4 show.
	EXPECT_EQ(out, SpectralVector(1, 0, 3, 0, 0.5f, 0, 2, 4));

	makeMaterial(fixed(base), fixed(mod))->evalEmission(hit, dir, wl, out, layer);
	// Lane by lane: 1 x 0.5 = 0.5, 0.5 x 2 = 1 and 4 x 0.25 = 1, while 3 x -1 and 2 x NaN both end
	// at 0.
	EXPECT_EQ(out, SpectralVector(0.5f, 0, 0, 0, 1, 0, 0, 1));
}


TEST(MaterialTest, ConstantEmittedPowerOverFlagsAndParameters)
{
	const float L = 0.75f;
	struct Case { bool base, emission, delta, backface; bool constant; float power; };
	// No base emission means a known power of 0 whatever the other flags say. Base with a
	// modulator is never constant, even though the modulator here is a constant 1. Otherwise a
	// diffuse emitter gives L times pi, the integral of the cosine over a hemisphere (0.75 gives
	// about 2.356), doubled when the back face emits. Delta emission gives L itself and is not
	// doubled.
	const Case cases[] = {
		{ false, false, false, false, true, 0 }, { false, true, true, true, true, 0 }, { false, false, true, false, true, 0 },
		{ true, true, false, false, false, 0 }, { true, true, true, true, false, 0 },
		{ true, false, false, false, true, L * PI }, { true, false, false, true, true, L * 2 * PI },
		{ true, false, true, false, true, L }, { true, false, true, true, true, L },
	};
	for(const Case& c : cases)
	{
		MaterialSharedSettings settings;
		settings.delta_emission = c.delta;
		settings.backface_emit = c.backface;
		const Reference<TestMaterial> m = makeMaterial(c.base ? fixed(SpectralVector(1.f), L) : nullptr, c.emission ? fixed(SpectralVector(1.f)) : nullptr, settings);
		// The negative start value makes an output that was left untouched fail the comparison.
		float power = -1;
		EXPECT_EQ(m->getConstantEmittedPower(power), c.constant) << c.base << c.emission << c.delta << c.backface;
		// The power is compared only when the method reports it as constant; for the other cases
		// the test makes no demand on it.
		if(c.constant)
		{
			EXPECT_NEAR(power, c.power, 1e-6f) << c.base << c.emission << c.delta << c.backface;
		}
	}
}


TEST(MaterialTest, EmissionSameEveryDirectionUnlessShaderCode)
{
	// -1: no parameter. Shader code may read the direction; constants and textures do not.
	const int32_t none = -1, C = SpectrumMatParameter::ConstantKind, T = SpectrumMatParameter::TextureKind,
		S = SpectrumMatParameter::ShaderKind;
	struct Case { int32_t base, emission; bool same; };
	// Shader code in either parameter makes the answer false, but only when there is a base: {
	// none, S } is true because nothing is emitted in any direction.
	const Case cases[] = {
		{ none, none, true }, { none, S, true }, { C, none, true }, { T, none, true }, { C, T, true }, { T, C, true },
		{ S, none, false }, { C, S, false }, { T, S, false }, { S, C, false },
	};
	// Kind -1 maps to a null reference; the other kinds differ only in the kind field, since the
	// lanes are all 1.
	const auto param = [](int32_t kind) -> Reference<SpectrumMatParameter> {
		return kind == -1 ? nullptr : new FixedSpectrumParam(SpectralVector(1.f), 1, kind);
	};
	for(const Case& c : cases)
	{
		const Reference<SpectrumMatParameter> base = param(c.base), emission = param(c.emission);
		// The shared function is called directly because TestMaterial does not override
		// emissionSameEveryDirection().
		EXPECT_EQ(emissionSameEveryDirectionShared(base.getPointer(), emission.getPointer()), c.same) << c.base << " " << c.emission;
	}
	EXPECT_FALSE(makeMaterial(fixed(SpectralVector(1.f)))->emissionSameEveryDirection()); // a model that does not say so
}


TEST(MaterialTest, SharedSettingsAndDefaults)
{
	// Covers both sides of the 1e-5 floor and the floor itself. NaN must also land on the floor,
	// so the order of operands in the clamp matters. The 3 passes unchanged, as there is no upper
	// limit at 1.
	const float inputs[] = { 0, -1, std::nanf(""), 1e-6f, 1e-5f, 0.5f, 3 };
	const float expected[] = { 1e-5f, 1e-5f, 1e-5f, 1e-5f, 1e-5f, 0.5f, 3 };
	for(size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); ++i)
	{
		MaterialSharedSettings settings;
		settings.emission_sampling_factor = inputs[i];
		settings.shadow_catcher = true;
		const Reference<TestMaterial> m = makeMaterial(nullptr, nullptr, settings);
		// The comparison is exact: values are either replaced by the floor or kept bit for bit.
		EXPECT_EQ(m->emission_sampling_factor, expected[i]) << inputs[i];
		EXPECT_TRUE(m->shadow_catcher);
	}
	const Reference<TestMaterial> m = makeMaterial();
	// The values of a material that has not been given an ID or mask: all bits set for uid, -1 for
	// the mask index.
	EXPECT_EQ(m->uid, 0xFFFFFFFFu);
	EXPECT_EQ(m->material_mask_index, -1);
	EXPECT_EQ(m->getMaterialMaskIndex(FullHitInfo{}), -1);
	EXPECT_EQ(m->null_prob_uv_set_index, 0);
	EXPECT_EQ(m->type_id, (uint32_t)Material::DiffuseType);
	// The layer comes from the base class here and stays 0; the 3 that evalEmission reports is
	// separate.
	EXPECT_EQ(m->getLayerIndex(), 0);
	EXPECT_TRUE(m->getBumpParam().isNull());
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { m->emitSorvelCode(SorvelEmitContext(), "k"); }),
		"GPU/OpenCL support not implemented yet for this type of material: TestMaterial");
	// The statement runs in a child process, and its error output is matched as a regular
	// expression, hence the escaped parentheses. The variables are declared in separate statements
	// because a comma outside parentheses would split the macro argument.
	EXPECT_DEATH({ PathSampler s; Vec4f d; float p; m->microStructureScatter(s, FullHitInfo{}, nullptr, 0, Vec4f(0, 0, 1, 0), d, nullptr, p); },
		"Material::microStructureScatter\\(\\) not overridden.");
}


TEST(MaterialTest, NormalMap)
{
	const HitInfo hitinfo(0, 0.f, 0.f);
	// The context keeps the evaluator's address, so assigning evaluator.J further down changes
	// what the same ctx yields.
	JacobianEvaluator evaluator(Matrix2f::identity());
	NormalMapContext ctx;
	ctx.hitinfo = &hitinfo;
	ctx.uvcoord_evaluator = &evaluator;
	ctx.dp_dalpha = Vec4f(2, 0, 0, 0); // lengths do not matter, directions do
	// Removing the part along N turns (0, 0.5, 0.3) into (0, 0.5, 0), whose direction is +y.
	ctx.dp_dbeta = Vec4f(0, 0.5f, 0.3f, 0); // not orthogonal to N: the projection is removed
	ctx.N = Vec4f(0, 0, 1, 0);
	ctx.pos = Vec4f(0, 0, 0, 1);
	auto expectNormal = [](const Vec4f& n, const Vec4f& expected, const char* what) {
		EXPECT_NEAR(n.x, expected.x, 1e-5f) << what;
		EXPECT_NEAR(n.y, expected.y, 1e-5f) << what;
		EXPECT_NEAR(n.z, expected.z, 1e-5f) << what;
	};

	// The flat colour leaves N whatever k is.
	for(float k : { 1.f, 0.3f, 4.f })
		expectNormal(makeMaterial(nullptr, nullptr, {}, nullptr, flatNormalMap(Colour3f(0.5f, 0.5f, 1), k, identityGen()))->computeNormalMappedNormal(ctx),
			ctx.N, "flat");

	// A tilted constant colour turns N by atan(k (2R - 1) / (2B - 1)) along the s tangent.
	const float tilt = std::atan(0.5f * 2);
	// R = 0.75 decodes to 0.5 and k = 2 scales it to 1. Against a B of 1 that is a tilt of 45
	// degrees, so the expected normal is (0.707, 0, 0.707).
	expectNormal(makeMaterial(nullptr, nullptr, {}, nullptr, flatNormalMap(Colour3f(0.75f, 0.5f, 1), 2, identityGen()))->computeNormalMappedNormal(ctx),
		Vec4f(std::sin(tilt), 0, std::cos(tilt), 0), "tilted along s");
	// G = 0.25 decodes to -0.5, which gives (0, -0.5, 1) before normalising, about (0, -0.447,
	// 0.894).
	expectNormal(makeMaterial(nullptr, nullptr, {}, nullptr, flatNormalMap(Colour3f(0.5f, 0.25f, 1), 1, identityGen()))->computeNormalMappedNormal(ctx),
		normalise(Vec4f(0, -0.5f, 1, 0)), "tilted along t");
	// The texture matrix turns the frame: s = -v, t = u puts s along -beta.
	expectNormal(makeMaterial(nullptr, nullptr, {}, nullptr, flatNormalMap(Colour3f(0.75f, 0.5f, 1), 1, UVTexCoordGenerator(0, -1, 1, 0, 0, 0)))->computeNormalMappedNormal(ctx),
		normalise(Vec4f(0, -0.5f, 1, 0)), "rotated texture");

	// A shader normal map: the vector's components in (d_s, d_t, N).
	const Reference<TestMaterial> shader = makeMaterial(nullptr, nullptr, {}, nullptr, new FixedVec3Param(Vec4f(1, 0, 1, 0)));
	// The vector is used as it is, without the 2c - 1 decoding of texture colours: decoding would
	// turn the middle 0 into -1.
	expectNormal(shader->computeNormalMappedNormal(ctx), normalise(Vec4f(1, 0, 1, 0)), "shader");

	// A degenerate Jacobian leaves N.
	evaluator.J = Matrix2f(0, 0, 0, 0);
	// With all partials zero no s or t direction can be derived, so the input normal is returned
	// instead of a division by zero reaching the result.
	expectNormal(makeMaterial(nullptr, nullptr, {}, nullptr, flatNormalMap(Colour3f(0.75f, 0.5f, 1), 1, identityGen()))->computeNormalMappedNormal(ctx), ctx.N, "degenerate texture");
	expectNormal(shader->computeNormalMappedNormal(ctx), ctx.N, "degenerate shader");
	// The entries are nonzero but the determinant is 1 x 4 - 2 x 2 = 0, so a test for an all-zero
	// matrix would not be enough to catch this case.
	evaluator.J = Matrix2f(1, 2, 2, 4);
	expectNormal(shader->computeNormalMappedNormal(ctx), ctx.N, "singular shader");
}


TEST(MaterialTest, IDColours)
{
	// An independent evaluation: the hash, then the exact power.
	auto hash = [](uint32_t k) { k = (k ^ 61) ^ (k >> 16); k *= 9; k ^= k >> 4; k *= 668265261u; k ^= k >> 15; return k; };
	const Reference<TestMaterial> m = makeMaterial();
	// Collects the colours seen so far, to check that the chosen IDs can be told apart.
	std::set<std::array<float, 3>> seen;
	// Includes both ends of the 32-bit range. For the default 0xFFFFFFFF the sum with 10000 wraps
	// to 9999, which is well defined for unsigned numbers.
	for(uint32_t uid : { 0u, 1u, 2u, 3u, 17u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu })
	{
		m->uid = uid;
		const Colour4f c = m->getMaterialIDColour(FullHitInfo{});
		// The fourth lane is not part of the colour and has to stay 0.
		EXPECT_EQ(c.x[3], 0.f);
		const Colour4f again = m->getMaterialIDColour(FullHitInfo{});
		for(int i = 0; i < 3; ++i)
		{
			// A second call must give identical bits, so the colour depends on uid and not on any
			// state advanced by the first call.
			EXPECT_EQ(c.x[i], again.x[i]);
			EXPECT_GE(c.x[i], 0.f);
			EXPECT_LE(c.x[i], 1.f);
			// Red, green and blue hash uid + 10000, + 20000 and + 30000, so each channel gets its
			// own value. Dividing by 2^32 maps the hash into [0, 1).
			const double x = hash(uid + 10000u * (i + 1)) / 4294967296.0;
			// The tolerance is mainly relative, which leaves room for an approximate power
			// function; the 1e-7 term keeps the bound usable when x is close to 0.
			EXPECT_NEAR(c.x[i], std::pow(x, 2.2), 2e-4 * std::pow(x, 2.2) + 1e-7) << uid << " " << i;
		}
		// insert reports false for a colour already in the set, so two of these IDs sharing a
		// colour fails here.
		EXPECT_TRUE(seen.insert({ c.x[0], c.x[1], c.x[2] }).second) << uid;
	}
}


TEST(MaterialTest, CodeKeyChangesWithShaderCodeOnly)
{
	const SpectralVector one(1.f);
	// A negative emission kind means no emission parameter. Each call builds new parameter
	// objects, so equal keys cannot come from shared pointers.
	auto keyOf = [&](int32_t albedo_kind, const std::string& code, int32_t emission_kind = -1, const std::string& emission_code = "") {
		const Reference<SpectrumMatParameter> emission = emission_kind < 0 ? nullptr : new FixedSpectrumParam(one, 1, emission_kind, emission_code);
		return makeMaterial(nullptr, emission, {}, new FixedSpectrumParam(one, 1, albedo_kind, code))->getSorvelCodeKey();
	};
	// Without a shader parameter the key is the bare model name, so such materials share one key
	// whatever code string they hold.
	EXPECT_EQ(keyOf(SpectrumMatParameter::ConstantKind, "a"), "testmat");
	EXPECT_EQ(keyOf(SpectrumMatParameter::TextureKind, "b"), "testmat");
	EXPECT_EQ(makeMaterial()->getSorvelCodeKey(), "testmat");

	const std::string code = "def eval(vec3 pos) vec3 : pos";
	// Pins the hash to XXH64 with seed 1 over exactly the code's bytes. Feeding anything more,
	// such as the kind or a separator, would change the digest and the key.
	const uint64_t digest = XXH64(code.data(), code.size(), 1);
	EXPECT_EQ(keyOf(SpectrumMatParameter::ShaderKind, code), "testmat_nonbasic_" + std::to_string(digest));
	EXPECT_EQ(keyOf(SpectrumMatParameter::ShaderKind, code), keyOf(SpectrumMatParameter::ShaderKind, code));
	// One trailing space is enough for a new key: the text is hashed without any normalising.
	EXPECT_NE(keyOf(SpectrumMatParameter::ShaderKind, code), keyOf(SpectrumMatParameter::ShaderKind, code + " "));
	// Every shader parameter's code counts, in the model's order.
	EXPECT_NE(keyOf(SpectrumMatParameter::ShaderKind, code, SpectrumMatParameter::ShaderKind, "x"),
		keyOf(SpectrumMatParameter::ShaderKind, code, SpectrumMatParameter::ShaderKind, "y"));
	// The emission's code differs but its kind is constant, so it is left out and the albedo's
	// shader code alone decides the key.
	EXPECT_EQ(keyOf(SpectrumMatParameter::ShaderKind, code, SpectrumMatParameter::ConstantKind, "x"),
		keyOf(SpectrumMatParameter::ShaderKind, code, SpectrumMatParameter::ConstantKind, "y"));
}
