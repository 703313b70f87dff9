#pragma once

// The fit behind the GPU gamma polynomial tables (GpuGammaTables.cpp). Header-only so that the
// generator tool and the test that reruns the fit share one copy.
//
// The GPU approximates v^exponent for a texel value v in [0, 1] by one of two polynomials whose
// value at v = 1 is fixed to 1:
//   upper (exponents 1 to 4):    k0 v^4 + k1 v^3 + k2 v^2   + k3 v
//   lower (exponents 1/4 to 1):  k0 v^2 + k1 v   + k2 v^1/2 + k3 v^1/4
// with k3 = 1 - (k0 + k1 + k2). Writing p = k0 (b0 - b3) + k1 (b1 - b3) + k2 (b2 - b3) + b3, the
// coefficients k0..k2 are the least-squares fit of v^exponent - b3 on [0, 1] over the three
// differences. Every basis is a power of v, so the inner products are exact integrals,
// int_0^1 v^p v^q dv = 1 / (p + q + 1), and no sampling grid enters the result.

#include <cmath>

namespace GammaPolynomialFit
{

// Row r of a table holds the fit for this exponent; the sampler reads row trunc(q) with
// q = (exponent - 1) * 256/3 (upper) or (exponent - 1/4) * 256/0.75 (lower).
inline double upperRowExponent(int row) { return 1.0 + row * (3.0 / 256.0); }
inline double lowerRowExponent(int row) { return 0.25 + row * (0.75 / 256.0); }

// Powers of v of the four bases, in coefficient order.
inline void basisPowers(bool upper, double powers_out[4])
{
	if(upper) { powers_out[0] = 4; powers_out[1] = 3; powers_out[2] = 2; powers_out[3] = 1; }
	else { powers_out[0] = 2; powers_out[1] = 1; powers_out[2] = 0.5; powers_out[3] = 0.25; }
}

// int_0^1 v^p v^q dv
inline double innerProduct(double p, double q) { return 1.0 / (p + q + 1.0); }

// The least-squares k0, k1, k2 for v^exponent.
inline void fitRow(double exponent, bool upper, double k_out[3])
{
	double e[4];
	basisPowers(upper, e);

	// Normal equations G k = h over d_i = v^e[i] - v^e[3] and the target y = v^exponent - v^e[3].
	auto dd = [&](int i, int j) { return innerProduct(e[i], e[j]) - innerProduct(e[i], e[3]) - innerProduct(e[3], e[j]) + innerProduct(e[3], e[3]); };
	auto dy = [&](int i) { return innerProduct(e[i], exponent) - innerProduct(e[i], e[3]) - innerProduct(e[3], exponent) + innerProduct(e[3], e[3]); };

	double G[3][4];
	for(int i = 0; i < 3; ++i)
	{
		for(int j = 0; j < 3; ++j)
			G[i][j] = dd(i, j);
		G[i][3] = dy(i);
	}

	// Gaussian elimination with partial pivoting; G is symmetric positive definite but close
	// to singular (the bases are nearly collinear), hence double precision throughout.
	for(int c = 0; c < 3; ++c)
	{
		int pivot = c;
		for(int r = c + 1; r < 3; ++r)
			if(std::fabs(G[r][c]) > std::fabs(G[pivot][c]))
				pivot = r;
		if(pivot != c)
			for(int j = 0; j < 4; ++j)
				std::swap(G[c][j], G[pivot][j]);
		for(int r = c + 1; r < 3; ++r)
		{
			const double f = G[r][c] / G[c][c];
			for(int j = c; j < 4; ++j)
				G[r][j] -= f * G[c][j];
		}
	}
	for(int r = 2; r >= 0; --r)
	{
		double s = G[r][3];
		for(int j = r + 1; j < 3; ++j)
			s -= G[r][j] * k_out[j];
		k_out[r] = s / G[r][r];
	}
}

// The polynomial of coefficients k0..k2 (k3 = 1 - their sum) at v.
inline double evalPolynomial(const double k[3], bool upper, double v)
{
	double e[4];
	basisPowers(upper, e);
	const double k3 = 1.0 - (k[0] + k[1] + k[2]);
	return k[0] * std::pow(v, e[0]) + k[1] * std::pow(v, e[1]) + k[2] * std::pow(v, e[2]) + k3 * std::pow(v, e[3]);
}

} // namespace GammaPolynomialFit
