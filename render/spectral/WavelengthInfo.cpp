#include "render/spectral/WavelengthInfo.h"

#include <cmath>
#include <cstring>


// The largest float below x (x > 0).
static inline float floatBelow(float x)
{
	uint32_t bits;
	std::memcpy(&bits, &x, 4);
	--bits;
	std::memcpy(&x, &bits, 4);
	return x;
}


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
	for(int j = 0; j < 8; ++j)
	{
		const float bin_start = 390.f + bin_width * (float)(8 * j + bin_row); // exact
		const float l = bin_start + bin_width * sub_bin;
		const float next_bin_start = bin_start + bin_width; // exact
		wavelengths[j] = l < next_bin_start ? l : floatBelow(next_bin_start);
	}
}
