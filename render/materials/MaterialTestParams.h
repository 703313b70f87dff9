#pragma once

// Test support: parameters of any kind with fixed values, records and code, and flat hits.

#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MatParameter.h"
#include "render/spectral/SpectrumKinds.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace MaterialTest
{

// A spectrum parameter of a given kind and code with a constant value.
class KindSpectrumParam : public SpectrumMatParameter
{
public:
	KindSpectrumParam(float v, int32_t kind_, const std::string& code_ = "") : SpectrumMatParameter(kind_), value(v), code(code_) {}
	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, SpectralVector& out) const override { out = SpectralVector(value); }
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return Colour4f(value); }
	bool isZero() const override { return value == 0.f; }
	bool isConstant() const override { return kind == ConstantKind; }
	Colour4f getConstantRGB() const override { return Colour4f(value); }
	float luminance() const override { return value; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 7, 1, 0.25f, 0.5f, 0.75f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	float value;
	std::string code;
};

// A scalar parameter of a given kind with a fixed value; never constant to the material.
class KindScalarParam : public ScalarMatParameter
{
public:
	KindScalarParam(float v, int32_t kind_, const std::string& code_ = "") : ScalarMatParameter(kind_), value(v), code(code_) {}
	float eval(const FullHitInfo&) const override { return value; }
	bool isZero() const override { return value == 0.f; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 5, 1, 2, 0.5f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	float value;
	std::string code;
};

inline Reference<SpectrumMatParameter> uniform(float v) { return new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(v)); }
inline Reference<ScalarMatParameter> scalar(float v) { return new ConstantScalarMatParameter(v); }

inline Vec4f normalised(float x, float y, float z)
{
	const float r = 1.f / std::sqrt(x * x + y * y + z * z);
	return Vec4f(x * r, y * r, z * r, 0.f);
}

// A hit whose three normals are N.
inline FullHitInfo flatHit(const Vec4f& N)
{
	FullHitInfo hit{};
	hit.geometric_normal = N;
	hit.shading_normal = N;
	hit.pre_bump_normal = N;
	hit.hitpos = Vec4f(0, 0, 0, 1);
	return hit;
}

// A direction at cosine c to the unit N.
inline Vec4f atCosine(const Vec4f& N, float c)
{
	const Vec4f u = normalise(crossProduct(N, std::fabs(N.x) < 0.9f ? Vec4f(1, 0, 0, 0) : Vec4f(0, 1, 0, 0)));
	return normalise(N * c + u * std::sqrt(std::max(0.f, 1.f - c * c)));
}

// A homogeneous medium of the given index (and Cauchy B) that only absorbs, with the same
// coefficient sigma at every wavelength.
class AbsorbingMedium : public Medium
{
public:
	explicit AbsorbingMedium(float ior_, float sigma_ = 0.f, float cauchy_b_ = 0.f)
	:	Medium("test medium", 1, false, ior_, cauchy_b_, nullptr, false, nullptr), sigma(sigma_), cauchy_b(cauchy_b_) {}
	float sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float max_dist, SpectralVector& weight_out,
		bool, float& fwd, float& rev) const override
	{
		weight_out = SpectralVector(1.f);
		fwd = rev = 1.f;
		return max_dist;
	}
	void evalTransmittance(const Vec4f&, const Vec4f&, float dist, const WavelengthInfo&, bool, PathSampler&, SpectralVector& out, bool, bool,
		float& fwd, float& rev) const override
	{
		out = SpectralVector(std::exp(-sigma * dist));
		fwd = rev = 1.f;
	}
	float getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const override { return 0.f; }
	float getCauchyB() const override { return cauchy_b; }
	float sigma;
	float cauchy_b;
};

} // namespace MaterialTest
