/*
 * Implements hashing, XML output and cloning for the aperture shapes. getHash drives the hashing
 * in the base class and calls the virtual appendToHash for the values of the concrete shape. Each
 * shape writes itself inside an aperture_shape element. A field added to a shape has to be carried
 * through writeXML, clone and appendToHash alike, or copies, files and hashes will disagree.
 */
#include "sdk/ApertureShape.h"

#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <xxhash.h>

#include <new>

namespace Veltra
{

uint64_t ApertureShape::getHash() const
{
	XXH64_state_t* state = XXH64_createState();
	if(!state)
		throw std::bad_alloc();
	XXH64_reset(state, 1);
	// Widened to 64 bits so that the hashed bytes do not depend on the size of int. The type goes
	// in first and separates shapes that append nothing: a circular one and an image with an empty
	// path still differ.
	const int64_t type = getType();
	XXH64_update(state, &type, sizeof(type));
	appendToHash(state);
	const uint64_t digest = XXH64_digest(state);
	XXH64_freeState(state);
	return digest;
}


void ApertureCircular::writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const
{
	XMLElementScope scope(stream, depth, "aperture_shape");
	XMLWriteUtils::writeTabs(stream, depth + 1);
	stream.write("<circular/>\n");
}

Reference<ApertureShape> ApertureCircular::clone() const
{
	return new ApertureCircular();
}


ApertureGenerated::ApertureGenerated(int32_t num_blades_, double blade_offset_, double blade_curvature_radius_, double start_angle_)
	: num_blades(num_blades_), blade_offset(blade_offset_), blade_curvature_radius(blade_curvature_radius_), start_angle(start_angle_)
{}

void ApertureGenerated::writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const
{
	XMLElementScope scope(stream, depth, "aperture_shape");
	// Destroyed in reverse order of declaration, so the inner scope ends before the outer one.
	XMLElementScope generated(stream, depth + 1, "generated");
	XMLWriteUtils::writeInt(stream, depth + 2, "num_blades", num_blades);
	XMLWriteUtils::writeDouble(stream, depth + 2, "blade_offset", blade_offset);
	XMLWriteUtils::writeDouble(stream, depth + 2, "blade_curvature_radius", blade_curvature_radius);
	XMLWriteUtils::writeDouble(stream, depth + 2, "start_angle", start_angle);
}

Reference<ApertureShape> ApertureGenerated::clone() const
{
	return new ApertureGenerated(num_blades, blade_offset, blade_curvature_radius, start_angle);
}

void ApertureGenerated::appendToHash(XXH64_state_t* hash_state) const
{
	// Fields are hashed one by one, 28 bytes in all, because the whole object would bring in
	// padding and the virtual table pointer. Their order is part of the hash value. Raw bytes are
	// compared, so 0.0 and -0.0 give different hashes.
	XXH64_update(hash_state, &num_blades, sizeof(num_blades));
	XXH64_update(hash_state, &blade_offset, sizeof(blade_offset));
	XXH64_update(hash_state, &blade_curvature_radius, sizeof(blade_curvature_radius));
	XXH64_update(hash_state, &start_angle, sizeof(start_angle));
}


ApertureImage::ApertureImage(const String& path_)
	: path(path_)
{}

void ApertureImage::writeXML(OStream& stream, uint32_t depth, const XMLWriteContext& context) const
{
	XMLElementScope scope(stream, depth, "aperture_shape");
	XMLElementScope image(stream, depth + 1, "image");
	XMLWriteUtils::writePath(stream, depth + 2, path, context);
}

Reference<ApertureShape> ApertureImage::clone() const
{
	return new ApertureImage(path);
}

void ApertureImage::appendToHash(XXH64_state_t* hash_state) const
{
	// Only the path text is hashed, not the image: editing the picture in place leaves the hash
	// unchanged.
	if(!path.empty())
		XXH64_update(hash_state, path.data(), path.size());
}

} // namespace Veltra
