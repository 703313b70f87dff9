#pragma once

#include "render/materials/SurfaceParamMaterial.h"

#include <string>

// What the rough diffuse and diffuse transmitter models share: the albedo with bump, displacement,
// normal map, emission and light layer, the operations that only read them and the common prefix
// of the GPU record (bump, normal map, base emission, emission, layer index, uid, mask index,
// albedo: 108 bytes).
class DiffuseFamilyMaterial : public SurfaceParamMaterial<DiffuseFamilyMaterial>
{
public:
	~DiffuseFamilyMaterial() override;

	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return albedo; }
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	Reference<SpectrumMatParameter> albedo; // never null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;

	static constexpr int32_t COMMON_DATA_SIZE = 108;

protected:
	// Throws MaterialExcep for a base emission that is not constant; a null albedo becomes the
	// constant 0. Sets the flags every member of the family shares.
	DiffuseFamilyMaterial(uint32_t type_id, const Reference<SpectrumMatParameter>& albedo, const Reference<DisplaceMatParameter>& bump,
		const Reference<DisplaceMatParameter>& displacement, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		const MaterialSharedSettings& settings);

	// The albedo lanes clamped to [0, 1].
	void evalAlbedo(const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const;

	// The GPU code: the parameters' code (extra first, e.g. sigma), the stock files with
	// stock_file last, the per-material symbols renamed to the suffix and the two header lines.
	SorvelCodePieces emitFamilySorvelCode(const SorvelEmitContext& ctx, const std::string& suffix, const SorvelCodePieces& extra,
		const std::string& stock_file, const char* const* symbols, const std::string& buffer_name) const;
};
