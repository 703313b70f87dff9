#pragma once

// Pieces the smooth and rough dielectric models (specular, arch glass, translucent) share: media
// indices, the mirror direction, the unit absorption layer and their stored GPU code.

#include "render/materials/Material.h"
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
