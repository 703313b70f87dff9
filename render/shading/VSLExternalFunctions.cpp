/*
 * Implements the built-in functions that a shading program can call on the CPU and registers them
 * with the language's machine. A built-in has a native, which passes structures as raw float
 * lanes, and an interpreter callback, which unpacks boxed values, calls that same native and boxes
 * the result, so both routes compute alike. Natives that depend on the hit read the ShaderEnv
 * given as their last argument; scene-wide ones read the current world, held per thread, or the
 * hit object queries, shared between threads. While those pointers are null the natives fall back
 * to defaults, so they have to be set before evaluation. The standard library sources are loaded
 * separately, in an order that matters.
 */
#include "render/shading/VSLExternalFunctions.h"

#include "render/shading/ShaderEnv.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "graphics/NoiseTables.h"
#include "graphics/PerlinNoise.h"
#include "graphics/Voronoi.h"
#include "sdk/KeyFrame.h"
#include "sorvel/MathsExternalFunctions.h"
#include "core/ConPrint.h"
#include "core/Matrix2f.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/Quatf.h"
#include "core/StringUtils.h"
#include "core/TransformPath.h"
#include "core/Vec2f.h"
#include "core/Vec3f.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Sorvel;

namespace
{

// Per thread, so threads can evaluate against different worlds at once. A thread that has not
// called setCurrentShaderWorld sees null here, whatever other threads have set. The pointer is not
// owned.
thread_local const ShaderWorld* current_world = nullptr;
// One pointer for the whole process, unlike the world above, and also not owned.
const ShaderHitObjectQueries* hit_object_queries = nullptr;

// Writes 16 bytes, so out needs room for four lanes even when the result is a vec3. Two-lane
// results are therefore written lane by lane instead.
inline void store4(float* out, const Vec4f& v) { out[0] = v.x; out[1] = v.y; out[2] = v.z; out[3] = v.w; }
inline void store4(float* out, float x, float y, float z, float w) { out[0] = x; out[1] = y; out[2] = z; out[3] = w; }
inline Vec4f load4(const float* v) { return Vec4f(v[0], v[1], v[2], v[3]); }

// A negative count (read as a huge unsigned one) counts as 0; large counts are clamped.
inline int clampSimpleOctaves(int32_t octaves) { return std::min<int32_t>(std::max<int32_t>(octaves, 0), VSL_MAX_NOISE_OCTAVES); }
// Only the upper end is limited. Negatives pass through, and so does NaN, because the comparison
// is false for it; callers have to cope with both.
inline float clampOctaves(float octaves) { return (octaves > (float)VSL_MAX_NOISE_OCTAVES) ? (float)VSL_MAX_NOISE_OCTAVES : octaves; }

//------------------------------------------------------------------------------------
// Natives. Structure results go through the first pointer, structure arguments arrive as
// pointers to their lanes, the environment comes last.

float printReal(float x) { conPrint(StringUtils::floatToString(x)); return x; }
int32_t printInt(int32_t x) { conPrint(StringUtils::toString(x)); return x; }
bool printBool(bool x) { conPrint(x ? "true" : "false"); return x; }
void printVec2(float* out, const float* x) { conPrint(Vec2f(x[0], x[1]).toString()); out[0] = x[0]; out[1] = x[1]; }
// A vec3 travels as four lanes. The fourth is not printed but is copied, so that print returns its
// argument unchanged; this is why the callback asks for four lanes too.
void printVec3(float* out, const float* x) { conPrint(Vec3f(x[0], x[1], x[2]).toString()); std::memcpy(out, x, 16); }
void printVec4(float* out, const float* x) { conPrint(load4(x).toString()); std::memcpy(out, x, 16); }
void printMat2x2(float* out, const float* x) { conPrint(Matrix2f(x[0], x[1], x[2], x[3]).toString() + "\n"); std::memcpy(out, x, 16); }
// Reads and writes nine floats (36 bytes), although the structure type has 16 lanes; the remaining
// lanes of out are not touched.
void printMat3x3(float* out, const float* x)
{
	conPrint(Matrix3f(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]).toString() + "\n");
	std::memcpy(out, x, 36);
}

void inverseMat3x3(float* out, const float* m)
{
	const Matrix3f a(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
	Matrix3f inv;
	std::memcpy(out, a.invert(inv) ? inv.e : a.e, 36); // singular: the argument unchanged
}

// The result points into the environment's own array, so it is valid only as long as that array.
// Null covers both a missing array and a bad index, and the sampling natives turn it into black.
const TextureSampler* textureAt(int32_t index, const ShaderEnv* env)
{
	// Unsigned, so every negative index is out of range.
	return (env->textures && (uint32_t)index < env->num_textures) ? &env->textures[(uint32_t)index] : nullptr;
}

void storeColour(float* out, const Colour4f& c) { store4(out, c[0], c[1], c[2], c[3]); }

// Takes raw uv and applies the texture's own coordinate generator before sampling.
// sample2DTextureVec3ForST is the variant for coordinates that have already been through that
// step; calling this one with them would apply the generator twice.
void sample2DTextureVec3(float* out, int32_t index, const float* uv, const ShaderEnv* env)
{
	const TextureSampler* t = textureAt(index, env);
	if(!t)
		return store4(out, 0, 0, 0, 0);
	const Vec2f raw(uv[0], uv[1]);
	// A texture without a generator takes uv as its own coordinates.
	const Vec2f st = t->tex_coord_generator.nonNull() ? t->tex_coord_generator->getTexCoords(raw) : raw;
	storeColour(out, t->sampleColour(st));
}

void sample2DTextureVec3ForST(float* out, int32_t index, const float* st, const ShaderEnv* env)
{
	const TextureSampler* t = textureAt(index, env);
	if(!t)
		return store4(out, 0, 0, 0, 0);
	storeColour(out, t->sampleColour(Vec2f(st[0], st[1])));
}

// GPU code carries texture addresses in this call; compiled CPU code never dereferences an
// address that came from a program, so the CPU form answers black.
void sampleMaterial2DTextureVec3ForST(float* out, int64_t /*texture*/, const float* /*st*/) { store4(out, 0, 0, 0, 0); }

// Needs both the evaluator and the hit; without either one the answer is (0, 0) rather than a
// failure, so a program can still be evaluated away from a surface.
void getTexCoords(float* out, int32_t set, const ShaderEnv* env)
{
	if(!env->uv_evaluator || !env->hit_info)
	{
		out[0] = out[1] = 0;
		return;
	}
	const Vec2f uv = env->uv_evaluator->getUVCoords(*env->hit_info, (unsigned int)set);
	out[0] = uv.x;
	out[1] = uv.y;
}

void rotationMatrix(float* out, const float* axis, float angle)
{
	const Matrix3f m = Veltra::rotationMatrix3f(axis, angle);
	std::memcpy(out, m.e, 36);
}

// Sets w to 0, whereas the fbmFractional, multifractal and voronoi3 paths sample with w equal to
// 1. Keep the two conventions apart when sharing code between them.
inline Vec4f point3(float x, float y, float z) { return Vec4f(x, y, z, 0.f); }

// Sums octaves of noise, each at 1.99 times the frequency and half the amplitude of the one
// before. With 3 octaves the frequencies are 1, 1.99 and 3.9601 and the weights 1, 0.5 and 0.25.
// The sum is not divided by the total weight, here 1.75, so its range grows with the octave count.
// Zero or negative octaves give 0.
float fbm3(float x, float y, float z, int32_t octaves)
{
	const int n = clampSimpleOctaves(octaves);
	float sum = 0, freq = 1, amp = 1;
	for(int i = 0; i < n; ++i)
	{
		sum += amp * PerlinNoise::noise3D(point3(x, y, z) * freq);
		freq *= 1.99f;
		amp *= 0.5f;
	}
	return sum;
}

float fbm2(float x, float y, int32_t octaves)
{
	const int n = clampSimpleOctaves(octaves);
	float sum = 0, freq = 1, amp = 1;
	for(int i = 0; i < n; ++i)
	{
		sum += amp * PerlinNoise::noise2D(x * freq, y * freq);
		freq *= 1.99f;
		amp *= 0.5f;
	}
	return sum;
}

// Same frequency and amplitude steps as fbm3, applied to four noise channels at once; keep the
// constants of the four simple fbm variants in step.
void fbm4Valued3(float* out, float x, float y, float z, int32_t octaves)
{
	const int n = clampSimpleOctaves(octaves);
	Vec4f sum(0.f);
	float freq = 1, amp = 1;
	for(int i = 0; i < n; ++i)
	{
		sum = sum + PerlinNoise::noise4Valued3D(point3(x, y, z) * freq) * amp;
		freq *= 1.99f;
		amp *= 0.5f;
	}
	store4(out, sum);
}

void fbm4Valued2(float* out, float x, float y, int32_t octaves)
{
	const int n = clampSimpleOctaves(octaves);
	Vec4f sum(0.f);
	float freq = 1, amp = 1;
	for(int i = 0; i < n; ++i)
	{
		sum = sum + PerlinNoise::noise4Valued2D(x * freq, y * freq) * amp;
		freq *= 1.99f;
		amp *= 0.5f;
	}
	store4(out, sum);
}

// Uses full irregularity (1) and keeps only the distance; the position of the closest point is
// discarded. The point is expected with w already set to 1, as the fractal callers do.
float voronoiDistance(const Vec4f& x)
{
	Vec4f closest;
	float dist;
	Voronoi::evaluate3D(x, 1.f, closest, dist);
	return dist;
}

// Basis 0 is plain noise and basis 1 is 0.5 minus its absolute value, which peaks at 0.5 where the
// noise crosses zero. Any other number, negatives included, selects the Voronoi distance, so an
// unknown basis is not an error.
float fbmBasis(int32_t basis, const Vec4f& x)
{
	if(basis == 0)
		return PerlinNoise::noise3D(x);
	if(basis == 1)
		return 0.5f - std::fabs(PerlinNoise::noise3D(x));
	return voronoiDistance(x);
}

// Like fbm3, but with a chosen basis, a chosen frequency step and a fractional octave count. With
// H = 1, lacunarity = 2 and octaves = 2.5, g is 0.5: two whole octaves at frequencies 1 and 2 get
// weights 1 and 0.5, then the remaining half octave at frequency 4 gets 0.5 * 0.25 = 0.125. The
// last octave thus fades in smoothly as the count rises.
float fbmFractional(int32_t basis, const float* p, float H, float lacunarity, float octaves)
{
	octaves = clampOctaves(octaves);
	const float g = std::pow(lacunarity, -H);
	// w stays 0 here and w1 is added after the scaling, so that samples have w = 1 at every
	// frequency instead of a w that grows with f.
	const Vec4f q(p[0], p[1], p[2], 0.f);
	const Vec4f w1(0, 0, 0, 1);
	const int n = (int)octaves; // NaN and negatives give no whole octave
	float result = 0, f = 1, w = 1;
	for(int i = 0; i < n; ++i)
	{
		result += w * fbmBasis(basis, q * f + w1);
		f *= lacunarity;
		w *= g;
	}
	// At this point f and w already belong to the octave after the last whole one. For a negative
	// count r is zero or negative, and for NaN the test below is false, so neither adds a partial
	// octave.
	const float r = octaves - (float)n;
	if(r > 0)
		result += r * w * fbmBasis(basis, q * f + w1);
	return result;
}

// Same basis numbering as fbmBasis, but basis 0 is remapped from a range around 0 to one around
// 0.5, and basis 1 peaks at 1 instead of 0.5. The offset is added last, so it shifts the value
// without scaling it.
float multifractalBasis(int32_t basis, const Vec4f& x, float offset)
{
	if(basis == 0)
		return (PerlinNoise::noise3D(x) + 1.f) * 0.5f + offset;
	if(basis == 1)
		return 1.f - std::fabs(PerlinNoise::noise3D(x)) + offset;
	return voronoiDistance(x) + offset;
}

// Each repetition is scaled by the value built up so far, so detail gathers where the value is
// already high. With basis values of 0.5 in the base sample and in the first repetition, which
// samples the same point, the result is 0.5 + 0.5 * 1 * 0.5 = 0.75. Once the value is zero or
// below, the clamp makes the factor 0 and later repetitions no longer change it.
float multifractal(int32_t basis, const float* p, float H, float lacunarity, float octaves, float offset)
{
	octaves = clampOctaves(octaves);
	const float g = std::pow(lacunarity, -H);
	const Vec4f q(p[0], p[1], p[2], 0.f);
	const Vec4f w1(0, 0, 0, 1);
	float value = multifractalBasis(basis, Vec4f(p[0], p[1], p[2], 1.f), offset);
	// The fraction is dropped, unlike in fbmFractional: 3.7 octaves means the base sample and two
	// repetitions.
	const int n = (int)octaves;
	// The base sample is taken regardless of the count, so 0 or negative octaves return the same
	// as 1.
	if(n <= 1)
		return value;
	float f = 1, w = 1;
	for(int i = 0; i < n - 1; ++i)
	{
		// The first repetition samples at frequency 1: the frequency rises after each sample.
		value = value + std::max(value, 0.f) * w * multifractalBasis(basis, q * f + w1, offset);
		f *= lacunarity;
		w *= g;
	}
	return value;
}

float noise3(float x, float y, float z) { return PerlinNoise::noise3D(point3(x, y, z)); }
float noise2(float x, float y) { return PerlinNoise::noise2D(x, y); }
void noise4Valued3(float* out, float x, float y, float z) { store4(out, PerlinNoise::noise4Valued3D(point3(x, y, z))); }
void noise4Valued2(float* out, float x, float y) { store4(out, PerlinNoise::noise4Valued2D(x, y)); }

void normalOS(float* out, const ShaderEnv* env) { store4(out, env->normal_os); }
void normalWS(float* out, const ShaderEnv* env) { store4(out, env->normal_ws); }

// Absolute cosines of the two directions to the shading normal; false without both a
// direction and a hit.
bool cosThetas(const ShaderEnv* env, float& a, float& b)
{
	// dir_a stands for both directions: dir_b is dereferenced below without a test of its own, so
	// whoever fills the environment must set the two together.
	if(!env->dir_a || !env->full_hit)
		return false;
	const Vec4f& N = env->full_hit->shading_normal;
	a = std::fabs(dot(*env->dir_a, N));
	b = std::fabs(dot(*env->dir_b, N));
	return true;
}

// a and b are left unset when cosThetas returns false, so they may be read only on the true
// branch; otherwise the answer is 0.
float minCosTheta(const ShaderEnv* env) { float a, b; return cosThetas(env, a, b) ? std::min(a, b) : 0.f; }
float maxCosTheta(const ShaderEnv* env) { float a, b; return cosThetas(env, a, b) ? std::max(a, b) : 0.f; }

// Recomputes the position from the hit through the evaluator. The error bound and the geometric
// normal come with the same call and are dropped.
void posOS(float* out, const ShaderEnv* env)
{
	if(!env->uv_evaluator || !env->hit_info)
		return store4(out, 0, 0, 0, 0);
	Vec4f pos, N_g;
	float err;
	env->uv_evaluator->getPosAndGeomNormal(*env->hit_info, pos, err, N_g);
	store4(out, pos);
}

void intrinsicCoords(float* out, const ShaderEnv* env)
{
	out[0] = env->full_hit ? env->full_hit->hitinfo.sub_elem_coords[0] : 0.f;
	out[1] = env->full_hit ? env->full_hit->hitinfo.sub_elem_coords[1] : 0.f;
}

// Returns the position of the closest point, not the distance to it; a program that wants the
// distance has to compute it from the result.
void voronoi2(float* out, const float* p, float irregularity)
{
	Vec2f closest;
	float dist;
	Voronoi::evaluate2D(Vec2f(p[0], p[1]), irregularity, closest, dist);
	out[0] = closest.x;
	out[1] = closest.y;
}

void voronoi3(float* out, const float* p, float irregularity)
{
	Vec4f closest;
	float dist;
	Voronoi::evaluate3D(Vec4f(p[0], p[1], p[2], 1.f), irregularity, closest, dist);
	store4(out, closest);
}

// Floor as an int32; values outside its range (and NaN) give the int32 minimum.
inline uint32_t cellByte(float x)
{
	const float f = std::floor(x);
	// The upper limit is exclusive because 2147483647 has no exact float, and the test comes
	// before the cast because converting an out-of-range float to an integer is undefined in C++.
	// NaN fails both comparisons.
	const int32_t i = (f >= -2147483648.f && f < 2147483648.f) ? (int32_t)f : std::numeric_limits<int32_t>::min();
	// Keeping the low eight bits makes the pattern repeat every 256 cells, and it wraps negatives
	// without a seam: x = -0.5 floors to -1, which gives 255, the neighbour of cell 0. The int32
	// minimum gives 0.
	return (uint32_t)i & 0xFFu;
}

// Constant within a unit cell, since only the floors of the coordinates matter. Each axis has its
// own table, so swapping two coordinates does not in general give the same value; the XOR of the
// four entries picks the final one.
float gridNoise(float x, float y, float z, float w)
{
	return NoiseTables::T[NoiseTables::PX[cellByte(x)] ^ NoiseTables::PY[cellByte(y)] ^ NoiseTables::PZ[cellByte(z)] ^ NoiseTables::PW[cellByte(w)]];
}

// The thread's world takes precedence over the shared queries, which are asked only when no world
// is set. 0 also stands for no hit, no hit object and nobody to ask, so a program cannot tell
// these apart from a real id of 0.
int32_t objectId(const ShaderEnv* env)
{
	if(!env->full_hit || !env->full_hit->hitobject)
		return 0;
	if(const ShaderWorld* world = current_world)
		return world->getObjectId(*env->full_hit);
	return hit_object_queries ? hit_object_queries->getOwnObjectId(*env->full_hit) : 0;
}

// Unlike objectId, this does not consult the world; without a hit or the queries the value comes
// from the environment.
float meanCurvature(const ShaderEnv* env)
{
	if(!env->full_hit || !hit_object_queries)
		return env->mean_curvature_fallback;
	return hit_object_queries->getMeanCurvature(*env->full_hit);
}

float quasiRand(int32_t, int32_t, const ShaderEnv*) { return 0.f; }
float getSample(int32_t, const ShaderEnv*) { return 0.f; }
void getSamplePair(float* out, int32_t, const ShaderEnv*) { out[0] = out[1] = 0.f; }
// Reports 0 when the array is null, whatever num_textures says, which matches the test in
// textureAt: indices from 0 up to this count are the ones that can be sampled.
int32_t numShaderTextures(const ShaderEnv* env) { return env->textures ? (int32_t)env->num_textures : 0; }

// Without a world the sun stands straight up along +z.
void sunDir(float* out, const ShaderEnv*) { store4(out, current_world ? current_world->getSunDir() : Vec4f(0, 0, 1, 0)); }

// A world without a camera is treated like no world at all: the position is then the origin, with
// w = 1 as for a point, while the direction defaults have w = 0.
void camPos(float* out, const ShaderEnv*)
{
	const ShaderWorld* w = current_world;
	store4(out, (w && w->hasCamera()) ? w->getCameraPosition() : Vec4f(0, 0, 0, 1));
}

void camForwardsDir(float* out, const ShaderEnv*)
{
	const ShaderWorld* w = current_world;
	store4(out, (w && w->hasCamera()) ? w->getCameraForwardsDir() : Vec4f(0, 1, 0, 0));
}

// v through the camera's path at time 0, without translation.
Vec4f cameraAxis(const Vec4f& v)
{
	const ShaderWorld* w = current_world;
	// Returning v itself makes the defaults +x for right and +z for up, which fit the +y default
	// of camForwardsDir as one right-handed frame.
	if(!w || !w->hasCamera())
		return v;
	const TransformPath& path = w->getCameraTransformPath();
	// A static path has its matrix ready. The callers pass v with w = 0, which keeps the matrix's
	// translation out of the result.
	if(path.isStatic)
		return path.objectToWorld.mul(v);
	Quatf q;
	Vec4f translation;
	Matrix4f stretch;
	path.interpolate(0.f, q, translation, stretch);
	// Stretch comes first and rotation second; the interpolated translation is deliberately left
	// unused because v is a direction.
	return q.rotateVector(stretch.mul(v));
}

void camUpDir(float* out, const ShaderEnv*) { store4(out, cameraAxis(Vec4f(0, 0, 1, 0))); }
void camRightDir(float* out, const ShaderEnv*) { store4(out, cameraAxis(Vec4f(1, 0, 0, 0))); }

// The world's time wins over the environment's, so env->time counts only on a thread with no
// current world.
float worldTime(const ShaderEnv* env) { return current_world ? current_world->getTime() : env->time; }

//------------------------------------------------------------------------------------
// Interpreter callbacks: read the argument values, call the native, wrap the result.

typedef std::vector<ValueRef> Args;

// These readers use at(), so a callback registered with too few parameters throws instead of
// reading past the end. The index is the position in the registered parameter list.
float F(const Args& a, size_t i) { return checkedCast<FloatValue>(a.at(i))->value; }
// Integer values are stored in 64 bits; this keeps the low 32. Use I64 for parameters registered
// as 64-bit, such as a texture address.
int32_t I(const Args& a, size_t i) { return (int32_t)checkedCast<IntValue>(a.at(i))->value; }
int64_t I64(const Args& a, size_t i) { return checkedCast<IntValue>(a.at(i))->value; }
bool B(const Args& a, size_t i) { return checkedCast<BoolValue>(a.at(i))->value; }
// Undoes makeShaderEnvValue: the environment reaches the interpreter as an integer holding its
// address.
const ShaderEnv* E(const Args& a, size_t i) { return reinterpret_cast<const ShaderEnv*>((uintptr_t)checkedCast<IntValue>(a.at(i))->value); }

// Lanes of a structure argument (n of them), the rest 0.
struct Lanes
{
	// Expects a structure whose first field is a vector of floats. n should cover the lanes the
	// native reads; a vector shorter than n leaves zeros, so the native still reads defined
	// values.
	Lanes(const Args& a, size_t i, size_t n)
	{
		std::fill(v, v + 16, 0.f);
		const StructureValue* s = checkedCast<StructureValue>(a.at(i));
		const VectorValue* vec = checkedCast<VectorValue>(s->fields.at(0));
		for(size_t k = 0; k < n && k < vec->elements.size(); ++k)
			v[k] = checkedCast<FloatValue>(vec->elements[k])->value;
	}
	float v[16];
};

// Result buffer for a native, large enough for the biggest structure used here. It starts at zero
// because some natives write only part of it, two lanes for a vec2 or nine for a mat3x3.
struct Out
{
	Out() { std::fill(v, v + 16, 0.f); }
	float v[16];
};

// A mat3x3 result of a callback carries all 16 lanes (zeros behind the nine): constant folding
// turns the value back into a literal of the structure's 16-lane type, which a 9-element value
// does not match.
ValueRef mat3x3Result(const float* v)
{
	float lanes[16] = { 0 };
	std::memcpy(lanes, v, 36);
	std::vector<ValueRef> elems(16);
	for(size_t i = 0; i < 16; ++i)
		elems[i] = new FloatValue(lanes[i]);
	return new StructureValue({ new VectorValue(elems) });
}

ValueRef fv(float x) { return new FloatValue(x); }
ValueRef iv(int32_t x) { return new IntValue(x, true); }

} // namespace


const ShaderWorld* getCurrentShaderWorld() { return current_world; }
// Affects the calling thread only. The previous world is not returned, so code that switches
// worlds temporarily must fetch it with getCurrentShaderWorld first and put it back afterwards.
void setCurrentShaderWorld(const ShaderWorld* world) { current_world = world; }
void setShaderHitObjectQueries(const ShaderHitObjectQueries* queries) { hit_object_queries = queries; }
const ShaderHitObjectQueries* getShaderHitObjectQueries() { return hit_object_queries; }


// Wraps the address only; the environment is neither copied nor owned and must outlive every
// evaluation that uses the value. The E reader turns it back into a pointer.
ValueRef makeShaderEnvValue(const ShaderEnv* env)
{
	return new IntValue((int64_t)reinterpret_cast<uintptr_t>(env), false);
}


// Appends to the list without clearing it, the maths functions first. env_type is the type that
// the environment parameter has in the signatures, and it must match the type programs are built
// with, or their calls will not find these overloads.
void addVSLExternalFunctions(std::vector<ExternalFunctionRef>& external_functions, const TypeRef& env_type)
{
	addMathExternalFunctions(external_functions);

	const TypeRef real = new Float();
	const TypeRef int_t = new Int(32, true);
	const TypeRef int64 = new Int(64, true);
	const TypeRef bool_t = new Bool();
	const TypeRef vec2 = makeVec2Type();
	const TypeRef vec3 = makeVec3Type();
	const TypeRef vec4 = makeVec4Type();
	const TypeRef mat2x2 = makeMat2x2Type();
	const TypeRef mat3x3 = makeMat3x3Type();
	const TypeRef& env = env_type;

	// Finite cost bounds (steps, stack bytes, heap bytes) so that the machine can bound code
	// from scenes; the fractal sums are bounded through their clamped octave counts.
	const uint64_t CHEAP = 100, NOISE = 400, FRACTAL = 100 + (uint64_t)(VSL_MAX_NOISE_OCTAVES + 1) * 2 * NOISE;
	// Registers one built-in in both forms. Name and parameter types together form the signature,
	// which is what separates the many overloads of print, fbm and noise. params must list the
	// native's arguments in order, leaving out the result pointer, and the callback's indices must
	// follow the same order; the void* cast hides any mismatch from the compiler.
	const auto add = [&](void* native, ExternalInterpretedFunc callback, const char* name, const std::vector<TypeRef>& params,
		const TypeRef& result, uint64_t time_bound, uint64_t heap_bound = 0)
	{
		external_functions.push_back(new ExternalFunction(native, callback, FunctionSignature(name, params), result,
			time_bound, /*stack=*/4096, heap_bound));
	};
	// Printing builds strings, so the print overloads are the ones that declare a heap bound; the
	// other entries leave it at 0.
	const uint64_t PRINT_TIME = 10000, PRINT_HEAP = 4096;

	// 1-8
	add((void*)&printReal, [](const Args& a) { return fv(printReal(F(a, 0))); }, "print", { real }, real, PRINT_TIME, PRINT_HEAP);
	add((void*)&printInt, [](const Args& a) { return iv(printInt(I(a, 0))); }, "print", { int_t }, int_t, PRINT_TIME, PRINT_HEAP);
	// The explicit return type is needed because the lambda would otherwise return a raw BoolValue
	// pointer, not a ValueRef; the other callbacks go through helpers that already return one.
	add((void*)&printBool, [](const Args& a) -> ValueRef { return new BoolValue(printBool(B(a, 0))); }, "print", { bool_t }, bool_t, PRINT_TIME, PRINT_HEAP);
	add((void*)&printVec2, [](const Args& a) { Lanes x(a, 0, 2); Out o; printVec2(o.v, x.v); return makeVec2Value(o.v); }, "print", { vec2 }, vec2, PRINT_TIME, PRINT_HEAP);
	add((void*)&printVec3, [](const Args& a) { Lanes x(a, 0, 4); Out o; printVec3(o.v, x.v); return makeVec3Value(o.v); }, "print", { vec3 }, vec3, PRINT_TIME, PRINT_HEAP);
	add((void*)&printVec4, [](const Args& a) { Lanes x(a, 0, 4); Out o; printVec4(o.v, x.v); return makeVec4Value(o.v); }, "print", { vec4 }, vec4, PRINT_TIME, PRINT_HEAP);
	add((void*)&printMat2x2, [](const Args& a) { Lanes x(a, 0, 4); Out o; printMat2x2(o.v, x.v); return makeMat2x2Value(o.v); }, "print", { mat2x2 }, mat2x2, PRINT_TIME, PRINT_HEAP);
	add((void*)&printMat3x3, [](const Args& a) { Lanes x(a, 0, 9); Out o; printMat3x3(o.v, x.v); return mat3x3Result(o.v); }, "print", { mat3x3 }, mat3x3, PRINT_TIME, PRINT_HEAP);
	// 9
	add((void*)&inverseMat3x3, [](const Args& a) { Lanes m(a, 0, 9); Out o; inverseMat3x3(o.v, m.v); return mat3x3Result(o.v); }, "inverse", { mat3x3 }, mat3x3, CHEAP);
	// 10-12
	add((void*)&sample2DTextureVec3, [](const Args& a) { Lanes uv(a, 1, 2); Out o; sample2DTextureVec3(o.v, I(a, 0), uv.v, E(a, 2)); return makeVec3Value(o.v); },
		"sample2DTextureVec3", { int_t, vec2, env }, vec3, NOISE);
	add((void*)&sample2DTextureVec3ForST, [](const Args& a) { Lanes st(a, 1, 2); Out o; sample2DTextureVec3ForST(o.v, I(a, 0), st.v, E(a, 2)); return makeVec3Value(o.v); },
		"sample2DTextureVec3ForST", { int_t, vec2, env }, vec3, NOISE);
	// The first parameter is 64 bits wide and read with I64, and there is no environment
	// parameter, unlike the two texture functions above.
	add((void*)&sampleMaterial2DTextureVec3ForST, [](const Args& a) { Lanes st(a, 1, 2); Out o; sampleMaterial2DTextureVec3ForST(o.v, I64(a, 0), st.v); return makeVec3Value(o.v); },
		"sampleMaterial2DTextureVec3ForST", { int64, vec2 }, vec3, CHEAP);
	// 13-14
	add((void*)&getTexCoords, [](const Args& a) { Out o; getTexCoords(o.v, I(a, 0), E(a, 1)); return makeVec2Value(o.v); }, "getTexCoords", { int_t, env }, vec2, NOISE);
	// A second name for the same native, so both names give identical results.
	add((void*)&getTexCoords, [](const Args& a) { Out o; getTexCoords(o.v, I(a, 0), E(a, 1)); return makeVec2Value(o.v); }, "getUVCoords", { int_t, env }, vec2, NOISE);
	// 15
	add((void*)&rotationMatrix, [](const Args& a) { Lanes axis(a, 0, 3); Out o; rotationMatrix(o.v, axis.v, F(a, 1)); return mat3x3Result(o.v); },
		"rotationMatrix", { vec3, real }, mat3x3, CHEAP);
	// 16-21
	add((void*)&fbm3, [](const Args& a) { return fv(fbm3(F(a, 0), F(a, 1), F(a, 2), I(a, 3))); }, "fbm", { real, real, real, int_t }, real, FRACTAL);
	add((void*)&fbm2, [](const Args& a) { return fv(fbm2(F(a, 0), F(a, 1), I(a, 2))); }, "fbm", { real, real, int_t }, real, FRACTAL);
	add((void*)&fbm4Valued3, [](const Args& a) { Out o; fbm4Valued3(o.v, F(a, 0), F(a, 1), F(a, 2), I(a, 3)); return makeVec4Value(o.v); },
		"fbm4Valued", { real, real, real, int_t }, vec4, FRACTAL);
	add((void*)&fbm4Valued2, [](const Args& a) { Out o; fbm4Valued2(o.v, F(a, 0), F(a, 1), I(a, 2)); return makeVec4Value(o.v); },
		"fbm4Valued", { real, real, int_t }, vec4, FRACTAL);
	// Overload with a basis number and a vec3 in front. The integer first parameter keeps its
	// signature distinct from the two simple fbm forms, whose first parameter is a real.
	add((void*)&fbmFractional, [](const Args& a) { Lanes p(a, 1, 4); return fv(fbmFractional(I(a, 0), p.v, F(a, 2), F(a, 3), F(a, 4))); },
		"fbm", { int_t, vec3, real, real, real }, real, FRACTAL);
	add((void*)&multifractal, [](const Args& a) { Lanes p(a, 1, 4); return fv(multifractal(I(a, 0), p.v, F(a, 2), F(a, 3), F(a, 4), F(a, 5))); },
		"multifractal", { int_t, vec3, real, real, real, real }, real, FRACTAL);
	// 22-25
	add((void*)&noise3, [](const Args& a) { return fv(noise3(F(a, 0), F(a, 1), F(a, 2))); }, "noise", { real, real, real }, real, NOISE);
	add((void*)&noise2, [](const Args& a) { return fv(noise2(F(a, 0), F(a, 1))); }, "noise", { real, real }, real, NOISE);
	add((void*)&noise4Valued3, [](const Args& a) { Out o; noise4Valued3(o.v, F(a, 0), F(a, 1), F(a, 2)); return makeVec4Value(o.v); },
		"noise4Valued", { real, real, real }, vec4, NOISE);
	add((void*)&noise4Valued2, [](const Args& a) { Out o; noise4Valued2(o.v, F(a, 0), F(a, 1)); return makeVec4Value(o.v); },
		"noise4Valued", { real, real }, vec4, NOISE);
	// 26-31
	add((void*)&normalOS, [](const Args& a) { Out o; normalOS(o.v, E(a, 0)); return makeVec3Value(o.v); }, "normalOS", { env }, vec3, CHEAP);
	add((void*)&normalWS, [](const Args& a) { Out o; normalWS(o.v, E(a, 0)); return makeVec3Value(o.v); }, "normalWS", { env }, vec3, CHEAP);
	add((void*)&minCosTheta, [](const Args& a) { return fv(minCosTheta(E(a, 0))); }, "minCosTheta", { env }, real, CHEAP);
	add((void*)&maxCosTheta, [](const Args& a) { return fv(maxCosTheta(E(a, 0))); }, "maxCosTheta", { env }, real, CHEAP);
	add((void*)&posOS, [](const Args& a) { Out o; posOS(o.v, E(a, 0)); return makeVec3Value(o.v); }, "posOS", { env }, vec3, NOISE);
	add((void*)&intrinsicCoords, [](const Args& a) { Out o; intrinsicCoords(o.v, E(a, 0)); return makeVec2Value(o.v); }, "intrinsicCoords", { env }, vec2, CHEAP);
	// 32-34
	add((void*)&voronoi2, [](const Args& a) { Lanes p(a, 0, 2); Out o; voronoi2(o.v, p.v, F(a, 1)); return makeVec2Value(o.v); },
		"voronoi", { vec2, real }, vec2, NOISE);
	// The 3D search gets four times the bound of the 2D one. It is also named voronoi3d instead of
	// being an overload of voronoi.
	add((void*)&voronoi3, [](const Args& a) { Lanes p(a, 0, 4); Out o; voronoi3(o.v, p.v, F(a, 1)); return makeVec3Value(o.v); },
		"voronoi3d", { vec3, real }, vec3, 4 * NOISE);
	add((void*)&gridNoise, [](const Args& a) { return fv(gridNoise(F(a, 0), F(a, 1), F(a, 2), F(a, 3))); }, "gridNoise", { real, real, real, real }, real, CHEAP);
	// 35-40
	add((void*)&objectId, [](const Args& a) { return iv(objectId(E(a, 0))); }, "objectId", { env }, int_t, CHEAP);
	add((void*)&meanCurvature, [](const Args& a) { return fv(meanCurvature(E(a, 0))); }, "meanCurvature", { env }, real, NOISE);
	add((void*)&quasiRand, [](const Args& a) { return fv(quasiRand(I(a, 0), I(a, 1), E(a, 2))); }, "quasiRand", { int_t, int_t, env }, real, CHEAP);
	add((void*)&getSample, [](const Args& a) { return fv(getSample(I(a, 0), E(a, 1))); }, "getSample", { int_t, env }, real, CHEAP);
	add((void*)&getSamplePair, [](const Args& a) { Out o; getSamplePair(o.v, I(a, 0), E(a, 1)); return makeVec2Value(o.v); }, "getSamplePair", { int_t, env }, vec2, CHEAP);
	add((void*)&numShaderTextures, [](const Args& a) { return iv(numShaderTextures(E(a, 0))); }, "numShaderTextures", { env }, int_t, CHEAP);
	// 41-46
	add((void*)&sunDir, [](const Args& a) { Out o; sunDir(o.v, E(a, 0)); return makeVec3Value(o.v); }, "sunDir", { env }, vec3, CHEAP);
	add((void*)&camPos, [](const Args& a) { Out o; camPos(o.v, E(a, 0)); return makeVec3Value(o.v); }, "camPos", { env }, vec3, CHEAP);
	add((void*)&camForwardsDir, [](const Args& a) { Out o; camForwardsDir(o.v, E(a, 0)); return makeVec3Value(o.v); }, "camForwardsDir", { env }, vec3, CHEAP);
	add((void*)&camUpDir, [](const Args& a) { Out o; camUpDir(o.v, E(a, 0)); return makeVec3Value(o.v); }, "camUpDir", { env }, vec3, CHEAP);
	add((void*)&camRightDir, [](const Args& a) { Out o; camRightDir(o.v, E(a, 0)); return makeVec3Value(o.v); }, "camRightDir", { env }, vec3, CHEAP);
	add((void*)&worldTime, [](const Args& a) { return fv(worldTime(E(a, 0))); }, "worldTime", { env }, real, CHEAP);
}


// Same set of functions, with an opaque type in place of the environment's type in the signatures.
void addVSLExternalFunctionsWithOpaqueEnv(std::vector<ExternalFunctionRef>& external_functions)
{
	addVSLExternalFunctions(external_functions, new OpaqueType());
}


// Appends the library buffers in dependency order: the structure defined in the CPU support buffer
// has to be in the list along with VSL_stdlib_extra.txt, whose helpers name it. data_dir is joined
// with a slash, so it is passed without one at the end.
void addVSLStdLibSourceBuffers(std::vector<Sorvel::SourceBufferRef>& source_buffers, const std::string& data_dir)
{
	source_buffers.push_back(Sorvel::SourceBuffer::loadFromDisk(data_dir + "/VSL_stdlib.txt"));
	source_buffers.push_back(Sorvel::SourceBuffer::loadFromDisk(data_dir + "/VSL_stdlib_noise.txt"));
	// The second file's helpers take the spectral record type, which the GPU program defines;
	// on the CPU it is defined here so that the file loads.
	source_buffers.push_back(new Sorvel::SourceBuffer("CPU support", "struct SpectralVector { vector<float, 8> v }\n"));
	source_buffers.push_back(Sorvel::SourceBuffer::loadFromDisk(data_dir + "/VSL_stdlib_extra.txt"));
}
