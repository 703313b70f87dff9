#include "render/spectral/Spectrum.h"

#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/TestUtils.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

// The bin of a wavelength by its own arithmetic: 64 bins of 310/64 nm from 390 nm.
int binOf(double l)
{
	const double c = std::floor((l - 390.0) * 64.0 / 310.0);
	return (int)std::min(63.0, std::max(0.0, c));
}

// 200 steps of 1.55 nm from 390 nm weighted by Ȳ, times 683.002 lm/W and the step in metres.
double referenceLuminance(const Spectrum& s)
{
	double sum = 0;
	for(int i = 0; i < 200; ++i)
	{
		const float l = (float)(390.0 + 1.55 * i);
		sum += (double)s.value(l) * XYZColourMatchingTable[binOf(l)][1];
	}
	return sum * 683.002 * 1.55e-9;
}

// a S + b T, for the linearity checks.
class LinearCombination : public Spectrum
{
public:
	LinearCombination(double a_, const Spectrum& s_, double b_, const Spectrum& t_) : a(a_), b(b_), s(s_), t(t_) {}
	int getType() const override { return -1; }
	float value(float l) const override { return (float)(a * s.value(l) + b * t.value(l)); }
	void evaluate(const WavelengthInfo&, SpectralVector&) const override {}
	bool isZero() const override { return false; }
	Colour3f toRGB() const override { return spectrumToRGB(*this); }
	double a, b;
	const Spectrum& s;
	const Spectrum& t;
};

// Planck's law in W/(sr m^3) with the CODATA constants, wavelength in nm.
double planck(double l_nm, double temperature)
{
	const double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
	const double m = l_nm * 1e-9;
	return 2 * h * c * c / std::pow(m, 5) / (std::exp(h * c / (m * k * temperature)) - 1);
}

// A scene spectrum of a kind the renderer does not know.
class UnknownSceneSpectrum : public Veltra::Spectrum
{
public:
	void writeXML(Veltra::OStream&, uint32_t) const override {}
	int getType() const override { return 7; }
	Reference<Veltra::Spectrum> clone() const override { return new UnknownSceneSpectrum(); }
	void appendToHash(XXH64_state_t*) const override {}
};

Veltra::Vector<double> doubles(std::initializer_list<double> values)
{
	Veltra::Vector<double> v;
	for(double x : values)
		v.push_back(x);
	return v;
}

} // namespace


TEST(Spectrum, LuminanceIsTheWeightedSumOverTwoHundredSteps)
{
	const UniformSpectrum one(1.f);
	EXPECT_NEAR(one.luminance(), referenceLuminance(one), 1e-6 * referenceLuminance(one));
	EXPECT_NEAR(one.luminance(), 7.30e-5, 0.01e-5);

	const PeakSpectrum peak(540.f, 560.f, 3.f, 0.25f);
	const RGBSpectrum rgb(0.2f, 0.7f, 0.1f);
	const BlackBodySpectrum black_body(5000.f, 1e-12f);
	const double irregular_wavelengths[] = { 400, 500, 650 };
	const double irregular_values[] = { 0.5, 2, 1 };
	const IrregularSpectrum irregular(irregular_wavelengths, irregular_values, 3);
	const float graph_floats[] = { 0.5f, 2.f, 1.f, 4.f };
	const SpectrumGraph graph(420.f, 680.f, 4, graph_floats);
	for(const Spectrum* s : std::initializer_list<const Spectrum*>{ &peak, &rgb, &black_body, &irregular, &graph })
	{
		const double expected = referenceLuminance(*s);
		EXPECT_NEAR(s->luminance(), expected, 1e-6 * std::fabs(expected) + 1e-30) << "type " << s->getType();
	}

	// Linear in the spectrum.
	const LinearCombination combination(2.5, peak, -0.75, graph);
	EXPECT_NEAR(combination.luminance(), 2.5 * peak.luminance() - 0.75 * graph.luminance(), 1e-5 * combination.luminance());
	const LinearCombination scaled(4.0, rgb, 0.0, rgb);
	EXPECT_NEAR(scaled.luminance(), 4.0 * rgb.luminance(), 1e-6 * scaled.luminance());
}

TEST(Spectrum, GenericRGBIsNeverNegativeAndKeepsGreysNeutral)
{
	// A flat spectrum of value v is near the grey v (the tables' rounding leaves R and B
	// half a percent high).
	for(float v : { 1.f, 0.3f, 12.f })
	{
		const Colour3f c = spectrumToRGB(UniformSpectrum(v));
		EXPECT_NEAR(c.r, v, 0.01f * v);
		EXPECT_NEAR(c.g, v, 0.01f * v);
		EXPECT_NEAR(c.b, v, 0.01f * v);
		EXPECT_NEAR(c.r / c.b, 1.f, 1e-3f);
	}

	// Narrow peaks across the range are saturated colours outside the RGB gamut: some
	// channel would be negative, and is 0 instead.
	bool some_channel_clamped = false;
	for(float l = 390.f; l < 700.f; l += 5.f)
	{
		const PeakSpectrum peak(l, l + 4.f, 1.f, 0.f);
		const Colour3f c = spectrumToRGB(peak);
		EXPECT_GE(c.r, 0.f) << l;
		EXPECT_GE(c.g, 0.f) << l;
		EXPECT_GE(c.b, 0.f) << l;
		const Colour3f unclamped = spectrumToUnitLuminanceRGB(peak);
		some_channel_clamped |= unclamped.r < 0 || unclamped.g < 0 || unclamped.b < 0;
	}
	EXPECT_TRUE(some_channel_clamped);

	// Hot black bodies are blue, cool ones red.
	const Colour3f hot = spectrumToRGB(BlackBodySpectrum(15000.f, 1e-13f));
	const Colour3f cool = spectrumToRGB(BlackBodySpectrum(2500.f, 1e-10f));
	EXPECT_GT(hot.b, hot.r);
	EXPECT_GT(cool.r, cool.b);
}

TEST(Spectrum, UnitLuminanceRGBIgnoresTheScale)
{
	const PeakSpectrum peak(500.f, 600.f, 1.f, 0.2f);
	const Colour3f a = spectrumToUnitLuminanceRGB(peak);
	PeakSpectrum brighter = peak;
	brighter.scale(8.f);
	brighter.base_value *= 8.f;
	const Colour3f b = spectrumToUnitLuminanceRGB(brighter);
	EXPECT_NEAR(a.r, b.r, 1e-5f);
	EXPECT_NEAR(a.g, b.g, 1e-5f);
	EXPECT_NEAR(a.b, b.b, 1e-5f);

	// A flat spectrum is near-neutral, with green (the luminance channel) near 1.
	const Colour3f grey = spectrumToUnitLuminanceRGB(UniformSpectrum(40.f));
	EXPECT_NEAR(grey.r, 1.f, 0.02f);
	EXPECT_NEAR(grey.g, 1.f, 0.02f);
	EXPECT_NEAR(grey.b, 1.f, 0.02f);
}

TEST(Spectrum, RGBToSpectralIsLinearAndReadsEachLanesBin)
{
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> unit(0.f, 1.f);
	std::uniform_real_distribution<float> colour(-0.5f, 2.f); // not clamped: negatives pass
	for(int i = 0; i < 500; ++i)
	{
		float u = unit(rng);
		if(u >= 1.f)
			u = 0.f;
		const WavelengthInfo wl(u);
		const Colour3f c1(colour(rng), colour(rng), colour(rng));
		const Colour3f c2(colour(rng), colour(rng), colour(rng));
		const float a = colour(rng), b = colour(rng);

		SpectralVector s1, s2, s;
		rgbToSpectral(c1, wl, s1);
		rgbToSpectral(c2, wl, s2);
		rgbToSpectral(a * c1 + b * c2, wl, s);
		for(int j = 0; j < 8; ++j)
		{
			EXPECT_NEAR(s[j], a * s1[j] + b * s2[j], 1e-5f * (1 + std::fabs(s[j])));

			const int k = spectralTableIndex(binOf(wl.wavelengths[j]));
			const float expected = c1.r * rgbBasisRed[k] + c1.g * rgbBasisGreen[k] + c1.b * rgbBasisBlue[k];
			EXPECT_NEAR(s1[j], expected, 1e-6f * (1 + std::fabs(expected))) << "u=" << u << " lane " << j;
		}
	}
}

TEST(Spectrum, ConvertSpectrumBuildsTheRenderKindOfEachSceneKind)
{
	// Black body: tabulated, Planck's law at the table's sample wavelengths.
	{
		const SpectrumRef s = convertSpectrum(Veltra::BlackBodySpectrum(6500.0, 2.0));
		ASSERT_EQ(s->getType(), Spectrum::RegularSpectrumType);
		for(int i = 0; i <= 64; ++i)
		{
			const float l = 390.f + 4.84375f * i;
			const double expected = 2.0 * planck(l, 6500.0);
			EXPECT_NEAR(s->value(l), expected, 5e-3 * expected) << l;
		}
	}
	// Peak: [min, min + width].
	{
		const SpectrumRef s = convertSpectrum(Veltra::PeakSpectrum(500.0, 20.0, 3.0, 0.5));
		ASSERT_EQ(s->getType(), Spectrum::PeakSpectrumType);
		EXPECT_EQ(s->value(499.9f), 0.5f);
		EXPECT_EQ(s->value(500.f), 3.f);
		EXPECT_EQ(s->value(520.f), 3.f);
		EXPECT_EQ(s->value(520.1f), 0.5f);
	}
	// RGB: each component clamped below at 0, then raised to gamma.
	{
		const SpectrumRef s = convertSpectrum(Veltra::RGBSpectrum(-0.5, 0.25, 0.9, 2.2));
		ASSERT_EQ(s->getType(), Spectrum::RGBSpectrumType);
		const Colour3f c = s->toRGB();
		EXPECT_EQ(c.r, 0.f);
		EXPECT_NEAR(c.g, std::pow(0.25, 2.2), 1e-6);
		EXPECT_NEAR(c.b, std::pow(0.9, 2.2), 1e-6);
	}
	// Regular: metres to nm, one spacing of repeated end values beyond each end.
	{
		const SpectrumRef s = convertSpectrum(Veltra::RegularSpectrum(400e-9, 600e-9, doubles({ 1.0, 2.0, 5.0 })));
		ASSERT_EQ(s->getType(), Spectrum::SpectrumGraphType);
		const SpectrumGraph& g = *s.downcastToPtr<SpectrumGraph>();
		EXPECT_NEAR(g.start, 300.f, 1e-3f);
		EXPECT_NEAR(g.end, 700.f, 1e-3f);
		ASSERT_EQ(g.n, 5);
		const float values[5] = { 1, 1, 2, 5, 5 };
		for(int i = 0; i < 5; ++i)
			EXPECT_EQ(g.values[i], values[i]) << i;
		struct Case { float l, v; };
		for(const Case& c : { Case{ 400, 1 }, Case{ 450, 1.5f }, Case{ 550, 3.5f }, Case{ 600, 5 }, Case{ 390, 1 }, Case{ 690, 5 }, Case{ 350, 1 } })
			EXPECT_NEAR(s->value(c.l), c.v, 1e-4f) << c.l;
	}
	// Uniform.
	{
		const SpectrumRef s = convertSpectrum(Veltra::UniformSpectrum(0.625));
		ASSERT_EQ(s->getType(), Spectrum::UniformSpectrumType);
		EXPECT_EQ(s->value(555.f), 0.625f);
		EXPECT_EQ(s->getRefCount(), 1);
	}

	// A regular spectrum needs two values to have a spacing; unknown kinds fail.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { convertSpectrum(Veltra::RegularSpectrum(400e-9, 600e-9, doubles({ 1.0 }))); }),
		"Regular spectrum must have at least 2 values (has 1).");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { convertSpectrum(Veltra::RegularSpectrum(400e-9, 600e-9, doubles({}))); }),
		"Regular spectrum must have at least 2 values (has 0).");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { convertSpectrum(UnknownSceneSpectrum()); }), "convert spectrum Error.");
}
