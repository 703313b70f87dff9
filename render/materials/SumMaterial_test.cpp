#include "render/materials/SumMaterial.h"

#include "render/materials/Diffuse.h"
#include "render/materials/LayeredMaterialTestUtils.h"
#include "render/materials/MaterialTestFixtures.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/Phong.h"
#include "render/spectral/SharedDataCache.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/TestUtils.h"

using namespace MaterialTestFixtures;

namespace
{

Reference<Material> emitter(const SpectralVector& e, int32_t layer)
{
	return new NullMaterial(new FixedSpectrumParam(e), nullptr, layer, MaterialSharedSettings());
}

Reference<DisplaceMatParameter> weight(double w) { return new ConstantDisplaceMatParameter(w); }

Reference<Material> diffuse(float albedo)
{
	return new Diffuse(uniformAlbedo(albedo), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, MaterialSharedSettings());
}

Reference<Material> phong(float roughness, float albedo)
{
	static SharedDataCache cache("/nonexistent_data_dir");
	return new Phong(uniformAlbedo(albedo), nullptr, nullptr, nullptr, MaterialTest::scalar(roughness), nullptr, nullptr, nullptr, 0, "",
		nullptr, 1.5f, cache, MaterialSharedSettings());
}

SpectralVector emissionOf(const Material& m, int32_t& layer)
{
	SpectralVector e;
	m.evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	return e;
}

} // namespace


TEST(SumMaterial, EmitsTheWeightedSumLinearInTheWeights)
{
	const SpectralVector E1(1, 2, 3, 4, 5, 6, 7, 8), E2(8, 7, 6, 5, 4, 3, 2, 1);
	const Reference<Material> a = emitter(E1, 0), b = emitter(E2, 1);
	const struct { double w1, w2; } cases[] = { { 0.25, 0.75 }, { 1, 0 }, { 2, -1 }, { -0.5, -0.5 } };
	for(const auto& c : cases)
	{
		Reference<SumMaterial> m = new SumMaterial({ a, b }, { weight(c.w1), weight(c.w2) });
		int32_t layer = -7;
		expectLanesNear(emissionOf(*m, layer), E1 * (float)c.w1 + E2 * (float)c.w2, 1e-5f);
		EXPECT_EQ(layer, 1);
	}
	// A sub-material that does not emit adds nothing.
	Reference<SumMaterial> m = new SumMaterial({ a, new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings()) }, { weight(0.5), weight(3) });
	int32_t layer;
	expectLanesNear(emissionOf(*m, layer), E1 * 0.5f, 1e-6f);
	EXPECT_TRUE(m->is_emitter);
}


TEST(SumMaterial, ReportsTheHighestLayer)
{
	Reference<SumMaterial> m = new SumMaterial({ emitter(SpectralVector(1.f), -1), emitter(SpectralVector(1.f), 3), emitter(SpectralVector(1.f), 2) },
		{ weight(1), weight(1), weight(1) });
	EXPECT_EQ(m->getLayerIndex(), 3); // -1 is not the largest
	int32_t layer;
	emissionOf(*m, layer);
	EXPECT_EQ(layer, 3);
	EXPECT_EQ(Reference<SumMaterial>(new SumMaterial({ emitter(SpectralVector(1.f), -1) }, { weight(1) }))->getLayerIndex(), -1);

	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	PCG32 rng(2);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	ScatterResults r;
	// Three pass-through materials of weight 1: a pass-through of weight 3.
	for(bool adjoint : { false, true })
	{
		ASSERT_TRUE(m->scatter({ hit.geometric_normal, 0.f, false, false }, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), adjoint, false, r));
		EXPECT_TRUE(r.sampled_delta);
		expectLanesNear(r.bsdf, SpectralVector(3.f), 1e-5f);
	}
	// Every weight 0: the path ends.
	Reference<SumMaterial> zero = new SumMaterial({ emitter(SpectralVector(1.f), 0), diffuse(1.f) }, { weight(0), weight(0) });
	EXPECT_FALSE(zero->scatter({ hit.geometric_normal, 0.f, false, false }, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), false, false, r));
	EvalBSDFResults e;
	m->evaluateBSDF(FLAT_ARGS, hit, Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), true, e);
	EXPECT_EQ(e.bsdfs, SpectralVector(0.f));
	float power = 1.f;
	EXPECT_FALSE(m->getConstantEmittedPower(power));
	EXPECT_EQ(power, 0.f);
	EXPECT_EQ(m->num_sub_materials, 3);
	EXPECT_FLOAT_EQ(m->recip_num_sub_materials, 1.f / 3);
	EXPECT_FALSE(m->delta_bsdf_only || m->edge_transmittance || m->do_russian_roulette || m->backface_emit);
	EXPECT_TRUE(m->is_emitter && m->scatters_nothing == false);
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { m->emitSorvelCode(SorvelEmitContext(), "1"); }),
		"GPU/OpenCL support not implemented yet for this type of material: SumMaterial");
	EXPECT_EQ(m->getSorvelCodeKey(), "sum");
	EXPECT_EQ(m->getMaterialDataSize(), 0);
}


TEST(SumMaterial, ConstructionErrorsInOrder)
{
	const Reference<Material> e = emitter(SpectralVector(1.f), 0);
	std::vector<Reference<Material>> eight(8, e), nine(9, e);
	std::vector<Reference<DisplaceMatParameter>> eight_w(8, weight(1)), nine_w(9, weight(1));
	const struct { std::vector<Reference<Material>> subs; std::vector<Reference<DisplaceMatParameter>> weights; const char* message; } cases[] = {
		{ {}, {}, "Sum material must have at least one sub-material." },
		{ nine, nine_w, "Number of sub-materials must be less than or equal to 8" },
		{ nine, {}, "Number of sub-materials must be less than or equal to 8" },
		{ { e, e }, { weight(1) }, "Sum material must have the same number of weights as sub-materials." },
		{ { e, nullptr }, { weight(1) }, "Sum material must have the same number of weights as sub-materials." },
		{ { e, e }, { weight(1), nullptr }, "weight is null" },
		{ { e, nullptr }, { weight(1), nullptr }, "sub-material is null" },
		{ { e, e }, { nullptr, weight(1) }, "weight is null" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { SumMaterial s(c.subs, c.weights); }), c.message);
	EXPECT_NO_THROW(SumMaterial(eight, eight_w));
}


// A sum reflects the sum of its weighted parts: a white furnace of two weighted white diffuse
// materials whose weights add to 1 returns 1 (a negative weight included), one whose weights add
// to a half returns a half; samples carry value x cos / density of the whole sum and follow
// that density, with a glossy part too.
TEST(SumMaterial, ReflectsTheWeightedSumOfItsMaterials)
{
	const Vec4f v = normalised(0.4f, 0.1f, 0.8f);
	const struct { float w1, w2; double furnace; } cases[] = { { 0.5f, 0.5f, 1.0 }, { 0.3f, 0.7f, 1.0 }, { 1.5f, -0.5f, 1.0 }, { 0.25f, 0.25f, 0.5 } };
	for(const auto& c : cases)
	{
		Reference<SumMaterial> m = new SumMaterial({ diffuse(1.f), diffuse(1.f) }, { weight(c.w1), weight(c.w2) });
		EXPECT_FALSE(m->scatters_nothing);
		EXPECT_NEAR(LayeredMaterialTest::checkSamplingAgainstEvaluation(*m, v, 11, 20000, "white"), c.furnace, 1e-3) << c.w1 << " " << c.w2;

		// The value is the weighted sum of the parts' values.
		const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
		EvalBSDFResults e;
		m->evaluateBSDF(FLAT_ARGS, hit, normalised(-0.3f, 0.2f, 0.9f), v, WavelengthInfo(0.5f), true, e);
		EXPECT_NEAR(e.bsdfs[0], (c.w1 + c.w2) / M_PI, 1e-5);
	}

	Reference<SumMaterial> glossy = new SumMaterial({ diffuse(0.8f), phong(0.2f, 1.f), diffuse(0.5f) }, { weight(0.2), weight(0.6), weight(0.2) });
	EXPECT_LE(LayeredMaterialTest::checkSamplingAgainstEvaluation(*glossy, v, 12, 40000, "glossy"), 1.0);
}
