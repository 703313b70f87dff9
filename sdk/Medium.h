#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/PhaseFunction.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

class XMLWriteContext;

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// A scattering coefficient with the phase function it scatters by; either may be null.
class SubsurfaceScattering : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	SubsurfaceScattering() {}
	SubsurfaceScattering(const VolumeParamRef& scattering_coefficient, const PhaseFunctionRef& phase_function)
	:	scattering_coefficient(scattering_coefficient), phase_function(phase_function) {}

	// Writes the content of the "subsurface_scattering" element the caller opened, at the content depth.
	void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const;

	VolumeParamRef scattering_coefficient;
	PhaseFunctionRef phase_function;
};

// What fills the inside of a closed surface.
class Medium : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		BasicMediumType = 0,
		DermisType = 1,
		EpidermisType = 2,
		AtmosphereType = 3
	};

	Medium() : precedence(10), fast_sss(false) {}
	virtual ~Medium() {}

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;

	// Hash of the whole description; equal media share one render medium, different ones never do.
	uint64_t getHash() const;

	String name; // Kept equal to the owning medium node's name.
	int32_t precedence;
	bool fast_sss;
};

// A homogeneous medium with an index of refraction, absorption and optional scattering.
class BasicMedium : public Medium
{
public:
	// ior 1.5, no dispersion, max extinction 1, zero uniform absorption.
	BasicMedium();

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return BasicMediumType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double ior;
	double cauchy_b_coeff;
	double max_extinction_coeff;
	VolumeParamRef absorption_coefficient;
	Reference<SubsurfaceScattering> subsurface_scattering; // May be null.
	SpectrumRef ior_table; // May be null.
	String private_data;
};

class Epidermis : public Medium
{
public:
	Epidermis(double melanin_fraction, double melanin_type_blend);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return EpidermisType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double melanin_fraction;
	double melanin_type_blend;
};

class Dermis : public Medium
{
public:
	explicit Dermis(double hemoglobin_fraction);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return DermisType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double hemoglobin_fraction;
};

class Atmosphere : public Medium
{
public:
	Atmosphere(const double* center, double turbidity);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return AtmosphereType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double center[3];
	double turbidity;
};

typedef Reference<Medium> MediumRef;

} // namespace Veltra
