/*
 * Evaluates gradient noise in 2D and 3D with SSE2. A point is split into lattice cell and
 * fraction, the cell's corners are hashed through the permutation tables, and each corner adds the
 * dot product of its gradient with the offset to the point, weighted by the faded fraction. The
 * corner loops are shared templates, and the noise functions differ in the lambda they pass. All
 * of them read the gradient table and offsets that init fills, without locking, so init must have
 * finished first.
 */
#include "graphics/PerlinNoise.h"

#include "core/PCG32.h"
#include "graphics/NoiseTables.h"
#include "graphics/SamplingUtils.h"
#include <cmath>
#include <emmintrin.h>

using NoiseTables::PX;
using NoiseTables::PY;
using NoiseTables::PZ;

Vec4f PerlinNoise::gradients[256];
uint32_t PerlinNoise::hash_offsets[4];

namespace
{

// Lattice cell and position inside it, per lane.
struct Cell
{
	int i[4];       // floor of each coordinate, low 8 bits
	__m128 f;       // fraction in [0, 1)
	float s[4];     // quintic fade of the fraction
};

inline Cell cellOf(__m128 p)
{
	// floor without SSE4.1: truncate, then step down where truncation rounded up.
	const __m128i t = _mm_cvttps_epi32(p);
	__m128 fl = _mm_cvtepi32_ps(t);
	const __m128 too_big = _mm_cmpgt_ps(fl, p);
	fl = _mm_sub_ps(fl, _mm_and_ps(too_big, _mm_set1_ps(1.0f)));
	const __m128i fl_i = _mm_cvttps_epi32(fl);

	Cell c;
	_mm_storeu_si128((__m128i*)c.i, _mm_and_si128(fl_i, _mm_set1_epi32(255)));
	c.f = _mm_sub_ps(p, fl);
	// 6f^5 - 15f^4 + 10f^3
	const __m128 f = c.f;
	// The fade runs from 0 to 1 with zero first and second derivatives at both ends, which keeps
	// the noise smooth across cell borders. At f = 0.5, inner is 4 and the result 0.125 * 4 = 0.5.
	const __m128 inner = _mm_add_ps(_mm_mul_ps(f, _mm_sub_ps(_mm_mul_ps(f, _mm_set1_ps(6.0f)), _mm_set1_ps(15.0f))), _mm_set1_ps(10.0f));
	_mm_storeu_ps(c.s, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(f, f), f), inner));
	return c;
}

// h must be below 256. Offsets and table entries in 0..255 guarantee that, since XOR sets no
// higher bit. The aligned load needs the table on a 16-byte boundary.
inline __m128 gradient(uint32_t h) { return _mm_load_ps(&PerlinNoise::gradients[h].x); }

inline float horizontalSum(__m128 v)
{
	// Adds lanes 2 and 3 onto 0 and 1, then lane 1 onto lane 0.
	const __m128 hi = _mm_movehl_ps(v, v);
	const __m128 s = _mm_add_ps(v, hi);
	return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
}

// Lane k of the result = sum of the four lanes of a_k.
inline __m128 horizontalSums(__m128 a0, __m128 a1, __m128 a2, __m128 a3)
{
	// After the transpose each register holds one lane of all four inputs, so three vertical
	// additions give the four sums.
	_MM_TRANSPOSE4_PS(a0, a1, a2, a3);
	return _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
}

inline Vec4f toVec4f(__m128 v)
{
	Vec4f r;
	_mm_store_ps(&r.x, v);
	return r;
}

// Calls corner(h, offset, weight) for each of the eight corners of the cell of p, with the
// corner's hash, the fraction relative to the corner (w lane 0) and its trilinear weight.
template <class Corner>
inline void forEachCorner3D(__m128 p, Corner corner)
{
	const Cell c = cellOf(p);
	// Clears lane 3 so that p.w does not reach the corner offsets.
	const __m128 f = _mm_and_ps(c.f, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
	// The mask makes cell 0 the neighbour of cell 255, which gives the period of 256.
	const uint32_t hx[2] = { PX[c.i[0]], PX[(c.i[0] + 1) & 255] };
	const uint32_t hy[2] = { PY[c.i[1]], PY[(c.i[1] + 1) & 255] };
	const uint32_t hz[2] = { PZ[c.i[2]], PZ[(c.i[2] + 1) & 255] };
	const float wx[2] = { 1.0f - c.s[0], c.s[0] };
	const float wy[2] = { 1.0f - c.s[1], c.s[1] };
	const float wz[2] = { 1.0f - c.s[2], c.s[2] };
	for(int cz = 0; cz < 2; ++cz)
		for(int cy = 0; cy < 2; ++cy)
			for(int cx = 0; cx < 2; ++cx)
			{
				const __m128 d = _mm_sub_ps(f, _mm_set_ps(0.0f, (float)cz, (float)cy, (float)cx));
				// The eight weights sum to 1. On a lattice point only corner 0 has weight, and its
				// offset is zero, so the noise is 0 there.
				corner(hx[cx] ^ hy[cy] ^ hz[cz], d, _mm_set1_ps(wx[cx] * wy[cy] * wz[cz]));
			}
}

template <class Corner>
inline void forEachCorner2D(float x, float y, Corner corner)
{
	const Cell c = cellOf(_mm_set_ps(0.0f, 0.0f, y, x));
	// With lanes 2 and 3 at zero, the z component of the 3D gradients drops out of the dot
	// product.
	const __m128 f = _mm_and_ps(c.f, _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1)));
	const uint32_t hx[2] = { PX[c.i[0]], PX[(c.i[0] + 1) & 255] };
	const uint32_t hy[2] = { PY[c.i[1]], PY[(c.i[1] + 1) & 255] };
	const float wx[2] = { 1.0f - c.s[0], c.s[0] };
	const float wy[2] = { 1.0f - c.s[1], c.s[1] };
	for(int cy = 0; cy < 2; ++cy)
		for(int cx = 0; cx < 2; ++cx)
		{
			const __m128 d = _mm_sub_ps(f, _mm_set_ps(0.0f, 0.0f, (float)cy, (float)cx));
			corner(hx[cx] ^ hy[cy], d, _mm_set1_ps(wx[cx] * wy[cy]));
		}
}

} // namespace


void PerlinNoise::init()
{
	// The values depend on the order of the draws: a, then b for each gradient, and the offsets
	// last. Changing the order changes all noise.
	PCG32 rng = PCG32::fromState(0x6147d0b53255fcb7ULL, 3);
	for(int i = 0; i < 256; ++i)
	{
		const float a = rng.unitRandom();
		const float b = 2.0f * rng.unitRandom() - 1.0f;
		// a picks the hemisphere and gives the disk's second coordinate.
		const bool upper = a < 0.5f;
		// Stretches either half of a back to the range from -1 to 1: both a = 0.1 and a = 0.6 give
		// -0.6, in opposite hemispheres.
		const float c = upper ? 4.0f * a - 1.0f : 4.0f * (a - 0.5f) - 1.0f;
		const Vec2f disk = SamplingUtils::centredSquareToConcentricDisk(b, c);
		// Equal-area lift of the disk onto the hemisphere, then scaled to length sqrt(2).
		const float q = disk.x * disk.x + disk.y * disk.y;
		// The lifted vector has length 1, as q(2 - q) + (1 - q)^2 = 1. For disk (0.6, 0), q is
		// 0.36, x is 0.768 and z is 0.64.
		const float lift = std::sqrt(2.0f - q);
		const float z = upper ? 1.0f - q : q - 1.0f;
		const float sqrt2 = 1.4142135f;
		gradients[i] = Vec4f(disk.x * lift * sqrt2, disk.y * lift * sqrt2, z * sqrt2, 0.0f);
	}
	for(int k = 0; k < 4; ++k)
		hash_offsets[k] = rng.nextUInt() & 255;
}


float PerlinNoise::noise3D(Vec4f p)
{
	__m128 sum = _mm_setzero_ps();
	forEachCorner3D(_mm_load_ps(&p.x), [&](uint32_t h, __m128 d, __m128 w)
	{
		// Keeps the products per lane and adds the lanes once after the loop, instead of finishing
		// a dot product at each corner.
		sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(gradient(h), d), w));
	});
	return horizontalSum(sum);
}


float PerlinNoise::noise2D(float x, float y)
{
	__m128 sum = _mm_setzero_ps();
	forEachCorner2D(x, y, [&](uint32_t h, __m128 d, __m128 w)
	{
		sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(gradient(h), d), w));
	});
	return horizontalSum(sum);
}


// Runs the corner loop once for four noises, which share hashes, offsets and weights and differ
// only in the gradient picked. A component whose offset is 0 equals noise3D.
Vec4f PerlinNoise::noise4Valued3D(Vec4f p)
{
	const uint32_t o0 = hash_offsets[0], o1 = hash_offsets[1], o2 = hash_offsets[2], o3 = hash_offsets[3];
	__m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
	forEachCorner3D(_mm_load_ps(&p.x), [&](uint32_t h, __m128 d, __m128 w)
	{
		const __m128 dw = _mm_mul_ps(d, w);
		s0 = _mm_add_ps(s0, _mm_mul_ps(gradient(h ^ o0), dw));
		s1 = _mm_add_ps(s1, _mm_mul_ps(gradient(h ^ o1), dw));
		s2 = _mm_add_ps(s2, _mm_mul_ps(gradient(h ^ o2), dw));
		s3 = _mm_add_ps(s3, _mm_mul_ps(gradient(h ^ o3), dw));
	});
	return toVec4f(horizontalSums(s0, s1, s2, s3));
}


Vec4f PerlinNoise::noise4Valued2D(float x, float y)
{
	const uint32_t o0 = hash_offsets[0], o1 = hash_offsets[1], o2 = hash_offsets[2], o3 = hash_offsets[3];
	__m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
	forEachCorner2D(x, y, [&](uint32_t h, __m128 d, __m128 w)
	{
		// The weighted offset is the same for all four gradients, so it is formed once per corner.
		const __m128 dw = _mm_mul_ps(d, w);
		s0 = _mm_add_ps(s0, _mm_mul_ps(gradient(h ^ o0), dw));
		s1 = _mm_add_ps(s1, _mm_mul_ps(gradient(h ^ o1), dw));
		s2 = _mm_add_ps(s2, _mm_mul_ps(gradient(h ^ o2), dw));
		s3 = _mm_add_ps(s3, _mm_mul_ps(gradient(h ^ o3), dw));
	});
	return toVec4f(horizontalSums(s0, s1, s2, s3));
}
