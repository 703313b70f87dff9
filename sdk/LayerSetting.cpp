/*
 * Writes the three kinds of layer scale as XML and builds and copies layer settings. A scale's
 * writeXML opens an element named after its kind and puts its values one level deeper, with gain
 * last.
 */
#include "sdk/LayerSetting.h"

#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

void BlackBodyLayerScale::writeXML(OStream& stream, uint32_t depth) const
{
	XMLElementScope scope(stream, depth, "blackbody");
	XMLWriteUtils::writeDouble(stream, depth + 1, "temperature", temperature);
	XMLWriteUtils::writeDouble(stream, depth + 1, "gain", gain);
}


void RGBLayerScale::writeXML(OStream& stream, uint32_t depth) const
{
	XMLElementScope scope(stream, depth, "rgb");
	XMLWriteUtils::writeVec3(stream, depth + 1, "rgb", rgb);
	XMLWriteUtils::writeDouble(stream, depth + 1, "gain", gain);
}


void XYZLayerScale::writeXML(OStream& stream, uint32_t depth) const
{
	XMLElementScope scope(stream, depth, "xyz");
	XMLWriteUtils::writeVec3(stream, depth + 1, "xyz", xyz);
	XMLWriteUtils::writeDouble(stream, depth + 1, "gain", gain);
}


LayerSetting::LayerSetting(const String& name_)
	: name(name_), layer_scale(new XYZLayerScale(1, 1, 1, 1.0)), enabled(true)
{}


LayerSetting::LayerSetting(const String& name_, const LayerScaleRef& layer_scale_, bool enabled_)
	: name(name_), layer_scale(layer_scale_), enabled(enabled_)
{}


Reference<LayerSetting> LayerSetting::clone() const
{
	// Hands over the reference itself, not layer_scale->clone(), so a gain changed through the
	// copy shows in this setting too.
	return new LayerSetting(name, layer_scale, enabled);
}

} // namespace Veltra
