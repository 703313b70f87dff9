#pragma once

#include "render/materials/MaterialHelpers.h"
#include "render/materials/MicrofacetTables.h"
#include "render/spectral/MatParameter.h"

#include <algorithm>
#include <cmath>

// The rough dielectric coat of the layered materials at one hit: a GGX lobe (alpha = r^3)
// normalised through the microfacet tables, and the fraction of light it reflects.
struct CoatLobe
{
	float r;  // roughness, clamped to [0.07, 1]
	float a2; // alpha^2
	float A;  // lookup64A(1, r): the lobe's normalisation
	float E;  // lookup32(r, g): the coat's average reflectance
	float f;  // Fresnel scale, clamped to [0, 1] (NaN gives 0)

	// The coat at a hit: the cached values of a constant roughness, else those of the
	// roughness parameter's value; g is the tables' IOR coordinate.
	static CoatLobe at(const FullHitInfo& hit, const ScalarMatParameter& roughness, const ScalarMatParameter& fresnel_scale,
		bool roughness_is_constant, float constant_roughness, float alpha, float albedo_norm, float coat_average, float g)
	{
		CoatLobe c;
		float al;
		if(roughness_is_constant)
		{
			c.r = constant_roughness;
			al = alpha;
			c.A = albedo_norm;
			c.E = coat_average;
		}
		else
		{
			c.r = MaterialHelpers::clampRoughness(roughness.eval(hit));
			al = c.r * c.r * c.r;
			c.A = MicrofacetTables::lookup64A(1.f, c.r);
			c.E = MicrofacetTables::lookup32(c.r, g);
		}
		c.a2 = al * al;
		const float fs = fresnel_scale.eval(hit);
		c.f = fs >= 0.f ? std::min(fs, 1.f) : 0.f;
		return c;
	}

	// The fraction of light arriving at cosine c (to the shading normal) that the coat reflects.
	float reflectance(float c, float g) const { return f * MicrofacetTables::lookup3D(1.f - std::sqrt(c), r, g); }

	// The same for two cosines, in one lookup.
	void reflectance(float c_1, float c_2, float g, float& P_1, float& P_2) const
	{
		const float x[2] = { 1.f - std::sqrt(c_1), 1.f - std::sqrt(c_2) };
		float out[2];
		MicrofacetTables::lookup3DVec(out, x, r, g);
		P_1 = f * out[0];
		P_2 = f * out[1];
	}

	// The lobe's value for the half-vector density D_h and the two cosines, without the Fresnel
	// and scale factors; tiny or NaN values give 0.
	float spec(float D_h, float c_1, float c_2) const
	{
		const float x[2] = { c_1, c_2 };
		float G[2];
		MicrofacetTables::lookup64AVec(G, x, r);
		const float s = D_h * A / (4.f * (G[0] * G[1]));
		return s >= 1e-30f ? s : 0.f;
	}
};

// The tables' IOR coordinate of an index of refraction: 1.0000001 for 1, 0 from 100 on.
inline float microfacetIORCoordinate(float ior)
{
	return std::max(0.f, (std::sqrt(1.f / ior) - 0.1f) * 1.1111112f);
}
