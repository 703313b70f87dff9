/*
 * Evaluates the kinds of render spectrum, at one wavelength through value() and at a sample's
 * eight wavelengths through evaluate(). The RGB and regular kinds find their eight lanes side by
 * side in a table row chosen by the sample's bin row or stratum offset; the peak, black-body,
 * irregular and graph kinds work from the wavelengths themselves. A regular spectrum reads as zero
 * until buildTables, called directly or through fromSpectrum, has filled its table. Some kinds can
 * also write themselves out as Sorvel source text.
 */
#include "render/spectral/SpectrumKinds.h"

#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>


// Zero tests of the scalar kinds count a NaN as zero.
static inline bool zeroOrNaN(float x) { return !(x < 0 || x > 0); }


//---------------------------------------------------------------------------------------
// UniformSpectrum
//---------------------------------------------------------------------------------------
void UniformSpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	out = SpectralVector(value_);
}


bool UniformSpectrum::isZero() const
{
	return zeroOrNaN(value_);
}


// Uniform, peak and graph spectra emit a function with the same prefix and signature, so two of
// them given the same name and suffix would define the same function twice.
std::string UniformSpectrum::emitSorvelCode(const std::string& name, const std::string& suffix) const
{
	return "def evalConstantSpectrum_" + name + "_" + suffix + "(SpectralVector wavelengths) SpectralVector : \n"
		" SpectralVector(" + StringUtils::floatLiteralString(value_) + ")\n";
}


//---------------------------------------------------------------------------------------
// RGBSpectrum
//---------------------------------------------------------------------------------------
float RGBSpectrum::value(float wavelength) const
{
	// The result is constant within a bin: 400 nm falls in bin 2, stored at entry 16. Wavelengths
	// outside the range take the first or last bin.
	const int k = spectralTableIndex(spectralBinIndex(wavelength));
	return rgb[0] * rgbBasisRed[k] + rgb[1] * rgbBasisGreen[k] + rgb[2] * rgbBasisBlue[k];
}


void RGBSpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	rgbToSpectral(toRGB(), wl, out);
}


// The fourth float of rgb is compared too, so it must be 0 for black to count as zero. The load
// needs rgb to be 16-byte aligned.
bool RGBSpectrum::isZero() const
{
	// All four lanes compared at once; unlike the scalar kinds, a NaN is not zero here.
	return _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(rgb), _mm_setzero_ps())) == 0xF;
}


bool RGBSpectrum::isNearlyConstant() const
{
	const float r = rgb[0], g = rgb[1], b = rgb[2];
	const float spread = std::max(std::fabs(r - b), std::max(std::fabs(g - b), std::fabs(r - g)));
	// The factor is a tenth of a third, so the largest channel difference may be up to about 10%
	// of the mean. (1, 0.95, 0.92) passes with 0.0957 against 0.08; black passes as 0 >= 0.
	return (r + g + b) * 0.03333f >= spread;
}


void RGBSpectrum::scale(float factor)
{
	// Includes the fourth float, which stays 0 under any finite factor, as isZero needs.
	for(int i = 0; i < 4; ++i)
		rgb[i] *= factor;
}


//---------------------------------------------------------------------------------------
// BlackBodySpectrum
//---------------------------------------------------------------------------------------
float BlackBodySpectrum::value(float l) const
{
	// 2hc^2 = 1.1909106e-16 W m^2/sr and hc/k = 0.0143843 m K; l^4 1e-36 is the wavelength
	// in metres to the fourth, kept apart from m so that no intermediate underflows a float.
	const float m = l * 1e-9f;
	// At 500 nm, 5000 K and gain 1 the exponent is about 5.75 and the result about 1.21e13. For
	// low temperatures exp overflows to infinity and the quotient becomes 0.
	return gain * 1.1909106e-16f / (m * (l * l * l * l * 1e-36f)) / (std::exp(0.0143843f / (m * temperature)) - 1.f);
}


void BlackBodySpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	for(int j = 0; j < 8; ++j)
		out[j] = value(wl.wavelengths[j]);
}


bool BlackBodySpectrum::isZero() const
{
	return zeroOrNaN(gain);
}


std::string BlackBodySpectrum::emitSorvelCode(const std::string&, const std::string&) const
{
	// convertSpectrum turns black-body nodes into a RegularSpectrum, so the spectra it returns do
	// not get here.
	throw Veltra::Exception("BlackBodySpectrum::emitSorvelCode not implemented yet.");
}


//---------------------------------------------------------------------------------------
// PeakSpectrum
//---------------------------------------------------------------------------------------
float PeakSpectrum::value(float l) const
{
	return (peak_min <= l && l <= peak_max) ? peak_value : base_value;
}


void PeakSpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	const __m128 lo = _mm_set1_ps(peak_min);
	const __m128 hi = _mm_set1_ps(peak_max);
	const __m128 peak = _mm_set1_ps(peak_value);
	const __m128 base = _mm_set1_ps(base_value);
	for(int h = 0; h < 2; ++h)
	{
		const __m128 l = wl.wavelengths.v[h];
		// The comparisons give all-ones or all-zero lanes, which then select peak or base without
		// a branch. Both ends are inclusive and a NaN wavelength gets the base, as in value().
		const __m128 inside = _mm_and_ps(_mm_cmple_ps(lo, l), _mm_cmple_ps(l, hi));
		out.v[h] = _mm_or_ps(_mm_and_ps(inside, peak), _mm_andnot_ps(inside, base));
	}
}


std::string PeakSpectrum::emitSorvelCode(const std::string& name, const std::string& suffix) const
{
	std::string s = "def evalConstantSpectrum_" + name + "_" + suffix + "(SpectralVector wavelengths) SpectralVector :\n"
		"\tlet\n"
		"\t\tpeak_wvlen_min = " + StringUtils::floatLiteralString(peak_min) + "\n"
		"\t\tpeak_wvlen_max = " + StringUtils::floatLiteralString(peak_max) + "\n"
		"\t\tbase_value = " + StringUtils::floatLiteralString(base_value) + "\n"
		"\t\tpeak_value = " + StringUtils::floatLiteralString(peak_value) + "\n"
		"\tin\n"
		"\t\tSpectralVector([";
	for(int j = 0; j < 8; ++j)
		s += std::string(j > 0 ? ", " : "") + "evalPeakSpectrum(peak_wvlen_min, peak_wvlen_max, base_value, peak_value, wavelengths.v[" +
			StringUtils::toString((int32_t)j) + "])";
	s += "]v)\n";
	return s;
}


//---------------------------------------------------------------------------------------
// RegularSpectrum
//---------------------------------------------------------------------------------------
float RegularSpectrum::value(float l) const
{
	if(table.size() == 0)
		return 0.f;
	// Sample index a is at row a mod b, lane a div b; sample a + 1 is the row below it.
	// Below 390 nm the first sample is returned; above 700 nm the last interval continues.
	float x = (l - 390.f) * (1.f / 310.f) * (float)intervals;
	if(!(x > 0))
		x = 0;
	// With 65 samples, 500 nm gives x = 22.71, so a = 22 is read at row 6, lane 2, and sample 23
	// lies eight floats further on. At 700 nm a stops at 63 and t is 1, which yields the last
	// sample exactly.
	const int a = (int)std::min((float)(intervals - 1), x);
	const float t = x - (float)a;
	const float* p = table.data() + 8 * (a & lane_mask) + (a >> lane_shift);
	return (1 - t) * p[0] + t * p[8];
}


void RegularSpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	if(table.size() == 0)
	{
		out = SpectralVector(0.f);
		return;
	}
	const float t = (float)bins_per_lane * wl.stratum_offset;
	// All lanes share one offset within their stratum, so a single pair of rows and weights serves
	// all eight. With 8 bins per lane and offset 0.3, t is 2.4 and the result is 0.6 of row 2 plus
	// 0.4 of row 3.
	const int r = std::min((int)t, bins_per_lane - 1); // stratum_offset < 1; the min guards the table end
	const float f = t - (float)r;
	const float* row = table.data() + 8 * r; // 32-byte aligned
	const __m128 w1 = _mm_set1_ps(f);
	const __m128 w0 = _mm_set1_ps(1 - f);
	for(int h = 0; h < 2; ++h)
		out.v[h] = _mm_add_ps(_mm_mul_ps(w0, _mm_load_ps(row + 4 * h)), _mm_mul_ps(w1, _mm_load_ps(row + 8 + 4 * h)));
}


bool RegularSpectrum::isZero() const
{
	for(size_t i = 0; i < table.size(); ++i)
		if(!zeroOrNaN(table[i]))
			return false;
	return true;
}


bool RegularSpectrum::isConstant() const
{
	// The comparison is exact, and a NaN after the first entry makes the answer false. An empty
	// table counts as constant.
	for(size_t i = 1; i < table.size(); ++i)
		if(!(table[i] == table[0]))
			return false;
	return true;
}


bool RegularSpectrum::isNearlyConstant() const
{
	// Starting from 0 means that a table with a negative entry never passes. With a maximum of 2,
	// each entry must be at least about 1.8; an all-zero table passes.
	float max_val = 0;
	for(size_t i = 0; i < table.size(); ++i)
		max_val = std::max(max_val, table[i]);
	for(size_t i = 0; i < table.size(); ++i)
		if(!(std::fabs(table[i] - max_val) <= 0.1f * max_val))
			return false;
	return true;
}


void RegularSpectrum::buildTables(const float* samples, size_t n)
{
	// 65 samples give b = 8, while 20 give b = 2 and are refused because 17 != 20. b must be a
	// power of two because value() splits the sample index with a mask and a shift.
	size_t b = n >= 9 ? (n - 1) / 8 : 0;
	if(b == 0 || 8 * b + 1 != n || (b & (b - 1)) != 0)
		throw Veltra::Exception("A regular spectrum needs 8b + 1 samples with b a power of two (has " + StringUtils::toString((uint64_t)n) + ").");

	table.resizeNoCopy(8 * (b + 1)); // may throw, leaving the old table
	float* t = table.data();
	for(size_t i = 0; i < b; ++i)
		for(size_t j = 0; j < 8; ++j)
			t[8 * i + j] = samples[i + b * j];
	// The extra row b repeats the first sample of the next lane, and in lane 7 holds the last
	// sample. Without it, interpolating from row b - 1 would read past the table.
	for(size_t j = 0; j < 8; ++j)
		t[8 * b + j] = samples[b * (j + 1)];

	int shift = 0;
	while(((size_t)1 << shift) < b)
		++shift;
	// Set only after the resize has succeeded, so that a throw leaves these fields matching the
	// old table.
	bins_per_lane = (int32_t)b;
	intervals = (int32_t)(8 * b);
	lane_mask = (int32_t)(b - 1);
	lane_shift = shift;
}


void RegularSpectrum::fromSpectrum(const Spectrum& source)
{
	// 65 is 8 * 8 + 1, the form buildTables accepts, and the step is 310/64 nm, so the last sample
	// falls exactly on 700 nm.
	float samples[65];
	for(int i = 0; i < 65; ++i)
		samples[i] = source.value(390.f + 4.84375f * (float)i);
	buildTables(samples, 65);
}


//---------------------------------------------------------------------------------------
// IrregularSpectrum
//---------------------------------------------------------------------------------------
IrregularSpectrum::IrregularSpectrum(const double* wavelengths, const double* values, size_t count)
{
	// The pairs are stored in the order given, and the binary search in value() needs ascending
	// wavelengths, so the caller must supply them sorted.
	points.resize(count);
	for(size_t i = 0; i < count; ++i)
		points[i] = std::make_pair((float)wavelengths[i], (float)values[i]);
}


float IrregularSpectrum::value(float l) const
{
	// The first pair at or above l; zero at and below the first wavelength and above the last.
	const auto it = std::lower_bound(points.begin(), points.end(), l,
		[](const std::pair<float, float>& p, float x) { return p.first < x; });
	if(it == points.end() || it == points.begin())
		return 0.f;
	const auto prev = it - 1;
	// prev lies strictly below l and it at or above l, so the divisor is positive even where
	// wavelengths repeat.
	const float t = (l - prev->first) / (it->first - prev->first);
	return (1 - t) * prev->second + t * it->second;
}


void IrregularSpectrum::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	for(int j = 0; j < 8; ++j)
		out[j] = value(wl.wavelengths[j]);
}


void IrregularSpectrum::scale(float factor)
{
	for(auto& p : points)
		p.second *= factor;
}


std::string IrregularSpectrum::emitSorvelCode(const std::string&, const std::string&) const
{
	throw Veltra::Exception("IrregularSpectrum::emitSorvelCode not implemented yet.");
}


//---------------------------------------------------------------------------------------
// SpectrumGraph
//---------------------------------------------------------------------------------------
SpectrumGraph::SpectrumGraph(float start_, float end_, int n_)
:	start(start_), end(end_), n(n_), values(n_ > 0 ? n_ : 0, 0.f)
{
	initSpacing();
}


SpectrumGraph::SpectrumGraph(const Spectrum& source, float start_, float end_, int n_)
:	start(start_), end(end_), n(n_), values(n_ > 0 ? n_ : 0)
{
	initSpacing();
	// Each position is computed from i in double, not by adding up steps, so rounding does not
	// accumulate. This needs n of at least 2.
	for(int i = 0; i < n; ++i)
		values[i] = source.value((float)((double)start + ((double)end - (double)start) * (double)i / (double)(n - 1)));
}


SpectrumGraph::SpectrumGraph(float start_, float end_, int n_, const float* values_)
:	start(start_), end(end_), n(n_), values(values_, values_ + (n_ > 0 ? n_ : 0))
{
	initSpacing();
}


void SpectrumGraph::initSpacing()
{
	// Needs at least two samples and distinct ends; otherwise step or its inverse divides by zero.
	// Each constructor must call this before value() is used.
	step = (end - start) / (float)(n - 1);
	inv_step = 1.f / step;
}


float SpectrumGraph::value(float l) const
{
	const float x = (l - start) * inv_step;
	// Clamped in float, so that no out-of-range value is converted to int.
	const int i = !(x > 0) ? 0 : (x >= (float)(n - 1) ? n - 1 : (int)x);
	if(i >= n - 1)
		return values[n - 1]; // both neighbours are the last sample
	// Below start, i is 0 and t is negative, so the first segment is continued: values 2 and 3 at
	// 400 and 500 nm give 1.5 at 350 nm. Above end the last sample holds.
	const float t = (l - ((float)i * step + start)) * inv_step;
	return (1 - t) * values[i] + t * values[i + 1];
}


void SpectrumGraph::evaluate(const WavelengthInfo& wl, SpectralVector& out) const
{
	for(int j = 0; j < 8; ++j)
		out[j] = value(wl.wavelengths[j]);
}


float SpectrumGraph::valueNearest(float l) const
{
	const float x = (l - start) * inv_step;
	// Truncates, so the sample at or below l is returned: x = 1.9 reads values[1]. Outside the
	// range the end samples are used.
	const int i = !(x > 0) ? 0 : (x >= (float)(n - 1) ? n - 1 : (int)x);
	return values[i];
}


std::string SpectrumGraph::emitSorvelCode(const std::string& name, const std::string& suffix) const
{
	const std::string array_name = "data_" + name + "_" + suffix;
	std::string s = array_name + " = [";
	for(int i = 0; i < n; ++i)
	{
		s += StringUtils::floatLiteralString(values[i]);
		if(i + 1 < n)
		{
			s += ", ";
			if(i > 0 && i % 400 == 0)
				s += "\n"; // keeps lines of long tables bounded
		}
	}
	s += "]a\n";

	s += "def evalConstantSpectrum_" + name + "_" + suffix + "(SpectralVector wavelengths) SpectralVector :\n"
		"\tSpectralVector([";
	// Each lane: getUnitInterpolatedArrayValue(array, wavelength - start, inv_step, n).
	const std::string tail = " - " + StringUtils::floatLiteralString(start) + ", " + StringUtils::floatLiteralString(inv_step) + ", " +
		StringUtils::toString((int32_t)n) + ")";
	// The text after the wavelength is the same for each lane, so it is built once above.
	for(int j = 0; j < 8; ++j)
		s += std::string(j > 0 ? ", " : "") + "getUnitInterpolatedArrayValue(" + array_name + ", wavelengths.v[" + StringUtils::toString((int32_t)j) + "]" + tail;
	s += "]v)\n";
	return s;
}
