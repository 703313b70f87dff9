#include "render/spectral/MaterialDataWriter.h"

#include "core/OutStream.h"

#include <bit>

// The GPU reads the buffer as little-endian words; records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "material data records are written in the machine's order");

void MaterialDataWriter::writeRecord(const BasicSpectrumParamData& record)
{
	stream->writeData(&record, sizeof(record));
}

void MaterialDataWriter::writeRecord(const BasicScalarParamData& record)
{
	stream->writeData(&record, sizeof(record));
}

void appendBasicMaterialDataParam(MaterialDataWriter& writer, const Reference<SpectrumMatParameter>& param)
{
	const BasicSpectrumParamData record = param.nonNull() ? param->getBasicMaterialData(writer) : BasicSpectrumParamData{ -1, 0, 1.f, 1.f, 1.f };
	writer.writeRecord(record);
}
