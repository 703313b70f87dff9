/*
 * Declares the phase function interface and its three kinds. Objects are reference counted and
 * passed around as PhaseFunctionRef; code holding one can ask getType() for the kind, write it as
 * XML or add it to a hash without knowing the concrete class.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/Spectrum.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

// Declared here so that users of this header need not include the xxHash header.
struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// How a scattering medium redirects light.
class PhaseFunction : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		UniformPhaseFunctionType = 0,
		HenyeyGreensteinPhaseFunctionType = 1,
		MieCumulusPhaseFunctionType = 2
	};

	virtual ~PhaseFunction() {}
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual int getType() const = 0;
	// Adds to the caller's state without resetting or finishing it, so several objects can be
	// chained into one hash.
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
};

// Isotropic scattering.
class UniformPhaseFunction : public PhaseFunction
{
public:
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return UniformPhaseFunctionType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;
};

// Scattering shaped by the asymmetry g: 0 is isotropic, positive values favour the forward
// direction and negative values the backward one.
class HenyeyGreensteinPhaseFunction : public PhaseFunction
{
public:
	explicit HenyeyGreensteinPhaseFunction(const SpectrumRef& g_spectrum);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return HenyeyGreensteinPhaseFunctionType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	SpectrumRef g_spectrum; // Asymmetry g per wavelength; may be null.
};

class MieCumulusPhaseFunction : public PhaseFunction
{
public:
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return MieCumulusPhaseFunctionType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;
};

typedef Reference<PhaseFunction> PhaseFunctionRef;

} // namespace Veltra
