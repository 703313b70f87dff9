/*
 * Describes how a light layer is scaled and switched: a LayerSetting holds a name, an on/off flag
 * and a counted reference to a LayerScale, which is a black body, RGB or XYZ scale. Code that has
 * just the base reference uses getType to tell the concrete class, writeXML to save the values and
 * clone to get a scale that can be edited on its own. Several settings may point at the same
 * scale, so an edit through one of them reaches the others.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

namespace Veltra
{

class OStream;

// Scale of one light layer.
class LayerScale : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		LayerScaleType_BlackBody = 0,
		LayerScaleType_RGB = 1,
		LayerScaleType_XYZ = 2
	};

	// Virtual because scales are held through the base type, and deleting through it must run the
	// concrete destructor.
	virtual ~LayerScale() {}
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual int getType() const = 0;
	// The overrides build a new object from the current values, so the result shares nothing with
	// its source.
	virtual Reference<LayerScale> clone() const = 0;
};

typedef Reference<LayerScale> LayerScaleRef;

class BlackBodyLayerScale : public LayerScale
{
public:
	BlackBodyLayerScale(double temperature_, double gain_) : temperature(temperature_), gain(gain_) {}
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return LayerScaleType_BlackBody; }
	virtual Reference<LayerScale> clone() const override { return new BlackBodyLayerScale(temperature, gain); }

	double temperature; // kelvin
	double gain;
};

class RGBLayerScale : public LayerScale
{
public:
	RGBLayerScale(double r, double g, double b, double gain_) : gain(gain_) { rgb[0] = r; rgb[1] = g; rgb[2] = b; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return LayerScaleType_RGB; }
	virtual Reference<LayerScale> clone() const override { return new RGBLayerScale(rgb[0], rgb[1], rgb[2], gain); }

	double rgb[3];
	double gain;
};

class XYZLayerScale : public LayerScale
{
public:
	XYZLayerScale(double x, double y, double z, double gain_) : gain(gain_) { xyz[0] = x; xyz[1] = y; xyz[2] = z; }
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return LayerScaleType_XYZ; }
	virtual Reference<LayerScale> clone() const override { return new XYZLayerScale(xyz[0], xyz[1], xyz[2], gain); }

	double xyz[3];
	double gain;
};


// Name, scale and on/off state of one light layer.
class LayerSetting : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// Enabled, scaled by XYZ (1, 1, 1) with gain 1.
	explicit LayerSetting(const String& name);
	// Pass layer_scale->clone() to get a scale that no other setting can change.
	LayerSetting(const String& name, const LayerScaleRef& layer_scale, bool enabled);
	virtual ~LayerSetting() {}

	// The copy shares the layer scale.
	virtual Reference<LayerSetting> clone() const;

	String name;
	LayerScaleRef layer_scale;
	bool enabled;
};

typedef Reference<LayerSetting> LayerSettingRef;

} // namespace Veltra
