/*
 * Turns a spectrum of run-time type into a constant parameter compiled for that type, and supplies
 * the parameters' RGB, zero tests and GPU side. The factory switches on the type id once and
 * copies the spectrum, so evaluation needs no further dispatch on the kind. The emitSorvelCode()
 * methods pass no value to the shared emitters; it travels through getBasicMaterialData().
 */
#include "render/spectral/ConstantMatParameters.h"

#include "render/spectral/SorvelParamCode.h"
#include "sorvel/SourceBuffer.h"

#include <cmath>

template <class SpectrumType>
Colour4f ConstantSpectrumMatParameter<SpectrumType>::getConstantRGB() const
{
	const Colour3f c = spectrum.toRGB();
	return Colour4f(c.r, c.g, c.b, 0.f);
}

template <class SpectrumType>
BasicSpectrumParamData ConstantSpectrumMatParameter<SpectrumType>::getBasicMaterialData(MaterialDataWriter&) const
{
	// Converted afresh, not read from cached_rgb, which keeps the colour from construction even if
	// the spectrum member changes later.
	const Colour3f c = spectrum.toRGB();
	return { -1, 0, c.r, c.g, c.b };
}

template <class SpectrumType>
SorvelCodePieces ConstantSpectrumMatParameter<SpectrumType>::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name,
	const std::string& suffix) const
{
	return emitBasicSpectrumMatParameterSorvelCode(ctx, name, suffix);
}

// The header declares these instantiations extern, so a new kind needs an entry in both lists as
// well as a case in the switch below.
template class ConstantSpectrumMatParameter<UniformSpectrum>;
template class ConstantSpectrumMatParameter<RGBSpectrum>;
template class ConstantSpectrumMatParameter<BlackBodySpectrum>;
template class ConstantSpectrumMatParameter<PeakSpectrum>;
template class ConstantSpectrumMatParameter<RegularSpectrum>;
template class ConstantSpectrumMatParameter<IrregularSpectrum>;
template class ConstantSpectrumMatParameter<SpectrumGraph>;


namespace
{

template <class SpectrumType>
Reference<SpectrumMatParameter> makeConstant(const Spectrum& source)
{
	// The cast is unchecked: getType() must already have matched SpectrumType.
	return new ConstantSpectrumMatParameter<SpectrumType>(static_cast<const SpectrumType&>(source));
}

} // namespace


Reference<SpectrumMatParameter> createConstantSpectrumMatParameter(const Reference<Spectrum>& spectrum)
{
	if(spectrum.isNull())
		return Reference<SpectrumMatParameter>();
	const Spectrum& s = *spectrum;
	switch(s.getType())
	{
	case Spectrum::BlackBodySpectrumType: return makeConstant<BlackBodySpectrum>(s);
	case Spectrum::PeakSpectrumType: return makeConstant<PeakSpectrum>(s);
	case Spectrum::RGBSpectrumType: return makeConstant<RGBSpectrum>(s);
	case Spectrum::RegularSpectrumType: return makeConstant<RegularSpectrum>(s);
	case Spectrum::IrregularSpectrumType: return makeConstant<IrregularSpectrum>(s);
	case Spectrum::UniformSpectrumType: return makeConstant<UniformSpectrum>(s);
	case Spectrum::SpectrumGraphType: return makeConstant<SpectrumGraph>(s);
	default: return Reference<SpectrumMatParameter>();
	}
}


bool ConstantScalarMatParameter::isZero() const
{
	// NaN == 0 is false, so NaN needs its own test; -0 passes the first.
	return value == 0 || std::isnan(value);
}

SorvelCodePieces ConstantScalarMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicScalarMatParameterSorvelCode(ctx, name, suffix);
}


bool ConstantDisplaceMatParameter::isZero() const
{
	// Tested as a double: 1e-50 is not zero here, though eval() narrows it to 0.f.
	return value == 0 || std::isnan(value);
}

SorvelCodePieces ConstantDisplaceMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicDisplaceMatParameterSorvelCode(ctx, name, suffix);
}
