#pragma once

#include "core/SpectralVector.h"

#include <cstdint>

// Every render spectrum is defined over 390 to 700 nm. The range is cut into 8 strata of
// 38.75 nm, one per lane of a path sample, and each stratum into 8 bins: 64 bins of
// 4.84375 nm (310/64) used by every tabulated spectral quantity.
constexpr float SPECTRUM_MIN_WAVELENGTH = 390.f;  // nm
constexpr float SPECTRUM_MAX_WAVELENGTH = 700.f;  // nm
constexpr float SPECTRUM_WAVELENGTH_SPAN = 310.f; // nm
constexpr int NUM_SPECTRAL_BINS = 64;

// Bin of a wavelength in nm: trunc((l - 390) * 64/310), clamped to [0, 63] (NaN reads bin 0).
inline int spectralBinIndex(float wavelength)
{
	const float x = (wavelength - 390.f) * 0.20645161f;
	if(!(x > 0))
		return 0;
	if(x >= 63.f)
		return 63;
	return (int)x;
}

// All 64-bin tables are stored bin-major: 8 rows (one per WavelengthInfo::bin_row) of 8 lanes,
// so that row r, lane j holds bin 8j + r and one row gives the values of all eight lanes of a
// sample at once.
constexpr int spectralTableIndex(int bin) { return 8 * (bin % 8) + bin / 8; }


// The eight wavelengths of one path sample, derived from its wavelength sample u in [0, 1):
// all lanes share the same offset f inside their stratum, lane j lies at 390 + 38.75 (j + f) nm
// and in bin 8j + bin_row.
class WavelengthInfo
{
public:
	WavelengthInfo() {}
	explicit WavelengthInfo(float u) { set(u); }

	void set(float u);

	SpectralVector wavelengths; // nm
	float hero_wavelength;      // 390 + 310 u nm: the wavelength of lane hero_lane
	float stratum_offset;       // f = 8u - floor(8u), in [0, 1)
	int32_t hero_lane;          // floor(8u)
	int32_t bin_row;            // floor(8f), 0..7: the table row that serves all lanes
};
