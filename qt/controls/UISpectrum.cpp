/*
 * Moves spectra between the scene description and one editable slot per kind, cloning both ways so
 * edits never reach the source. Loading sets kind and replaces the matching slot; exporting reads
 * the slot kind selects. RGB colours brighter than 1 are also split into a colour and a gain,
 * which export joins again.
 */
#include "qt/controls/UISpectrum.h"

#include "core/Exception.h"

#include <algorithm>

using namespace Veltra;

namespace
{

// Clones with the concrete type kept (clone() returns the family's base).
template <class T>
Reference<T> cloneOf(const T& x)
{
	return x.clone().template downcast<T>();
}

} // namespace


UISpectrum::UISpectrum()
:	kind(Spectrum::RGBSpectrumType),
	blackBody(new BlackBodySpectrum(6500, 1.0)),
	peak(new PeakSpectrum(500, 200, 50, 0)),
	rgb(new RGBSpectrum(0.8, 0.8, 0.8, 2.2)),
	regular(new RegularSpectrum(400e-9, 700e-9, Vector<double>{ 0.8, 0.8 })),
	uniform(new UniformSpectrum(1.0)),
	rgbGain(1.0)
{}


void UISpectrum::setFromSDK(const Spectrum* spectrum)
{
	if(!spectrum)
		return;
	kind = spectrum->getType();
	switch(kind)
	{
	case Spectrum::BlackBodySpectrumType: blackBody = cloneOf(static_cast<const BlackBodySpectrum&>(*spectrum)); break;
	case Spectrum::PeakSpectrumType: peak = cloneOf(static_cast<const PeakSpectrum&>(*spectrum)); break;
	case Spectrum::RegularSpectrumType: regular = cloneOf(static_cast<const RegularSpectrum&>(*spectrum)); break;
	case Spectrum::UniformSpectrumType: uniform = cloneOf(static_cast<const UniformSpectrum&>(*spectrum)); break;
	case Spectrum::RGBSpectrumType:
	{
		rgb = cloneOf(static_cast<const RGBSpectrum&>(*spectrum));
		// Drops the snapshot of an earlier load, so toSDK cannot compare against an outdated
		// colour.
		rgbBeforeSplit = Reference<RGBSpectrum>();
		// The colour picker edits colours up to 1: a brighter colour is split into a colour
		// and a gain.
		const double m = std::max(rgb->rgb[0], std::max(rgb->rgb[1], rgb->rgb[2]));
		// For example, (2, 1, 0.5) becomes (1, 0.5, 0.25) with gain 2.
		if(m > 1)
		{
			rgbBeforeSplit = cloneOf(*rgb);
			rgbGain = m;
			for(int i = 0; i < 3; ++i)
				rgb->rgb[i] /= m;
		}
		break;
	}
	default:
		break;
	}
}


SpectrumRef UISpectrum::toSDK() const
{
	switch(kind)
	{
	case Spectrum::BlackBodySpectrumType: return blackBody->clone();
	case Spectrum::PeakSpectrumType: return peak->clone();
	case Spectrum::RegularSpectrumType: return regular->clone();
	case Spectrum::UniformSpectrumType: return uniform->clone();
	case Spectrum::RGBSpectrumType:
	{
		Reference<RGBSpectrum> s = cloneOf(*rgb);
		// Exact comparison works because the loop below repeats the division done on loading.
		// Without a snapshot this is false, and the && there then short-circuits before
		// dereferencing null.
		bool split_untouched = rgbBeforeSplit.nonNull() && rgbGain == std::max(rgbBeforeSplit->rgb[0], std::max(rgbBeforeSplit->rgb[1], rgbBeforeSplit->rgb[2]));
		for(int i = 0; i < 3; ++i)
			split_untouched = split_untouched && rgb->rgb[i] == rgbBeforeSplit->rgb[i] / rgbGain;
		// Changing that example's gain to 3 gives (3, 1.5, 0.75).
		for(int i = 0; i < 3; ++i)
			s->rgb[i] = split_untouched ? rgbBeforeSplit->rgb[i] : s->rgb[i] * rgbGain;
		return s;
	}
	default:
		throw Veltra::Exception("Unknown spectrum type.");
	}
}
