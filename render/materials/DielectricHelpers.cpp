/*
 * Supplies the constant spectra and the transmittance query that the dielectric models share, and
 * the construction and key handling of their base class. The base constructor stores the
 * parameters and derives the flags from them once; since the flags are not recomputed here,
 * replacing a parameter later would leave them stale.
 */
#include "render/materials/DielectricHelpers.h"

#include "render/materials/MaterialHelpers.h"

#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"

namespace DielectricHelpers
{

Reference<SpectrumMatParameter> unitSpectrumParam()
{
	return new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(1.f));
}


Reference<SpectrumMatParameter> absorptionSpectrumParam(const Medium* medium)
{
	// Null both for no medium and for a medium whose absorption is not one constant spectrum;
	// either way the result is a zero spectrum, so callers get a usable parameter.
	const Spectrum* sigma = medium ? medium->getConstantAbsorptionSpectrum() : nullptr;
	if(!sigma)
		return new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));
	// The cast is there only because Reference takes a non-const pointer; the spectrum still
	// belongs to the medium too, through the count it carries.
	return createConstantSpectrumMatParameter(Reference<Spectrum>(const_cast<Spectrum*>(sigma)));
}


SpectralVector mediumTransmittance(const Medium& medium, const Vec4f& p, const Vec4f& d, float s, const WavelengthInfo& wl,
	PathSampler& sampler)
{
	// evalTransmittance also writes two densities, which are dropped here: only the transmittance
	// is wanted.
	SpectralVector T;
	float fwd, rev;
	medium.evalTransmittance(p, d, s, wl, false, sampler, T, true, false, fwd, rev);
	return T;
}

} // namespace DielectricHelpers


DielectricSurfaceMaterial::DielectricSurfaceMaterial(uint32_t type_id_, const Reference<SpectrumMatParameter>& absorption_layer_transmittance_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, bool delta_bsdf_only_, const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(type_id_),
	absorption_layer_transmittance(absorption_layer_transmittance_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_)
{
	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	delta_bsdf_only = delta_bsdf_only_;
	// A constant of zero does not make an emitter, and emission without a base emission does not
	// either.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	// One parameter that needs object space is enough to set this for the whole material; each
	// null test guards the read after it.
	uses_object_space_functions =
		(absorption_layer_transmittance.nonNull() && absorption_layer_transmittance->uses_object_space_functions) ||
		(bump.nonNull() && bump->uses_object_space_functions) || (displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions);

	// Throwing at this point leaks nothing: the members are already built, so the language
	// destroys them and their references are released.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");
}


DielectricSurfaceMaterial::~DielectricSurfaceMaterial() {}


bool DielectricSurfaceMaterial::needsEmissionKernel() const
{
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}


void DielectricSurfaceMaterial::addParamsToKey(MaterialCodeKey& key) const
{
	// A null layer is passed with false, and the null test stands first so that kind is read only
	// from a real parameter.
	key.add(absorption_layer_transmittance.getPointer(),
		absorption_layer_transmittance.nonNull() && absorption_layer_transmittance->kind == SpectrumMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
}
