#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

namespace Veltra
{

class OStream;
class SceneNodeMaterial;

// Scales a material's emission to a photometric amount.
class EmissionScale : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Measure
	{
		Measure_LuminousFlux = 0,
		Measure_LuminousIntensity = 1,
		Measure_Luminance = 2,
		Measure_LuminousEmittance = 3,
		Measure_None = 4
	};

	EmissionScale();
	EmissionScale(int32_t measure, double value);
	~EmissionScale();

	// Writes nothing for Measure_None.
	void writeXML(OStream& stream, uint32_t depth) const;
	// A bound copy shares the material node and stores UID -1; the material name is not copied.
	Reference<EmissionScale> clone() const;

	// The scene-file text of a measure; empty for an unknown value.
	static String measureName(int32_t measure);

	int32_t measure;
	double value;
	String material_name; // As named by the scene file; resolved when the owning model binds.
	Reference<SceneNodeMaterial> material;
	int32_t material_uid; // -1 when none.
};

typedef Reference<EmissionScale> EmissionScaleRef;

} // namespace Veltra
