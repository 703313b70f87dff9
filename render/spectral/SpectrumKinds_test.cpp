/*
 * Checks the seven concrete spectra against their scalar value(), which is itself checked against
 * closed forms: Planck's law, a linear ramp and hand-worked interpolations. The helpers sample a
 * function over 390 to 700 nm, wrap samples or pairs in a spectrum, and build one instance of each
 * kind, so that the eight-lane evaluate() can be compared with value() lane by lane. Later tests
 * cover the edges of tables and ranges, refused sample counts and table ownership. The last one
 * feeds emitted shader text through the Sorvel lexer and parser and compares the names defined
 * there.
 */
#include "render/spectral/SpectrumKinds.h"

#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/TestUtils.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/NamedConstant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Ordered comparisons with NaN are false, so a zero test written as a comparison may go either
// way. The query table and the irregular lookup below pin down the answers.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Samples of f at 390 + (310 / (n - 1)) i nm.
std::vector<float> samplesOf(size_t n, const std::function<float(double)>& f)
{
	// n must be at least 2, since the spacing divides by n - 1.
	std::vector<float> s(n);
	// Multiplying before dividing makes the last sample fall on exactly 700: 310 * 64 / 64 for n =
	// 65.
	for(size_t i = 0; i < n; ++i)
		s[i] = f(390.0 + 310.0 * (double)i / (double)(n - 1));
	return s;
}

Reference<RegularSpectrum> regular(const std::vector<float>& samples)
{
	Reference<RegularSpectrum> r = new RegularSpectrum();
	// Throws unless the count is 8b + 1 with b a power of two, so callers pass 9, 17, 65 or 129
	// samples.
	r->buildTables(samples.data(), samples.size());
	return r;
}

Reference<IrregularSpectrum> irregular(std::initializer_list<std::pair<double, double>> pairs)
{
	// The constructor wants two parallel arrays. Pairs keep the order given, so callers list them
	// in ascending wavelength; an empty list is allowed and gives a count of 0.
	std::vector<double> wavelengths, values;
	for(const auto& p : pairs)
	{
		wavelengths.push_back(p.first);
		values.push_back(p.second);
	}
	// Both arrays die on return, which is fine because the spectrum holds its own float pairs in
	// points.
	return new IrregularSpectrum(wavelengths.data(), values.data(), wavelengths.size());
}

// Planck's law in W/(sr m^3), CODATA constants, wavelength in nm.
double planck(double l_nm, double temperature)
{
	const double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
	// The fifth power needs metres, and the result is per metre of wavelength. At 500 nm and 5000
	// K the exponent is about 0.014388 / (5e-7 * 5000) = 5.76.
	const double m = l_nm * 1e-9;
	return 2 * h * c * c / std::pow(m, 5) / (std::exp(h * c / (m * k * temperature)) - 1);
}

// Pairs a label for failure messages with a factory, so a test gets a fresh spectrum with each
// call.
struct Kind
{
	const char* name;
	std::function<SpectrumRef()> make;
};

std::vector<Kind> everyKind()
{
	const float graph_values[] = { 0.f, 4.f, 1.f, 2.5f, 3.f, 0.5f, 1.f, 2.f, 6.f, 1.f, 0.f };
	// Copied into a vector that the lambda captures by value, because the factory is called after
	// this function and its local array are gone.
	std::vector<float> graph(graph_values, graph_values + 11);
	// The parameters put lanes on both sides of the special cases: the irregular pairs leave 390
	// to 395 and 690 to 700 nm at zero, and the graph is extended below 400 and held above 650.
	// The gain of 1e-13 brings a 5200 K black body, about 1.5e13 at 500 nm, to the order of 1,
	// where the test's tolerances mean something.
	return {
		{ "uniform", [] { return SpectrumRef(new UniformSpectrum(0.7f)); } },
		{ "rgb", [] { return SpectrumRef(new RGBSpectrum(0.2f, 0.5f, 0.9f)); } },
		{ "black body", [] { return SpectrumRef(new BlackBodySpectrum(5200.f, 1e-13f)); } },
		{ "peak", [] { return SpectrumRef(new PeakSpectrum(480.f, 520.f, 2.f, 0.5f)); } },
		{ "regular", [] { return SpectrumRef(regular(samplesOf(65, [](double l) { return (float)(1.5 + std::sin(l / 20.0)); }))); } },
		{ "irregular", [] { return SpectrumRef(irregular({ { 395, 1 }, { 450, 3 }, { 600, 2 }, { 690, 0.5 } })); } },
		{ "graph", [graph] { return SpectrumRef(new SpectrumGraph(400.f, 650.f, 11, graph.data())); } },
	};
}

// The top-level definitions of VSL text parsed by the language front end.
std::vector<std::string> parsedNames(const std::string& text)
{
	Sorvel::SourceBufferRef buffer = new Sorvel::SourceBuffer("spectrum", text);
	std::vector<Sorvel::TokenBaseRef> tokens;
	Sorvel::Lexer::tokenise(buffer, tokens);
	Sorvel::LangParser parser(false, false);
	std::map<std::string, Sorvel::StructureTypeRef> structure_types;
	std::vector<Sorvel::StructureTypeRef> new_structure_types;
	int order_num = 0;
	const Sorvel::BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, false, structure_types, new_structure_types, order_num);
	std::vector<std::string> names;
	// Keeps source order and skips definitions of other types. The node type id picks the class to
	// downcast to, so the two must match.
	for(const Sorvel::ASTNodeRef& def : root->top_level_defs)
	{
		if(def->node_type_id == Sorvel::ASTNode::FunctionDefinitionType)
			names.push_back(def.downcastToPtr<Sorvel::FunctionDefinition>()->sig.name);
		else if(def->node_type_id == Sorvel::ASTNode::NamedConstantType)
			names.push_back(def.downcastToPtr<Sorvel::NamedConstant>()->name);
	}
	return names;
}

std::string sorvelError(const std::string& text)
{
	// Only the front end's own exceptions become text; others leave the function and fail the
	// test. An empty result means the text parsed.
	try
	{
		parsedNames(text);
	}
	catch(Sorvel::BaseException& e)
	{
		return e.what();
	}
	return "";
}

} // namespace


TEST(SpectrumKinds, EvaluateGivesTheValueAtEachLanesWavelength)
{
	// The fixed seed makes a failing u come up again on the next run.
	std::mt19937 rng(102);
	std::uniform_real_distribution<float> dist(0.f, 1.f);
	for(const Kind& kind : everyKind())
	{
		SCOPED_TRACE(kind.name);
		const SpectrumRef s = kind.make();
		for(int i = 0; i < 2000; ++i)
		{
			// The first two rounds take the ends of the range, 0 and the largest float below 1,
			// which random draws would hardly ever hit.
			const float u = i == 0 ? 0.f : (i == 1 ? std::nextafter(1.f, 0.f) : dist(rng));
			// Rounding in some standard libraries lets a float distribution return its upper
			// bound, and u has to stay below 1.
			if(u >= 1.f)
				continue;
			const WavelengthInfo wl(u);
			SpectralVector out;
			s->evaluate(wl, out);
			for(int j = 0; j < 8; ++j)
			{
				const float expected = s->value(wl.wavelengths[j]);
				// The relative part allows for vector and scalar code rounding differently; the
				// absolute part keeps the bound above zero where the expected value is 0.
				ASSERT_NEAR(out[j], expected, 2e-6f * std::fabs(expected) + 1e-6f) << "u=" << u << " lane " << j;
			}
		}
	}
}

TEST(SpectrumKinds, ZeroAndConstantQueries)
{
	struct Case { const char* name; SpectrumRef s; bool zero, constant, nearly_constant; };
	// The answers are not symmetric between kinds. NaN counts as zero in a uniform value, a black
	// body gain and regular samples, but not in RGB. Peak, irregular and graph spectra never
	// report zero, even when all their values are 0. A negative constant is constant yet not
	// nearly constant. The 10% is taken of the larger value: 1.81 against 2 differs by 0.19, under
	// 0.2, and passes, while 1.79 differs by 0.21 and fails.
	const Case cases[] = {
		{ "uniform 1", new UniformSpectrum(1.f), false, true, true },
		{ "uniform 0", new UniformSpectrum(0.f), true, true, true },
		{ "uniform NaN", new UniformSpectrum(NaN), true, true, true },
		{ "rgb grey", new RGBSpectrum(0.5f, 0.5f, 0.5f), false, false, true },
		{ "rgb near grey", new RGBSpectrum(0.3f, 0.3f, 0.31f), false, false, true },
		{ "rgb red", new RGBSpectrum(1.f, 0.f, 0.f), false, false, false },
		{ "rgb black", new RGBSpectrum(0.f, 0.f, 0.f), true, false, true },
		{ "rgb NaN", new RGBSpectrum(NaN, 0.f, 0.f), false, false, false },
		{ "black body", new BlackBodySpectrum(6500.f, 1.f), false, false, false },
		{ "black body gain 0", new BlackBodySpectrum(6500.f, 0.f), true, false, false },
		{ "black body gain NaN", new BlackBodySpectrum(6500.f, NaN), true, false, false },
		{ "peak of zeros", new PeakSpectrum(500.f, 510.f, 0.f, 0.f), false, false, false },
		{ "peak flat", new PeakSpectrum(500.f, 510.f, 1.f, 1.f), false, false, false },
		{ "regular empty", new RegularSpectrum(), true, true, true },
		{ "regular zeros", regular(std::vector<float>(65, 0.f)), true, true, true },
		{ "regular zeros and NaN", regular(samplesOf(65, [](double l) { return l > 500 ? NaN : 0.f; })), true, false, false },
		{ "regular constant", regular(std::vector<float>(65, 2.f)), false, true, true },
		{ "regular within 10%", regular(samplesOf(65, [](double l) { return l > 500 ? 2.f : 1.81f; })), false, false, true },
		{ "regular beyond 10%", regular(samplesOf(65, [](double l) { return l > 500 ? 2.f : 1.79f; })), false, false, false },
		{ "regular negative", regular(std::vector<float>(65, -1.f)), false, true, false },
		{ "irregular of zeros", irregular({ { 400, 0 }, { 500, 0 } }), false, false, false },
		{ "graph of zeros", new SpectrumGraph(400.f, 500.f, 3), false, false, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.s->isZero(), c.zero);
		EXPECT_EQ(c.s->isConstant(), c.constant);
		EXPECT_EQ(c.s->isNearlyConstant(), c.nearly_constant);
	}
}

TEST(SpectrumKinds, ScaleChangesOnlyTheScaledQuantity)
{
	UniformSpectrum uniform(1.5f);
	uniform.scale(2.f);
	EXPECT_EQ(uniform.value(500.f), 3.f);

	RGBSpectrum rgb(0.1f, 0.2f, 0.4f);
	rgb.scale(2.f);
	// Exact equality holds because doubling a float changes only its exponent.
	EXPECT_EQ(rgb.toRGB(), Colour3f(0.2f, 0.4f, 0.8f));
	EXPECT_EQ(rgb.rgb[3], 0.f);

	BlackBodySpectrum black_body(5000.f, 1.f);
	const float before = black_body.value(550.f);
	black_body.scale(3.f);
	EXPECT_EQ(black_body.temperature, 5000.f);
	EXPECT_NEAR(black_body.value(550.f), 3.f * before, 1e-6f * 3.f * before);

	// The peak scales; the base stays.
	PeakSpectrum peak(500.f, 510.f, 2.f, 0.5f);
	EXPECT_EQ(peak.value(500.f), 2.f);
	EXPECT_EQ(peak.value(510.f), 2.f);
	// Both ends belong to the peak, so the first value past 510 must already be the base.
	EXPECT_EQ(peak.value(510.01f), 0.5f);
	peak.scale(2.f);
	EXPECT_EQ(peak.value(505.f), 4.f);
	EXPECT_EQ(peak.value(520.f), 0.5f);

	Reference<IrregularSpectrum> irr = irregular({ { 400, 1 }, { 500, 3 } });
	// The values become -2 and -6 while the wavelengths stay, so halfway between them lies -4. The
	// sign must survive.
	irr->scale(-2.f);
	EXPECT_EQ(irr->points[0].first, 400.f);
	EXPECT_NEAR(irr->value(450.f), -4.f, 1e-5f);
}

TEST(SpectrumKinds, RegularSpectrumOfARampIsTheRamp)
{
	// 9, 17, 65 and 129 samples: 1, 2, 8 and 16 table rows per lane.
	for(size_t n : { 9, 17, 65, 129 })
	{
		SCOPED_TRACE(testing::Message() << n << " samples");
		// Linear interpolation reproduces a straight line, so an error beyond rounding points to a
		// wrong row, lane or weight.
		auto ramp = [](double l) { return 3.0 + 0.02 * (l - 390.0); };
		const Reference<RegularSpectrum> s = regular(samplesOf(n, [&](double l) { return (float)ramp(l); }));
		EXPECT_EQ((size_t)s->getBinsPerLane(), (n - 1) / 8);
		// The expected value is taken at the rounded float wavelength, so that the rounding of l
		// is not counted as an error of the table.
		for(double l = 390.0; l <= 720.0; l += 0.37)
			ASSERT_NEAR(s->value((float)l), ramp((float)l), 1e-4) << l; // linear beyond 700 nm too
		for(float u = 0.f; u < 1.f; u += 0.00731f)
		{
			const WavelengthInfo wl(u);
			SpectralVector out;
			s->evaluate(wl, out);
			for(int j = 0; j < 8; ++j)
				ASSERT_NEAR(out[j], ramp(wl.wavelengths[j]), 1e-4) << "u=" << u << " lane " << j;
		}
		// The two ends differ: above 700 nm the line goes on, but below 390 the value is held at
		// 3, where the ramp would give 1.2.
		EXPECT_EQ(s->value(300.f), s->value(390.f)); // below the range: the first sample
	}
}

TEST(SpectrumKinds, RegularSpectrumSamplesAndRows)
{
	// Squares make all samples differ and the spacing uneven, so reading a neighbouring sample
	// cannot pass by chance.
	std::vector<float> samples(65);
	for(int i = 0; i < 65; ++i)
		samples[i] = (float)(i * i) + 1.f;
	const Reference<RegularSpectrum> s = regular(samples);
	EXPECT_EQ(s->value(390.f), samples[0]);
	EXPECT_EQ(s->value(700.f), samples[64]);
	EXPECT_NEAR(s->value(394.84375f), samples[1], 1e-4f);
	// Halfway between samples 1 and 2 the result is 1.5, on the chord and not on the parabola.
	EXPECT_NEAR(s->value(392.421875f), 0.5f * (samples[0] + samples[1]), 1e-4f);

	WavelengthInfo wl(0.f);
	SpectralVector out;
	s->evaluate(wl, out);
	for(int j = 0; j < 8; ++j)
		EXPECT_EQ(out[j], samples[8 * j]) << j;
	// Only the offset is changed, so wl.wavelengths still belongs to u = 0; the expected values
	// follow from the offset alone. With b = 8 it selects row 7 with a weight just under 1, so
	// lane j comes close to row 8, which is sample 8 (j + 1).
	wl.stratum_offset = std::nextafter(1.f, 0.f);
	s->evaluate(wl, out);
	for(int j = 0; j < 8; ++j)
		EXPECT_NEAR(out[j], samples[8 * (j + 1)], 1e-3f) << j;

	// Rows are 32-byte aligned for the two vector loads per read.
	EXPECT_EQ((uintptr_t)s->getRow(0) % 32, 0u);

	// A copy owns its own table.
	RegularSpectrum copy = *s;
	// Rebuilding the source with zeros would show through in the copy if the two shared storage.
	s->buildTables(std::vector<float>(65, 0.f).data(), 65);
	EXPECT_EQ(copy.value(700.f), samples[64]);
	// The count belongs to the object, not its contents: the source is held by a reference, the
	// copy by none.
	EXPECT_EQ(copy.getRefCount(), 0);

	// From another spectrum: its values at the 65 sample wavelengths.
	const BlackBodySpectrum black_body(4000.f, 1.f);
	RegularSpectrum from;
	// Equality can be exact because the spacing, 4.84375 = 155/32, makes each sample wavelength an
	// exact float.
	from.fromSpectrum(black_body);
	for(int i = 0; i <= 64; ++i)
		EXPECT_EQ(from.value(390.f + 4.84375f * i), black_body.value(390.f + 4.84375f * i)) << i;
}

// rowAt reads the row of the stratum offset without interpolating: lane j gets sample
// r + b j with r = trunc(b f); an empty spectrum gives zeros.
TEST(SpectrumKinds, RegularSpectrumRowAtTheStratumOffset)
{
	std::vector<float> samples(129);
	for(size_t i = 0; i < samples.size(); ++i)
		samples[i] = 10.f + (float)i;
	const Reference<RegularSpectrum> s = regular(samples);
	// With b = 16 a row spans 1/16 = 0.0625, so 0.0624 gives row 0 and 0.0626 row 1. The last
	// offset gives row 15, never 16. At 0.5, lane 3 reads sample 8 + 48 = 56.
	for(const float f : { 0.f, 0.0624f, 0.0626f, 0.5f, std::nextafter(1.f, 0.f) })
	{
		WavelengthInfo wl(0.f);
		wl.stratum_offset = f;
		const int r = (int)(16 * f);
		const SpectralVector row = s->rowAt(wl);
		for(int j = 0; j < 8; ++j)
			EXPECT_EQ(row[j], samples[(size_t)(r + 16 * j)]) << f << " " << j;
	}
	EXPECT_TRUE(RegularSpectrum().rowAt(WavelengthInfo(0.3f)) == SpectralVector(0.f));
}

TEST(SpectrumKinds, RegularSpectrumRejectsOtherSampleCounts)
{
	const Reference<RegularSpectrum> s = regular(std::vector<float>(65, 2.f));
	// 1 and 25 do have the form 8b + 1, but with b = 0 and b = 3, which are not powers of two.
	for(size_t n : { 0, 1, 8, 10, 25, 64, 66 })
	{
		// One element more than n keeps data() a real pointer when n is 0, so that the count alone
		// is wrong.
		const std::vector<float> samples(n + 1, 5.f);
		EXPECT_NE(TestUtils::messageOf<Veltra::Exception>([&] { s->buildTables(samples.data(), n); }), TestUtils::no_exception) << n;
	}
	EXPECT_EQ(s->value(550.f), 2.f); // the old table stays
	EXPECT_EQ(s->getBinsPerLane(), 8);
}

TEST(SpectrumKinds, IrregularSpectrumIsZeroOutsideItsPairs)
{
	const Reference<IrregularSpectrum> s = irregular({ { 400, 1 }, { 500, 3 }, { 600, -1 } });
	struct Case { float l, v; };
	// The first wavelength is excluded and the last included: 400 gives 0 although its pair says
	// 1, while 600 gives -1. NaN lies in no interval and reads as 0.
	for(const Case& c : { Case{ 450, 2 }, Case{ 400, 0 }, Case{ 399, 0 }, Case{ 500, 3 }, Case{ 550, 1 }, Case{ 600, -1 }, Case{ 601, 0 }, Case{ NaN, 0 } })
		EXPECT_NEAR(s->value(c.l), c.v, 1e-5f) << c.l;
	EXPECT_EQ(irregular({})->value(500.f), 0.f);
}

TEST(SpectrumKinds, SpectrumGraphClampsAboveAndExtendsBelow)
{
	const float values[] = { 1.f, 3.f };
	const SpectrumGraph g(400.f, 500.f, 2, values);
	EXPECT_EQ(g.step, 100.f);
	EXPECT_EQ(g.inv_step, 0.01f);
	struct Case { float l, v, nearest; };
	// At 350 the line through the first two values gives 1 - 0.5 * 2 = 0, while valueNearest stays
	// at the first sample. 1e30 leads to an index far beyond int, so the clamp has to come before
	// the conversion.
	for(const Case& c : { Case{ 450, 2, 1 }, Case{ 400, 1, 1 }, Case{ 500, 3, 3 }, Case{ 600, 3, 3 }, Case{ 350, 0, 1 }, Case{ 1e30f, 3, 3 } })
	{
		EXPECT_NEAR(g.value(c.l), c.v, 1e-5f) << c.l;
		EXPECT_EQ(g.valueNearest(c.l), c.nearest) << c.l;
	}

	// Sampling another spectrum at start + (end - start) i / (n - 1).
	const PeakSpectrum peak(450.f, 460.f, 5.f, 1.f);
	// The step is 10 nm, so samples 5 and 6 fall on 450 and 460, both ends of the peak.
	const SpectrumGraph sampled(peak, 400.f, 500.f, 11);
	for(int i = 0; i < 11; ++i)
		EXPECT_EQ(sampled.values[i], (i == 5 || i == 6) ? 5.f : 1.f) << i;
	const SpectrumGraph zeros(400.f, 700.f, 4);
	EXPECT_EQ(zeros.value(555.f), 0.f);
}

TEST(SpectrumKinds, BlackBodyFollowsPlancksLaw)
{
	// By Wien's law these peak between about 402 nm (7200 K) and 644 nm (4500 K). A temperature
	// peaking outside 390 to 700 nm would make the scan below stop at an end of the range.
	for(float temperature : { 4500.f, 5500.f, 6500.f, 7200.f })
	{
		SCOPED_TRACE(temperature);
		const BlackBodySpectrum s(temperature, 1.f);
		float peak_l = 0, peak_v = 0;
		// Adding 0.01 in float drifts, which does no harm because spectrum and reference are both
		// evaluated at the same l.
		for(float l = 390.f; l <= 700.f; l += 0.01f)
		{
			const float v = s.value(l);
			if(v > peak_v)
			{
				peak_v = v;
				peak_l = l;
			}
			// Compares with the reference only just past each multiple of 10 nm; the peak search
			// uses all steps.
			if(std::fmod(l, 10.f) < 0.01f)
			{
				EXPECT_NEAR(v, planck(l, temperature), 3e-3 * planck(l, temperature)) << l;
			}
		}
		// Wien's displacement law.
		EXPECT_NEAR(peak_l * temperature, 2.8978e6, 0.002 * 2.8978e6);
	}
}

TEST(SpectrumKinds, EmittedSorvelCodeParses)
{
	const std::string uniform = UniformSpectrum(0.5f).emitSorvelCode("albedo", "mat_1");
	EXPECT_EQ(parsedNames(uniform), std::vector<std::string>({ "evalConstantSpectrum_albedo_mat_1" }));
	EXPECT_NE(uniform.find("SpectralVector(0.5f)"), std::string::npos) << uniform;

	const std::string peak = PeakSpectrum(500.f, 510.f, 2.f, 0.25f).emitSorvelCode("emission", "m");
	EXPECT_EQ(parsedNames(peak), std::vector<std::string>({ "evalConstantSpectrum_emission_m" }));
	// The last piece ends with lane 7 and the closing brackets, so it also shows that the lane
	// list is complete.
	for(const char* piece : { "peak_wvlen_min = 500.f", "peak_wvlen_max = 510.f", "base_value = 0.25f", "peak_value = 2.f",
		"evalPeakSpectrum(peak_wvlen_min, peak_wvlen_max, base_value, peak_value, wavelengths.v[7])]v)" })
		EXPECT_NE(peak.find(piece), std::string::npos) << piece << "\n" << peak;

	// A graph of more than 400 values: the array is broken over lines.
	std::vector<float> values(450);
	for(size_t i = 0; i < values.size(); ++i)
		values[i] = 0.25f * (float)(i % 7);
	const std::string graph = SpectrumGraph(380.f, 720.f, (int)values.size(), values.data()).emitSorvelCode("albedo", "s");
	// The array must come first, ahead of the function that reads it.
	EXPECT_EQ(parsedNames(graph), std::vector<std::string>({ "data_albedo_s", "evalConstantSpectrum_albedo_s" }));
	EXPECT_NE(graph.find("getUnitInterpolatedArrayValue(data_albedo_s, wavelengths.v[0] - 380.f, "), std::string::npos) << graph;
	EXPECT_NE(graph.find(", 450)]v)"), std::string::npos);
	// One line break in the array, after the separator that follows value 400.
	const std::string array = graph.substr(0, graph.find("]a"));
	EXPECT_EQ(std::count(array.begin(), array.end(), '\n'), 1);
	const std::string first_line = array.substr(0, array.find('\n'));
	EXPECT_EQ(first_line.substr(first_line.size() - 2), ", ");
	// The value before the break has index 400, counted from 0, so 401 values and their commas
	// stand on the first line and 49 values on the second.
	EXPECT_EQ(std::count(first_line.begin(), first_line.end(), ','), 401);

	// A syntax error in emitted code would be reported by the front end.
	EXPECT_NE(sorvelError(uniform + ")"), "");

	// The whole message is compared, so a change to its wording has to be made here too.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { BlackBodySpectrum(5000.f, 1.f).emitSorvelCode("a", "b"); }),
		"BlackBodySpectrum::emitSorvelCode not implemented yet.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { irregular({ { 400, 1 }, { 500, 2 } })->emitSorvelCode("a", "b"); }),
		"IrregularSpectrum::emitSorvelCode not implemented yet.");
}
