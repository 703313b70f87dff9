#pragma once

// The colour tables of the spectral renderer, read-only.
//
// The range 390..700 nm is cut into 64 bins of 4.84375 nm (310/64): the 8 strata of a path
// sample's lanes, each cut into 8 sub-bins.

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

// Every 64-bin table is stored bin-major: 8 rows (one per WavelengthInfo::bin_row) of 8 lanes,
// row r, lane j holding bin 8j + r, so that one row gives the values of all eight lanes of a
// sample at once.
constexpr int spectralTableIndex(int bin) { return 8 * (bin % 8) + bin / 8; }

// CIE colour-matching functions per bin: (X̄, Ȳ, Z̄, 0), entry spectralTableIndex(c) for bin c.
// 16-byte aligned, so each entry is one vector load.
alignas(16) extern const float cieXYZTable[64][4];

// The same table by wavelength set: SpectralXYZWeights[w][j] is the (X, Y, Z, 0) weight of
// lane j of a sample whose bin_row is w, i.e. of bin 8j + w.
struct SpectralXYZWeightsView
{
	const float (*operator[](int set) const)[4] { return cieXYZTable + 8 * set; }
};
inline constexpr SpectralXYZWeightsView SpectralXYZWeights{};

// The same table by plain bin: XYZColourMatchingTable[c] is the (X, Y, Z, 0) weight of bin c,
// c = clamp(trunc((lambda - 390) * 64/310), 0, 63) for a wavelength lambda in nm.
struct XYZColourMatchingView
{
	const float* operator[](int bin) const { return cieXYZTable[spectralTableIndex(bin)]; }
};
inline constexpr XYZColourMatchingView XYZColourMatchingTable{};

// Spectra of the linear RGB primaries, bin-major and 32-byte aligned: the spectrum of
// (r, g, b) in bin c is r R[k] + g G[k] + b B[k] with k = spectralTableIndex(c).
alignas(32) extern const float rgbBasisRed[64];
alignas(32) extern const float rgbBasisGreen[64];
alignas(32) extern const float rgbBasisBlue[64];

// Turns the eight values of a sample taken at stratum offset 0.5 (lane i at
// 409.375 + 38.75 i nm) into linear RGB: rgb = sum over i of v_i W[i]. Each column sums to 1.
extern const float eightLaneRGBWeights[8][3];
