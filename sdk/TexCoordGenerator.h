#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/Rotation.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// How the coordinates of a texture lookup are made.
class TexCoordGenerator : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		UVTexCoordGeneratorType = 0,
		SphericalTexCoordGeneratorType = 1,
		SphericalEnvTexCoordGeneratorType = 2
	};

	virtual ~TexCoordGenerator() {}
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual int getType() const = 0;
	virtual Reference<TexCoordGenerator> clone() const = 0;
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
};

// (u, v) -> (m00 u + m01 v + t0, m10 u + m11 v + t1).
class UVTexCoordGenerator : public TexCoordGenerator
{
public:
	// The identity matrix and zero translation.
	UVTexCoordGenerator();
	UVTexCoordGenerator(const double* matrix, const double* translation);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return UVTexCoordGeneratorType; }
	virtual Reference<TexCoordGenerator> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	// True for the identity matrix with zero translation.
	bool isDefault() const;

	double matrix[4]; // m00, m01, m10, m11
	double translation[2];
};

// From the direction of the point seen from the object's centre, turned by rotation.
class SphericalTexCoordGenerator : public TexCoordGenerator
{
public:
	explicit SphericalTexCoordGenerator(const RotationRef& rotation = RotationRef());

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return SphericalTexCoordGeneratorType; }
	virtual Reference<TexCoordGenerator> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	RotationRef rotation; // May be null.
};

// From the direction of a ray leaving the scene, turned by rotation.
class SphericalEnvTexCoordGenerator : public TexCoordGenerator
{
public:
	explicit SphericalEnvTexCoordGenerator(const RotationRef& rotation = RotationRef());

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return SphericalEnvTexCoordGeneratorType; }
	virtual Reference<TexCoordGenerator> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	RotationRef rotation; // May be null.
};

typedef Reference<TexCoordGenerator> TexCoordGeneratorRef;

} // namespace Veltra
