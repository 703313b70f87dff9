#pragma once

#include "render/spectral/MatParameter.h"
#include "render/spectral/SpectrumKinds.h"

// The constant implementations of the parameter interfaces. They answer every evaluation
// without looking at the hit, write their value into their GPU record and share the basic
// parameter code of SorvelParamCode.h; their values travel in the data buffer, so they never
// change a material's code key.


// A constant spectrum parameter over one spectrum kind, held by value so that evaluation is a
// direct call. The spectrum member is a copy: it shares nothing with the source and its own
// count stays 0. Allocated 16-byte aligned (the spectrum and cached_rgb are SIMD data).
template <class SpectrumType>
class alignas(16) ConstantSpectrumMatParameter final : public SpectrumMatParameter
{
public:
	explicit ConstantSpectrumMatParameter(const SpectrumType& source)
	:	SpectrumMatParameter(ConstantKind), spectrum(source)
	{
		const Colour3f c = source.toRGB();
		cached_rgb = Colour4f(c.r, c.g, c.b, 0.f);
	}

	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo& wl, SpectralVector& out) const override { spectrum.evaluate(wl, out); }
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return cached_rgb; }
	bool isZero() const override { return spectrum.isZero(); }
	bool isConstant() const override { return true; }
	Colour4f getConstantRGB() const override;
	float luminance() const override { return spectrum.luminance(); }
	// (-1, 0, R, G, B) with the spectrum's RGB now.
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter& writer) const override;
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;
	const Spectrum* getConstantSpectrum() const override { return &spectrum; }

	SpectrumType spectrum;
	Colour4f cached_rgb; // linear RGB at construction, and a spare lane of 0
};

extern template class ConstantSpectrumMatParameter<UniformSpectrum>;
extern template class ConstantSpectrumMatParameter<RGBSpectrum>;
extern template class ConstantSpectrumMatParameter<BlackBodySpectrum>;
extern template class ConstantSpectrumMatParameter<PeakSpectrum>;
extern template class ConstantSpectrumMatParameter<RegularSpectrum>;
extern template class ConstantSpectrumMatParameter<IrregularSpectrum>;
extern template class ConstantSpectrumMatParameter<SpectrumGraph>;

// A new constant parameter of the spectrum's kind holding a copy of it; the caller keeps its
// own reference. Null for a null spectrum or a type id the renderer does not know.
Reference<SpectrumMatParameter> createConstantSpectrumMatParameter(const Reference<Spectrum>& spectrum);


class ConstantScalarMatParameter final : public ScalarMatParameter
{
public:
	explicit ConstantScalarMatParameter(float value_) : ScalarMatParameter(ConstantKind), value(value_) {}

	float eval(const FullHitInfo&) const override { return value; }
	bool isZero() const override; // a NaN counts as zero
	bool isConstant() const override { return true; }
	float getConstantValue() const override { return value; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return { -1, 0, 0, value }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	float value;
};


class ConstantDisplaceMatParameter final : public DisplaceMatParameter
{
public:
	explicit ConstantDisplaceMatParameter(double value_) : DisplaceMatParameter(ConstantKind), value(value_) {}

	float eval(const DisplaceEvalContext&) const override { return (float)value; }
	float evalAtUV(const Vec2f&) const override { return (float)value; }
	void evalPartialDerivs(const DisplaceEvalContext&, float& d_dalpha, float& d_dbeta) const override { d_dalpha = 0.f; d_dbeta = 0.f; }
	bool variesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	bool isZero() const override; // 0, -0 and NaN count as zero
	bool isConstant() const override { return true; }
	float getConstantValue() const override { return (float)value; }
	int getUVSetIndex() const override { return 0; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return { -1, 0, 0, (float)value }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const override;

	double value;
};


// A medium coefficient the same everywhere in space (it may vary with wavelength).
class ConstantVolumeParameter final : public VolumeParameter
{
public:
	explicit ConstantVolumeParameter(const Reference<Spectrum>& spectrum_) : spectrum(spectrum_) {}

	void eval(const Vec4f&, const WavelengthInfo& wl, SpectralVector& out) const override { spectrum->evaluate(wl, out); }
	float maxValueInBox(const Vec4f&, const Vec4f&) const override { return -1.f; }
	bool isZero() const override { return spectrum->isZero(); }
	bool isNearlyConstant() const override { return spectrum->isNearlyConstant(); }
	bool isConstant() const override { return spectrum->isConstant(); }
	bool isSpatiallyConstant() const override { return true; }

	Reference<Spectrum> spectrum;
};
