#pragma once

#include "core/Matrix4f.h"
#include "core/Vec4f.h"

#include <xmmintrin.h>

// m * (x, y, z, w) with the products and sums of Matrix4f::mul (each row summed column by
// column, ((c0 x + c1 y) + c2 z) + c3 w), four rows at once and without a call: for the
// cameras' static transforms, which tracing light to the camera asks for at every light vertex.
inline Vec4f mulColumns(const Matrix4f& m, float x, float y, float z, float w)
{
	const float* e = m.e;
	__m128 r = _mm_mul_ps(_mm_loadu_ps(e), _mm_set1_ps(x));
	r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(e + 4), _mm_set1_ps(y)));
	r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(e + 8), _mm_set1_ps(z)));
	r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(e + 12), _mm_set1_ps(w)));
	Vec4f out;
	_mm_store_ps(&out.x, r);
	return out;
}
