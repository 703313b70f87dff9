/*
 * Checks what constant material parameters answer on the CPU and which bytes they put into the
 * GPU's material data. A parameter is built from a spectrum or a number, then its answers are
 * compared with those of the source or with literal values. The helpers make whole results
 * comparable: one collects evaluations over a fixed list of wavelength samples, another captures
 * what a callback writes, and expected records are joined from four-byte words.
 */
#include "render/spectral/ConstantMatParameters.h"

#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/BufferOutStream.h"
#include "sorvel/SourceBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Constant parameters never read the hit or the evaluation context: a block of bytes stands in.
alignas(64) const unsigned char no_hit[1024] = {};
const FullHitInfo& noHit() { return *reinterpret_cast<const FullHitInfo*>(no_hit); }

const Vec4f dir(0, 0, 1, 0);

// The wavelength samples the comparisons run over: both ends of the range and points between.
const float WAVELENGTH_SAMPLES[] = { 0.f, 0.03125f, 0.2f, 0.49f, 0.5f, 0.77f, 0.999f };

// Gives one vector per entry of WAVELENGTH_SAMPLES, in that order, so index i of two results
// belongs to the same wavelength sample.
std::vector<SpectralVector> evaluations(const std::function<void(const WavelengthInfo&, SpectralVector&)>& f)
{
	std::vector<SpectralVector> out;
	for(float u : WAVELENGTH_SAMPLES)
	{
		SpectralVector v;
		f(WavelengthInfo(u), v);
		out.push_back(v);
	}
	return out;
}

// The bytes a writer's stream received.
std::vector<unsigned char> written(const std::function<void(MaterialDataWriter&)>& write)
{
	// Each call has a stream of its own, so the result holds just what this one callback wrote
	// through the writer.
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	write(writer);
	return stream.buf;
}

typedef std::vector<unsigned char> Bytes;
// Each constant is a 32-bit word, lowest byte first: 1.0f is 0x3F800000, hence 00 00 80 3F. ZERO
// serves for both the integer 0 and 0.f, which have the same bits.
const Bytes MINUS_ONE = { 0xFF, 0xFF, 0xFF, 0xFF };
const Bytes ZERO = { 0, 0, 0, 0 };
const Bytes ONE_F = { 0x00, 0x00, 0x80, 0x3F };
const Bytes HALF_F = { 0x00, 0x00, 0x00, 0x3F };

Bytes concat(std::initializer_list<Bytes> words)
{
	Bytes b;
	for(const Bytes& w : words)
		b.insert(b.end(), w.begin(), w.end());
	return b;
}

// A spectrum of a kind the renderer does not know.
class StrangeSpectrum : public UniformSpectrum
{
public:
	explicit StrangeSpectrum(int type_) : UniformSpectrum(1.f), type(type_) {}
	// The base is an ordinary uniform spectrum; this override alone makes the kind unknown.
	int getType() const override { return type; }
	int type;
};

// The 65 samples rise evenly from 0.1 to 0.9, with sample 32 at 0.5. Neighbours differ, so a table
// entry that is shifted or lost in copying shows up in the comparisons.
Reference<Spectrum> regularSource()
{
	std::vector<float> samples(65);
	for(size_t i = 0; i < samples.size(); ++i)
		samples[i] = 0.1f + 0.8f * (float)i / 64.f;
	Reference<RegularSpectrum> r = new RegularSpectrum();
	r->buildTables(samples.data(), samples.size());
	return r;
}

} // namespace


TEST(ConstantMatParameters, EachSpectrumKindIsWrappedAsAnIndependentCopy)
{
	// The steps of 100 and 150 make the spacing uneven. The count 3 passed with these arrays must
	// match the length of both.
	const double irregular_wl[] = { 400, 500, 650 };
	const double irregular_v[] = { 0.2, 0.9, 0.4 };
	const float graph_v[] = { 0.3f, 0.6f, 0.1f, 0.8f };
	// Order matters: the entry at index i must report type i, which the loop asserts. The entries
	// are factories, so each spectrum is created inside the loop and its reference count can be
	// checked from a known start.
	const std::vector<std::function<Reference<Spectrum>()>> sources = {
		[] { return Reference<Spectrum>(new BlackBodySpectrum(5800.f, 1e-13f)); },
		[] { return Reference<Spectrum>(new PeakSpectrum(500.f, 560.f, 2.f, 0.1f)); },
		[] { return Reference<Spectrum>(new RGBSpectrum(0.8f, 0.3f, 0.1f)); },
		regularSource,
		[&] { return Reference<Spectrum>(new IrregularSpectrum(irregular_wl, irregular_v, 3)); },
		[] { return Reference<Spectrum>(new UniformSpectrum(0.7f)); },
		[&] { return Reference<Spectrum>(new SpectrumGraph(420.f, 680.f, 4, graph_v)); },
	};

	for(int type = 0; type < (int)sources.size(); ++type)
	{
		SCOPED_TRACE(type);
		Reference<Spectrum> source = sources[type]();
		ASSERT_EQ(source->getType(), type);
		// The answers are recorded before wrapping because the source is released before the
		// parameter is evaluated.
		const std::vector<SpectralVector> expected = evaluations([&](const WavelengthInfo& wl, SpectralVector& v) { source->evaluate(wl, v); });
		const Colour3f rgb = source->toRGB();
		const float luminance = source->luminance();
		const bool is_zero = source->isZero();

		Reference<SpectrumMatParameter> param = createConstantSpectrumMatParameter(source);
		ASSERT_TRUE(param.nonNull());
		EXPECT_EQ(source->getRefCount(), 1); // the caller's own reference only
		EXPECT_EQ(param->kind, SpectrumMatParameter::ConstantKind);
		EXPECT_FALSE(param->uses_min_max_cos_theta);
		EXPECT_FALSE(param->uses_object_space_functions);
		EXPECT_EQ((uintptr_t)param.ptr() % 16, 0u);
		const Spectrum* held = param->getConstantSpectrum();
		ASSERT_NE(held, nullptr);
		EXPECT_NE(held, source.ptr());
		EXPECT_EQ(held->getType(), type);
		// No Reference holds the copy, so its count stays 0. It belongs to the parameter, and the
		// pointer is good only while the parameter lives.
		EXPECT_EQ(held->getRefCount(), 0);

		// Released source: the copy must not reach into it (the AddressSanitizer build checks).
		source = Reference<Spectrum>();

		EXPECT_TRUE(param->isConstant());
		EXPECT_EQ(param->isZero(), is_zero);
		// EXPECT_EQ compares floats exactly: the copy has to reproduce the source's result, not
		// merely come close.
		EXPECT_EQ(param->luminance(), luminance);
		const std::vector<SpectralVector> got = evaluations([&](const WavelengthInfo& wl, SpectralVector& v) { param->eval(noHit(), dir, dir, wl, v); });
		for(size_t i = 0; i < got.size(); ++i)
			EXPECT_TRUE(got[i] == expected[i]) << "wavelength sample " << WAVELENGTH_SAMPLES[i];
		EXPECT_EQ(param->evalRGB(noHit(), dir, dir), Colour4f(rgb.r, rgb.g, rgb.b, 0.f));
		EXPECT_EQ(param->getConstantRGB(), Colour4f(rgb.r, rgb.g, rgb.b, 0.f));
		BufferOutStream stream;
		MaterialDataWriter writer(stream);
		const BasicSpectrumParamData record = param->getBasicMaterialData(writer);
		EXPECT_TRUE(stream.buf.empty()); // a constant leaves the writer untouched
		EXPECT_EQ(record.texture_index, -1);
		EXPECT_EQ(record.texture_count, 0);
		EXPECT_EQ(record.c0, rgb.r);
		EXPECT_EQ(record.c1, rgb.g);
		EXPECT_EQ(record.c2, rgb.b);
	}
}

TEST(ConstantMatParameters, RegularSpectrumCopyHasItsOwnExactSizeAlignedTable)
{
	Reference<Spectrum> source = regularSource();
	const RegularSpectrum& src = static_cast<const RegularSpectrum&>(*source);
	Reference<SpectrumMatParameter> param = createConstantSpectrumMatParameter(source);
	// The cast is unchecked and relies on the factory keeping the spectrum's dynamic type, which
	// the previous test checks through getType().
	const RegularSpectrum& copy = static_cast<const RegularSpectrum&>(*param->getConstantSpectrum());
	EXPECT_NE(copy.getRow(0), src.getRow(0));
	EXPECT_EQ(copy.getTableSize(), src.getTableSize());
	EXPECT_EQ(copy.getBinsPerLane(), src.getBinsPerLane());
	// Alignment has to be checked on the copy itself: equal contents say nothing about where its
	// table was allocated.
	EXPECT_EQ((uintptr_t)copy.getRow(0) % 32, 0u);
	// The bound is inclusive, as the table has getBinsPerLane() + 1 rows of eight lanes. Stopping
	// one earlier would leave the last row uncompared.
	for(int i = 0; i <= copy.getBinsPerLane(); ++i)
		for(int j = 0; j < 8; ++j)
			EXPECT_EQ(copy.getRow(i)[j], src.getRow(i)[j]);
}

TEST(ConstantMatParameters, UnknownOrMissingSpectrumGivesNull)
{
	// Known kinds are numbered 0 to 6, so 7 and -1 lie just outside either end. Failure is
	// reported as a null reference, which callers must test for before using the result.
	EXPECT_TRUE(createConstantSpectrumMatParameter(new StrangeSpectrum(7)).isNull());
	EXPECT_TRUE(createConstantSpectrumMatParameter(new StrangeSpectrum(-1)).isNull());
	EXPECT_TRUE(createConstantSpectrumMatParameter(Reference<Spectrum>()).isNull());
}

TEST(ConstantMatParameters, EvalRGBAnswersFromTheCache)
{
	Reference<SpectrumMatParameter> param = createConstantSpectrumMatParameter(new RGBSpectrum(0.5f, 0.5f, 0.5f));
	EXPECT_EQ(param->evalRGB(noHit(), dir, dir), Colour4f(0.5f, 0.5f, 0.5f, 0.f));
	EXPECT_EQ(written([&](MaterialDataWriter& w) { appendBasicMaterialDataParam(w, param); }), concat({ MINUS_ONE, ZERO, HALF_F, HALF_F, HALF_F }));

	auto& constant = *param.downcastToPtr<ConstantSpectrumMatParameter<RGBSpectrum>>();
	// A colour the grey spectrum cannot give tells the two paths apart: evalRGB returns whatever
	// the cache holds, while getConstantRGB does not look at it. Code that changes the spectrum
	// after construction would have to refresh the cache too.
	constant.cached_rgb = Colour4f(9.f, 8.f, 7.f, 0.f);
	EXPECT_EQ(param->evalRGB(noHit(), dir, dir), Colour4f(9.f, 8.f, 7.f, 0.f));
	EXPECT_EQ(param->getConstantRGB(), Colour4f(0.5f, 0.5f, 0.5f, 0.f)); // recomputed from the spectrum
}

TEST(ConstantMatParameters, ZeroTests)
{
	EXPECT_TRUE(createConstantSpectrumMatParameter(new UniformSpectrum(0.f))->isZero());
	EXPECT_FALSE(createConstantSpectrumMatParameter(new UniformSpectrum(0.01f))->isZero());

	// The expected answers differ from a plain value == 0 for NaN, where that comparison is false
	// but isZero must be true. Tiny and negative values are not zero, so neither a tolerance nor a
	// test for value <= 0 would pass.
	const struct { float value; bool is_zero; } scalar_cases[] = { { 0.f, true }, { -0.f, true }, { NaN, true }, { 1e-30f, false }, { -1.f, false } };
	for(const auto& c : scalar_cases)
	{
		EXPECT_EQ(ConstantScalarMatParameter(c.value).isZero(), c.is_zero) << c.value;
		EXPECT_EQ(ConstantDisplaceMatParameter((double)c.value).isZero(), c.is_zero) << c.value;
	}
	EXPECT_FALSE(ConstantDisplaceMatParameter(1e-300).isZero()); // not zero as a double, though 0 as a float
}

TEST(ConstantMatParameters, ScalarAndDisplacementAnswers)
{
	ConstantScalarMatParameter scalar(0.25f);
	EXPECT_EQ(scalar.kind, ScalarMatParameter::ConstantKind);
	EXPECT_FALSE(scalar.uses_object_space_functions);
	EXPECT_TRUE(scalar.isConstant());
	EXPECT_EQ(scalar.eval(noHit()), 0.25f);
	EXPECT_EQ(scalar.getConstantValue(), 0.25f);

	ConstantDisplaceMatParameter displace(0.1);
	EXPECT_EQ(displace.kind, DisplaceMatParameter::ConstantKind);
	EXPECT_FALSE(displace.uses_mean_curvature);
	EXPECT_TRUE(displace.isConstant());
	// The double is kept at full precision and rounded only when a float is asked for, so this
	// line compares with 0.1 and the next two with 0.1f.
	EXPECT_EQ(displace.value, 0.1);
	EXPECT_EQ(displace.getConstantValue(), 0.1f);
	EXPECT_EQ(displace.evalAtUV(Vec2f(0.3f, 0.7f)), 0.1f);
	EXPECT_EQ(displace.getUVSetIndex(), 0);
	EXPECT_EQ(ConstantDisplaceMatParameter(-0.0).getUVSetIndex(), 0);
}

TEST(ConstantMatParameters, RecordBytesAreLittleEndianWordsInOrder)
{
	// getBasicMaterialData needs a writer, but the bytes under test come from writeRecord on w.
	// Passing a separate writer keeps the two apart.
	BufferOutStream unused_stream;
	MaterialDataWriter unused(unused_stream);

	// 0.25f = 0x3E800000, 0.1f = 0x3DCCCCCD (the double 0.1 rounded to float).
	EXPECT_EQ(written([&](MaterialDataWriter& w) { w.writeRecord(ConstantScalarMatParameter(0.25f).getBasicMaterialData(unused)); }),
		concat({ MINUS_ONE, ZERO, ZERO, { 0x00, 0x00, 0x80, 0x3E } }));
	EXPECT_EQ(written([&](MaterialDataWriter& w) { w.writeRecord(ConstantDisplaceMatParameter(0.1).getBasicMaterialData(unused)); }),
		concat({ MINUS_ONE, ZERO, ZERO, { 0xCD, 0xCC, 0xCC, 0x3D } }));
	// -2.0f is 0xC0000000; the sign bit sits in the top byte, which comes last.
	EXPECT_EQ(written([&](MaterialDataWriter& w) { w.writeRecord(ConstantDisplaceMatParameter(-2.0).getBasicMaterialData(unused)); }),
		concat({ MINUS_ONE, ZERO, ZERO, { 0x00, 0x00, 0x00, 0xC0 } }));

	// Absent parameters: the neutral emission multiplier, and the records materials write for
	// a missing bump and a missing normal map.
	EXPECT_EQ(written([&](MaterialDataWriter& w) { appendBasicMaterialDataParam(w, Reference<SpectrumMatParameter>()); }),
		concat({ MINUS_ONE, ZERO, ONE_F, ONE_F, ONE_F }));
	// Apart from the texture index of -1 these are all zeros, where an absent spectrum parameter
	// above gives ones. The scalar layout takes four words, the spectrum layout five.
	EXPECT_EQ(written([&](MaterialDataWriter& w) { w.writeRecord(BasicScalarParamData{ -1, 0, 0, 0.f }); }), concat({ MINUS_ONE, ZERO, ZERO, ZERO }));
	EXPECT_EQ(written([&](MaterialDataWriter& w) { w.writeRecord(BasicSpectrumParamData{ -1, 0, 0.f, 0.f, 0.f }); }), concat({ MINUS_ONE, ZERO, ZERO, ZERO, ZERO }));

	// Records follow each other without padding.
	EXPECT_EQ(written([&](MaterialDataWriter& w) {
		// The spectrum record takes 20 bytes, so the scalar record starts at byte 20 and the whole
		// is 36 bytes. Rounding either record up to a larger boundary would shift what follows.
		appendBasicMaterialDataParam(w, createConstantSpectrumMatParameter(new UniformSpectrum(1.f)));
		w.writeRecord(ConstantScalarMatParameter(0.5f).getBasicMaterialData(w)); }),
		concat({ MINUS_ONE, ZERO, ONE_F, ONE_F, ONE_F, MINUS_ONE, ZERO, ZERO, HALF_F }));
}

TEST(ConstantMatParameters, ConstantsEmitTheBasicParameterCode)
{
	SorvelParamEmitContext ctx; // general form
	ctx.code_key = "diffuse";
	// The complete source text is compared, so a constant must emit exactly what the shared
	// function gives for the same context, name and suffix. The scalar and displacement cases
	// below compare only the buffer's name.
	EXPECT_EQ(createConstantSpectrumMatParameter(new UniformSpectrum(1.f))->emitSorvelCode(ctx, "albedo", "0")[0]->source,
		emitBasicSpectrumMatParameterSorvelCode(ctx, "albedo", "0")[0]->source);
	EXPECT_EQ(ConstantScalarMatParameter(1.f).emitSorvelCode(ctx, "roughness", "0")[0]->name, "emitBasicScalarMatParameterSorvelCode");
	EXPECT_EQ(ConstantDisplaceMatParameter(1.0).emitSorvelCode(ctx, "bump", "0")[0]->name, "emitBasicDisplaceMatParameterSorvelCode");
}

TEST(ConstantMatParameters, VolumeParameterForwardsToItsSpectrum)
{
	const ConstantVolumeParameter zero(new UniformSpectrum(0.f));
	EXPECT_TRUE(zero.isZero());
	EXPECT_TRUE(zero.isConstant());
	EXPECT_TRUE(zero.isNearlyConstant());
	EXPECT_TRUE(zero.isSpatiallyConstant());
	// Even a spectrum of 0 gives -1, the answer for no known bound, so a caller must check for it
	// before using the result as a maximum.
	EXPECT_EQ(zero.maxValueInBox(Vec4f(0, 0, 0, 1), Vec4f(1, 1, 1, 1)), -1.f);

	Reference<Spectrum> rgb = new RGBSpectrum(0.2f, 0.5f, 0.9f);
	const ConstantVolumeParameter coloured(rgb);
	EXPECT_FALSE(coloured.isZero());
	// isConstant follows the spectrum and is false for this colour, whereas isSpatiallyConstant is
	// true for both spectra tested.
	EXPECT_FALSE(coloured.isConstant());
	EXPECT_EQ(coloured.isNearlyConstant(), rgb->isNearlyConstant());
	EXPECT_TRUE(coloured.isSpatiallyConstant());
	const std::vector<SpectralVector> expected = evaluations([&](const WavelengthInfo& wl, SpectralVector& v) { rgb->evaluate(wl, v); });
	// The position is arbitrary; the result must equal the spectrum's own evaluation, which takes
	// no position.
	const std::vector<SpectralVector> got = evaluations([&](const WavelengthInfo& wl, SpectralVector& v) { coloured.eval(Vec4f(3, -2, 1, 1), wl, v); });
	for(size_t i = 0; i < got.size(); ++i)
		EXPECT_TRUE(got[i] == expected[i]);
}
