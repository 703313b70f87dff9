/*
 * Turns the description of a medium into indented XML elements and into bytes for an XXH64 hash.
 * getHash owns the hash state, feeds the values common to all kinds, and then calls the virtual
 * appendToHash, where the derived class adds its own. In writeXML the derived class writes its
 * whole element itself; name and precedence enter only the hash here. A null optional part leaves
 * no element in the XML but does leave a flag in the hash. A field added to a kind has to reach
 * its appendToHash too, or media that differ only in it would hash alike.
 */
#include "sdk/Medium.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <new>

using namespace XMLWriteUtils;

namespace Veltra
{

// Every optional or polymorphic part of a medium is preceded in the hash by whether it is
// present and of which kind, so that different media never feed the same bytes.
static void appendVolumeParam(XXH64_state_t* state, const VolumeParamRef& param)
{
	// A null parameter feeds just the false flag, so the values that follow cannot be taken for
	// its content.
	HashAppend::appendBool(state, param.nonNull());
	if(param.nonNull())
	{
		HashAppend::appendInt32(state, param->getType());
		param->appendToHash(state);
	}
}

static void appendSpectrum(XXH64_state_t* state, const SpectrumRef& spectrum)
{
	HashAppend::appendBool(state, spectrum.nonNull());
	if(spectrum.nonNull())
	{
		HashAppend::appendInt32(state, spectrum->getType());
		spectrum->appendToHash(state);
	}
}

static void appendPhaseFunction(XXH64_state_t* state, const PhaseFunctionRef& phase)
{
	HashAppend::appendBool(state, phase.nonNull());
	if(phase.isNull())
		return;
	HashAppend::appendInt32(state, phase->getType());
	if(phase->getType() == PhaseFunction::HenyeyGreensteinPhaseFunctionType)
	{
		// The type check above makes this downcast valid. The phase function's own appendToHash
		// feeds nothing when g_spectrum is null and does not pass on the spectrum's kind, so both
		// are added here before it runs.
		const SpectrumRef& g = static_cast<const HenyeyGreensteinPhaseFunction&>(*phase).g_spectrum;
		HashAppend::appendBool(state, g.nonNull());
		if(g.nonNull())
			HashAppend::appendInt32(state, g->getType());
	}
	phase->appendToHash(state);
}


// Opens no element of its own: with both members null it writes nothing, and the caller's
// "subsurface_scattering" element stays empty.
void SubsurfaceScattering::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	if(scattering_coefficient.nonNull())
	{
		writeOpenTag(stream, depth, "scattering_coefficient");
		scattering_coefficient->writeXML(stream, depth + 1, context);
		writeCloseTag(stream, depth, "scattering_coefficient");
	}
	if(phase_function.nonNull())
	{
		writeOpenTag(stream, depth, "phase_function");
		phase_function->writeXML(stream, depth + 1);
		writeCloseTag(stream, depth, "phase_function");
	}
}


uint64_t Medium::getHash() const
{
	XXH64_state_t* state = XXH64_createState();
	// XXH64_createState reports a failed allocation by returning null, which is turned into the
	// usual C++ exception here.
	if(!state)
		throw std::bad_alloc();
	XXH64_reset(state, 0);
	try
	{
		// The kind goes first because appendToHash of the derived classes doesn't feed it: an
		// Epidermis and a Dermis that begin with the same number are told apart by this value.
		HashAppend::appendInt32(state, getType());
		HashAppend::appendSizedBytes(state, name);
		HashAppend::appendInt32(state, precedence);
		HashAppend::appendBool(state, fast_sss);
		appendToHash(state);
	}
	catch(...)
	{
		// The state comes from a C API and has no destructor, so it must be freed by hand before
		// the exception goes on to the caller.
		XXH64_freeState(state);
		throw;
	}
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}


BasicMedium::BasicMedium()
:	ior(1.5),
	cauchy_b_coeff(0),
	max_extinction_coeff(1.0),
	absorption_coefficient(new ConstantVolumeParam(new UniformSpectrum(0)))
{}

void BasicMedium::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "basic");
	writeDouble(stream, depth + 1, "ior", ior);
	writeDouble(stream, depth + 1, "cauchy_b_coeff", cauchy_b_coeff);
	writeDouble(stream, depth + 1, "max_extinction_coeff", max_extinction_coeff);
	writeBool(stream, depth + 1, "fast_sss", fast_sss);
	if(absorption_coefficient.nonNull())
	{
		writeOpenTag(stream, depth + 1, "absorption_coefficient");
		absorption_coefficient->writeXML(stream, depth + 2, context);
		writeCloseTag(stream, depth + 1, "absorption_coefficient");
	}
	if(subsurface_scattering.nonNull())
	{
		// This method writes the tags at depth + 1, so the nested object gets depth + 2 for its
		// content.
		writeOpenTag(stream, depth + 1, "subsurface_scattering");
		subsurface_scattering->writeXML(stream, depth + 2, context);
		writeCloseTag(stream, depth + 1, "subsurface_scattering");
	}
	if(ior_table.nonNull())
	{
		writeOpenTag(stream, depth + 1, "ior_table");
		ior_table->writeXML(stream, depth + 2);
		writeCloseTag(stream, depth + 1, "ior_table");
	}
	// Written as CDATA, which keeps leading, trailing and repeated blanks; an empty string gets no
	// element.
	if(!private_data.empty())
		writeCDATAString(stream, depth + 1, "private_data", private_data);
	writeCloseTag(stream, depth, "basic");
}

void BasicMedium::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, ior);
	HashAppend::appendDouble(state, cauchy_b_coeff);
	HashAppend::appendDouble(state, max_extinction_coeff);
	appendVolumeParam(state, absorption_coefficient);
	// The pair has a flag besides those of its two members: no pair feeds one false, while a pair
	// with both members null feeds true, false, false.
	HashAppend::appendBool(state, subsurface_scattering.nonNull());
	if(subsurface_scattering.nonNull())
	{
		appendVolumeParam(state, subsurface_scattering->scattering_coefficient);
		appendPhaseFunction(state, subsurface_scattering->phase_function);
	}
	appendSpectrum(state, ior_table);
	HashAppend::appendSizedBytes(state, private_data);
}


Epidermis::Epidermis(double melanin_fraction_, double melanin_type_blend_)
:	melanin_fraction(melanin_fraction_), melanin_type_blend(melanin_type_blend_)
{}

void Epidermis::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "epidermis");
	writeDouble(stream, depth + 1, "melanin_fraction", melanin_fraction);
	writeDouble(stream, depth + 1, "melanin_type_blend", melanin_type_blend);
	writeCloseTag(stream, depth, "epidermis");
}

void Epidermis::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, melanin_fraction);
	HashAppend::appendDouble(state, melanin_type_blend);
}


Dermis::Dermis(double hemoglobin_fraction_) : hemoglobin_fraction(hemoglobin_fraction_) {}

void Dermis::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "dermis");
	writeDouble(stream, depth + 1, "hemoglobin_fraction", hemoglobin_fraction);
	writeCloseTag(stream, depth, "dermis");
}

void Dermis::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, hemoglobin_fraction);
}


Atmosphere::Atmosphere(const double* center_, double turbidity_)
:	turbidity(turbidity_)
{
	// Copies the values, so center_ must point to at least three doubles but need not outlive the
	// constructor.
	for(int i = 0; i < 3; ++i)
		center[i] = center_[i];
}

void Atmosphere::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "atmosphere");
	writeVec3(stream, depth + 1, "center", center);
	writeDouble(stream, depth + 1, "turbidity", turbidity);
	writeCloseTag(stream, depth, "atmosphere");
}

void Atmosphere::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDoubles(state, center, 3);
	HashAppend::appendDouble(state, turbidity);
}

} // namespace Veltra
