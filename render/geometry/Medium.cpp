/*
 * Builds media and the lookup tables behind their wavelength-dependent IOR, and implements the
 * stack that tracks which media enclose a path. A Medium settles its IOR once, in its constructor,
 * from a table, a Cauchy term or a constant; later lookups evaluate that stored result. VoidMedium
 * answers every query as empty space. MediumStack keeps its pointers packed at the front of the
 * array, so removal closes gaps without reordering.
 */
#include "render/geometry/Medium.h"

#include <algorithm>
#include <limits>


// With two or more values, start and end must differ because their difference is the divisor.
// Values at 700, 600, 500, 400 give inv_step = 3 / -300 = -0.01, so x = 600 maps to t = 1.
TabulatedFunction::TabulatedFunction(const std::vector<float>& values_, float start_, float end_)
:	values(values_), num_values((int32_t)values_.size()), start(start_), end(end_),
	inv_step(values_.size() > 1 ? (float)(values_.size() - 1) / (end_ - start_) : 0.f)
{}


// Needs at least one value; the Medium constructor checks empty() before it evaluates a table.
float TabulatedFunction::eval(float x) const
{
	const float t = (x - start) * inv_step;
	const int32_t i = (int32_t)t; // truncation, as the table's step index
	if(i < 0)
		return values[0];
	// Keeps values[i + 1] in bounds, and serves a one-value table: inv_step 0 makes i = 0, and 1
	// >= 1 returns that value.
	if(i + 1 >= num_values)
		return values[num_values - 1];
	const float f = t - (float)i;
	return (1 - f) * values[i] + f * values[i + 1];
}


Medium::Medium(const std::string& name_, int32_t precedence_, bool scattering_varies_, float ior_, float cauchy_b_coeff,
	const PhaseFunction* phase_function_, bool fast_sss_, const TabulatedFunction* table)
:	ior(ior_), phase_function(phase_function_), name(name_), precedence(precedence_), reserved(-1),
	scattering_varies(scattering_varies_), dispersive(false), fast_sss(fast_sss_)
{
	// A non-empty table takes priority over the Cauchy term and replaces ior_; an empty one counts
	// as no table.
	if(table && !table->empty())
	{
		ior_table = *table;
		for(float v : ior_table.values)
			if(v != ior_table.values[0])
				dispersive = true;
		ior = ior_table.eval(550.f);
	}
	else if(cauchy_b_coeff != 0)
	{
		std::vector<float> n(64);
		for(int i = 0; i < 64; ++i)
		{
			// 63 steps between 64 samples put i = 63 on 701 nm exactly where the table ends.
			const float lambda_um = (389.f + (float)i * (312.f / 63.f)) / 1000.f;
			n[i] = std::max(1.f, ior_ + cauchy_b_coeff / (lambda_um * lambda_um));
		}
		ior_table = TabulatedFunction(n, 389.f, 701.f);
		dispersive = true;
	}
}


Medium::~Medium() {}

// These defaults leave their outputs untouched, except evalEmission, which writes zero; a caller
// must initialise the others.
void Medium::evalScatteringCoeff(const Vec4f&, const WavelengthInfo&, SpectralVector&) const {}
float Medium::evalScatteringCoeffAtWavelength(float, const Vec4f&) const { return 0; }
float Medium::getMajorantExtinction(const Vec4f&, const Vec4f&, const WavelengthInfo&) const { return 0; }
void Medium::evalDiffusionTransmittance(const Vec4f&, float, float, const WavelengthInfo&, SpectralVector&) const {}
void Medium::evalEmission(SpectralVector& emission_out) const { emission_out = SpectralVector(0.f); }


// The lowest possible precedence keeps it beneath any higher-precedence medium on a MediumStack.
VoidMedium::VoidMedium()
:	Medium("void_medium", std::numeric_limits<int32_t>::min(), false, 1.f, 0.f, nullptr, false, nullptr)
{}


float VoidMedium::sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float, SpectralVector&, bool,
	float&, float&) const
{
	return std::numeric_limits<float>::max();
}


void VoidMedium::evalTransmittance(const Vec4f&, const Vec4f&, float, const WavelengthInfo&, bool, PathSampler&,
	SpectralVector& transmittance_out, bool, bool, float& fwd_pdf_out, float& rev_pdf_out) const
{
	transmittance_out = SpectralVector(1.f);
	fwd_pdf_out = rev_pdf_out = 1.f;
}


float VoidMedium::getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const { return 1.f; }


bool MediumStack::remove(const Medium* medium)
{
	for(int64_t i = 0; i < size; ++i)
		if(media[i] == medium)
		{
			// Shifting down, rather than swapping in the last entry, preserves the precedence
			// order that push and current() rely on.
			for(int64_t j = i + 1; j < size; ++j)
				media[j - 1] = media[j];
			--size;
			return size > 0;
		}
	return false;
}


bool MediumStack::pop()
{
	if(size == 0)
		return false;
	--size;
	return size > 0;
}


bool MediumStack::contains(const Medium* medium) const
{
	for(int64_t i = 0; i < size; ++i)
		if(media[i] == medium)
			return true;
	return false;
}
