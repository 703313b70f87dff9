/*
 * Declares two parallel families of reference-counted filters, one for splatting samples and one
 * for downsizing. Each family has an abstract base with a type number, an XML writer and a clone,
 * plus small concrete kinds; only the cubic ones carry data. Settings code holds them through the
 * Ref typedefs and downcasts after checking getType().
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

namespace Veltra
{

class OStream;

// How samples are splatted into the image.
class SplatFilter : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// The numbers belong to this family alone: MNCubic is 2 here but 1 among the downsize filters,
	// so a value from one family must not be compared with the other's enum.
	enum Type
	{
		SplatFilterType_FastBox = 0,
		SplatFilterType_Radial = 1,
		SplatFilterType_MNCubic = 2,
		SplatFilterType_Box = 3
	};

	virtual ~SplatFilter() {}
	virtual int getType() const = 0;
	// The "splat_filter" element around the kind's element.
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	// Returns a separate new object holding the same parameters, so changing the clone leaves the
	// original as it was. A new kind with fields has to pass them all on here.
	virtual Reference<SplatFilter> clone() const = 0;
};

class SplatFilterFastBox : public SplatFilter
{
public:
	virtual int getType() const override { return SplatFilterType_FastBox; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<SplatFilter> clone() const override { return new SplatFilterFastBox(); }
};

class SplatFilterRadial : public SplatFilter
{
public:
	virtual int getType() const override { return SplatFilterType_Radial; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<SplatFilter> clone() const override { return new SplatFilterRadial(); }
};

// Mitchell-Netravali cubic.
class SplatFilterMNCubic : public SplatFilter
{
public:
	// Takes blur first, although ring is declared first. Both are doubles, so swapped arguments
	// compile without complaint; clone() keeps to this order.
	SplatFilterMNCubic(double blur_, double ring_) : ring(ring_), blur(blur_) {}
	virtual int getType() const override { return SplatFilterType_MNCubic; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<SplatFilter> clone() const override { return new SplatFilterMNCubic(blur, ring); }

	double ring;
	double blur;
};

class SplatFilterBox : public SplatFilter
{
public:
	virtual int getType() const override { return SplatFilterType_Box; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<SplatFilter> clone() const override { return new SplatFilterBox(); }
};

typedef Reference<SplatFilter> SplatFilterRef;


// How a supersampled image is downsized.
class DownsizeFilter : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		DownsizeFilterType_Gaussian = 0,
		DownsizeFilterType_MNCubic = 1,
		DownsizeFilterType_Sharp = 2
	};

	virtual ~DownsizeFilter() {}
	// Has to match the concrete class: renderSettingsError() relies on it for an unchecked
	// static_cast to DownsizeFilterMNCubic.
	virtual int getType() const = 0;
	// The "downsize_filter" element around the kind's element.
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual Reference<DownsizeFilter> clone() const = 0;
};

class DownsizeFilterGaussian : public DownsizeFilter
{
public:
	virtual int getType() const override { return DownsizeFilterType_Gaussian; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<DownsizeFilter> clone() const override { return new DownsizeFilterGaussian(); }
};

class DownsizeFilterMNCubic : public DownsizeFilter
{
public:
	// Stores the values unchecked, in the order blur, ring, radius: arguments 0.3, 0.4, 2 give
	// blur 0.3, ring 0.4 and radius 2. renderSettingsError() later rejects a radius that is not
	// above 0 and a blur or ring that is not finite.
	DownsizeFilterMNCubic(double blur_, double ring_, double radius_) : ring(ring_), blur(blur_), radius(radius_) {}
	virtual int getType() const override { return DownsizeFilterType_MNCubic; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<DownsizeFilter> clone() const override { return new DownsizeFilterMNCubic(blur, ring, radius); }

	double ring;
	double blur;
	double radius;
};

class DownsizeFilterSharp : public DownsizeFilter
{
public:
	virtual int getType() const override { return DownsizeFilterType_Sharp; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual Reference<DownsizeFilter> clone() const override { return new DownsizeFilterSharp(); }
};

typedef Reference<DownsizeFilter> DownsizeFilterRef;

} // namespace Veltra
