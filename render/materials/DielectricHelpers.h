#pragma once

// Pieces the smooth and rough dielectric models (specular, arch glass, translucent) share: media
// indices, the mirror direction, the unit absorption layer, and their base class with the
// surface parameters and the operations that only read them.

#include "render/materials/SurfaceParamMaterial.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "core/Vec4f.h"

#include <string>

namespace DielectricHelpers
{

// The constant index of the hit's outside medium; 1 when the hit names none.
inline float externalIOR(const FullHitInfo& hitinfo)
{
	return hitinfo.external_medium ? hitinfo.external_medium->ior : 1.f;
}

inline float mediumIOR(const Medium* medium) { return medium ? medium->ior : 1.f; }

// dir_in mirrored about the unit n, c = -dir_in . n.
inline Vec4f mirror(const Vec4f& dir_in, const Vec4f& n, float c)
{
	return normalise(dir_in + n * (2.f * c));
}

// A constant spectrum parameter of value 1 everywhere: the absorption layer when there is none.
Reference<SpectrumMatParameter> unitSpectrumParam();

// The constant spectrum parameter of the medium's absorption coefficient; zero when the medium
// has none that is the same everywhere.
Reference<SpectrumMatParameter> absorptionSpectrumParam(const Medium* medium);

// The transmittance of a homogeneous stretch of the medium of length s from p along d.
SpectralVector mediumTransmittance(const Medium& medium, const Vec4f& p, const Vec4f& d, float s, const WavelengthInfo& wl,
	PathSampler& sampler);

} // namespace DielectricHelpers


// The base of the dielectric models: absorption layer, bump, displacement, normal map, emission
// and light layer. Not a diffuse surface: no albedo, white in previews.
class DielectricSurfaceMaterial : public SurfaceParamMaterial<DielectricSurfaceMaterial>
{
public:
	~DielectricSurfaceMaterial() override;

	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<DisplaceMatParameter> getBumpParam() const override { return nullptr; }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(1.f, 1.f, 1.f, 1.f); }
	bool needsEmissionKernel() const override;

	Reference<SpectrumMatParameter> absorption_layer_transmittance; // tints refracted light; may be null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;

protected:
	// Stores the parameters and sets the flags they decide (with the shared settings and
	// delta_bsdf_only), then throws MaterialExcep for a base emission that is not constant.
	DielectricSurfaceMaterial(uint32_t type_id, const Reference<SpectrumMatParameter>& absorption_layer_transmittance,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, bool delta_bsdf_only, const MaterialSharedSettings& settings);

	// Feeds the absorption layer, bump, normal map and emission, in that order, to key when they
	// are shader code.
	void addParamsToKey(MaterialCodeKey& key) const;
};
