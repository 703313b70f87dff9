#pragma once

// Small pieces the glossy and fabric models share (header only, hot-path inline).

#include "render/spectral/MatParameter.h"
#include "core/SpectralVector.h"

#include <immintrin.h>

namespace MaterialHelpers
{

// Largest ratio of the shading-normal corrected to the uncorrected cosine factor.
constexpr float SHADING_NORMAL_LIMIT = 5.f;
constexpr float INV_PI = 0.31830987f;

// The records written for absent optional parameters.
constexpr BasicScalarParamData EMPTY_SCALAR_RECORD = { -1, 0, 0, 0.f };
constexpr BasicSpectrumParamData EMPTY_SPECTRUM_RECORD = { -1, 0, 0.f, 0.f, 0.f };

// Each lane clamped to [0, 1]; max with the value second sends NaN lanes to 0.
inline void clampUnit(SpectralVector& v)
{
	const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
	v.v[0] = _mm_min_ps(_mm_max_ps(v.v[0], zero), one);
	v.v[1] = _mm_min_ps(_mm_max_ps(v.v[1], zero), one);
}

} // namespace MaterialHelpers
