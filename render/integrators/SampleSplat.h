#pragma once

#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

class FullHitInfo;
class RenderChannels;
class RendererSettings;
class WavelengthInfo;


// Kinds of splat; bit 0 set means three values.
enum SplatKind : uint8_t
{
	SplatKind_Auxiliary1 = 0, // single-valued auxiliary (depth, masks, receiver buckets)
	SplatKind_Auxiliary3 = 1, // three-valued auxiliary (normals, albedo, position, ids)
	SplatKind_Light1 = 2,     // single-valued light value (spectral buckets, alpha)
	SplatKind_Light3 = 3      // CIE XYZ light value
};


// One value a path sample leaves for the image, filtered into the buffers by the per-thread
// renderer. A single value is stored in all three floats.
struct SampleSplat
{
	float x, y;     // normalised buffer coordinates
	float value[3];
	uint16_t channel; // first float of the target channel inside a buffer pixel
	uint8_t kind;     // SplatKind
};


// The splats of one sample, owned and reused by the caller, so that steady-state appends
// allocate nothing. Grows to max(2 capacity, size + 1).
class SplatList
{
public:
	// Room for the splats of a sample with a few hundred light-traced values, so that a render
	// does not grow the list now and then while it runs.
	static const size_t INITIAL_CAPACITY = 1024;

	SplatList() { splats.reserve(INITIAL_CAPACITY); }

	size_t size() const { return splats.size(); }
	bool empty() const { return splats.empty(); }
	void clear() { splats.clear(); } // keeps the capacity
	const SampleSplat& operator[](size_t i) const { return splats[i]; }
	const SampleSplat* begin() const { return splats.data(); }
	const SampleSplat* end() const { return splats.data() + splats.size(); }

	void push(const SampleSplat& s)
	{
		if(splats.size() == splats.capacity())
			splats.reserve(std::max(2 * splats.capacity(), splats.size() + 1));
		splats.push_back(s);
	}

private:
	std::vector<SampleSplat> splats;
};


// Stores the splat unless one of the value's four lanes is infinite or NaN; returns whether
// it was stored. The first three lanes are stored.
inline bool appendSplat(SplatList& list, float x, float y, const Vec4f& value, uint16_t channel, uint8_t kind)
{
	// Finite lanes are those where v - v is 0 (infinities and NaNs give NaN).
	const __m128 v = _mm_load_ps(&value.x);
	if(_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps())) != 0xF)
		return false;
	SampleSplat s;
	s.x = x;
	s.y = y;
	s.value[0] = value.x;
	s.value[1] = value.y;
	s.value[2] = value.z;
	s.channel = channel;
	s.kind = kind;
	list.push(s);
	return true;
}

// A single value, stored in all three floats.
bool appendSplat(SplatList& list, float x, float y, float value, uint16_t channel, uint8_t kind);

// (X, Y, Z, 0) of an eight-wavelength value: the sum over lanes i of spectral[i] times row i of
// the sample's colour-matching matrix (SpectralXYZWeights[bin_row]).
inline Vec4f toXYZ(const SpectralVector& spectral, const float (*xyz_rows)[4])
{
	// Lane by lane in the same order as the scalar sum 0 + r_0 s_0 + r_1 s_1 + ... The factors
	// come out of the spectral vector's registers: read one by one from memory, they made GCC keep
	// the sum in memory too, each step waiting on the last one's store.
	const __m128 s0 = spectral.v[0], s1 = spectral.v[1];
	__m128 sum = _mm_setzero_ps();
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[0]), _mm_shuffle_ps(s0, s0, _MM_SHUFFLE(0, 0, 0, 0))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[1]), _mm_shuffle_ps(s0, s0, _MM_SHUFFLE(1, 1, 1, 1))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[2]), _mm_shuffle_ps(s0, s0, _MM_SHUFFLE(2, 2, 2, 2))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[3]), _mm_shuffle_ps(s0, s0, _MM_SHUFFLE(3, 3, 3, 3))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[4]), _mm_shuffle_ps(s1, s1, _MM_SHUFFLE(0, 0, 0, 0))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[5]), _mm_shuffle_ps(s1, s1, _MM_SHUFFLE(1, 1, 1, 1))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[6]), _mm_shuffle_ps(s1, s1, _MM_SHUFFLE(2, 2, 2, 2))));
	sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(xyz_rows[7]), _mm_shuffle_ps(s1, s1, _MM_SHUFFLE(3, 3, 3, 3))));
	Vec4f out;
	_mm_store_ps(&out.x, sum);
	return out;
}

// The XYZ of a light value; false (xyz_out untouched) when all eight values are 0. With
// clamping on and the largest of the four XYZ lanes above limit, all four lanes are scaled by
// limit / largest.
inline bool lightValueXYZ(const SpectralVector& spectral, const float (*xyz_rows)[4], bool clamp, float limit, Vec4f& xyz_out)
{
	const __m128 zero = _mm_setzero_ps();
	if((_mm_movemask_ps(_mm_cmpeq_ps(spectral.v[0], zero)) & _mm_movemask_ps(_mm_cmpeq_ps(spectral.v[1], zero))) == 0xF)
		return false; // all eight lanes 0 (of either sign)
	xyz_out = toXYZ(spectral, xyz_rows);
	if(clamp)
	{
		const float largest = std::max(std::max(xyz_out.x, xyz_out.y), std::max(xyz_out.z, xyz_out.w));
		if(largest > limit)
			xyz_out = xyz_out * (limit / largest);
	}
	return true;
}

// Adds the XYZ of a light value (kind 3) unless all eight values are 0. With clamping on and
// the largest of the four XYZ lanes above limit, all four lanes are scaled by limit / largest.
inline void splatLightValue(float x, float y, const SpectralVector& spectral, const float (*xyz_rows)[4], uint16_t channel,
	bool clamp, float limit, SplatList& list)
{
	Vec4f xyz;
	if(lightValueXYZ(spectral, xyz_rows, clamp, limit, xyz))
		appendSplat(list, x, y, xyz, channel, SplatKind_Light3);
}


// The lighting channels' order (a path's lighting sums are kept in it): direct, indirect,
// specular reflection, refraction, transmission, emission, participating media, subsurface
// scattering.
enum LightingSum
{
	Sum_Direct = 0,
	Sum_Indirect = 1,
	Sum_SpecularReflection = 2,
	Sum_Refraction = 3,
	Sum_Transmission = 4,
	Sum_Emission = 5,
	Sum_ParticipatingMedia = 6,
	Sum_SubsurfaceScattering = 7
};

// The buffer offset of lighting channel sum (a LightingSum) when the settings ask for it and
// the layout has it, else -1.
int32_t lightingChannelOffset(const RendererSettings& settings, const RenderChannels& layout, int sum);

// Spectral output of one eight-wavelength value (kind 2): lane i adds (310 / bucket width)
// value[i] to bucket int((lambda_i - start) / width) when lambda_i >= start and the bucket is
// below the bucket count. Nothing without spectral output or its channels.
void splatSpectralBuckets(const RendererSettings& settings, const RenderChannels& layout, float x, float y, const SpectralVector& value,
	const WavelengthInfo& wl, SplatList& list);

// The end-of-sample splats of a path's sums, in this order: spectral output of every light
// layer, the beauty of each layer (clamped to limit when the settings clamp), and each enabled
// lighting channel (channel_sums: eight sums in LightingSum order, or null).
void splatSampleSums(const RendererSettings& settings, const RenderChannels& layout, float x, float y, const WavelengthInfo& wl,
	const SpectralVector* layer_sums, size_t num_layers, const SpectralVector* channel_sums, float limit, SplatList& list);

// Where the first-hit channels lie in the buffer pixel and how their values are formed,
// taken once per render from the settings and the buffer layout.
class FirstHitChannels
{
public:
	// scene_extent: the world's scene extent, for the normalised depth channel.
	FirstHitChannels(const RendererSettings& settings, const RenderChannels& layout, float scene_extent);

	// Offsets of the channels in use; -1 when off (by setting or absent from the layout).
	int32_t normals, normals_pre_bump, albedo, position, depth, material_id, object_id;
	std::vector<int32_t> material_mask_offsets; // by mask index; empty when material masks are off
	std::vector<int32_t> object_mask_offsets;
	bool map_normals_to_zero_one;
	bool normalise_depth;
	float depth_scale; // 0.5 / scene extent when normalising, else 1
};

// What the camera walk knows about its first hit.
struct FirstHitRecord
{
	const FullHitInfo* hit; // material, object and the hit on it
	Vec4f shading_normal;
	Vec4f pre_bump_normal;
	Vec4f position;
	// The object's mask index; for the world's combined object, the one the world keeps for
	// the hit primitive. -1: none.
	int32_t object_mask_index;
};

// Normals, pre-bump normals and albedo (three values, kind 1), each times w.
void splatFirstHitNormalsAlbedo(const FirstHitChannels& channels, float x, float y, const FirstHitRecord& record, float w,
	SplatList& list);
// Position, depth (distance from the previous vertex), material and object id colours (kind 1),
// and the material and object masks (w, kind 0).
void splatFirstHitGeometry(const FirstHitChannels& channels, float x, float y, const FirstHitRecord& record, float distance,
	float w, SplatList& list);
// The first-hit channels at one scattering event of a camera path. first_hit: the path's first
// hit (not a straight pass-through that defers it): the geometry channels there, and normals
// and albedo too unless trace_through. With trace_through, normals and albedo go at the first
// event that sampled a non-delta lobe (first_non_delta); normals_written keeps track of that.
void splatFirstHitEvent(const FirstHitChannels& channels, bool trace_through, float x, float y, const FirstHitRecord& record,
	float distance, float w, bool first_hit, bool first_non_delta, bool& normals_written, SplatList& list);
// A camera ray that escapes at once: w into the depth channel when it is normalised.
void splatEscapedDepth(const FirstHitChannels& channels, float x, float y, float w, SplatList& list);
