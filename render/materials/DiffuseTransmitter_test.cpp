/*
 * Checks the transmitting material from several sides: energy conservation, the distribution of
 * sampled directions, agreement between scatter and evaluateBSDF, refusal of samples that do not
 * cross, and the construction flags, record and code key. The random generators have fixed seeds,
 * so the statistical tolerances meet the same samples on every run. A last test, built only when
 * the stored shader code is available, links the emitted GPU code.
 */
#include "render/materials/DiffuseTransmitter.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/BufferOutStream.h"
#include "core/ChiSquareTestUtils.h"
#include "core/TestUtils.h"

using namespace MaterialTestFixtures;

namespace
{

// The eight lanes differ, so a mix-up between them would show, and they lie within [0, 1], so the
// clamp leaves them alone.
const SpectralVector RAMP(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);

// Null bump, displacement and normal map, layer index 2 and no medium.
Reference<DiffuseTransmitter> makeTransmitter(const Reference<SpectrumMatParameter>& albedo, const Reference<SpectrumMatParameter>& base_emission = nullptr,
	const Reference<SpectrumMatParameter>& emission = nullptr)
{
	return new DiffuseTransmitter(albedo, nullptr, nullptr, base_emission, emission, nullptr, 2, nullptr, MaterialSharedSettings());
}

} // namespace


// Albedo 1 (and above, clamped): every flat-shading sample weighs exactly 1, and the value
// integrates to 1 over the far hemisphere, nothing over the near one.
TEST(DiffuseTransmitter, WhiteFurnace)
{
	const WavelengthInfo wl(0.37f);
	// The value 3 tests the clamp: it must behave just like 1.
	for(float albedo : { 1.f, 3.f })
	{
		Reference<DiffuseTransmitter> m = makeTransmitter(uniformAlbedo(albedo));
		for(const Vec4f& N : { Vec4f(0, 0, 1, 0), Vec4f(0, -1, 0, 0), normalised(0.3f, -0.5f, 0.8f) })
		{
			const FullHitInfo hit = flatHit(N);
			PCG32 rng(17);
			const float dummy = 0.f;
			PathSampler sampler(&dummy, 0, &rng);
			const ScatterArgs sargs = { N, 0.f, false, false };
			// Adding (0.2, -0.1, 0.3) keeps w on the side of N for the three normals used, for
			// example w.N is 1.3 before normalising for N = (0, 0, 1). scatter needs this, as it
			// takes N as the normal on the incoming side.
			const Vec4f w = normalised(N.x + 0.2f, N.y - 0.1f, N.z + 0.3f);
			for(int i = 0; i < 2000; ++i)
			{
				ScatterResults r;
				ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, -w, false, false, r));
				// Exact equality holds because under flat shading l.z stays below the limit and
				// scatter returns rho without scaling it.
				ASSERT_EQ(r.bsdf, SpectralVector(1.f));
				ASSERT_LT(dot3(r.dir, N), 0.f);
			}

			const int n = 200000;
			double through = 0, back = 0;
			// Uniform directions have the density 1 / (4 pi), hence the factor 4 * PI. A sample
			// contributes 4 |cos| on the far side, which averages to 1 with a standard error of
			// about 0.003 over 200000 samples. Lane 3 can speak for the rest since the albedo is
			// uniform.
			for(int i = 0; i < n; ++i)
			{
				const Vec4f a = uniformSphere(rng);
				EvalBSDFResults r;
				m->evaluateBSDF(FLAT_ARGS, hit, a, w, wl, false, r);
				(dot3(a, N) < 0 ? through : back) += r.bsdfs[3] * std::fabs(dot3(a, N)) * 4 * PI;
			}
			EXPECT_NEAR(through / n, 1.0, 0.01);
			// Exact, because evaluateBSDF returns a literal 0 for directions on the same side.
			EXPECT_EQ(back, 0.0);
		}
	}
}


TEST(DiffuseTransmitter, SampledDirectionsFollowTheReturnedDensity)
{
	Reference<DiffuseTransmitter> m = makeTransmitter(uniformAlbedo(0.8f));
	// Under flat shading both modes draw from the same lobe, so one expected table serves for
	// both.
	for(bool adjoint : { false, true })
	{
		const Vec4f N = normalised(-0.7f, 0.2f, -0.4f);
		const FullHitInfo hit = flatHit(N);
		// u, w and N form an orthonormal frame, in which azimuth and height of a direction are
		// measured. N must not be parallel to the x axis, or the cross product would vanish.
		const Vec4f u = normalise(crossProduct(N, Vec4f(1, 0, 0, 0)));
		const Vec4f w = crossProduct(N, u);
		const int z_bins = 10, phi_bins = 16, n = 100000;
		std::vector<double> observed(z_bins * phi_bins, 0.0), expected(z_bins * phi_bins, 0.0);
		PCG32 rng(5);
		const float dummy = 0.f;
		PathSampler sampler(&dummy, 0, &rng);
		const ScatterArgs sargs = { N, 0.f, false, false };
		for(int i = 0; i < n; ++i)
		{
			ScatterResults r;
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), -N, adjoint, false, r));
			const float z = -dot3(r.dir, N); // the far side
			ASSERT_GT(z, 0.f);
			ASSERT_NEAR(r.p_out_given_in, z * INV_PI, 1e-5f);
			// atan2 gives angles from -pi to pi; the negative ones move up by a full turn so that
			// the bin index starts at 0.
			float phi = std::atan2(dot3(r.dir, w), dot3(r.dir, u));
			if(phi < 0)
				phi += 2 * PI;
			// The min calls keep z = 1 and an angle rounded up to 2 pi in the last bin. For
			// example z = 0.37 and phi = 1 fall in bins 3 and 2, which is cell 3 * 16 + 2 = 50.
			observed[std::min(z_bins - 1, (int)(z * z_bins)) * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
		}
		for(int zi = 0; zi < z_bins; ++zi)
			for(int pi = 0; pi < phi_bins; ++pi)
			{
				const double z0 = (double)zi / z_bins, z1 = (double)(zi + 1) / z_bins;
				// The integral of the density z / pi over the cell, times n. The lowest row
				// expects 100000 * 0.01 / 2 * 0.125 = 62.5 hits in a cell and the highest 1187.5,
				// enough throughout for a chi-square test.
				expected[zi * phi_bins + pi] = n * (z1 * z1 - z0 * z0) / 2 * (2 * M_PI / phi_bins) / M_PI;
			}
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001) << adjoint;
	}
}


TEST(DiffuseTransmitter, ValuesDensitiesAndWeights)
{
	Reference<DiffuseTransmitter> m = makeTransmitter(new FixedSpectrumParam(RAMP));
	const WavelengthInfo wl(0.2f);
	const Vec4f N = normalised(0.2f, 0.1f, 1.f);
	const FullHitInfo hit = flatHit(N);
	PCG32 rng(99);
	for(int i = 0; i < 500; ++i)
	{
		const Vec4f a = uniformSphere(rng), b = uniformSphere(rng);
		EvalBSDFResults r;
		m->evaluateBSDF(FLAT_ARGS, hit, a, b, wl, false, r);
		// The same condition as in evaluateBSDF, so about half of the random pairs check the zero
		// result and the rest the transmitted value.
		if(dot3(a, N) * dot3(b, N) >= 0)
		{
			EXPECT_EQ(r.bsdfs, SpectralVector(0.f));
			EXPECT_EQ(r.p_a_given_b, 0.f);
			EXPECT_EQ(r.p_b_given_a, 0.f);
			continue;
		}
		// Flat shading: rho / pi exactly, symmetric; the reverse density comes without being asked.
		expectLanesNear(r.bsdfs, RAMP * INV_PI, 1e-6f);
		EXPECT_NEAR(r.p_a_given_b, std::fabs(dot3(a, N)) * INV_PI, 1e-6f);
		EXPECT_NEAR(r.p_b_given_a, std::fabs(dot3(b, N)) * INV_PI, 1e-6f);
	}

	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { N, 0.f, false, false };
	for(bool adjoint : { false, true })
		for(int i = 0; i < 300; ++i)
		{
			const Vec4f v = normalised(0.3f, -0.2f, 0.9f);
			ScatterResults r;
			ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, -v, adjoint, false, r));
			EvalBSDFResults e;
			// The direction that plays a changes with the mode: the sampled one normally, the
			// incoming one in adjoint mode. The arguments follow the order that scatter uses for
			// its albedo.
			if(adjoint)
				m->evaluateBSDF(FLAT_ARGS, hit, v, r.dir, wl, true, e);
			else
				m->evaluateBSDF(FLAT_ARGS, hit, r.dir, v, wl, true, e);
			// The weight from scatter must equal value times cosine over density, with the value
			// and the cosine worked out independently of the sampling code.
			expectLanesNear(r.bsdf, e.bsdfs * (std::fabs(dot3(r.dir, N)) / r.p_out_given_in), 1e-4f);
			// Here the sampled direction is a and the incoming one b, so the densities pair up as
			// written; in adjoint mode the two roles are swapped.
			if(!adjoint)
			{
				EXPECT_NEAR(r.p_out_given_in, e.p_a_given_b, 1e-5f);
				EXPECT_NEAR(r.p_in_given_out, e.p_b_given_a, 1e-5f);
			}
			EXPECT_FALSE(r.sampled_delta || r.sampled_specular);
		}
}


// A shading normal leaning far past the geometric one sends some non-adjoint samples back to the
// incoming side: those are refused.
TEST(DiffuseTransmitter, SamplesThatDoNotCrossAreRejected)
{
	Reference<DiffuseTransmitter> m = makeTransmitter(uniformAlbedo(0.5f));
	FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	// The normalised z is about 0.371, a lean of some 68 degrees. A cosine lobe around this normal
	// has about (1 - 0.371) / 2 = 31% of its samples on the wrong side, so the bound of 100 in
	// 1000 leaves a wide margin.
	hit.shading_normal = normalised(1.f, 0.f, 0.4f);
	PCG32 rng(11);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { hit.geometric_normal, 0.f, false, false };
	int rejected = 0;
	for(int i = 0; i < 1000; ++i)
	{
		ScatterResults r;
		if(m->scatter(sargs, sampler, hit, WavelengthInfo(0.5f), Vec4f(0, 0, -1, 0), false, false, r))
			EXPECT_LT(dot3(r.dir, hit.geometric_normal), 0.f);
		else
			++rejected;
	}
	EXPECT_GT(rejected, 100);
}


TEST(DiffuseTransmitter, ConstructionRecordAndKey)
{
	const Reference<SpectrumMatParameter> albedo = uniformAlbedo(0.5f);
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { makeTransmitter(albedo, new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind)); }),
		"Base emission parameter must be constant, not shader or texture.");
	// The constructor threw after copying the reference, so a count of 1 shows that the half-built
	// object released it.
	EXPECT_EQ(albedo->getRefCount(), 1);

	MaterialSharedSettings settings;
	// Below the permitted range, to see it raised to the minimum.
	settings.emission_sampling_factor = -3.f;
	// A null albedo sets scatters_nothing, the base emission of 1.5 makes an emitter, and the
	// shader emission asks for an emission kernel and changes the code key.
	Reference<DiffuseTransmitter> m = new DiffuseTransmitter(nullptr, nullptr, nullptr, uniformAlbedo(1.5f),
		new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::ShaderKind, "e"), nullptr, 7, nullptr, settings);
	EXPECT_EQ(m->type_id, (uint32_t)Material::DiffuseTransmitterType);
	EXPECT_EQ(m->getName(), "DiffuseTransmitter");
	EXPECT_TRUE(m->transmits_light && m->scatters_nothing && m->is_emitter && m->needsEmissionKernel());
	EXPECT_EQ(m->emission_sampling_factor, Material::MIN_EMISSION_SAMPLING_FACTOR);
	EXPECT_EQ(m->getLayerIndex(), 7);
	EXPECT_NE(m->getSorvelCodeKey(), "diffuse_transmitter");
	// rfind from position 0 succeeds only for a match at the very start, so this is a prefix test.
	EXPECT_EQ(m->getSorvelCodeKey().rfind("diffuse_transmitter_nonbasic_", 0), 0u);
	EXPECT_EQ(makeTransmitter(uniformAlbedo(0.5f))->getSorvelCodeKey(), "diffuse_transmitter");

	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	m->writeMaterialData(writer);
	// Bump and normal map are null here, yet the record keeps its full size, as the GPU code reads
	// from fixed offsets.
	EXPECT_EQ((int)stream.buf.size(), m->getMaterialDataSize());
	EXPECT_EQ(m->getMaterialDataSize(), 108);
}


#ifdef VELTRA_STORED_CODE_BASE_DIR

TEST(DiffuseTransmitterGPU, EmittedCodeLinksAndTypeChecks)
{
	NameMangling mangling;
	Reference<DiffuseTransmitter> m = makeTransmitter(uniformAlbedo(0.5f), uniformAlbedo(1.f));
	SorvelParamInfos infos;
	// The parameters are registered under the same key that the context receives, so that the
	// emitter can look them up.
	m->registerSorvelParams(infos, m->getSorvelCodeKey());
	SorvelEmitContext ctx = MaterialGpuTest::materialEmitContext(m->getSorvelCodeKey(), mangling, infos, 12);
	ctx.specialise = true;
	SorvelCodePieces pieces;
	// Caught here so that a failure reports the position in the shader source.
	try { pieces = m->emitSorvelCode(ctx, "5"); } catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
	ASSERT_FALSE(pieces.empty());
	// The stock code goes in last, after the parameter code, so back() is the piece with the two
	// header lines.
	EXPECT_EQ(pieces.back()->name, "DiffuseTransmitter::emitSorvelCode");
	// Specialised without bump and normal map: no recomputed shading normal.
	const std::string header = makeHashedIdentifier("MATERIAL_START_OFFSET_5") + " = 12\n" + makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_5") + " = false\n";
	EXPECT_EQ(pieces.back()->source.substr(0, header.size()), header);
	EXPECT_EQ(linkMaterialCode(mangling, pieces), MaterialGpuTest::all_entry_points);
}

#endif
