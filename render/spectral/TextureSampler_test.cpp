#include "render/spectral/TextureSampler.h"

#include "render/spectral/GpuGammaTables.h"
#include "render/spectral/tools/GammaPolynomialFit.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

Reference<Map2D> uint8Map(size_t w, size_t h, size_t N, const std::vector<uint8_t>& values)
{
	Reference<ImageMapUInt8> m = new ImageMapUInt8(w, h, N);
	for(size_t i = 0; i < values.size(); ++i)
		m->getData()[i] = values[i];
	return m;
}

Reference<Map2D> floatMap(size_t w, size_t h, size_t N, const std::vector<float>& values)
{
	Reference<ImageMapFloat> m = new ImageMapFloat(w, h, N);
	for(size_t i = 0; i < values.size(); ++i)
		m->getData()[i] = values[i];
	return m;
}

TextureSampler built(const Reference<Map2D>& map, float a, float b, float c, float exponent)
{
	TextureSampler s(map, Reference<TexCoordGenerator>(), a, b, c, 0, exponent);
	s.buildGammaTable();
	return s;
}

// The transform the sampler applies, in double: a g^2 + b g + c with g = v^exponent.
double exactTransform(double v, double a, double b, double c, double exponent)
{
	const double g = std::pow(v, exponent);
	return a * g * g + b * g + c;
}

} // namespace


TEST(TextureSampler, TableGammaMatchesPowWithinInterpolationError)
{
	const Reference<Map2D> map = uint8Map(1, 1, 1, { 0 });
	const double h = 1.0 / 256;
	for(const float exponent : { 0.45f, 1.0f, 2.2f, 3.7f })
	{
		const TextureSampler s = built(map, 0, 1, 0, exponent);
		for(int k = 0; k <= 4096; ++k)
		{
			const double v = k / 4096.0;
			const int i = std::min((int)(v * 256), 255);
			// Linear interpolation between exact table entries: error at most h^2/8 max|f''| on the
			// interval (f'' is monotone, so at an end); on the first interval of a concave or
			// steep power, at most the function's rise h^exponent.
			double bound;
			const double x0 = i * h, x1 = (i + 1) * h;
			auto f2 = [&](double x) { return std::fabs(exponent * (exponent - 1) * std::pow(x, exponent - 2)); };
			if(i == 0 && exponent < 2)
				bound = std::pow(h, exponent);
			else
				bound = h * h / 8 * std::max(f2(x0), f2(x1));
			EXPECT_NEAR(s.transformScalar((float)v), std::pow(v, (double)exponent), bound + 2e-7) << "exponent " << exponent << " v " << v;
		}
	}
}

TEST(TextureSampler, TableEdgeCasesOfEightBitImages)
{
	// Exponent 1: texel 255 is exactly 1 (entry 256), texel 0 exactly 0.
	{
		const TextureSampler s = built(uint8Map(2, 1, 1, { 255, 0 }), 0, 1, 0, 1.f);
		EXPECT_EQ(s.sampleScalar(Vec2f(0.f, 0.f), 0), 1.0f);
		EXPECT_EQ(s.sampleScalar(Vec2f(0.5f, 0.f), 0), 0.0f);
	}
	// Exponent 2.2 on a constant 128 image: interpolation between entries 128 and 129.
	{
		const TextureSampler s = built(uint8Map(2, 2, 1, { 128, 128, 128, 128 }), 0, 1, 0, 2.2f);
		const double f = (128.0 / 255.0) * 256.0 - 128.0;
		const double expected = (1 - f) * std::pow(0.5, 2.2) + f * std::pow(129.0 / 256.0, 2.2);
		EXPECT_NEAR(s.sampleScalar(Vec2f(0.3f, 0.7f), 0), expected, 1e-6);
	}
	// The colour transform after gamma: a g^2 + b g + c, per channel.
	{
		const TextureSampler s = built(uint8Map(1, 1, 3, { 255, 0, 255 }), 0.5f, 2.f, 0.25f, 1.f);
		const Colour4f c = s.sampleColour(Vec2f(0.1f, 0.1f));
		EXPECT_FLOAT_EQ(c.x[0], 0.5f + 2.f + 0.25f);
		EXPECT_FLOAT_EQ(c.x[1], 0.25f);
		EXPECT_FLOAT_EQ(c.x[2], 2.75f);
	}
}

TEST(TextureSampler, FloatImagesUseExactGamma)
{
	// Exponent 1 leaves values above 1 and negative ones alone.
	const TextureSampler s1 = built(floatMap(3, 1, 1, { 2.5f, -0.75f, 0.25f }), 0, 1, 0, 1.f);
	EXPECT_TRUE(s1.use_exact_gamma);
	EXPECT_EQ(s1.sampleScalar(Vec2f(0.f, 0.f), 0), 2.5f);
	EXPECT_EQ(s1.sampleScalar(Vec2f(1.f / 3, 0.f), 0), -0.75f);

	// Scalars take the standard power, colours the fast one.
	const TextureSampler s2 = built(floatMap(1, 1, 3, { 3.f, 0.5f, 10.f }), 0, 1, 0, 2.2f);
	EXPECT_EQ(s2.sampleScalar(Vec2f(0.f, 0.f), 0), std::pow(3.f, 2.2f));
	const Colour4f c = s2.sampleColour(Vec2f(0.f, 0.f));
	EXPECT_NEAR(c.x[0], std::pow(3.0, 2.2), 2e-4 * std::pow(3.0, 2.2));
	EXPECT_NEAR(c.x[1], std::pow(0.5, 2.2), 2e-4 * std::pow(0.5, 2.2));
	EXPECT_NEAR(c.x[2], std::pow(10.0, 2.2), 2e-4 * std::pow(10.0, 2.2));
}

TEST(TextureSampler, FastPowerRelativeError)
{
	// Stated bound: relative error below 2e-4 while |exponent log2 v| <= 30.
	double worst = 0;
	for(const float exponent : { 0.45f, 1.0f, 1.5f, 2.2f, 3.0f })
		for(int k = 0; k <= 2000; ++k)
		{
			const double v = std::pow(10.0, -6.0 + 12.0 * k / 2000.0);
			if(std::fabs(exponent * std::log2(v)) > 30)
				continue;
			const Colour4f r = TextureSampler::fastPow(Colour4f((float)v), exponent);
			const double exact = std::pow((double)(float)v, (double)exponent);
			worst = std::max(worst, std::fabs(r.x[0] - exact) / exact);
			EXPECT_EQ(r.x[0], r.x[3]); // lanes alike
		}
	EXPECT_LT(worst, 2e-4);
	EXPECT_GT(worst, 0.0); // it is an approximation

	EXPECT_EQ(TextureSampler::fastPow(Colour4f(0.f), 2.2f).x[0], 0.f);
}

TEST(TextureSampler, DerivativesMatchFiniteDifferences)
{
	struct Case { float a, b, c, exponent; };
	const Case cases[] = { { 0, 1, 0, 2.2f }, { 0.3f, 0.8f, 0.1f, 2.2f }, { -0.5f, 1.5f, 0, 0.8f }, { 0.25f, 2.f, 1.f, 1.f }, { 1.f, 0.5f, 0, 3.5f } };
	for(const Case& cs : cases)
	{
		// derivativeFactor against a double central difference of the transform.
		const TextureSampler exact = built(floatMap(1, 1, 1, { 0 }), cs.a, cs.b, cs.c, cs.exponent);
		for(double v = 0.05; v < 3.0; v += 0.0731)
		{
			const double h = 1e-5;
			const double fd = (exactTransform(v + h, cs.a, cs.b, cs.c, cs.exponent) - exactTransform(v - h, cs.a, cs.b, cs.c, cs.exponent)) / (2 * h);
			EXPECT_NEAR(exact.derivativeFactor((float)v), fd, 1e-4 * std::max(1.0, std::fabs(fd))) << cs.exponent << " v " << v;
			// ... and of what the float path itself computes (single precision).
			const float hf = 1e-2f;
			const double fd_sampler = ((double)exact.transformScalar((float)v + hf) - (double)exact.transformScalar((float)v - hf)) / (2.0 * hf);
			EXPECT_NEAR(exact.transformDerivative((float)v), fd_sampler, 2e-3 * std::max(1.0, std::fabs(fd_sampler)));
		}

		// The derivative table: entry i is the derivative at i/256; 256 and 257 repeat 255.
		const TextureSampler table = built(uint8Map(1, 1, 1, { 0 }), cs.a, cs.b, cs.c, cs.exponent);
		for(int i = 1; i < 256; ++i)
		{
			const double x = i / 256.0, h = 1e-6;
			const double fd = (exactTransform(x + h, cs.a, cs.b, cs.c, cs.exponent) - exactTransform(x - h, cs.a, cs.b, cs.c, cs.exponent)) / (2 * h);
			EXPECT_NEAR(table.derivative_table[i], fd, 1e-4 * std::max(1.0, std::fabs(fd))) << cs.exponent << " i " << i;
		}
		// At 0 the derivative of a power below 1 is infinite; the table keeps a finite entry.
		EXPECT_TRUE(std::isfinite(table.derivative_table[0]));
		EXPECT_EQ(table.derivative_table[256], table.derivative_table[255]);
		EXPECT_EQ(table.derivative_table[257], table.derivative_table[255]);
		EXPECT_EQ(table.gamma_table[256], 1.f);
		EXPECT_EQ(table.gamma_table[257], 1.f);
		// Between entries the table derivative is interpolated like the gamma.
		EXPECT_FLOAT_EQ(table.transformDerivative(10.5f / 256), 0.5f * (table.derivative_table[10] + table.derivative_table[11]));
	}
}

TEST(TextureSampler, TexelImportance)
{
	// 0.25 r + 0.4 g + 0.25 b of the transformed texel, never negative.
	const TextureSampler s = built(uint8Map(2, 1, 3, { 255, 0, 0, 0, 255, 255 }), 0, 1, 0, 1.f);
	EXPECT_FLOAT_EQ(s.texelImportance(0, 0, false), 0.25f);
	EXPECT_FLOAT_EQ(s.texelImportance(1, 0, false), 0.65f);

	// Float images by the largest channel, in every lane.
	const TextureSampler f = built(floatMap(2, 1, 4, { 0.5f, 2.f, 1.f, 0.f, -1.f, -2.f, -3.f, -4.f }), 0, 1, 0, 1.f);
	EXPECT_FLOAT_EQ(f.texelImportance(0, 0, true), 0.9f * 2.f);
	EXPECT_EQ(f.texelImportance(1, 0, true), 0.f);
	EXPECT_EQ(f.texelImportance(1, 0, false), 0.f);
}


// ---------------------------------------------------------------- GPU gamma polynomial

namespace
{

// Max and RMS error of a row's polynomial against v^exponent on a fine grid of [0, 1].
void polynomialError(const double k[3], bool upper, double exponent, double& max_err, double& rms_err)
{
	max_err = 0;
	double sum2 = 0;
	const int n = 20000;
	for(int i = 0; i <= n; ++i)
	{
		const double v = (double)i / n;
		const double e = std::fabs(GammaPolynomialFit::evalPolynomial(k, upper, v) - std::pow(v, exponent));
		max_err = std::max(max_err, e);
		sum2 += e * e;
	}
	rms_err = std::sqrt(sum2 / (n + 1));
}

const float (*tableOf(bool upper))[3] { return upper ? gpuGammaUpperCoeffs : gpuGammaLowerCoeffs; }
double rowExponent(bool upper, int r) { return upper ? GammaPolynomialFit::upperRowExponent(r) : GammaPolynomialFit::lowerRowExponent(r); }

} // namespace

TEST(GpuGammaTables, CommittedTablesAreTheFit)
{
	for(const bool upper : { true, false })
		for(int r = 0; r < 256; ++r)
		{
			double k[3];
			GammaPolynomialFit::fitRow(rowExponent(upper, r), upper, k);
			for(int j = 0; j < 3; ++j)
				EXPECT_EQ(tableOf(upper)[r][j], (float)k[j]) << (upper ? "upper" : "lower") << " row " << r;
		}
}

TEST(GpuGammaTables, ErrorBoundsAtEveryRow)
{
	for(const bool upper : { true, false })
		for(int r = 0; r < 256; ++r)
		{
			const double k[3] = { tableOf(upper)[r][0], tableOf(upper)[r][1], tableOf(upper)[r][2] };
			double max_err, rms_err;
			polynomialError(k, upper, rowExponent(upper, r), max_err, rms_err);
			if(upper)
				EXPECT_LE(max_err, 0.005) << "row " << r;
			else
			{
				// Below exponent 1 the error gathers in a sliver near v = 0 that the bases cannot
				// follow (even the best max-norm fit stays near 0.004 at exponent 0.3): the
				// lower bound holds in the mean, the maximum stays under 0.009.
				EXPECT_LE(rms_err, 0.0015) << "row " << r;
				EXPECT_LE(max_err, 0.009) << "row " << r;
			}
			EXPECT_NEAR(GammaPolynomialFit::evalPolynomial(k, upper, 1.0), 1.0, 1e-6);
		}
}

TEST(GpuGammaTables, AgreesWithReferenceRows)
{
	// Rows of a reference fit. The bases are nearly collinear, so fits that agree as functions
	// can differ in coefficients; they are compared as polynomials.
	struct Row { bool upper; int row; double k[3]; };
	const Row rows[] = {
		{ true, 0, { 0.00013394, -0.00032801, 0.00026503 } },
		{ true, 85, { -0.020205, 0.037810, 0.976902 } },
		{ true, 170, { -0.0049802, 1.0021557, 0.0027947 } },
		{ true, 255, { 0.98468, 0.019656, -0.0047200 } },
		{ false, 0, { -0.0000081, 0.0000665, -0.0000931 } },
		{ false, 85, { 0.00040398, -0.0024262, 1.0007427 } },
		{ false, 255, { -0.0016646, 0.99816602, 0.0043686 } },
	};
	for(const Row& ref : rows)
	{
		const double k[3] = { tableOf(ref.upper)[ref.row][0], tableOf(ref.upper)[ref.row][1], tableOf(ref.upper)[ref.row][2] };
		double worst = 0;
		for(int i = 0; i <= 10000; ++i)
		{
			const double v = i / 10000.0;
			worst = std::max(worst, std::fabs(GammaPolynomialFit::evalPolynomial(k, ref.upper, v) - GammaPolynomialFit::evalPolynomial(ref.k, ref.upper, v)));
		}
		EXPECT_LT(worst, 0.001) << (ref.upper ? "upper" : "lower") << " row " << ref.row;
	}
}

TEST(GpuGammaTables, SamplerCoefficients)
{
	const Reference<Map2D> map = uint8Map(1, 1, 1, { 0 });

	const TextureSampler one(map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	EXPECT_EQ(one.gpu_gamma_coeffs[0], 0.f);
	EXPECT_EQ(one.gpu_gamma_coeffs[1], 0.f);
	EXPECT_EQ(one.gpu_gamma_coeffs[2], 0.f);
	EXPECT_EQ(one.gpu_gamma_coeffs[3], 1.f);

	// Exponent 2.2: q = 1.2 * 85.333336 = 102.4, rows 102 and 103 blended 0.6 : 0.4.
	const TextureSampler s(map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 2.2f);
	const float q = (2.2f - 1.f) * 85.333336f;
	const float f = q - 102.f;
	for(int j = 0; j < 3; ++j)
		EXPECT_FLOAT_EQ(s.gpu_gamma_coeffs[j], (1 - f) * gpuGammaUpperCoeffs[102][j] + f * gpuGammaUpperCoeffs[103][j]);

	// Every exponent of both ranges: 1 at v = 1 and close to the power.
	for(float exponent = 0.25f; exponent <= 4.f; exponent += 0.0625f)
	{
		const TextureSampler t(map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, exponent);
		const float* k = t.gpu_gamma_coeffs;
		EXPECT_NEAR(k[0] + k[1] + k[2] + k[3], 1.0, 1e-6);
		const bool upper = exponent >= 1; // exponent 1 is v in the upper bases
		const double kd[3] = { k[0], k[1], k[2] };
		double max_err, rms_err;
		polynomialError(kd, upper, exponent, max_err, rms_err);
		EXPECT_LE(rms_err, upper ? 0.005 : 0.0015) << exponent;
	}
}
