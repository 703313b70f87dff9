#pragma once

#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/spectral/MatParameter.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"

// The texture implementations of the parameter interfaces. Each holds its generator by value
// (the call is direct) and its own copy of the sampler, whose tables it builds. A lookup: the
// coordinates of the sampler's UV set at the point, through the generator, a wrapped bilinear
// image sample, gamma, the colour transform (and for spectra the tint). Evaluation is
// read-only, takes no lock and allocates nothing.
//
// On the GPU a parameter is a record naming its copy of the sampler in the writer's texture
// list: (list index, 1, ...).

// Coordinates of a UV set at a hit: set 0 is stored in the hit, other sets come from the hit
// object's geometry.
inline Vec2f hitTexCoords(const FullHitInfo& hit, int32_t uv_set_index)
{
	return uv_set_index == 0 ? hit.uv0 : hit.geometry->getUVCoords(hit.hitinfo, (unsigned int)uv_set_index);
}

// The tint lanes of a texture spectrum: each of r, g, b raised to the tint's own gamma, and 1.
Colour4f textureTintColour(float r, float g, float b, float gamma);


// Colour from an image. The spherical-generator variant takes the hit's UV-set coordinates as
// the angles (phi, theta). Allocated 16-byte aligned.
template <class TexCoordGenType>
class alignas(16) TextureSpectrumMatParameter final : public SpectrumMatParameter
{
public:
	// tint_colour: (1, 1, 1, 1) when the scene gives none (see textureTintColour).
	TextureSpectrumMatParameter(const TexCoordGenType& tex_coord_gen, const TextureSampler& sampler, const Colour4f& tint_colour);

	void eval(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const override;
	Colour4f evalRGB(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b) const override;
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	Colour4f getConstantRGB() const override { return Colour4f(0.f); }
	// Not available for textures: stops the process (materials only ask constant emission).
	float luminance() const override;
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	TexCoordGenType tex_coord_gen;
	TextureSampler sampler;
	Colour4f tint_colour;
};

extern template class TextureSpectrumMatParameter<UVTexCoordGenerator>;
extern template class TextureSpectrumMatParameter<SphericalTexCoordGenerator>;


// One channel (0) of an image.
template <class TexCoordGenType>
class TextureScalarMatParameter final : public ScalarMatParameter
{
public:
	TextureScalarMatParameter(const TexCoordGenType& tex_coord_gen, const TextureSampler& sampler);

	float eval(const FullHitInfo& hit) const override
	{
		return sampler.sampleScalar(tex_coord_gen.getTexCoords(hitTexCoords(hit, sampler.uv_set_index)), 0);
	}
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	TexCoordGenType tex_coord_gen;
	TextureSampler sampler;
};

extern template class TextureScalarMatParameter<UVTexCoordGenerator>;


// A Phong exponent texture read as roughness: x = channel 0, result (2 / (max(x, 0) + 2))^(1/6),
// as the scene loader converts constant exponents. A texel of 0 gives 1; large values tend to 0.
template <class TexCoordGenType>
class ExponentTextureScalarMatParameter final : public ScalarMatParameter
{
public:
	ExponentTextureScalarMatParameter(const TexCoordGenType& tex_coord_gen, const TextureSampler& sampler);

	float eval(const FullHitInfo& hit) const override
	{
		const float x = sampler.sampleScalar(tex_coord_gen.getTexCoords(hitTexCoords(hit, sampler.uv_set_index)), 0);
		return std::pow(2.f / (std::max(x, 0.f) + 2.f), 0.16666667f);
	}
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	TexCoordGenType tex_coord_gen;
	TextureSampler sampler;
};

extern template class ExponentTextureScalarMatParameter<UVTexCoordGenerator>;


// A normal map: the transformed colour of the image. The GPU reads normal maps through the
// texture list, so there is no VSL form.
template <class TexCoordGenType>
class TextureVec3MatParameter final : public Vec3MatParameter
{
public:
	TextureVec3MatParameter(const TexCoordGenType& tex_coord_gen, const TextureSampler& sampler);

	// The sampled colour in the first three lanes, 0 in the fourth.
	Vec4f eval(const HitInfo& hitinfo, const UVCoordEvaluator& evaluator, const Vec4f& pos,
		const Vec4f& dir_a, const Vec4f& dir_b, const Vec4f& normal) const override;
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	// Throws Veltra::Exception "TextureVec3MatParameter".
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	TexCoordGenType tex_coord_gen;
	TextureSampler sampler;
};

extern template class TextureVec3MatParameter<UVTexCoordGenerator>;


// Displacement, bump and blend factors from one image channel. Only eval and evalAtUV read
// `channel`; the derivatives and the polygon test read channel 0.
template <class TexCoordGenType>
class TextureDisplaceMatParameter final : public DisplaceMatParameter
{
public:
	TextureDisplaceMatParameter(const TexCoordGenType& tex_coord_gen, const TextureSampler& sampler, int32_t channel);

	float eval(const DisplaceEvalContext& context) const override
	{
		const Vec2f uv = context.uvcoord_evaluator->getUVCoords(*context.hitinfo, (unsigned int)sampler.uv_set_index);
		return sampler.sampleScalar(tex_coord_gen.getTexCoords(uv), (uint64_t)channel);
	}
	float evalAtUV(const Vec2f& uv) const override { return sampler.sampleScalar(tex_coord_gen.getTexCoords(uv), (uint64_t)channel); }
	// d/d(alpha, beta) through the evaluator's Jacobian of the UV set.
	void evalPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha, float& d_dbeta) const override;
	bool variesOverPolygon(const PolygonDisplaceContext& context) const override;
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	int getUVSetIndex() const override { return sampler.uv_set_index; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	// d/du and d/dv of the value (channel 0) at the context's point.
	void evalUVPartialDerivs(const DisplaceEvalContext& context, float& d_du, float& d_dv) const;

	TexCoordGenType tex_coord_gen;
	TextureSampler sampler;
	int32_t channel;

private:
	void derivsAtUV(const Vec2f& uv, float& d_du, float& d_dv) const;
};

extern template class TextureDisplaceMatParameter<UVTexCoordGenerator>;
