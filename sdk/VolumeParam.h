/*
 * Declares a reference-counted family of medium coefficients, given by a spectrum, a shader or a
 * path to voxel data. Code holding a VolumeParamRef works through the base class: getType tells
 * which subclass it has, writeXML emits the element and appendToHash adds the content to a hash
 * state the caller owns. The data members are public, so a change made through one reference is
 * seen through the others to the same object.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/Spectrum.h"
#include "sdk/ShaderInfo.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

class XMLWriteContext;

// Repeats the xxHash library's own declaration, so including this header does not pull in the
// library's header.
struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// A coefficient of a medium (absorption, scattering).
class VolumeParam : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		ConstantVolumeParamType = 0,
		ShaderVolumeParamType = 1,
		VoxelVolumeParamType = 2
	};

	// Virtual, so that deletion through a base pointer also destroys the subclass's spectrum,
	// shader reference or path.
	virtual ~VolumeParam() {}
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
};

class ConstantVolumeParam : public VolumeParam
{
public:
	explicit ConstantVolumeParam(const SpectrumRef& spectrum);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ConstantVolumeParamType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	SpectrumRef spectrum; // Always present.
};

class ShaderVolumeParam : public VolumeParam
{
public:
	ShaderVolumeParam(const ShaderInfoRef& shader, bool wavelength_dependent);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ShaderVolumeParamType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	// May be null: writeXML then leaves the shader's element out and appendToHash records the
	// absence.
	ShaderInfoRef shader;
	bool wavelength_dependent;
};

class VoxelVolumeParam : public VolumeParam
{
public:
	VoxelVolumeParam(const String& voxeldata_path, bool wavelength_dependent);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return VoxelVolumeParamType; }
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	String voxeldata_path;
	bool wavelength_dependent;
};

typedef Reference<VolumeParam> VolumeParamRef;

} // namespace Veltra
