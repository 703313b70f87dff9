#pragma once

#include "render/spectral/MatParameter.h"
#include "render/spectral/TextureSampler.h"

#include <vector>

class OutStream;

// Collects the records of all materials of a GPU scene build; the stream's bytes become the
// GPU's material data buffer. Made by the GPU scene builder; materials and parameters only
// write through it. Records are 32-bit little-endian words.
class MaterialDataWriter
{
public:
	explicit MaterialDataWriter(OutStream& stream_) : stream(&stream_) {}

	// One parameter record, 20 or 16 bytes, in one write.
	void writeRecord(const BasicSpectrumParamData& record);
	void writeRecord(const BasicScalarParamData& record);

	OutStream* stream; // not owned
	// The GPU texture list: copies of the samplers of texture parameters, in the order their
	// records were written; a record's texture index is a position in this list.
	std::vector<TextureSampler> textures;
};

// The 20-byte record of an optional spectrum parameter. A null parameter writes the neutral
// multiplier (-1, 0, 1.0, 1.0, 1.0): materials use this for emission, which scales the base
// emission.
void appendBasicMaterialDataParam(MaterialDataWriter& writer, const Reference<SpectrumMatParameter>& param);
