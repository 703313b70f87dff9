/*
 * Writes a material's photometric emission scale as XML and copies it. The material is known
 * either by a bound node or by a bare UID, and both writeXML and clone prefer the node when there
 * is one.
 */
#include "sdk/EmissionScale.h"

#include "sdk/SceneNodeMaterial.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

EmissionScale::EmissionScale()
	: measure(Measure_None), value(1.0), material_uid(-1)
{}


EmissionScale::EmissionScale(int32_t measure_, double value_)
	: measure(measure_), value(value_), material_uid(-1)
{}


EmissionScale::~EmissionScale() {}


String EmissionScale::measureName(int32_t measure)
{
	switch(measure)
	{
	case Measure_LuminousFlux: return "luminous_flux";
	case Measure_LuminousIntensity: return "luminous_intensity";
	case Measure_Luminance: return "luminance";
	case Measure_LuminousEmittance: return "luminous_emittance";
	default: return "";
	}
}


void EmissionScale::writeXML(OStream& stream, uint32_t depth) const
{
	// Returning before the scope opens keeps even an empty emission_scale element out of the
	// stream.
	if(measure == Measure_None)
		return;
	XMLElementScope scope(stream, depth, "emission_scale");
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "measure", measureName(measure));
	XMLWriteUtils::writeDouble(stream, depth + 1, "value", value);
	// The bound node's current UID wins over the stored number. A stored -1 turns into 4294967295
	// in the cast to uint32_t.
	const SceneNodeUID uid = material.nonNull() ? material->getUID() : SceneNodeUID((uint32_t)material_uid);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "material_uid", SceneNodeUID::toString(uid));
}


Reference<EmissionScale> EmissionScale::clone() const
{
	Reference<EmissionScale> copy = new EmissionScale(measure, value);
	if(material.nonNull())
		copy->material = material;
	else
		copy->material_uid = material_uid;
	return copy;
}

} // namespace Veltra
