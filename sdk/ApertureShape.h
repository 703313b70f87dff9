#pragma once

#include "sdk/SDKMemory.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"
#include "sdk/VeltraString.h"

#include <cstdint>

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;
class XMLWriteContext;

namespace Veltra
{

class OStream;

// Shape of a camera's lens aperture.
class ApertureShape : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		ApertureType_Circular = 0,
		ApertureType_Generated = 1,
		ApertureType_Image = 2
	};

	virtual ~ApertureShape() {}
	virtual int getType() const = 0;
	virtual void writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const = 0;
	virtual Reference<ApertureShape> clone() const = 0;
	// Feeds the shape's defining values (not its type) to a running XXH64 state.
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;

	// XXH64, seed 1, of the type id as a 64-bit integer followed by appendToHash's bytes.
	uint64_t getHash() const;
};

typedef Reference<ApertureShape> ApertureShapeRef;


class ApertureCircular : public ApertureShape
{
public:
	ApertureCircular() {}
	virtual int getType() const override { return ApertureType_Circular; }
	virtual void writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const override;
	virtual Reference<ApertureShape> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override {}
};


// A polygon of straight or curved blades.
class ApertureGenerated : public ApertureShape
{
public:
	ApertureGenerated(int32_t num_blades, double blade_offset, double blade_curvature_radius, double start_angle);
	virtual int getType() const override { return ApertureType_Generated; }
	virtual void writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const override;
	virtual Reference<ApertureShape> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	int32_t num_blades;
	double blade_offset;
	double blade_curvature_radius;
	double start_angle;
};


// A greyscale image file.
class ApertureImage : public ApertureShape
{
public:
	explicit ApertureImage(const String& path);
	virtual int getType() const override { return ApertureType_Image; }
	virtual void writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const override;
	virtual Reference<ApertureShape> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	String path;
};

} // namespace Veltra
