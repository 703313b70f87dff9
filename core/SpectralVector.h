/*
 * Does arithmetic on eight floats with SSE, four lanes to a register. The operators treat v[0] and
 * v[1] alike and never mix lanes, while maxVal and sum fold all eight into one float. Nothing is
 * clamped, so infinities and NaNs pass through the arithmetic as in scalar code. load and store
 * accept pointers of any alignment, but the object itself must lie on a 16-byte boundary.
 */
#pragma once

#include <immintrin.h>

// Eight single-precision values, one per sampled wavelength ("lane" 0 to 7), held as two
// 4-float SIMD vectors (lanes 0-3, then 4-7). Every colour quantity carried along a path
// is one of these.
class alignas(16) SpectralVector
{
public:
	// Leaves the lanes uninitialised; set them before reading.
	SpectralVector() {}
	explicit SpectralVector(float x) : v{_mm_set1_ps(x), _mm_set1_ps(x)} {}
	SpectralVector(__m128 lo, __m128 hi) : v{lo, hi} {}
	SpectralVector(float x0, float x1, float x2, float x3, float x4, float x5, float x6, float x7)
		: v{_mm_setr_ps(x0, x1, x2, x3), _mm_setr_ps(x4, x5, x6, x7)} {}

	static SpectralVector load(const float* p) { return SpectralVector(_mm_loadu_ps(p), _mm_loadu_ps(p + 4)); }
	void store(float* p) const { _mm_storeu_ps(p, v[0]); _mm_storeu_ps(p + 4, v[1]); }

	// i must be 0 to 7; it is not checked.
	float& operator[](int i) { return reinterpret_cast<float*>(v)[i]; }
	float operator[](int i) const { return reinterpret_cast<const float*>(v)[i]; }

	SpectralVector operator+(const SpectralVector& o) const { return SpectralVector(_mm_add_ps(v[0], o.v[0]), _mm_add_ps(v[1], o.v[1])); }
	SpectralVector operator-(const SpectralVector& o) const { return SpectralVector(_mm_sub_ps(v[0], o.v[0]), _mm_sub_ps(v[1], o.v[1])); }
	SpectralVector operator*(const SpectralVector& o) const { return SpectralVector(_mm_mul_ps(v[0], o.v[0]), _mm_mul_ps(v[1], o.v[1])); }
	SpectralVector operator/(const SpectralVector& o) const { return SpectralVector(_mm_div_ps(v[0], o.v[0]), _mm_div_ps(v[1], o.v[1])); }
	SpectralVector operator*(float s) const { const __m128 f = _mm_set1_ps(s); return SpectralVector(_mm_mul_ps(v[0], f), _mm_mul_ps(v[1], f)); }
	SpectralVector operator/(float s) const { return *this * (1.0f / s); } // by the reciprocal: |s| < 2^-128 makes it inf
	// Flips the sign bits, as scalar negation does (0 - x gives +0 for either zero).
	SpectralVector operator-() const { const __m128 m = _mm_set1_ps(-0.f); return SpectralVector(_mm_xor_ps(v[0], m), _mm_xor_ps(v[1], m)); }

	SpectralVector& operator+=(const SpectralVector& o) { v[0] = _mm_add_ps(v[0], o.v[0]); v[1] = _mm_add_ps(v[1], o.v[1]); return *this; }
	SpectralVector& operator-=(const SpectralVector& o) { v[0] = _mm_sub_ps(v[0], o.v[0]); v[1] = _mm_sub_ps(v[1], o.v[1]); return *this; }
	SpectralVector& operator*=(const SpectralVector& o) { v[0] = _mm_mul_ps(v[0], o.v[0]); v[1] = _mm_mul_ps(v[1], o.v[1]); return *this; }
	SpectralVector& operator*=(float s) { const __m128 f = _mm_set1_ps(s); v[0] = _mm_mul_ps(v[0], f); v[1] = _mm_mul_ps(v[1], f); return *this; }

	// Lane-wise exact comparison of all eight lanes.
	bool operator==(const SpectralVector& o) const
	{
		// Each movemask yields one bit per equal lane, so the AND is 0xF only if both halves match
		// fully. A NaN lane makes the result false even against itself, while +0 equals -0.
		return (_mm_movemask_ps(_mm_cmpeq_ps(v[0], o.v[0])) & _mm_movemask_ps(_mm_cmpeq_ps(v[1], o.v[1]))) == 0xF;
	}
	bool operator!=(const SpectralVector& o) const { return !(*this == o); }

	// Largest lane value.
	float maxVal() const
	{
		// Folds 8 lanes to 4, then 2, then 1. Lanes 1 to 8 give (5, 6, 7, 8), then (6, 6, 8, 8),
		// then 8 everywhere. With a NaN lane the result depends on its position, because
		// _mm_max_ps returns its second operand if either is NaN.
		__m128 m = _mm_max_ps(v[0], v[1]);
		m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
		m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
		return _mm_cvtss_f32(m);
	}

	float sum() const
	{
		// The same folds fix the order of additions, so rounding can differ from a plain loop over
		// the lanes. Lanes 1 to 8 give (6, 8, 10, 12), then (14, 14, 22, 22), then 36.
		__m128 s = _mm_add_ps(v[0], v[1]);
		s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
		s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
		return _mm_cvtss_f32(s);
	}

	__m128 v[2];
};

inline SpectralVector operator*(float s, const SpectralVector& x) { return x * s; }
