#include "render/materials/MicrofacetTables.h"
#include "render/materials/HashedIdentifier.h"
#include "render/materials/SheenLobe.h"
#include "render/materials/tools/MicrofacetTableGen.h"
#include "render/geometry/Fresnel.h"
#include "core/PCG32.h"
#include "core/StoredCodeConstants.h"
#include "sorvel/NameMangling.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <vector>

namespace
{

const double PI = 3.14159265358979323846;

// Independent Monte Carlo estimate of the integral over b of F(h.a) f_spec(a, b) mu_b, with
// f_spec built from the run-time lookups of table A at any (mu, r) and half vectors drawn at
// random from D(h)(h.n). ior 0 means a Fresnel factor of 1.
double lobeIntegralMC(double mu_a, double r, double ior, int n, uint64_t seed)
{
	PCG32 rng(seed);
	const double alpha = r * r * r, a2 = alpha * alpha;
	const double sin_a = std::sqrt(1 - mu_a * mu_a);
	const double A1 = MicrofacetTables::lookup64A(1.f, (float)r);
	const double Aa = MicrofacetTables::lookup64A((float)mu_a, (float)r);
	double sum = 0;
	for(int i = 0; i < n; ++i)
	{
		const double u = rng.unitRandom(), phi = 2 * PI * rng.unitRandom();
		const double cos2 = (1 - u) / (1 + (a2 - 1) * u);
		const double c = std::sqrt(cos2), s = std::sqrt(std::max(0.0, 1 - cos2));
		const double h[3] = { s * std::cos(phi), s * std::sin(phi), c };
		const double h_dot_a = h[0] * sin_a + h[2] * mu_a;
		if(h_dot_a <= 0)
			continue;
		const double mu_b = 2 * h_dot_a * c - mu_a;
		if(mu_b <= 0)
			continue;
		const double d = cos2 * (a2 - 1) + 1;
		const double D = a2 / (PI * d * d);
		const double pdf_h = D * c;                 // per solid angle of h
		const double pdf_b = pdf_h / (4 * h_dot_a); // per solid angle of b
		const double Ab = MicrofacetTables::lookup64A((float)mu_b, (float)r);
		const double f = D * c * A1 / (4 * Aa * Ab);
		const double F = ior > 0 ? fresnelDielectricApprox((float)ior, (float)(1 / ior), (float)h_dot_a) : 1.0;
		sum += F * f * mu_b / pdf_b;
	}
	return sum / n;
}

double gridCoord(int i, int n) { return (double)i / (n - 1); }

} // namespace


TEST(MicrofacetTablesTest, GeneratorRerunReproducesCommittedRows)
{
	using namespace MicrofacetTableGen;
	float row[64];
	for(int y : { 1, 20, 45 })
	{
		lobeNormRow(y, row);
		for(int i = 0; i < 64; ++i)
			EXPECT_NEAR(row[i], MicrofacetTables::lobeNormTable[y * 64 + i], 1e-6 * std::fabs(row[i]) + 1e-12) << "A row " << y << " col " << i;
	}
	for(int y : { 0, 10, 63 })
	{
		reflectPdfRow(y, row);
		for(int i = 0; i < 64; ++i)
			EXPECT_NEAR(row[i], MicrofacetTables::reflectPdfTable[y * 64 + i], 1e-6 * row[i]) << "B row " << y << " col " << i;
	}
	const int d_rows[][2] = { { 0, 0 }, { 7, 3 }, { 30, 15 } }; // (r row, g slice)
	for(const auto& yz : d_rows)
	{
		directionalAlbedoRow(MicrofacetTables::lobeNormTable, yz[0], yz[1], row);
		for(int i = 0; i < 32; ++i)
			EXPECT_NEAR(row[i], MicrofacetTables::directionalAlbedoTable[(yz[1] * 32 + yz[0]) * 32 + i], 1e-6 * std::fabs(row[i]) + 1e-12)
				<< "D r row " << yz[0] << " g slice " << yz[1] << " col " << i;
	}
	for(int y : { 0, 13 })
	{
		averageAlbedoRow(MicrofacetTables::directionalAlbedoTable, y, row);
		for(int i = 0; i < 32; ++i)
			EXPECT_NEAR(row[i], MicrofacetTables::averageAlbedoTable[y * 32 + i], 1e-6 * std::fabs(row[i]) + 1e-12) << "C row " << y << " col " << i;
		sheenAlbedoRow(y, row);
		for(int i = 0; i < 32; ++i)
			EXPECT_NEAR(row[i], MicrofacetTables::sheenAlbedoTable[y * 32 + i], 1e-6 * row[i]) << "S row " << y << " col " << i;
	}
}


TEST(MicrofacetTablesTest, LobeNormalisation)
{
	// Row r = 0 is mu itself, so that the zero-roughness lobe is D / (4 mu_a mu_b).
	for(int i = 0; i < 64; ++i)
		EXPECT_FLOAT_EQ(MicrofacetTables::lobeNormTable[i], (float)gridCoord(i, 64));
	for(float x : { 0.f, 0.123f, 0.5f, 0.77f, 1.f })
		EXPECT_NEAR(MicrofacetTables::lookup64A(x, 0), x, 1e-6f);

	// With unit Fresnel factor the lobe reflects all energy within 1 % up to r = 0.7, also
	// between the table's rows and columns.
	uint64_t seed = 1;
	for(double r : { 0.1, 0.3, 0.45, 0.6, 0.7 })
		for(double mu : { 0.05, 0.2, 0.5, 0.83, 1.0 })
			EXPECT_NEAR(lobeIntegralMC(mu, r, 0, 100000, seed++), 1.0, 0.01) << "mu " << mu << " r " << r;

	// Telling values: A(1, r) falls from 1 through 0.96011186 at r = 32/63.
	EXPECT_NEAR(MicrofacetTables::lookup64A(1, 32.f / 63), 0.96011186f, 1e-3f);
	EXPECT_NEAR(MicrofacetTables::lookup64A(1, 0.5f), 0.96296f, 1e-3f);
	EXPECT_NEAR(MicrofacetTables::lookup64A(0, 0.5f), 0.05223f, 0.02f * 0.05223f);
}


TEST(MicrofacetTablesTest, ReflectPdfCorrection)
{
	for(float b : MicrofacetTables::reflectPdfTable)
	{
		EXPECT_GE(b, 1.f);
		EXPECT_LE(b, 2.4622784f);
	}
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup64B(0, 0), 2.4622784f);
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup64B(0.5f, 0), 1.f);
	EXPECT_NEAR(MicrofacetTables::lookup64B(32.f / 63, 48.f / 63), 1.4092551f, 1e-3f);
	for(float mu : { 0.f, 0.3f, 1.f })
		EXPECT_NEAR(MicrofacetTables::lookup64B(mu, 1), 2.f, 0.02f);

	// Independent estimate of the acceptance probability at a point between the rows.
	const double mu = 0.37, r = 0.55, a2 = std::pow(r, 6);
	const double sin_a = std::sqrt(1 - mu * mu);
	PCG32 rng(7);
	int accepted = 0;
	const int n = 400000;
	for(int i = 0; i < n; ++i)
	{
		const double u = rng.unitRandom(), phi = 2 * PI * rng.unitRandom();
		const double cos2 = (1 - u) / (1 + (a2 - 1) * u);
		const double c = std::sqrt(cos2), s = std::sqrt(1 - cos2);
		const double h_dot_v = s * std::cos(phi) * sin_a + c * mu;
		if(h_dot_v > 0 && 2 * h_dot_v * c - mu > 0)
			++accepted;
	}
	EXPECT_NEAR(MicrofacetTables::lookup64B((float)mu, (float)r), (double)n / accepted, 0.01);
}


TEST(MicrofacetTablesTest, DielectricAlbedo)
{
	const float R100 = (99.f / 101) * (99.f / 101); // normal-incidence reflectance of index 100
	EXPECT_NEAR(MicrofacetTables::lookup3D(0, 0, 0), 0.96078837f, 1e-5f);
	for(int y = 0; y < 32; ++y)
	{
		EXPECT_NEAR(MicrofacetTables::lookup3D(0, (float)gridCoord(y, 32), 0), R100, 2e-3f) << y;
		// Index 1 reflects nothing (the most grazing column excepted: there the float cosine
		// of the Fresnel function loses all precision).
		EXPECT_LT(MicrofacetTables::lookup3D(0, (float)gridCoord(y, 32), 1), 1e-16f) << y;
		for(int x = 0; x < 31; ++x)
			EXPECT_LT(MicrofacetTables::directionalAlbedoTable[(15 * 32 + y) * 32 + x], 1e-3f) << x << " " << y;
	}
	for(float d : MicrofacetTables::directionalAlbedoTable)
	{
		EXPECT_GE(d, 0.f);
		EXPECT_LE(d, 1.f);
	}

	// Independent estimates with the Fresnel factor at points between the grid.
	uint64_t seed = 100;
	for(double r : { 0.2, 0.5, 0.7 })
		for(double mu : { 0.15, 0.6, 0.95 })
			for(double g : { 0.0, 0.3, 0.62 })
			{
				const double ior = 1 / ((0.9 * g + 0.1) * (0.9 * g + 0.1));
				const double expected = lobeIntegralMC(mu, r, ior, 100000, seed++);
				EXPECT_NEAR(MicrofacetTables::lookup3D((float)(1 - std::sqrt(mu)), (float)r, (float)g), expected, 0.01 * expected + 2e-3)
					<< "mu " << mu << " r " << r << " g " << g;
			}

	// C is the cosine-weighted average of D: 2 int E(mu) mu d mu, by random mu.
	PCG32 rng(3);
	for(double r : { 0.0, 0.25, 0.8 })
		for(double g : { 0.0, 0.4, 1.0 })
		{
			double sum = 0;
			const int n = 200000;
			for(int i = 0; i < n; ++i)
			{
				const double mu = std::sqrt(rng.unitRandom()); // density 2 mu
				sum += MicrofacetTables::lookup3D((float)(1 - std::sqrt(mu)), (float)r, (float)g);
			}
			const double expected = sum / n;
			EXPECT_NEAR(MicrofacetTables::lookup32((float)r, (float)g), expected, 0.005 * expected + 1e-6) << r << " " << g;
		}
	EXPECT_NEAR(MicrofacetTables::lookup32(0, 0), 0.95023185f, 1e-3f);
}


TEST(MicrofacetTablesTest, SheenAlbedo)
{
	for(float s : MicrofacetTables::sheenAlbedoTable)
	{
		EXPECT_GE(s, 0.f);
		EXPECT_LE(s, 1.f);
	}
	// The smallest roughness saturates from about x = 21/31 on.
	EXPECT_EQ(MicrofacetTables::sheenAlbedoTable[21], 1.f);
	EXPECT_LT(MicrofacetTables::sheenAlbedoTable[0], 0.01f);

	// Independent estimate at grid points: uniform directions over the hemisphere.
	const int cases[][2] = { { 3, 3 }, { 10, 10 }, { 5, 20 }, { 0, 31 } }; // (x column, r row)
	uint64_t seed = 11;
	for(const auto& c : cases)
	{
		const double x = gridCoord(c[0], 32), mu_a = (1 - x) * (1 - x), sin_a = std::sqrt(1 - mu_a * mu_a);
		const float r = clampSheenRoughness((float)gridCoord(c[1], 32));
		const SheenShadowing shadowing(r);
		PCG32 rng(seed++);
		double sum = 0;
		const int n = 400000;
		for(int i = 0; i < n; ++i)
		{
			const double mu_b = rng.unitRandom(), phi = 2 * PI * rng.unitRandom(), sin_b = std::sqrt(1 - mu_b * mu_b);
			const double h[3] = { sin_a + sin_b * std::cos(phi), sin_b * std::sin(phi), mu_a + mu_b };
			const double c_h = h[2] / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
			sum += sheenTerm(shadowing, r, 1, (float)mu_a, std::max((float)mu_b, 1e-4f), (float)c_h) * mu_b * 2 * PI;
		}
		const double expected = std::min(1.0, sum / n);
		const float xs[2] = { (float)x, (float)x };
		float out[2];
		MicrofacetTables::lookupSheen(out, xs, (float)gridCoord(c[1], 32));
		EXPECT_NEAR(out[0], expected, 0.01 * expected + 1e-4) << c[0] << " " << c[1];
	}
}


// The axis rule: inside, above 1, at or below -1/s and between -1/s and 0.
TEST(MicrofacetTablesTest, AxisRule)
{
	const float* A = MicrofacetTables::lobeNormTable;
	struct Case { float x, y, expected; };
	const Case cases[] = {
		{ 0.5f, 0, 0.5f },                         // inside, row r = 0
		{ 1.7f, 1, A[63 * 64 + 63] },              // above 1: the last entry
		{ 1.f, 1, A[63 * 64 + 63] },
		{ -0.5f, 32.f / 63, A[32 * 64] },         // below -1/63: the first entry
		{ -1.f / 63, 32.f / 63, A[32 * 64] },
		{ -0.01f, 0, -0.01f },                     // between: extrapolated from entries 0 and 1
		{ 2.f / 63, 5.f, A[63 * 64 + 2] },        // y above 1
		{ 2.f / 63, -3.f, A[2] },                 // y far below
		{ std::nanf(""), 0, 0 },                   // NaN: the first entry
	};
	for(const Case& c : cases)
		EXPECT_NEAR(MicrofacetTables::lookup64A(c.x, c.y), c.expected, 1e-6f) << c.x << ", " << c.y;

	// The same rule on the 32- and 16-entry axes.
	const float* C = MicrofacetTables::averageAlbedoTable;
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup32(3, 2), C[31 * 32 + 31]);
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup32(-1, -1), C[0]);
	EXPECT_NEAR(MicrofacetTables::lookup32(-0.01f, 0), C[0] + (-0.01f * 31) * (C[1] - C[0]), 1e-6f);
	const float* D = MicrofacetTables::directionalAlbedoTable;
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup3D(0, 0, 2), D[15 * 1024]);
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup3D(-2, 9, -2), D[31 * 32]);
	EXPECT_NEAR(MicrofacetTables::lookup3D(0, 0, -0.02f), D[0] + (-0.02f * 15) * (D[1024] - D[0]), 1e-6f);
	EXPECT_NEAR(MicrofacetTables::lookup3D(0.5f / 31, 0, 0), 0.5f * (D[0] + D[1]), 1e-6f);
	EXPECT_FLOAT_EQ(MicrofacetTables::lookup64B(2, 2), MicrofacetTables::reflectPdfTable[4095]);
}


TEST(MicrofacetTablesTest, PairFormsEqualSingleCalls)
{
	const float pairs[][2] = { { 0.2f, 0.2f }, { 0.1f, 0.9f }, { -0.3f, 1.4f }, { 0.5f, -0.01f } };
	for(const auto& x : pairs)
		for(float y : { 0.f, 0.33f, 1.f })
		{
			float out[2];
			MicrofacetTables::lookup64AVec(out, x, y);
			EXPECT_EQ(out[0], MicrofacetTables::lookup64A(x[0], y));
			EXPECT_EQ(out[1], MicrofacetTables::lookup64A(x[1], y));
			MicrofacetTables::lookup3DVec(out, x, y, 0.4f);
			EXPECT_EQ(out[0], MicrofacetTables::lookup3D(x[0], y, 0.4f));
			EXPECT_EQ(out[1], MicrofacetTables::lookup3D(x[1], y, 0.4f));
			const float same[2] = { x[0], x[0] };
			MicrofacetTables::lookupSheen(out, same, y);
			EXPECT_EQ(out[0], out[1]);
		}
}


TEST(HashedIdentifierTest, MangledNameOfTheText)
{
	for(const std::string text : { "", "evaluateBSDF_diffuse", "MATERIAL_START_OFFSET_phong_nonbasic_123" })
	{
		const std::string id = makeHashedIdentifier(text);
		EXPECT_EQ(id, NameMangling::mangledFunctionName(text));
		ASSERT_EQ(id.size(), 33u);
		// A VSL identifier: a letter, then letters, digits or '_'.
		EXPECT_TRUE(std::isalpha((unsigned char)id[0]));
		for(char c : id)
			EXPECT_TRUE(std::isalnum((unsigned char)c) || c == '_') << id;
		// Bit k of the low word of the name hash (fixed seed) in character k + 1: the same
		// on every run and build.
		const uint64_t h = XXH64(text.data(), text.size(), StoredCodeConstants::name_hash_seed);
		for(int k = 0; k < 32; ++k)
			EXPECT_EQ(id[k + 1] == 'l', ((h >> k) & 1) != 0);
		EXPECT_EQ(makeHashedIdentifier(text), id);
	}
	EXPECT_NE(makeHashedIdentifier("scatter_diffuse"), makeHashedIdentifier("scatter_diffusf"));
	EXPECT_NE(makeHashedIdentifier("a"), makeHashedIdentifier("b"));
}


TEST(SheenLobeTest, Shadowing)
{
	// Lambda's branches meet at 0.5; roughness is clamped to [0.1, 1] with NaN at 0.1.
	for(float r : { 0.1f, 0.5f, 1.f })
	{
		const SheenShadowing s(r);
		EXPECT_NEAR(s.lambda(0.5f), std::exp(s.L(0.5f)), 1e-5f * std::exp(s.L(0.5f)));
		EXPECT_NEAR(s.lambda(0.49999f), s.lambda(0.5f), 1e-3f * s.lambda(0.5f));
	}
	EXPECT_EQ(clampSheenRoughness(0.f), 0.1f);
	EXPECT_EQ(clampSheenRoughness(std::nanf("")), 0.1f);
	EXPECT_EQ(clampSheenRoughness(3.f), 1.f);
	EXPECT_EQ(clampSheenRoughness(0.4f), 0.4f);
	// r = 1 uses the second coefficient set alone.
	const SheenShadowing s1(1.f);
	EXPECT_FLOAT_EQ(s1.a, 25.3245f);
	EXPECT_FLOAT_EQ(s1.e, -4.85967f);
	EXPECT_NEAR(sheenAverageAlbedo(1.f), 0.032589067 + 1.8122159 - 6.8346825 + 12.727653 - 11.606003 + 4.0053844, 1e-5);
}
