#pragma once

#include "render/spectral/MatParameter.h"
#include "render/spectral/TextureSampler.h"
#include "sorvel/FunctionSignature.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Sorvel { class VirtualMachine; }
class DisplaceEvalContext;

// The world-space shading normal taken into the hit object's space at the hit's time, unit.
Vec4f objectSpaceNormal(const FullHitInfo& hit);

// Where a displacement-type parameter is evaluated at a surface hit: the hit and its geometry,
// the shading normal, and the object-space normal and mean curvature only when the parameter
// reads them (all else 0).
DisplaceEvalContext displaceContextAtHit(const FullHitInfo& hit, const DisplaceMatParameter& param);

// The polygon variation test of displacement-type values: samples the polygon's parameter domain
// on its grid (triangle or quad, resolution context.N), sets the context evaluator's position and
// texture coordinates for each sample, and answers true as soon as eval_sample() departs from the
// interpolated vertex displacements by the context's error threshold.
bool displacementDeviatesOverPolygon(const PolygonDisplaceContext& context, const std::function<float()>& eval_sample);

// Material parameters given as VSL code. Each compiles its code to native code once, at
// construction, with a virtual machine of its own (which lives as long as the parameter: the
// entry pointers point into its code), and evaluates by one direct call per evaluation with a
// ShaderEnv on the caller's stack: nothing is allocated or locked while rendering.
//
// Construction inputs: shared_code (the material's shared shader code, null for none), the
// parameter's own code, the directory holding VSL_stdlib.txt and VSL_stdlib_extra.txt, the
// samplers the code may index (copied; their gamma tables built), the VSL definitions of the
// shared shader's user parameters and of this shader's (either may be empty). Buffers, in
// order: the two library files, "shared parameters", "shared source", "parameters" (each
// only when present) and "buffer".


// The common part: the machine, the samplers and the combined code text.
class ShaderParamCompilation
{
public:
	ShaderParamCompilation() = default;
	ShaderParamCompilation(ShaderParamCompilation&&) = default;
	ShaderParamCompilation& operator=(ShaderParamCompilation&&) = default;
	~ShaderParamCompilation();

	std::unique_ptr<Sorvel::VirtualMachine> vm;
	std::vector<TextureSampler> textures;
	std::string code; // shared parameters, shared code, parameters and user code, joined by line feeds
	std::string own_code; // the user code alone, as the scene gives it: what errors in its GPU form quote
};


// Spectrum: eval(vec3 pos) vec3 (RGB) and/or eval(real wavelen, vec3 pos) real (per
// wavelength, in nm). The RGB form wins when both exist.
class ShaderSpectrumMatParameter : public SpectrumMatParameter
{
public:
	// Throws SpectrumMatParameterExcep.
	ShaderSpectrumMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
		const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text);
	~ShaderSpectrumMatParameter() override;

	void eval(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const override;
	Colour4f evalRGB(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b) const override;
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	Colour4f getConstantRGB() const override;
	// Never asked (materials refuse shader base emission): ends the process.
	float luminance() const override;
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;
	void addToCodeHash(XXH64_state_t* hash_state) const override;

	ShaderParamCompilation compiled;
	void* rgb_entry;      // void(float* out, const float* pos, const ShaderEnv*), or null
	void* spectral_entry; // float(float wavelen, const float* pos, const ShaderEnv*), or null
	bool uses_normal_os;
};


// Scalar: eval(vec3 pos) real. Failures throw SpectrumMatParameterExcep (the class the scene
// loader catches for both kinds).
class ShaderScalarMatParameter : public ScalarMatParameter
{
public:
	ShaderScalarMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
		const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text);
	~ShaderScalarMatParameter() override;

	float eval(const FullHitInfo& hit) const override;
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;
	void addToCodeHash(XXH64_state_t* hash_state) const override;

	ShaderParamCompilation compiled;
	void* entry; // float(const float* pos, const ShaderEnv*)
	bool uses_normal_os;
};


// A Phong exponent written as eval(vec3 pos) real, read as roughness the way a constant or
// textured exponent is: (2 / (max(e, 0) + 2))^(1/6).
class ShaderExponentScalarMatParameter final : public ShaderScalarMatParameter
{
public:
	using ShaderScalarMatParameter::ShaderScalarMatParameter;

	float eval(const FullHitInfo& hit) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;
};


// Vec3 (normal maps): eval(vec3 pos) vec3. Failures throw Veltra::Exception.
class ShaderVec3MatParameter : public Vec3MatParameter
{
public:
	ShaderVec3MatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
		const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text);
	~ShaderVec3MatParameter() override;

	Vec4f eval(const HitInfo& hitinfo, const UVCoordEvaluator& evaluator, const Vec4f& pos,
		const Vec4f& dir_a, const Vec4f& dir_b, const Vec4f& normal) const override;
	void addToCodeHash(XXH64_state_t* hash_state) const override;
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	ShaderParamCompilation compiled;
	void* entry; // void(float* out, const float* pos, const ShaderEnv*)
};


// Displacement-type code: eval() real, evaluated at polygon points and hits through a
// DisplaceEvalContext. Failures throw DisplaceMatParameterExcep.
class ShaderDisplaceMatParameter : public DisplaceMatParameter
{
public:
	ShaderDisplaceMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
		const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text);
	~ShaderDisplaceMatParameter() override;

	float eval(const DisplaceEvalContext& context) const override;
	float evalAtUV(const Vec2f& uv) const override { return 0.f; } // code needs a point, not coordinates
	// Forward differences in the sub-element coordinates, step 5e-4.
	void evalPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha, float& d_dbeta) const override;
	// Writes the context's evaluator object: not to be shared between threads.
	bool variesOverPolygon(const PolygonDisplaceContext& context) const override;
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	int getUVSetIndex() const override { return -1; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;
	void addToCodeHash(XXH64_state_t* hash_state) const override;

	ShaderParamCompilation compiled;
	void* entry; // float(const ShaderEnv*)
};


// Volume code: eval(vec3 pos) vec3, an RGB value clamped at 0 and turned into a spectrum
// (wavelength_dependent) or a grey value. Failures throw Veltra::Exception.
class ShaderVolumeParameter : public VolumeParameter
{
public:
	ShaderVolumeParameter(const std::string& code, const std::string& data_dir, bool wavelength_dependent,
		const std::vector<TextureSampler>& textures, const std::string& param_text);
	~ShaderVolumeParameter() override;

	void eval(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& out) const override;
	float maxValueInBox(const Vec4f& box_min, const Vec4f& box_max) const override { return -1.f; } // no bound known
	bool isZero() const override { return false; }
	bool isNearlyConstant() const override { return !wavelength_dependent; }
	bool isConstant() const override { return !wavelength_dependent; } // over wavelength, not space
	bool isSpatiallyConstant() const override { return false; }

	ShaderParamCompilation compiled;
	void* entry; // void(float* out, const float* pos, const ShaderEnv*)
	bool wavelength_dependent;
};
