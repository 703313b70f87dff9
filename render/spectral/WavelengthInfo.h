#pragma once

#include "core/SpectralVector.h"

#include <cstdint>

// The eight wavelengths of one path sample, derived from its wavelength sample u in [0, 1).
// Every render spectrum is defined over 390 to 700 nm; the range is cut into 8 strata of
// 38.75 nm, one per lane, and all lanes share the same offset f inside their stratum: lane j
// lies at 390 + 38.75 (j + f) nm, and in the 64-bin tables (SpectralTables.h) in bin
// 8j + bin_row.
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
