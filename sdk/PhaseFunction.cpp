/*
 * Writes phase functions as XML elements and feeds them into a running XXH64 state. Kinds without
 * parameters write an open and a close tag and hash a fixed number; the kind with a spectrum nests
 * that spectrum and lets it do the hashing.
 */
#include "sdk/PhaseFunction.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

void UniformPhaseFunction::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "uniform");
	writeCloseTag(stream, depth, "uniform");
}

void UniformPhaseFunction::appendToHash(XXH64_state_t* state) const
{
	// This constant and the 2 of the Mie kind keep the two apart in the hash. They are not the
	// Type values, which are 0 and 2.
	HashAppend::appendUInt64(state, 1);
}


HenyeyGreensteinPhaseFunction::HenyeyGreensteinPhaseFunction(const SpectrumRef& g_spectrum_) : g_spectrum(g_spectrum_) {}

void HenyeyGreensteinPhaseFunction::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "henyey_greenstein");
	// A null spectrum is left out, giving an element with no content.
	if(g_spectrum.nonNull())
	{
		writeOpenTag(stream, depth + 1, "g_spectrum");
		g_spectrum->writeXML(stream, depth + 2);
		writeCloseTag(stream, depth + 1, "g_spectrum");
	}
	writeCloseTag(stream, depth, "henyey_greenstein");
}

void HenyeyGreensteinPhaseFunction::appendToHash(XXH64_state_t* state) const
{
	if(g_spectrum.nonNull())
		g_spectrum->appendToHash(state);
}


void MieCumulusPhaseFunction::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "mie_cumulus");
	writeCloseTag(stream, depth, "mie_cumulus");
}

void MieCumulusPhaseFunction::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendUInt64(state, 2);
}

} // namespace Veltra
