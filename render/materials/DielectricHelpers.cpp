#include "render/materials/DielectricHelpers.h"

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
	const Spectrum* sigma = medium ? medium->getConstantAbsorptionSpectrum() : nullptr;
	if(!sigma)
		return new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));
	return createConstantSpectrumMatParameter(Reference<Spectrum>(const_cast<Spectrum*>(sigma)));
}


SpectralVector mediumTransmittance(const Medium& medium, const Vec4f& p, const Vec4f& d, float s, const WavelengthInfo& wl,
	PathSampler& sampler)
{
	SpectralVector T;
	float fwd, rev;
	medium.evalTransmittance(p, d, s, wl, false, sampler, T, true, false, fwd, rev);
	return T;
}

} // namespace DielectricHelpers
