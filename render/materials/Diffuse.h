#pragma once

#include "render/materials/SurfaceParamMaterial.h"
#include "graphics/Colour3f.h"

// The Lambertian surface: light scattered equally in all directions above the surface, scaled
// by a spectral albedo. The default material, also used for shadow catchers. Cosine-weighted
// sampling with the shading-normal correction (factor limited to 5 (a.N_p) / |a.N_g|).
class Diffuse final : public SurfaceParamMaterial<Diffuse>
{
public:
	// A null albedo becomes the constant 0. Throws MaterialExcep when a base emission of a
	// kind other than constant is given.
	Diffuse(const Reference<SpectrumMatParameter>& albedo, const Reference<DisplaceMatParameter>& bump,
		const Reference<DisplaceMatParameter>& displacement, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		bool random_triangle_colours, const MaterialSharedSettings& settings);
	~Diffuse() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool prepareFixedB(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_b, const WavelengthInfo& wl,
		FixedBSDFEval& out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Diffuse"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return albedo; }
	Reference<DisplaceMatParameter> getBumpParam() const override { return bump; }
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// Bytes of the GPU record: bump 16, normal map 20, base emission 20, emission 20, layer
	// index, uid and mask index 4 each, albedo 20.
	static constexpr int32_t MATERIAL_DATA_SIZE = 108;

	Reference<SpectrumMatParameter> albedo; // never null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
	bool random_triangle_colours;

private:
	// The albedo lanes clamped to [0, 1], or the triangle's debug colour.
	void evalAlbedo(const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const;
	// The same, or the one the caller prepared (args.fixed).
	void evalAlbedo(const ScatterArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl,
		SpectralVector& out) const
	{
		if(args.fixed) // a vertex the caller evaluated against its way back (light samples, connections)
			out = args.fixed->albedo;
		else
			evalAlbedo(hitinfo, dir_a, dir_b, wl, out);
	}
};

// The debug colour of triangle i: ((7i mod 5) 0.14, (9i mod 13) 0.053846154, 0.7), products and
// remainders in signed 32-bit arithmetic.
Colour3f randomTriangleColour(uint32_t triangle_index);
