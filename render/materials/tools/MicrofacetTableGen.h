#pragma once

// Rows of the microfacet tables (MicrofacetTables.h) by deterministic quadrature. Used by
// make_microfacet_tables, which writes the whole set, and by the tables' test, which reruns
// some rows. Every row depends only on its own coordinates (and, for D and C, on the finished
// A resp. D table), so any subset can be recomputed.
//
// Integrals over outgoing directions b are taken over half vectors h drawn from the GGX
// density D(h) (h.n) by inverting its distribution function, cos^2 theta_h =
// (1 - u) / (1 + (alpha^2 - 1) u), on a midpoint grid in (u, phi), and with d omega_b =
// 4 (h.a) d omega_h. That stays exact for the sharpest lobes (alpha = r^3 reaches 1e-6).

#include "render/geometry/Fresnel.h"
#include "render/materials/MicrofacetTables.h"
#include "render/materials/SheenLobe.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace MicrofacetTableGen
{

const int HALF_U = 256;   // midpoints in u
const int HALF_PHI = 64;  // midpoints in phi over [0, pi]; the integrands are even in phi
const int LOBE_NORM_MAX_ITERS = 200;
const double LOBE_NORM_TOLERANCE = 1e-7; // largest relative change of a row that ends the iteration
const int AVERAGE_STEPS = 1024; // midpoints in x for table C
const int SHEEN_MU = 256, SHEEN_PHI = 128;

// The corner mu = 0, r = 0 of table B is singular (a horizontal direction with a delta lobe:
// the limit is 1 along r = 0 and 2 along mu = 0); it keeps the value the lookups have always
// returned there.
const float REFLECT_PDF_CORNER = 2.4622784f;

inline double gridCoord(int i, int n) { return (double)i / (double)(n - 1); }

inline double iorOfG(double g) { const double s = 0.9 * g + 0.1; return 1.0 / (s * s); }

// One half-vector sample for direction a = (sqrt(1 - mu^2), 0, mu) and n = z: cosines of
// b = reflect(a, h), of h with a and of h with n, and its weight (each sample has
// probability 1 / (HALF_U HALF_PHI) under D(h) (h.n)). Only samples with h.a > 0 and
// mu_b > 0 are kept.
struct HalfSample
{
	double mu_b, h_dot_a, h_dot_n;
};

inline void halfSamples(double mu_a, double alpha, std::vector<HalfSample>& out)
{
	out.clear();
	const double sin_a = std::sqrt(std::max(0.0, 1 - mu_a * mu_a));
	const double a2 = alpha * alpha;
	for(int i = 0; i < HALF_U; ++i)
	{
		const double u = (i + 0.5) / HALF_U;
		const double cos2 = (1 - u) / (1 + (a2 - 1) * u);
		const double cos_h = std::sqrt(cos2);
		const double sin_h = std::sqrt(std::max(0.0, 1 - cos2));
		for(int j = 0; j < HALF_PHI; ++j)
		{
			const double phi = (j + 0.5) * M_PI / HALF_PHI;
			const double h_dot_a = sin_h * std::cos(phi) * sin_a + cos_h * mu_a;
			if(!(h_dot_a > 0))
				continue;
			const double mu_b = 2 * h_dot_a * cos_h - mu_a;
			if(!(mu_b > 0))
				continue;
			out.push_back(HalfSample{ mu_b, h_dot_a, cos_h });
		}
	}
}

inline double sampleWeight() { return 1.0 / ((double)HALF_U * HALF_PHI); }

// Linear interpolation in a row of 64 values over mu (the lookups' axis rule).
inline double rowValue64(const double* row, double mu)
{
	const MicrofacetInterp::Axis a = MicrofacetInterp::axis<64>((float)mu);
	return (1 - a.f) * row[a.i0] + a.f * row[a.i1];
}

// Row ry of table A (r = ry / 63). A(mu_a) = A(1) times the integral of D(h)(h.n) mu_b /
// (4 A(mu_b)) over b, solved by fixed-point iteration from A = mu; the overall scale settles
// in one step, the shape converges geometrically.
inline void lobeNormRow(int ry, float out[64])
{
	const double r = gridCoord(ry, 64);
	if(ry == 0)
	{
		for(int i = 0; i < 64; ++i)
			out[i] = (float)gridCoord(i, 64); // the delta lobe: A = mu exactly
		return;
	}
	const double alpha = r * r * r;
	std::vector<std::vector<HalfSample>> samples(64);
	for(int i = 0; i < 64; ++i)
		halfSamples(gridCoord(i, 64), alpha, samples[i]);

	double A[64], next[64];
	for(int i = 0; i < 64; ++i)
		A[i] = std::max(gridCoord(i, 64), 1e-3);
	for(int iter = 0; iter < LOBE_NORM_MAX_ITERS; ++iter)
	{
		double change = 0;
		for(int i = 0; i < 64; ++i)
		{
			double sum = 0;
			for(const HalfSample& s : samples[i])
				sum += s.mu_b * s.h_dot_a / rowValue64(A, s.mu_b); // D(h)(h.n)/4 * 4 (h.a) mu_b / A(mu_b)
			next[i] = A[63] * sum * sampleWeight();
		}
		for(int i = 0; i < 64; ++i)
		{
			change = std::max(change, std::fabs(next[i] - A[i]) / next[i]);
			A[i] = next[i];
		}
		if(change < LOBE_NORM_TOLERANCE)
			break;
	}
	for(int i = 0; i < 64; ++i)
		out[i] = (float)A[i];
}

// Row ry of table B.
inline void reflectPdfRow(int ry, float out[64])
{
	const double r = gridCoord(ry, 64);
	const double alpha = r * r * r;
	std::vector<HalfSample> samples;
	for(int i = 0; i < 64; ++i)
	{
		const double mu = gridCoord(i, 64);
		if(ry == 0)
		{
			out[i] = i == 0 ? REFLECT_PDF_CORNER : 1.f;
			continue;
		}
		halfSamples(mu, alpha, samples);
		out[i] = (float)(1.0 / ((double)samples.size() * sampleWeight()));
	}
}

// E(x, r, g) for one direction from a finished table A (read through the lookups' rule).
inline double directionalAlbedo(const float* A_table, double x, double r, double g)
{
	const double mu_a = (1 - x) * (1 - x);
	const double ior = iorOfG(g);
	const float recip_ior = (float)(1 / ior);
	using namespace MicrofacetInterp;
	const Axis ar = axis<64>((float)r);
	const double A1 = bilinear<64>(A_table, axis<64>(1.f), ar);
	const double Aa = bilinear<64>(A_table, axis<64>((float)mu_a), ar);
	std::vector<HalfSample> samples;
	halfSamples(mu_a, r * r * r, samples);
	double sum = 0;
	for(const HalfSample& s : samples)
	{
		const double F = fresnelDielectricApprox((float)ior, recip_ior, (float)s.h_dot_a);
		sum += F * s.mu_b * s.h_dot_a / bilinear<64>(A_table, axis<64>((float)s.mu_b), ar);
	}
	return sum > 0 ? A1 / Aa * sum * sampleWeight() : 0.0;
}

// Row (ry, gz) of table D (32 values over x).
inline void directionalAlbedoRow(const float* A_table, int ry, int gz, float out[32])
{
	for(int i = 0; i < 32; ++i)
		out[i] = (float)directionalAlbedo(A_table, gridCoord(i, 32), gridCoord(ry, 32), gridCoord(gz, 16));
}

// Row gy of table C (32 values over r) from a finished table D: 2 int E(mu) mu d mu =
// 4 int_0^1 E(x) (1 - x)^3 dx with E interpolated by the lookups' rule.
inline void averageAlbedoRow(const float* D_table, int gy, float out[32])
{
	using namespace MicrofacetInterp;
	const Axis ag = axis<16>((float)gridCoord(gy, 32));
	for(int j = 0; j < 32; ++j)
	{
		const Axis ar = axis<32>((float)gridCoord(j, 32));
		double sum = 0;
		for(int k = 0; k < AVERAGE_STEPS; ++k)
		{
			const double x = (k + 0.5) / AVERAGE_STEPS;
			const double w = (1 - x) * (1 - x) * (1 - x);
			sum += trilinear<32, 32, 16>(D_table, axis<32>((float)x), ar, ag) * w;
		}
		out[j] = (float)(4 * sum / AVERAGE_STEPS);
	}
}

// Row ry of table S: the integral of the sheen term (weight and colour 1) times mu_b over b,
// on a midpoint grid in (mu_b, phi), saturated at 1; infinite at mu_a = 0, so 1 there.
inline void sheenAlbedoRow(int ry, float out[32])
{
	const float r = clampSheenRoughness((float)gridCoord(ry, 32));
	const SheenShadowing shadowing(r);
	for(int i = 0; i < 32; ++i)
	{
		const double x = gridCoord(i, 32);
		const double mu_a = (1 - x) * (1 - x);
		if(mu_a <= 0)
		{
			out[i] = 1.f;
			continue;
		}
		const double sin_a = std::sqrt(std::max(0.0, 1 - mu_a * mu_a));
		double sum = 0;
		for(int k = 0; k < SHEEN_MU; ++k)
		{
			const double mu_b = (k + 0.5) / SHEEN_MU;
			const double sin_b = std::sqrt(1 - mu_b * mu_b);
			for(int j = 0; j < SHEEN_PHI; ++j)
			{
				const double phi = (j + 0.5) * M_PI / SHEEN_PHI;
				// h = normalize(a + b)
				const double hx = sin_a + sin_b * std::cos(phi), hy = sin_b * std::sin(phi), hz = mu_a + mu_b;
				const double c_h = hz / std::sqrt(hx * hx + hy * hy + hz * hz);
				const float c_b = std::max((float)mu_b, 1e-4f);
				sum += sheenTerm(shadowing, r, 1.f, (float)mu_a, c_b, (float)c_h) * mu_b;
			}
		}
		const double E = sum * (2 * M_PI) / ((double)SHEEN_MU * SHEEN_PHI); // d omega = d mu d phi over [0, 2 pi)
		out[i] = (float)std::min(E, 1.0);
	}
}

} // namespace MicrofacetTableGen
