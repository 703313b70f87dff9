#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/SpectralVector.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <cstdint>

class PathSampler;
class PrintOutput;
class WavelengthInfo;
namespace Veltra { class TaskManager; }


// What evaluate() gives for one direction leaving the scene.
struct EnvEmitterEvalResult
{
	SpectralVector radiance; // towards the receiver
	float pdf;               // of sampleDirection with the same normal and two-sided flag
	float pdf_no_normal;     // of sampleDirection without a normal
	int32_t layer;
};


// One direction drawn by sampleDirection().
struct EnvEmitterSample
{
	SpectralVector radiance;
	Vec4f dir;           // away from the scene, towards the emitter; w = 0
	float pdf;           // of the strategy used (normal-weighted when a normal was given)
	float pdf_no_normal; // of the same direction when sampling without a normal
	int32_t layer;
	float phi, theta;    // in the emitter's own frame; only emitters that reuse them write them
	float extra;
	int32_t emitter_type; // type id of the emitter that made the sample
	uint8_t sampled_sun;  // 1 when the direction came from a sun part
};


// The light surrounding the scene at infinity. Directions are unit world vectors with w = 0;
// every pdf is per unit solid angle. The normal handed to the queries is the receiving
// surface's shading normal, or null when there is no surface; with the two-sided flag cosines
// are taken as absolute values. Built once by the world build, then const and reentrant: all
// render threads query it at once, every per-call state lives in the caller's records.
class EnvEmitter : public RefCounted
{
public:
	enum TypeID
	{
		IsotropicEnvEmitterType = 0,
		SkyLightType = 1,
		SkyModel2Type = 2,
		MapEnvEmitterType = 3,
		// 4 is not used
		SunSkyMapSumEnvEmitterType = 5
	};

	explicit EnvEmitter(int32_t type_id_) : type_id(type_id_) {}
	virtual ~EnvEmitter() {}

	// Precomputes the sampling structures; may print progress and run tasks on the manager,
	// and returns when they are done.
	virtual void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) = 0;

	// The radiance seen by a ray leaving the scene along dir. Without want_pdf an emitter may
	// skip its pdfs and set both to 0. normal may be null.
	virtual void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const = 0;

	// Draws a direction from the sampler; false when none could be drawn (the sample is then
	// undefined). With a normal, directions above the surface may be favoured.
	virtual bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const = 0;

	// The pdf with which sampleDirection, given this normal and flag, would have drawn sample.dir.
	virtual float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const = 0;

	// The highest light-layer index the emitter writes.
	virtual int getMaxLayerIndex() const = 0;

	// A sun part with a layer of its own. Callers without a sun take layer 0 for the sun and
	// getMaxLayerIndex() for the sky.
	virtual bool hasSun() const { return false; }
	virtual int getSunLayerIndex() const { return 0; }
	virtual int getSkyLayerIndex() const { return 0; }
	virtual Vec4f getSunDir() const { return Vec4f(0, 0, 1, 0); }

	int32_t type_id;
};

typedef Reference<EnvEmitter> EnvEmitterRef;


// A cosine-weighted direction on either side of the z = 0 plane, each side with probability
// 1/2, for samples in [0, 1)^2: u0 <= 0.5 picks the upper side. pdf_out = |z| / (2 pi).
Vec4f sampleTwoSidedCosineHemisphere(const Vec2f& samples, float& pdf_out);

// The unit vectors t, b completing n (unit) to a right-handed frame t, b, n: for |n.x| > |n.y|
// t = (-n.z, 0, n.x) / |.|, else t = (0, n.z, -n.y) / |.|; b = n x t.
void buildEnvFrame(const Vec4f& n, Vec4f& t_out, Vec4f& b_out);

// A direction uniform over the cone about s (unit) whose half-angle has 1 - cos =
// one_minus_cos, for samples (a, b) in [0, 1)^2: azimuth 2 pi a about s in the frame t, b, s,
// and 1 - cos of the angle to s = one_minus_cos * b. w = 0.
Vec4f sampleCone(const Vec4f& t, const Vec4f& b, const Vec4f& s, float one_minus_cos, const Vec2f& samples);
