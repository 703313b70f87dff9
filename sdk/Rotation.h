#pragma once

#include "sdk/SDKMemory.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// An orientation of the scene description.
class Rotation : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		MatrixRotationType = 0,
		AxisRotationType = 1
	};

	virtual ~Rotation() {}
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual int getType() const = 0;
	virtual Reference<Rotation> clone() const = 0;
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
	virtual bool isIdentity() const = 0;
};

// A 3x3 matrix, row after row; the identity by default.
class MatrixRotation : public Rotation
{
public:
	MatrixRotation();
	explicit MatrixRotation(const double* matrix);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return MatrixRotationType; }
	virtual Reference<Rotation> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;
	// Exactly the identity numbers.
	virtual bool isIdentity() const override;

	double matrix[9];
};

// A turn by angle (radians) about axis.
class AxisRotation : public Rotation
{
public:
	AxisRotation(const double* axis, double angle);
	AxisRotation(double x, double y, double z, double angle);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return AxisRotationType; }
	virtual Reference<Rotation> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;
	// An angle of 0 is the identity, whatever the axis.
	virtual bool isIdentity() const override;

	double axis[3];
	double angle;
};

typedef Reference<Rotation> RotationRef;

} // namespace Veltra
