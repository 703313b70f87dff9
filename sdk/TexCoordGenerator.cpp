/*
 * Makes texture coordinates in three ways: an affine map of UVs, and two direction-based kinds
 * that hold an optional rotation. All three write themselves as XML, add their values to a
 * caller's running hash and make deep copies. The two spherical kinds share one XML writer and
 * differ there only in element name.
 */
#include "sdk/TexCoordGenerator.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

UVTexCoordGenerator::UVTexCoordGenerator()
{
	matrix[0] = 1; matrix[1] = 0;
	matrix[2] = 0; matrix[3] = 1;
	translation[0] = 0;
	translation[1] = 0;
}

// Copies four matrix and two translation values, so the caller keeps its arrays; neither pointer
// may be null.
UVTexCoordGenerator::UVTexCoordGenerator(const double* matrix_, const double* translation_)
{
	for(int i = 0; i < 4; ++i)
		matrix[i] = matrix_[i];
	translation[0] = translation_[0];
	translation[1] = translation_[1];
}

void UVTexCoordGenerator::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "uv");
	writeMatrix2(stream, depth + 1, "matrix", matrix);
	writeVec2Translation(stream, depth + 1, translation[0], translation[1]);
	writeCloseTag(stream, depth, "uv");
}

Reference<TexCoordGenerator> UVTexCoordGenerator::clone() const
{
	return new UVTexCoordGenerator(matrix, translation);
}

// The order is part of the result: four matrix values by row, then the translation.
void UVTexCoordGenerator::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDoubles(state, matrix, 4);
	HashAppend::appendDoubles(state, translation, 2);
}

// Compares exactly: -0.0 passes as 0, but 1e-300 in place of a 0 does not.
bool UVTexCoordGenerator::isDefault() const
{
	return matrix[0] == 1 && matrix[1] == 0 && matrix[2] == 0 && matrix[3] == 1 && translation[0] == 0 && translation[1] == 0;
}


static void writeSphericalXML(OStream& stream, uint32_t depth, const char* element, const RotationRef& rotation)
{
	writeOpenTag(stream, depth, element);
	// Without a rotation the element is still written, with nothing inside.
	if(rotation.nonNull())
	{
		writeOpenTag(stream, depth + 1, "rotation");
		rotation->writeXML(stream, depth + 2);
		writeCloseTag(stream, depth + 1, "rotation");
	}
	writeCloseTag(stream, depth, element);
}


SphericalTexCoordGenerator::SphericalTexCoordGenerator(const RotationRef& rotation_) : rotation(rotation_) {}

void SphericalTexCoordGenerator::writeXML(OStream& stream, uint32_t depth) const
{
	writeSphericalXML(stream, depth, "spherical", rotation);
}

// The constructor only shares the reference it gets, so the rotation is cloned first; otherwise
// editing the copy's rotation would change this one too.
Reference<TexCoordGenerator> SphericalTexCoordGenerator::clone() const
{
	return new SphericalTexCoordGenerator(rotation.nonNull() ? rotation->clone() : RotationRef());
}

void SphericalTexCoordGenerator::appendToHash(XXH64_state_t* state) const
{
	if(rotation.nonNull())
		rotation->appendToHash(state);
}


SphericalEnvTexCoordGenerator::SphericalEnvTexCoordGenerator(const RotationRef& rotation_) : rotation(rotation_) {}

void SphericalEnvTexCoordGenerator::writeXML(OStream& stream, uint32_t depth) const
{
	writeSphericalXML(stream, depth, "spherical_environment", rotation);
}

Reference<TexCoordGenerator> SphericalEnvTexCoordGenerator::clone() const
{
	return new SphericalEnvTexCoordGenerator(rotation.nonNull() ? rotation->clone() : RotationRef());
}

void SphericalEnvTexCoordGenerator::appendToHash(XXH64_state_t* state) const
{
	// A null rotation adds no bytes and leaves the hash state as it was.
	if(rotation.nonNull())
		rotation->appendToHash(state);
}

} // namespace Veltra
