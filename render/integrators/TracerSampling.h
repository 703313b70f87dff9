#pragma once

#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/Ray.h"
#include "core/Vec4f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <emmintrin.h>

class World;

// What the path tracers share about where their samples go on the image and how they start rays.
namespace TracerSampling
{

const float MAX_FLOAT = 3.4028235e38f;
const float LARGEST_BELOW_ONE = 0.99999994f;

inline bool isFiniteDir(const Vec4f& d) { return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z); }

// A ray whose reciprocal direction holds the largest float where a component is zero.
inline Ray makeRay(const Vec4f& origin, const Vec4f& dir, float min_t, float max_t)
{
	Ray r;
	r.origin = origin;
	r.dir = dir;
	r.min_t = min_t;
	r.max_t = max_t;
	// All four lanes at once, the fourth set to 0 at the end, and stored once: Ray's constructor
	// divides lane by lane, and reading its partly written reciprocal back as one vector waits for
	// the stores to drain. A lane not within +-MAX_FLOAT (infinite or NaN) becomes MAX_FLOAT with
	// the lane's sign.
	const __m128 recip = _mm_div_ps(_mm_set1_ps(1.f), _mm_setr_ps(dir.x, dir.y, dir.z, 1.f));
	const __m128 sign = _mm_set1_ps(-0.f), largest = _mm_set1_ps(MAX_FLOAT);
	const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(sign, recip), largest);
	const __m128 clamped = _mm_or_ps(_mm_and_ps(recip, sign), largest);
	const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
	_mm_storeu_ps(&r.recip_dir.x, _mm_and_ps(xyz, _mm_or_ps(_mm_and_ps(finite, recip), _mm_andnot_ps(finite, clamped))));
	return r;
}

// Start distance of a ray leaving a point with offset scale a at cosine c to its surface.
inline float startOffset(float a, float c) { return 4 * a * std::min(1 / c, 20.f); }

// Where a ray leaving the surface point pos (offset scale a, unit geometric normal n_g either
// way round) along dir starts: 4 a off the surface along the normal, on the side dir leaves
// by, clear of the point's position error. A start further along dir instead would slide
// sideways past a surface meeting this one at an edge, and light would leak through the seams
// of a closed room. pos itself where n_g or a is 0 (a point in a medium).
inline Vec4f offsetRayOrigin(const Vec4f& pos, const Vec4f& n_g, float a, const Vec4f& dir)
{
	const float s = dot3(dir, n_g) < 0 ? -4 * a : 4 * a;
	return withW(pos + n_g * s, 1);
}

// A ray of unbounded length leaving the surface point pos along dir from offsetRayOrigin's start.
inline Ray makeSurfaceRay(const Vec4f& pos, const Vec4f& n_g, float a, const Vec4f& dir)
{
	return makeRay(offsetRayOrigin(pos, n_g, a, dir), dir, 0, MAX_FLOAT);
}

// x + y + z of a lane-wise product, summed in dot3's order, (x + y) + z.
[[gnu::always_inline]] inline float sum3(__m128 v)
{
	return (_mm_cvtss_f32(v) + _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)))) +
		_mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
}

// The unit direction of to (w = 0) and its length; d (w = 0) as the direction when to has no
// length.
[[gnu::always_inline]] inline float unitOrFallback(__m128 to, __m128 d, Vec4f& dir_out)
{
	const float len = std::sqrt(sum3(_mm_mul_ps(to, to)));
	_mm_store_ps(&dir_out.x, len > 0 ? _mm_mul_ps(to, _mm_set1_ps(1 / len)) : d);
	return len;
}

// The start, unit direction and length (the return value) of makeConnectionRay's ray, without
// the ray's reciprocal direction: offsetRayOrigin's starts of p towards q and of q towards p,
// four lanes at a time.
[[gnu::always_inline]] inline float connectionSegment(const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, const Vec4f& n_q, float a_q,
	Vec4f& from_out, Vec4f& dir_out)
{
	const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
	const __m128 w1 = _mm_set_ps(1, 0, 0, 0);
	const __m128 P = _mm_load_ps(&p.x), NP = _mm_load_ps(&n_p.x), Q = _mm_load_ps(&q.x), NQ = _mm_load_ps(&n_q.x);
	const __m128 d = _mm_and_ps(_mm_sub_ps(Q, P), xyz);
	const float p_offset = sum3(_mm_mul_ps(d, NP)) < 0 ? -4 * a_p : 4 * a_p;
	const __m128 from = _mm_or_ps(_mm_and_ps(_mm_add_ps(P, _mm_mul_ps(NP, _mm_set1_ps(p_offset))), xyz), w1);
	_mm_store_ps(&from_out.x, from);
	// q leaves towards p, along -d.
	const __m128 minus_d = _mm_xor_ps(d, _mm_set1_ps(-0.f));
	const float q_offset = sum3(_mm_mul_ps(minus_d, NQ)) < 0 ? -4 * a_q : 4 * a_q;
	const __m128 to = _mm_and_ps(_mm_sub_ps(_mm_add_ps(Q, _mm_mul_ps(NQ, _mm_set1_ps(q_offset))), from), xyz);
	return unitOrFallback(to, d, dir_out);
}

// connectionSegment to a point q that stays where it is (n_q and a_q 0, as the camera's lens
// point), with the same values bit for bit.
[[gnu::always_inline]] inline float connectionSegmentToPoint(const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, Vec4f& from_out,
	Vec4f& dir_out)
{
	const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
	const __m128 w1 = _mm_set_ps(1, 0, 0, 0);
	const __m128 P = _mm_load_ps(&p.x), N = _mm_load_ps(&n_p.x);
	const __m128 d = _mm_and_ps(_mm_sub_ps(_mm_load_ps(&q.x), P), xyz);
	const float offset = sum3(_mm_mul_ps(d, N)) < 0 ? -4 * a_p : 4 * a_p;
	const __m128 from = _mm_or_ps(_mm_and_ps(_mm_add_ps(P, _mm_mul_ps(N, _mm_set1_ps(offset))), xyz), w1);
	_mm_store_ps(&from_out.x, from);
	// q's offset along a zero normal is +0 whichever side d leaves on.
	const __m128 to = _mm_and_ps(_mm_sub_ps(_mm_add_ps(_mm_load_ps(&q.x), _mm_setzero_ps()), from), xyz);
	return unitOrFallback(to, d, dir_out);
}

// A shadow ray between two points, each moved off its surface as offsetRayOrigin does (a_p, n_p
// at p; a_q, n_q at q; a = 0 keeps a point where it is), ending at the moved q. Its length is 0
// when the two coincide.
inline Ray makeConnectionRay(const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, const Vec4f& n_q, float a_q)
{
	Vec4f from, dir;
	const float len = connectionSegment(p, n_p, a_p, q, n_q, a_q, from, dir);
	return makeRay(from, dir, 0, len);
}

// The render regions (fractions of the bordered buffer) with their area distribution; returns
// the share of the buffer the samples cover (1 without regions, and in the modes that render
// the whole buffer).
float buildRegionSampling(const RendererSettings& settings, std::vector<NormalisedRenderRegion>& regions_out,
	Distribution1D& region_distribution_out);

// The image position of a sample from its two image dimensions u2, u3: anywhere (x < 0; over
// the regions when there are any, overlaps counted once) or inside pixel (x, y) of a
// width x height image (tent-filtered with decorrelated sampling). False when the position is
// not this sample's (outside every region, or in an overlap another region owns).
bool sampleImagePosition(const std::vector<NormalisedRenderRegion>& regions, const Distribution1D& region_distribution, bool decorrelated,
	int32_t x, int32_t y, int32_t width, int32_t height, float u2, float u3, float& img_u_out, float& img_v_out);

// A cosine-weighted direction about the unit normal n from two uniform numbers (the concentric
// disc mapping lifted to the hemisphere, in the frame of buildEnvFrame); pdf_out = cos / pi.
Vec4f cosineDirectionAbout(const Vec4f& n, float u0, float u1, float& pdf_out);

// A ray origin p moved along d past the world's camera section planes: onto each plane p lies
// behind, or 10 scene radii on when the plane faces away along d. w = 1.
Vec4f applySectionPlanes(const World& world, Vec4f p, const Vec4f& d);

} // namespace TracerSampling
