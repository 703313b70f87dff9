#pragma once

#include "core/Vec4f.h"

class FullHitInfo;
class HitInfo;
class TextureSampler;
class TransformPath;
class UVCoordEvaluator;

// Per-evaluation data that compiled shader code reaches through its last (opaque) argument.
// Plain data owned by the caller (normally on its stack); every pointer is borrowed and only
// read. Fields the caller does not need stay as the constructor leaves them (null / 0).
struct ShaderEnv
{
	Vec4f normal_os = Vec4f(0.f);
	Vec4f normal_ws = Vec4f(0.f);
	const TextureSampler* textures = nullptr; // contiguous array; a VSL texture index indexes it
	const HitInfo* hit_info = nullptr;
	const UVCoordEvaluator* uv_evaluator = nullptr; // null: coordinate and position queries give 0
	const FullHitInfo* full_hit = nullptr;
	const Vec4f* dir_a = nullptr; // null: no directions
	const Vec4f* dir_b = nullptr; // read only when dir_a is set
	float mean_curvature_fallback = 0.f;
	float time = 0.f;
	unsigned int num_textures = 0; // entries of textures
};


// What shader code may ask of the world the calling thread renders. The render world
// implements it; a thread without a current world gets the defaults of the externals.
class ShaderWorld
{
public:
	virtual ~ShaderWorld() {}

	virtual Vec4f getSunDir() const = 0; // (0, 0, 1, 0) when the environment has none
	virtual bool hasCamera() const = 0;
	// Camera queries, at time 0; only called when hasCamera().
	virtual Vec4f getCameraPosition() const = 0;
	virtual Vec4f getCameraForwardsDir() const = 0;
	virtual const TransformPath& getCameraTransformPath() const = 0;
	virtual float getTime() const = 0;
	// Id of the object hit: the source object's id for the merged geometry, else the object's own.
	virtual int getObjectId(const FullHitInfo& hit) const = 0;
};

// Questions about a hit object that need the object's own class; registered once by the
// render world so that shading code can answer without a current world.
class ShaderHitObjectQueries
{
public:
	virtual ~ShaderHitObjectQueries() {}
	virtual int getOwnObjectId(const FullHitInfo& hit) const = 0;
	// Mean curvature of the surface at the hit, in world units.
	virtual float getMeanCurvature(const FullHitInfo& hit) const = 0;
	// The hit object's object-to-world path (null: the identity).
	virtual const TransformPath* getTransformPath(const FullHitInfo& hit) const = 0;
};

// The calling thread's current world (null: none). Render threads set it at the start of
// every pass; displacement and subdivision tasks clear it.
const ShaderWorld* getCurrentShaderWorld();
void setCurrentShaderWorld(const ShaderWorld* world);

// Process-wide; set before rendering starts. Null: objectId gives 0 and meanCurvature the
// record's fallback.
void setShaderHitObjectQueries(const ShaderHitObjectQueries* queries);
const ShaderHitObjectQueries* getShaderHitObjectQueries();
