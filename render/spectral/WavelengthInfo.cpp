#include "render/spectral/WavelengthInfo.h"

#include <cmath>
#include <emmintrin.h>


void WavelengthInfo::set(float u)
{
	const float eight_u = 8.f * u; // exact
	const float lane_index = std::floor(eight_u);
	stratum_offset = eight_u - lane_index; // exact
	hero_wavelength = 390.f + 310.f * u;

	// u is in [0, 1); the clamps keep every table read inside its 64 bins even for u = 1.
	const int lane = (int)lane_index;
	hero_lane = lane < 0 ? 0 : (lane > 7 ? 7 : lane);
	const int row = (int)(8.f * stratum_offset); // 8f is exact
	bin_row = row < 0 ? 0 : (row > 7 ? 7 : row);

	// Lane j = 390 + 38.75 (j + f), written as the start of its bin 8j + bin_row plus the
	// remaining fraction of a bin, and kept below the start of the next bin. Evaluating
	// 390 + 38.75 (j + f) directly rounds up onto the next bin for f just below a multiple
	// of 1/8, and the lane would then disagree with the table row read for it.
	const float sub_bin = 8.f * stratum_offset - (float)bin_row; // in [0, 1), exact
	const float bin_width = 4.84375f; // 310/64, exact
	// Four lanes at a time, each the same single-precision steps as one lane alone.
	const __m128 width = _mm_set1_ps(bin_width), into_bin = _mm_set1_ps(bin_width * sub_bin), first = _mm_set1_ps(390.f);
	for(int h = 0; h < 2; ++h)
	{
		const __m128i bins = _mm_add_epi32(_mm_setr_epi32(32 * h, 32 * h + 8, 32 * h + 16, 32 * h + 24), _mm_set1_epi32(bin_row));
		const __m128 bin_start = _mm_add_ps(first, _mm_mul_ps(width, _mm_cvtepi32_ps(bins))); // exact
		const __m128 l = _mm_add_ps(bin_start, into_bin);
		const __m128 next_bin_start = _mm_add_ps(bin_start, width); // exact
		// The largest float below a positive float: its bits less one.
		const __m128 below = _mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(next_bin_start), _mm_set1_epi32(1)));
		const __m128 keep = _mm_cmplt_ps(l, next_bin_start);
		wavelengths.v[h] = _mm_or_ps(_mm_and_ps(keep, l), _mm_andnot_ps(keep, below));
	}
}
