#pragma once

// The relative spectral power of CIE standard illuminant D65 (normalised to 100 at 560 nm),
// 5 nm steps from 380 nm to 780 nm.
const int ILLUMINANT_D65_NUM_VALUES = 81;
const double ILLUMINANT_D65_START_NM = 380.0;
const double ILLUMINANT_D65_END_NM = 780.0;
extern const double illuminantD65RelativePower[ILLUMINANT_D65_NUM_VALUES];
