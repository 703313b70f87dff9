#pragma once

#include <cmath>

// The fabric sheen lobe: the "Charlie" microfacet distribution with its fitted shadowing
// term (Estevez and Kulla). Shared by the fabric material and by the generator of its
// directional-albedo table, so both use one formula.

// Sheen roughness clamped to [0.1, 1]; a NaN becomes 0.1. Below 0.1 the exponent 1/r makes
// the distribution underflow.
inline float clampSheenRoughness(float r)
{
	return r >= 0.1f ? std::fmin(r, 1.f) : 0.1f;
}


// The shadowing coefficients of one roughness, blended by t = r^2, and Lambda.
class SheenShadowing
{
public:
	explicit SheenShadowing(float r)
	{
		const float t = r * r;
		const float s = 1.f - t;
		a = s * 21.5473f + t * 25.3245f;
		b = s * 3.82987f + t * 3.32435f;
		c = s * 0.19823f + t * 0.16801f;
		d = -(s * 1.9776f + t * 1.27393f);
		e = -(s * 4.32054f + t * 4.85967f);
		two_L_half = 2 * a / (1 + b * std::pow(0.5f, c)) + d + 2 * e;
	}

	float L(float x) const { return a / (1 + b * std::pow(x, c)) + d * x + e; }

	// Lambda(cos): exp(L(x)) below 0.5, mirrored above so the two branches meet at 0.5. A NaN
	// takes the first branch.
	float lambda(float x) const
	{
		if(x >= 0.5f)
			return std::exp(two_L_half - L(1 - x));
		return std::exp(L(x));
	}

	float a, b, c, d, e;
	float two_L_half; // 2 L(0.5)
};


// The sheen BSDF value (sheen colour 1). r: clamped roughness; w: weight in [0, 1]; c_a, c_b:
// cosines of the two directions with the shading normal (c_b already held at >= 1e-4 by the
// caller); c_h: cosine of the half vector.
inline float sheenTerm(const SheenShadowing& shadowing, float r, float w, float c_a, float c_b, float c_h)
{
	const float inv_r = 1.f / r;
	const float sin_h = std::sqrt(std::fmax(0.f, 1.f - c_h * c_h));
	const float D = (2.f + inv_r) * std::pow(sin_h, inv_r); // without its 1/(2 pi)
	return w / (1.f + shadowing.lambda(c_a) + shadowing.lambda(c_b)) * D * 0.15915494f / (4.f * c_a * c_b);
}


// Hemispherical average albedo of the sheen lobe, a fitted polynomial of the clamped roughness:
// 0.032589067 + 1.8122159 r - 6.8346825 r^2 + 12.727653 r^3 - 11.606003 r^4 + 4.0053844 r^5.
inline float sheenAverageAlbedo(float r)
{
	const float t = r * r;
	return (12.727653f * t + 1.8122159f + 4.0053844f * t * t) * r + 0.032589067f - (6.8346825f * t + 11.606003f * t * t);
}
