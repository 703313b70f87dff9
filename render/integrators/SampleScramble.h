#pragma once

#include <cstdint>
#include <emmintrin.h>

// The per-pixel, per-dimension scramble of sample values: a hash of (pixel, dimension) added to
// the value's 32-bit word. Bucketed samples add it to their Sobol words; progressive samples to
// the words of their values, four dimensions at a time.
namespace SampleScramble
{

// The float just below 2^-32: every 32-bit word maps below 1.
constexpr float WORD_TO_UNIT = 2.3283062977608182e-10f;

constexpr uint32_t HASH_XOR = 0xbc602fu, HASH_MULTIPLIER = 0x9e3779b9u;

// The scramble word of dimension d (below 32) of a pixel.
inline uint32_t pixelHash(uint32_t pixel_index, uint32_t d)
{
	uint32_t u = (32u * pixel_index + d) ^ HASH_XOR;
	u *= HASH_MULTIPLIER;
	u = (u ^ (u >> 26) ^ (u << 6)) * HASH_MULTIPLIER;
	return u + ((u >> 12) ^ (u << 5));
}

// (d ^ the hash constant's low five bits) x the multiplier, for the 32 dimensions.
struct LowProducts
{
	alignas(16) uint32_t words[32];
};
constexpr LowProducts makeLowProducts()
{
	LowProducts p{};
	for(uint32_t d = 0; d < 32; ++d)
		p.words[d] = (d ^ (HASH_XOR & 31u)) * HASH_MULTIPLIER;
	return p;
}
inline constexpr LowProducts LOW_PRODUCTS = makeLowProducts();

// The low 32 bits of the lanes' products (SSE2 has only the even lanes' 64-bit products).
inline __m128i mulLow(__m128i a, __m128i b)
{
	const __m128i even = _mm_mul_epu32(a, b);
	const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
	return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The hash's first product: 32 x pixel + d has d in its low five bits, so its xor with the hash
// constant is the high bits' part (once per pixel) plus (d ^ 15), and so is the product. This is
// the pixel's part, on every lane.
inline __m128i highProduct(uint32_t pixel_index)
{
	return _mm_set1_epi32((int)((((32u * pixel_index) ^ HASH_XOR) & ~31u) * HASH_MULTIPLIER));
}

// Values of dimensions d .. d + 3 (d a multiple of 4 below 32) turned by the pixel's scramble
// (high_product from highProduct), the same words as the scalar form: value x 2^32 is exact in
// float, truncated to 32 bits (through the signed conversion, 2^31 taken off and put back, so a
// value of 1 wraps to 0 as the 64-bit conversion does), the pixel's hash added, and the sum
// turned back to float with one rounding (high and low halves exact, their sum rounded).
inline __m128 scrambleLanes(__m128 values, __m128i high_product, uint32_t d)
{
	const __m128 two_31 = _mm_set1_ps(2147483648.f);
	const __m128 scaled = _mm_mul_ps(values, _mm_set1_ps(4294967296.f));
	const __m128 high = _mm_cmpge_ps(scaled, two_31);
	const __m128i word = _mm_xor_si128(_mm_cvttps_epi32(_mm_sub_ps(scaled, _mm_and_ps(high, two_31))),
		_mm_and_si128(_mm_castps_si128(high), _mm_set1_epi32((int)0x80000000u)));

	__m128i hash = _mm_add_epi32(high_product, _mm_load_si128((const __m128i*)(LOW_PRODUCTS.words + d)));
	hash = mulLow(_mm_xor_si128(_mm_xor_si128(hash, _mm_srli_epi32(hash, 26)), _mm_slli_epi32(hash, 6)), _mm_set1_epi32((int)HASH_MULTIPLIER));
	hash = _mm_add_epi32(hash, _mm_xor_si128(_mm_srli_epi32(hash, 12), _mm_slli_epi32(hash, 5)));

	const __m128i sum = _mm_add_epi32(word, hash);
	const __m128 back = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(sum, 16)), _mm_set1_ps(65536.f)),
		_mm_cvtepi32_ps(_mm_and_si128(sum, _mm_set1_epi32(0xffff))));
	return _mm_mul_ps(back, _mm_set1_ps(WORD_TO_UNIT));
}

} // namespace SampleScramble
