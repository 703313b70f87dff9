/*
 * Exercises three special materials through their CPU calls, using a flat, hand-made surface hit
 * and mostly exact comparisons. The null material must return rays unchanged and keep its
 * emission, data record and parameter names consistent. The portal is built on a recording
 * environment, so a test can see both what it asked and what it passed on. The lens must yield the
 * reciprocal of the cosine and refuse to continue a path. The last test links generated GPU code
 * and is compiled when VELTRA_STORED_CODE_BASE_DIR is defined.
 */
#include "render/materials/NullMaterial.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/BufferOutStream.h"
#include "core/TestUtils.h"

#include <cstring>
#include <limits>

using namespace MaterialTestFixtures;

namespace
{

// An environment that remembers what it was asked and answers with the direction's components.
class StandInEnvironment : public PortalEnvironment
{
public:
	// The first three lanes carry the asked direction, so a wrong sign shows up in the emission as
	// well as in asked_dir. A null normal is stored as the zero vector, which no unit normal can
	// equal.
	void evalEnvEmission(const Vec4f& dir, const WavelengthInfo&, const Vec4f* surface_normal, SpectralVector& radiance_out,
		int32_t& layer_index_out) const override
	{
		asked_dir = dir;
		asked_normal = surface_normal ? *surface_normal : Vec4f(0.f);
		radiance_out = SpectralVector(dir.x, dir.y, dir.z, 1.f, 2.f, 3.f, 4.f, 5.f);
		layer_index_out = 9;
	}
	// Mutable because evalEnvEmission is const in the interface but has to record its arguments.
	mutable Vec4f asked_dir, asked_normal;
};

} // namespace


TEST(NullMaterial, PassesRaysThroughBitForBit)
{
	Reference<NullMaterial> m = new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings());
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	PCG32 rng(1);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { hit.geometric_normal, 0.f, false, false };
	// The second direction has the smallest positive float as its x, which renormalising or a
	// round trip through a local frame could easily lose. The third travels along the normal's
	// side, so the ray also crosses from behind.
	for(const Vec4f& dir : { normalised(0.1f, -0.3f, -0.9f), Vec4f(std::nextafter(0.f, 1.f), 0.f, -1.f, 0.f), normalised(1, 1, 1) })
		for(bool adjoint : { false, true })
		{
			ScatterResults r;
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), dir, adjoint, false, r));
			// Comparing bytes is stricter than ==, which would treat 0 and -0 as equal; w is
			// covered too.
			EXPECT_EQ(std::memcmp(&r.dir, &dir, sizeof(Vec4f)), 0);
			EXPECT_EQ(r.bsdf, SpectralVector(1.f));
			EXPECT_EQ(r.p_out_given_in, 1.f);
			EXPECT_EQ(r.p_in_given_out, 1.f);
			EXPECT_TRUE(r.sampled_delta && r.sampled_specular);
		}
	EvalBSDFResults e;
	// Even two identical directions evaluate to zero: the pass-through is a delta, so it is found
	// by scatter and not by evaluation.
	m->evaluateBSDF(FLAT_ARGS, hit, Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), true, e);
	EXPECT_EQ(e.bsdfs, SpectralVector(0.f));
	// Densities are not negative, so a zero sum means that both are zero.
	EXPECT_EQ(e.p_a_given_b + e.p_b_given_a, 0.f);
	EXPECT_EQ(m->nullProbability(hit), 1.f);
	EXPECT_EQ(m->nullProbabilityAtUV(Vec2f(0.3f, 0.4f)), 1.f);
	EXPECT_FALSE(m->hasNonDeltaComponent(hit));
	EXPECT_TRUE(m->delta_bsdf_only && m->edge_transmittance);
}


TEST(NullMaterial, EmitsOnlyWithABaseEmission)
{
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	SpectralVector e;
	// The odd starting values of layer and power cannot be mistaken for results, so the checks
	// below also prove that the outputs were written.
	int32_t layer = -5;
	float power = -1.f;

	// An emission of 4 without a base emission gives black, yet the layer index is still reported.
	Reference<NullMaterial> dark = new NullMaterial(nullptr, uniformAlbedo(4.f), 3, MaterialSharedSettings());
	dark->evalEmission(hit, Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(e, SpectralVector(0.f));
	EXPECT_EQ(layer, 3);
	EXPECT_FALSE(dark->is_emitter);
	Reference<NullMaterial> none = new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings());
	// With no emission the power is a known constant, so the call succeeds and reports 0 rather
	// than returning false.
	EXPECT_TRUE(none->getConstantEmittedPower(power));
	EXPECT_EQ(power, 0.f);

	Reference<NullMaterial> lit = new NullMaterial(uniformAlbedo(2.f), uniformAlbedo(0.5f), 1, MaterialSharedSettings());
	// Base emission and emission multiply: 2 x 0.5 = 1 in each lane.
	lit->evalEmission(hit, Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(e, SpectralVector(1.f));
	EXPECT_TRUE(lit->is_emitter);

	// A shader emission asks for a kernel even though the base emission is null; a texture
	// emission does not.
	EXPECT_TRUE(Reference<NullMaterial>(new NullMaterial(nullptr, new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind), 0,
		MaterialSharedSettings()))->needsEmissionKernel());
	EXPECT_FALSE(Reference<NullMaterial>(new NullMaterial(nullptr, new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind), 0,
		MaterialSharedSettings()))->needsEmissionKernel());

	const Reference<SpectrumMatParameter> emission = uniformAlbedo(1.f);
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] {
		NullMaterial n(new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind), emission, 0, MaterialSharedSettings()); }),
		"Base emission parameter must be constant, not shader or texture.");
	// The count is back to 1, the local reference, so the throwing constructor released whatever
	// reference it had taken.
	EXPECT_EQ(emission->getRefCount(), 1);
}


TEST(NullMaterial, RecordKeyAndParameters)
{
	Reference<NullMaterial> m = new NullMaterial(uniformAlbedo(2.f), new FixedSpectrumParam(SpectralVector(1.f)), 4, MaterialSharedSettings());
	m->uid = 77;
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	ASSERT_EQ((int)stream.buf.size(), m->getMaterialDataSize());
	ASSERT_EQ(m->getMaterialDataSize(), 88);
	// 88 bytes are 22 words: bump takes words 0 to 3, the normal map 4 to 8, base emission 9 to
	// 13, emission 14 to 18, then layer index, uid and mask index.
	int32_t w[22];
	std::memcpy(w, stream.buf.data(), 88);
	// An empty record is -1 followed by zeros: four words for bump, then five for the normal map.
	const int32_t empty[] = { -1, 0, 0, 0, -1, 0, 0, 0, 0 };
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(w[i], empty[i]) << i;
	EXPECT_EQ(w[9], -1);  // constant base emission
	EXPECT_EQ(w[14], 7);  // the emission's record
	EXPECT_EQ(w[19], 4);
	EXPECT_EQ(w[20], 77);
	EXPECT_EQ(w[21], -1);
	EXPECT_EQ(m->getSorvelCodeKey(), "null");

	SorvelParamInfos infos;
	// Bump and normal map are registered although this material has neither, so that a lookup by
	// name finds them and reports them as null.
	m->registerSorvelParams(infos, "null");
	SorvelEmitContext ctx;
	ctx.param_infos = &infos;
	EXPECT_TRUE(ctx.isParamNull("null::bump"));
	EXPECT_TRUE(ctx.isParamNull("null::normal_map"));
	EXPECT_FALSE(ctx.isParamNull("null::base_emission"));
	EXPECT_EQ(infos.count("null::layer_index"), 1u);
}


TEST(ExitPortalMaterial, EmitsTheEnvironmentBehindThePortal)
{
	StandInEnvironment env;
	Reference<ExitPortalMaterial> m = new ExitPortalMaterial(&env);
	const Vec4f N = normalised(0.2f, 0.3f, 0.9f);
	const FullHitInfo hit = flatHit(N);
	const Vec4f d = normalised(-0.5f, 0.25f, 0.5f);
	SpectralVector e;
	int32_t layer = 0;
	m->evalEmission(hit, d, WavelengthInfo(0.5f), e, layer);
	// d points from the portal back to the viewer, so the environment is asked along -d, the way
	// the viewing ray travels. The normal handed over is reversed as well.
	EXPECT_EQ(env.asked_dir, -d);
	EXPECT_EQ(env.asked_normal, -N);
	EXPECT_EQ(e, SpectralVector(-d.x, -d.y, -d.z, 1.f, 2.f, 3.f, 4.f, 5.f));
	EXPECT_EQ(layer, 9);

	PCG32 rng(1);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	ScatterResults r;
	// The ray goes on along -d with weight 1. Unlike the null material, the portal reports the
	// event as delta but not as specular.
	ASSERT_TRUE(m->scatter({ N, 0.f, false, false }, sampler, hit, WavelengthInfo(0.5f), -d, false, false, r));
	EXPECT_EQ(r.dir, -d);
	EXPECT_EQ(r.bsdf, SpectralVector(1.f));
	EXPECT_TRUE(r.sampled_delta);
	EXPECT_FALSE(r.sampled_specular);
	EXPECT_TRUE(m->scatters_nothing && m->is_emitter);
	float power = 5.f;
	// The power depends on the environment, so no constant can be given; the value left in power
	// has no meaning after false.
	EXPECT_FALSE(m->getConstantEmittedPower(power));
	EXPECT_EQ(m->getMaterialDataSize(), 0);
}


TEST(LensMaterial, CancelsTheCosineAndEndsPaths)
{
	Reference<LensMaterial> m = new LensMaterial();
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	// 120 degrees puts a below the surface, where the cosine is -0.5 and the value must still be
	// +2. At 89 degrees the value is about 57.3, so no clamp may cut in there.
	for(float theta_deg : { 0.f, 30.f, 60.f, 89.f, 120.f })
	{
		const float t = theta_deg * PI / 180.f;
		const Vec4f a(std::sin(t), 0, std::cos(t), 0);
		EvalBSDFResults r;
		m->evaluateBSDF(FLAT_ARGS, hit, a, Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), false, r);
		for(int l = 0; l < 8; ++l)
			EXPECT_NEAR(r.bsdfs[l] * std::fabs(std::cos(t)), 1.f, 1e-5f) << theta_deg;
		EXPECT_EQ(r.p_a_given_b, 1.f);
		EXPECT_EQ(r.p_b_given_a, 1.f);
	}
	EvalBSDFResults r60;
	// The cosine is 0.5 at 60 degrees, so the value is 1 / 0.5 = 2.
	m->evaluateBSDF(FLAT_ARGS, hit, Vec4f(std::sqrt(3.f) / 2, 0, 0.5f, 0), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), false, r60);
	EXPECT_FLOAT_EQ(r60.bsdfs[0], 2.f);

	PCG32 rng(1);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	ScatterResults s;
	// Returning false is how the lens ends a path.
	EXPECT_FALSE(m->scatter({ hit.geometric_normal, 0.f, false, false }, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), false, false, s));
	// Both outputs start at 7 to show that evalEmission overwrites them with zero instead of
	// leaving them alone.
	SpectralVector e(7.f);
	int32_t layer = 7;
	m->evalEmission(hit, Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(e, SpectralVector(0.f));
	EXPECT_EQ(layer, 0);
	EXPECT_TRUE(m->delta_bsdf_only && m->transmits_light);
	EXPECT_EQ(m->lensExtraValue(), 0.f);
}


TEST(ExitPortalAndLens, RefuseGPUCode)
{
	StandInEnvironment env;
	// Held through the base class, as a renderer would hold them, so the calls go through virtual
	// dispatch. The name at the end of each message tells the two apart.
	const Reference<Material> portal = new ExitPortalMaterial(&env);
	const Reference<Material> lens = new LensMaterial();
	SorvelEmitContext ctx;
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { portal->emitSorvelCode(ctx, "1"); }),
		"GPU/OpenCL support not implemented yet for this type of material: ExitPortalMaterial");
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { lens->emitSorvelCode(ctx, "1"); }),
		"GPU/OpenCL support not implemented yet for this type of material: LensMaterial");
	EXPECT_EQ(portal->getSorvelCodeKey(), "exit_portal");
	EXPECT_EQ(lens->getSorvelCodeKey(), "lens");
	EXPECT_EQ(portal->type_id, (uint32_t)Material::ExitPortalMaterialType);
	EXPECT_EQ(lens->type_id, (uint32_t)Material::LensMaterialType);
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

TEST(NullMaterialGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	Reference<NullMaterial> m = new NullMaterial(uniformAlbedo(1.f), nullptr, 2, MaterialSharedSettings());
	SorvelParamInfos infos;
	// Parameters are registered before the context is built from infos, since code generation
	// looks them up there under the same key.
	m->registerSorvelParams(infos, m->getSorvelCodeKey());
	SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 30);
	SorvelCodePieces pieces;
	try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
	ASSERT_FALSE(pieces.empty());
	// The material's own piece comes last, after the pieces it depends on.
	EXPECT_EQ(pieces.back()->name, "NullMaterial::emitSorvelCode");
	const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 30\n";
	EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
	// This material has no shading normal to recompute, so the header must stop after the start
	// offset of 30 passed in above.
	EXPECT_EQ(pieces.back()->source.find(makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5")), std::string::npos);
	EXPECT_EQ(linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
}

#endif
