#pragma once

#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Records of light sampling and emission evaluation on an emitting render object.
//
// Area densities are per unit world area over the object (triangle probability over the
// triangle's world area), without the probability of choosing the object; directional
// densities are per unit solid angle about the emission direction.

// The offset scale of rays leaving (or ending at) a sampled light point at world position pos.
inline float lightPointRayOffset(const Vec4f& pos) { return std::max(std::sqrt(dot3(pos, pos)), 1.f) * 1.1920929e-7f; }

// A point on a light towards a shaded point (next-event estimation).
struct LightSample
{
	SpectralVector emitted_radiance; // leaving the light point towards the shaded point
	Vec4f normal;                    // unit world normal at the light point
	Vec4f pos;                       // world position, w = 1
	uint32_t tri_index;
	float area_pdf;
	int32_t light_layer;
	float dir_pdf;                   // of emitting towards the shaded point
};

// Emission leaving a point a path reached by chance.
struct EmissionEval
{
	SpectralVector emitted_radiance;
	int32_t light_layer;
	float area_pdf;
	float dir_pdf;
};

// The start of a light path.
struct EmissionSample
{
	SpectralVector weight; // radiance times cosine over the directional density, scaled
	Vec4f dir;             // unit world emission direction
	float area_pdf;
	float dir_pdf;
	float transparency;    // of the material at the light point
	int32_t light_layer;
	void* extra;           // null here; the light walk passes it on
	bool delta;            // delta emission: the path leaves along the normal
};

// A point chosen uniformly by world area at time 0.
struct ScatterSurfaceSample
{
	Vec4f pos;     // world
	Vec4f N_ws;    // unit
	Vec4f N_os;    // unit
	float u, v;    // barycentric
	uint32_t tri_index;
	float area_pdf; // the object's inverse total area
};

// The lanes of an eight-lane value weighted by the colour-matching Y of the sample's bin row.
inline float laneLuminanceSum(const SpectralVector& s, const WavelengthInfo& wl)
{
	const float (*w)[4] = SpectralXYZWeights[wl.bin_row];
	float sum = 0;
	for(int k = 0; k < 8; ++k)
		sum += w[k][1] * s[k];
	return sum;
}

// Photopic luminance (lm per unit of the spectral values' area and solid angle) of an
// eight-lane value: 683.002 lm/W times the 38.75 nm lane width in metres times the lane sum.
inline float spectralLuminance(const SpectralVector& s, const WavelengthInfo& wl)
{
	return 2.6466327e-5f * laneLuminanceSum(s, wl);
}
