#pragma once

#include "core/Exception.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"
#include "graphics/Colour4f.h"

#include <cstdint>
#include <string>
#include <vector>

// The inputs of materials and media: one interface per value type. A parameter is a constant,
// a texture, user shader code or voxel data; the material asks it for a value at a hit and
// does not care which. Every evaluation is read-only and runs on all render threads at once;
// reference counts change only while scenes are built or torn down.
//
// The hit records and evaluation contexts belong to the geometry and world stages; they are
// only named here, so that those stages can implement and call these interfaces. The GPU
// writer and emit context are in MaterialDataWriter.h and SorvelParamCode.h.

class SpectralVector;
class WavelengthInfo;
class Spectrum;
class FullHitInfo;
class HitInfo;
class UVCoordEvaluator;
class DisplaceEvalContext;
class PolygonDisplaceContext;
class MaterialDataWriter;
class SorvelParamEmitContext;
namespace Sorvel { class SourceBuffer; }
struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

// VSL code of a parameter for the GPU program: named source buffers.
typedef std::vector<Reference<Sorvel::SourceBuffer>> SorvelCodePieces;


// Parameter records of the GPU material data buffer: 32-bit little-endian words, a word a kind
// does not fill is 0. texture_index is the first of the parameter's samplers in the writer's
// texture list, -1 for none; texture_count is how many it uses.
struct BasicSpectrumParamData // also the record of a vec3 parameter, with c0..c2 zero
{
	int32_t texture_index;
	int32_t texture_count;
	float c0, c1, c2; // a constant's linear RGB, or a texture's tint
};
static_assert(sizeof(BasicSpectrumParamData) == 20, "spectrum parameter record is 20 bytes");

struct BasicScalarParamData // scalar and displacement parameters
{
	int32_t texture_index;
	int32_t texture_count;
	int32_t aux; // 1 for an exponent texture, a texture displacement's channel, else 0
	float value; // a constant's value
};
static_assert(sizeof(BasicScalarParamData) == 16, "scalar parameter record is 16 bytes");


class SpectrumMatParameterExcep : public Veltra::Exception
{
public:
	explicit SpectrumMatParameterExcep(const std::string& message) : Veltra::Exception(message) {}
};

class ScalarMatParameterExcep : public Veltra::Exception
{
public:
	explicit ScalarMatParameterExcep(const std::string& message) : Veltra::Exception(message) {}
};

class DisplaceMatParameterExcep : public Veltra::Exception
{
public:
	explicit DisplaceMatParameterExcep(const std::string& message) : Veltra::Exception(message) {}
};


// A colour quantity, evaluated for the eight wavelengths of a path sample.
class SpectrumMatParameter : public RefCounted
{
public:
	enum Kind { ConstantKind = 0, TextureKind = 1, ShaderKind = 2 };

	explicit SpectrumMatParameter(int32_t kind_) : kind(kind_), uses_min_max_cos_theta(false), uses_object_space_functions(false) {}
	virtual ~SpectrumMatParameter() {}

	// The value at the hit for the sample's wavelengths; the directions matter only to shader code.
	virtual void eval(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const = 0;
	// Linear RGB at the hit, and a spare lane.
	virtual Colour4f evalRGB(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b) const = 0;
	virtual bool isZero() const = 0;
	virtual bool isConstant() const = 0;
	// The RGB of a constant; zero for other kinds.
	virtual Colour4f getConstantRGB() const = 0;
	virtual float luminance() const = 0;
	// The record; texture and shader kinds also append their samplers to the writer's list.
	virtual BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const = 0;
	virtual SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const = 0;
	// Feeds what distinguishes this parameter's GPU code into the material's code key.
	virtual void addToCodeHash(XXH64_state_t* hash_state) const {}
	// The spectrum of a constant, else null.
	virtual const Spectrum* getConstantSpectrum() const { return nullptr; }

	int32_t kind;
	bool uses_min_max_cos_theta;      // the code calls minCosTheta or maxCosTheta
	bool uses_object_space_functions; // the code calls normalOS or posOS
};


// A scalar (roughness, exponent, weight ...).
class ScalarMatParameter : public RefCounted
{
public:
	enum Kind { ConstantKind = 0, TextureKind = 1, ExponentTextureKind = 2, ShaderKind = 3 };

	explicit ScalarMatParameter(int32_t kind_) : kind(kind_), uses_object_space_functions(false) {}
	virtual ~ScalarMatParameter() {}

	virtual float eval(const FullHitInfo& hit) const = 0;
	virtual bool isZero() const = 0;
	virtual bool isConstant() const = 0;
	// 0 for non-constant kinds.
	virtual float getConstantValue() const = 0;
	virtual BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const = 0;
	virtual SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const = 0;
	virtual void addToCodeHash(XXH64_state_t* hash_state) const {}

	int32_t kind;
	bool uses_object_space_functions;
};


// Displacement, bump and the other parameters evaluated at a point of a polygon, at a hit or
// a vertex.
class DisplaceMatParameter : public RefCounted
{
public:
	enum Kind { ConstantKind = 0, TextureKind = 1, ShaderKind = 2 };

	explicit DisplaceMatParameter(int32_t kind_) : kind(kind_), uses_mean_curvature(false), uses_object_space_functions(false) {}
	virtual ~DisplaceMatParameter() {}

	virtual float eval(const DisplaceEvalContext& context) const = 0;
	// From texture coordinates alone (shader kind: 0).
	virtual float evalAtUV(const Vec2f& uv) const = 0;
	// Derivatives with respect to the surface parameters, for bump mapping.
	virtual void evalPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha, float& d_dbeta) const = 0;
	// Whether the polygon needs further subdivision for displacement.
	virtual bool variesOverPolygon(const PolygonDisplaceContext& context) const = 0;
	virtual bool isZero() const = 0;
	virtual bool isConstant() const = 0;
	virtual float getConstantValue() const = 0;
	// Constant 0, shader -1, texture its UV set.
	virtual int getUVSetIndex() const = 0;
	virtual BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const = 0;
	virtual SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const = 0;
	virtual void addToCodeHash(XXH64_state_t* hash_state) const {}

	int32_t kind;
	bool uses_mean_curvature;
	bool uses_object_space_functions;
};


// A vector (normal maps). There is no constant kind.
class Vec3MatParameter : public RefCounted
{
public:
	enum Kind { TextureKind = 0, ShaderKind = 1 };

	explicit Vec3MatParameter(int32_t kind_) : kind(kind_), uses_object_space_functions(false) {}
	virtual ~Vec3MatParameter() {}

	// Three values in the first lanes of the result.
	virtual Vec4f eval(const HitInfo& hitinfo, const UVCoordEvaluator& evaluator, const Vec4f& pos,
		const Vec4f& dir_a, const Vec4f& dir_b, const Vec4f& normal) const = 0;
	virtual void addToCodeHash(XXH64_state_t* hash_state) const {}
	virtual BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const = 0;
	virtual SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const = 0;

	int32_t kind;
	bool uses_object_space_functions;
};


// A spatially varying coefficient of a medium.
class VolumeParameter : public RefCounted
{
public:
	virtual ~VolumeParameter() {}

	virtual void eval(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& out) const = 0;
	// An upper bound of the value inside the box, or -1 when none is known.
	virtual float maxValueInBox(const Vec4f& box_min, const Vec4f& box_max) const = 0;
	virtual bool isZero() const = 0;
	// Over wavelength.
	virtual bool isNearlyConstant() const = 0;
	virtual bool isConstant() const = 0;
	virtual bool isSpatiallyConstant() const = 0;
};
